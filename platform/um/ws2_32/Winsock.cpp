// ws2_32.dll of the stand-in: Windows Sockets over the host's sockets, for IPv4 datagrams and name
// resolution. A SOCKET is the host's descriptor; errors are reported through WSAGetLastError with the
// Windows Sockets codes. The library must be started (WSAStartup) before sockets are made, as on Windows.
#include <winsock2.h>

#include "HostSockets.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace tessel::ws2;

// Counts successful WSAStartup calls not yet matched by WSACleanup, for the whole process; atomic
// because threads may start and stop the library at once.
std::atomic<int> g_startups{0};
// Kept per thread, so a failure on one thread doesn't replace the code another is about to read.
// Successful calls leave it as it was.
thread_local int t_lastError = 0;

// The result is a template parameter because failures are reported as SOCKET_ERROR, INVALID_SOCKET
// or a null pointer, depending on the call.
template <typename T> T Fail(int error, T result)
{
    t_lastError = error;
    return result;
}

// Runs a host call that reports its error through its last argument; a failure's error is kept for
// WSAGetLastError.
template <typename Call> int Checked(Call call)
{
    int error = 0;
    const int result = call(error);
    if (result < 0)
        t_lastError = error;
    return result < 0 ? SOCKET_ERROR : result;
}

bool Started()
{
    return g_startups.load() > 0;
}

// Maps handles that cannot be a host descriptor to -1. Passing that on is enough for most callers:
// the host refuses it with EBADF, which comes back as WSAENOTSOCK.
int Descriptor(SOCKET s)
{
    return s == INVALID_SOCKET || s > 0x7FFFFFFF ? -1 : static_cast<int>(s);
}

// False for a null, short or non-IPv4 address; the callers here turn each of these into WSAEFAULT.
bool ToHost(const struct sockaddr* name, int length, HostAddress& host)
{
    if (name == nullptr || length < static_cast<int>(sizeof(SOCKADDR_IN)))
        return false;
    SOCKADDR_IN address;
    // Copied rather than read through a cast, since the caller's buffer need not be aligned for
    // SOCKADDR_IN.
    std::memcpy(&address, name, sizeof address);
    if (address.sin_family != AF_INET)
        return false;
    host.address = address.sin_addr.s_addr;
    host.port = address.sin_port;
    return true;
}

// Does nothing when the caller gave no room for an address. That is what makes the sender optional
// in recvfrom; getsockname has to test its arguments itself to report the error.
void FromHost(const HostAddress& host, struct sockaddr* name, int* length)
{
    if (name == nullptr || length == nullptr || *length < static_cast<int>(sizeof(SOCKADDR_IN)))
        return;
    SOCKADDR_IN address{};
    address.sin_family = AF_INET;
    address.sin_port = host.port;
    address.sin_addr.s_addr = host.address;
    std::memcpy(name, &address, sizeof address);
    *length = sizeof address;
}

// Owns everything a hostent points to. The pointers in entry lead into the other members, so an
// instance must stay where it is and entry has to be set again whenever those members change.
struct HostEntry
{
    std::string name;
    std::vector<ULONG> addresses;
    std::vector<char*> addressList;
    char* aliases[1] = {nullptr};
    struct hostent entry
    {
    };
};

} // namespace

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    // The low byte is the major version and the high byte the minor: MAKEWORD(1, 1) is version
    // 1.1.
    const BYTE major = static_cast<BYTE>(wVersionRequested & 0xFF);
    const BYTE minor = static_cast<BYTE>(wVersionRequested >> 8);
    *lpWSAData = {};
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    // Versions below 1.1 are refused before the count is raised, so a refused start must not be
    // paired with WSACleanup.
    if (major < 1 || (major == 1 && minor < 1))
    {
        lpWSAData->wVersion = MAKEWORD(2, 2);
        return WSAVERNOTSUPPORTED;
    }
    // A request above 2.2 is answered with 2.2 and a lower one is granted as asked: 3.0 gives 2.2,
    // 1.1 stays 1.1.
    lpWSAData->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : wVersionRequested;
    std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    ++g_startups;
    return 0;
}

int WINAPI WSACleanup(void)
{
    int count = g_startups.load();
    // A plain decrement could take the count below zero when two threads clean up at once. A
    // failed exchange reloads count, so the test against zero is repeated with the current value.
    while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1))
    {
    }
    // After a successful exchange count still holds the value from before it: going from 1 to 0
    // leaves 1 here and reports success. Zero means there was no start left to undo.
    return count > 0 ? 0 : Fail(WSANOTINITIALISED, SOCKET_ERROR);
}

int WINAPI WSAGetLastError(void)
{
    return t_lastError;
}

SOCKET WINAPI socket(int af, int type, int protocol)
{
    if (!Started())
        return Fail(WSANOTINITIALISED, INVALID_SOCKET);
    if (af != AF_INET || (type != SOCK_DGRAM && type != SOCK_STREAM))
        return Fail(WSAEAFNOSUPPORT, INVALID_SOCKET);
    int error = 0;
    // The host's error is taken directly instead of through Checked, because failure here must be
    // INVALID_SOCKET and not SOCKET_ERROR.
    const int s = HostSocket(type == SOCK_DGRAM, protocol, error);
    return s < 0 ? Fail(error, INVALID_SOCKET) : static_cast<SOCKET>(s);
}

int WINAPI closesocket(SOCKET s)
{
    if (Descriptor(s) < 0)
        return Fail(WSAENOTSOCK, SOCKET_ERROR);
    return Checked([&](int& error) { return HostClose(Descriptor(s), error); });
}

