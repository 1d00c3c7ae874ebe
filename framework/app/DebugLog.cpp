#include "app/DebugLog.h"

#include <winsock2.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace Vosk
{
namespace
{

// The process-wide datagram socket and its destination, made on the first datagram and kept.
SOCKET UdpSocket = INVALID_SOCKET;
SOCKADDR_IN UdpDestination{};

// The length of the longest prefix of at most maximum bytes that ends between UTF-8 characters.
std::size_t WholeCharacters(const std::string& text, std::size_t start, std::size_t maximum)
{
    std::size_t length = text.size() - start < maximum ? text.size() - start : maximum;
    if (start + length < text.size())
    {
        // Back off while the next byte continues a character.
        while (length > 0 && (static_cast<unsigned char>(text[start + length]) & 0xC0) == 0x80)
        {
            --length;
        }
    }
    return length;
}

// The bytes at the end of the text that begin a UTF-8 character without completing it.
std::size_t IncompleteTail(const std::string& text)
{
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back)
    {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
        {
            continue; // a continuation byte: look further back for the lead
        }
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

void SendDatagram(const char* bytes, std::size_t length)
{
    sendto(UdpSocket, bytes, static_cast<int>(length), 0, reinterpret_cast<const SOCKADDR*>(&UdpDestination),
           sizeof UdpDestination);
}

// The first address of a name in dotted form, or empty.
std::string ResolvedAddress(const char* name)
{
    const hostent* entry = gethostbyname(name);
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr)
    {
        return std::string();
    }
    IN_ADDR address;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return inet_ntoa(address);
}

bool CreateSocket(const char* host, std::int32_t port)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    {
        return false;
    }
    std::string address = host != nullptr && *host != '\0' ? ResolvedAddress(host) : std::string();
    if (address.empty())
    {
        char localName[64] = {};
        if (gethostname(localName, sizeof localName) == 0)
        {
            address = ResolvedAddress(localName);
        }
    }
    if (address.empty())
    {
        address = "127.0.0.1";
    }
    UdpDestination = {};
    UdpDestination.sin_family = AF_INET;
    UdpDestination.sin_port = htons(static_cast<USHORT>(port));
    UdpDestination.sin_addr.s_addr = inet_addr(address.c_str());
    UdpSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (UdpSocket == INVALID_SOCKET)
    {
        return false;
    }
    for (const std::string& banner :
         {std::string("*** APPLICATION Launched on "), address, std::string("***\n")})
    {
        SendDatagram(banner.data(), banner.size());
    }
    return true;
}

// The debugger gets pieces with their terminator; the network gets UTF-8 without one.
template <typename CharT> void HandOn(const std::basic_string<CharT>& text);

template <> void HandOn(const std::string& text)
{
    if (DebugLogInstance.GetUdpPort() <= 0)
    {
        OutputDebugStringA(text.c_str());
        return;
    }
    DebugLog::SendUdp(DebugLogInstance.GetUdpHost().empty() ? nullptr : DebugLogInstance.GetUdpHost().c_str(),
                      DebugLogInstance.GetUdpPort(), text);
}

template <> void HandOn(const std::wstring& text)
{
    if (DebugLogInstance.GetUdpPort() <= 0)
    {
        OutputDebugStringW(text.c_str());
        return;
    }
    const StringT<char, wchar_t> utf8 = StringT<wchar_t, char>(text.c_str()).ToUTF8();
    DebugLog::SendUdp(DebugLogInstance.GetUdpHost().empty() ? nullptr : DebugLogInstance.GetUdpHost().c_str(),
                      DebugLogInstance.GetUdpPort(), std::string(utf8.GetChars(), utf8.GetLength()));
}

// The run-time library's standard files, by their descriptors.
constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;
constexpr int StandardError = 2;
constexpr std::int32_t MaxPort = 65535;
// The console keeps this many lines to scroll back through.
constexpr SHORT ConsoleLines = 500;

// The standard file of the descriptor writes to (or reads from) the console's handle, unbuffered.
void AttachToConsole(DWORD handle, int descriptor, FILE* file)
{
    const int console = _open_osfhandle(reinterpret_cast<intptr_t>(GetStdHandle(handle)), _O_TEXT);
    if (console >= 0)
    {
        _dup2(console, descriptor);
        _close(console);
    }
    setvbuf(file, nullptr, _IONBF, 0);
}

} // namespace