int WINAPI bind(SOCKET s, const struct sockaddr* name, int namelen)
{
    HostAddress host;
    // The address is tested before the socket, so a bad address gives WSAEFAULT even when the
    // handle is bad as well.
    if (!ToHost(name, namelen, host))
        return Fail(WSAEFAULT, SOCKET_ERROR);
    return Checked([&](int& error) { return HostBind(Descriptor(s), host, error); });
}

int WINAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen)
{
    if (name == nullptr || namelen == nullptr || *namelen < static_cast<int>(sizeof(SOCKADDR_IN)))
        return Fail(WSAEFAULT, SOCKET_ERROR);
    HostAddress host;
    if (Checked([&](int& error) { return HostGetSocketName(Descriptor(s), host, error); }) != 0)
        return SOCKET_ERROR;
    FromHost(host, name, namelen);
    return 0;
}

int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    // Of the options only the receive timeout, in milliseconds as a DWORD.
    if (level != SOL_SOCKET || optname != SO_RCVTIMEO || optval == nullptr ||
        optlen < static_cast<int>(sizeof(DWORD)))
        return Fail(WSAEINVAL, SOCKET_ERROR);
    DWORD milliseconds = 0;
    // optval is a char pointer without promised alignment, hence the copy. A longer option is
    // accepted, but only its first DWORD counts.
    std::memcpy(&milliseconds, optval, sizeof milliseconds);
    return Checked([&](int& error) { return HostSetReceiveTimeout(Descriptor(s), milliseconds, error); });
}

int WINAPI sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen)
{
    HostAddress host;
    if (buf == nullptr || len < 0 || !ToHost(to, tolen, host))
        return Fail(WSAEFAULT, SOCKET_ERROR);
    return Checked([&](int& error) { return HostSendTo(Descriptor(s), buf, len, flags, host, error); });
}

int WINAPI recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen)
{
    if (buf == nullptr || len < 0)
        return Fail(WSAEFAULT, SOCKET_ERROR);
    HostAddress host;
    const int received =
        Checked([&](int& error) { return HostReceiveFrom(Descriptor(s), buf, len, flags, host, error); });
    // Runs after a failure too, so that a datagram reported with WSAEMSGSIZE still names its
    // sender.
    FromHost(host, from, fromlen);
    return received;
}

int WINAPI gethostname(char* name, int namelen)
{
    if (!Started())
        return Fail(WSANOTINITIALISED, SOCKET_ERROR);
    std::string text;
    // The buffer must hold the terminator as well: a name of 9 characters needs namelen of at
    // least 10. A shorter buffer fails instead of receiving a cut name.
    if (name == nullptr || namelen <= 0 || !HostName(text) || text.size() + 1 > static_cast<size_t>(namelen))
        return Fail(WSAEFAULT, SOCKET_ERROR);
    std::memcpy(name, text.c_str(), text.size() + 1);
    return 0;
}

struct hostent* WINAPI gethostbyname(const char* name)
{
    if (!Started())
        return Fail(WSANOTINITIALISED, static_cast<struct hostent*>(nullptr));
    // One result per thread, overwritten by that thread's next successful lookup; callers must
    // copy what they want to keep and must not free it.
    thread_local HostEntry t_entry;
    // A null or empty name asks for this machine's own addresses.
    std::string text = name != nullptr ? name : "";
    if (text.empty() && !HostName(text))
        return Fail(WSAHOST_NOT_FOUND, static_cast<struct hostent*>(nullptr));
    const std::vector<std::uint32_t> addresses = HostResolve(text);
    if (addresses.empty())
        return Fail(WSAHOST_NOT_FOUND, static_cast<struct hostent*>(nullptr));
    t_entry.name = text;
    // The addresses must all be in place before pointers to them are taken, since a vector that
    // grows moves its elements.
    t_entry.addresses.assign(addresses.begin(), addresses.end());
    t_entry.addressList.clear();
    for (ULONG& address : t_entry.addresses)
        t_entry.addressList.push_back(reinterpret_cast<char*>(&address));
    // The null ends the list for the caller. It goes in before data() is read below, because this
    // push may reallocate.
    t_entry.addressList.push_back(nullptr);
    t_entry.entry.h_name = t_entry.name.data();
    t_entry.entry.h_aliases = t_entry.aliases;
    t_entry.entry.h_addrtype = AF_INET;
    t_entry.entry.h_length = sizeof(ULONG);
    t_entry.entry.h_addr_list = t_entry.addressList.data();
    return &t_entry.entry;
}

char* WINAPI inet_ntoa(struct in_addr in)
{
    thread_local char t_text[16];
    std::snprintf(t_text, sizeof t_text, "%u.%u.%u.%u", in.S_un.S_un_b.s_b1, in.S_un.S_un_b.s_b2,
                  in.S_un.S_un_b.s_b3, in.S_un.S_un_b.s_b4);
    return t_text;
}

ULONG WINAPI inet_addr(const char* cp)
{
    std::uint32_t address = 0;
    return cp != nullptr && HostParseAddress(cp, address) ? address : INADDR_NONE;
}

USHORT WINAPI htons(USHORT hostshort)
{
    // The cast drops the bits shifted above the low 16: 0x1234 gives 0x12 | 0x123400 = 0x123412,
    // which is cut to 0x3412.
    return static_cast<USHORT>((hostshort >> 8) | (hostshort << 8));
}

USHORT WINAPI ntohs(USHORT netshort)
{
    // Swapping bytes is its own inverse, so one function serves both directions.
    return htons(netshort);
}

ULONG WINAPI htonl(ULONG hostlong)
{
    return __builtin_bswap32(hostlong);
}

ULONG WINAPI ntohl(ULONG netlong)
{
    return htonl(netlong);
}