template <> int basic_debugbuf<char>::sync()
{
    std::string text = str();
    // A datagram never ends inside a character: a character that the piece limit cut waits for its rest.
    const std::size_t tail = DebugLogInstance.GetUdpPort() > 0 ? IncompleteTail(text) : 0;
    const std::string rest = text.substr(text.size() - tail);
    text.erase(text.size() - tail);
    HandOn(text);
    str(rest);
    pbump(static_cast<int>(rest.size()));
    return 0;
}

template <> int basic_debugbuf<wchar_t>::sync()
{
    HandOn(str());
    str(std::wstring());
    return 0;
}

void DebugLog::SetUdpTarget(const char* host, std::int32_t port)
{
    m_udpHost = host != nullptr ? host : "";
    m_udpPort = port;
}

void DebugLog::OpenConsole()
{
    AllocConsole();
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (GetConsoleScreenBufferInfo(output, &screen))
    {
        SetConsoleScreenBufferSize(output, COORD{screen.dwSize.X, ConsoleLines});
    }
    AttachToConsole(STD_OUTPUT_HANDLE, StandardOutput, stdout);
    AttachToConsole(STD_INPUT_HANDLE, StandardInput, stdin);
    AttachToConsole(STD_ERROR_HANDLE, StandardError, stderr);
    std::ios::sync_with_stdio(true);
    m_narrowLog = &std::cerr;
    m_wideLog = &std::wcerr;
}

void DebugLog::ApplyCommandLine(const StringT<wchar_t, char>& commandLine)
{
    const StringT<char, wchar_t> utf8 = commandLine.ToUTF8();
    // The switches are read in any case: the whole text is upper-cased first, the host name with it.
    std::string text(utf8.GetChars(), utf8.GetLength());
    for (char& c : text)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const std::string withTarget = "-DEBUG_CONSOLE:";
    const std::size_t target = text.find(withTarget);
    if (target == std::string::npos)
    {
        if (text.find("-DEBUG_CONSOLE") != std::string::npos)
        {
            OpenConsole();
        }
        return;
    }
    const std::size_t start = target + withTarget.size();
    const std::size_t end = text.find(' ', start);
    const std::string argument =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (argument.empty())
    {
        return;
    }
    const std::size_t colon = argument.find(':');
    const std::string portText = argument.substr(0, colon);
    const std::string host = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
    // The digits up to the first other character. Only a port a datagram can be sent to sets the target:
    // without digits, or out of range, the switch has no effect.
    std::int32_t port = 0;
    for (std::size_t i = 0;
         i < portText.size() && portText[i] >= '0' && portText[i] <= '9' && port <= MaxPort; ++i)
    {
        port = port * 10 + (portText[i] - '0');
    }
    if (port < 1 || port > MaxPort)
    {
        return;
    }
    SetUdpTarget(host.empty() ? nullptr : host.c_str(), port);
}

void DebugLog::SendUdp(const char* host, std::int32_t port, const std::string& text)
{
    if (UdpSocket == INVALID_SOCKET && !CreateSocket(host, port))
    {
        return;
    }
    for (std::size_t start = 0; start < text.size();)
    {
        const std::size_t length = WholeCharacters(text, start, DebugPieceLength);
        if (length == 0)
        {
            break; // no whole character fits: not UTF-8, and nothing sensible to send
        }
        SendDatagram(text.data() + start, length);
        start += length;
    }
}

} // namespace Vosk
