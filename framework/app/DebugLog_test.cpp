/*
 * Checks the three ways log text can leave the program: to the debugger, to a console and as UDP
 * datagrams. The first and last tests use the shared DebugLogInstance, so order matters: the first
 * expects it still without a port, and the last puts the port back to -1 when done. The switch and
 * console tests build a DebugLog of their own and leave the shared one alone.
 */
#include "app/DebugLog.h"

#include <tessel/um/Control.h>

#include <winsock2.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

class DebugLogTest : public ::testing::Test
{
protected:
    // Each TEST_F gets a fresh fixture object, so capture lasts for one such test; the plain TEST
    // cases run without it.
    DebugLogTest() { tessel::um::CaptureDebugOutput(true); }
    ~DebugLogTest() override { tessel::um::CaptureDebugOutput(false); }
};

TEST_F(DebugLogTest, HandsTextToTheDebuggerInPiecesWhenFlushed)
{
    EXPECT_EQ(DebugLogInstance.GetUdpPort(), -1);
    EXPECT_EQ(&DebugLogInstance.Log(), &DebugLogInstance.DebuggerStream());
    DebugLogInstance.Log() << "rate " << 48000;
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "") << "nothing goes out before the flush";
    DebugLogInstance.Log() << std::endl;
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "rate 48000\n");
    // The capture compares as UTF-8 whichever stream wrote the text: the one wide character U+00E4
    // is expected as the two bytes c3 a4.
    DebugLogInstance.WideLog() << L"Ger\u00e4t " << 2 << std::flush;
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "Ger\xc3\xa4t 2");

    // A block of 3000 characters: two pieces of 1023 go at once, the rest at the flush.
    DebugLogInstance.Log() << std::string(3000, 'a');
    // 3000 is 2 * 1023 + 954. Taking the output also empties the capture, so the second take sees
    // 954 and not 3000.
    EXPECT_EQ(tessel::um::TakeDebugOutput().size(), 2046u);
    DebugLogInstance.Log() << std::flush;
    EXPECT_EQ(tessel::um::TakeDebugOutput().size(), 954u);

    {
        basic_dostream<wchar_t> stream;
        stream << L"last words";
    }
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "last words") << "pending text goes out with the stream";
}

TEST(DebugLog, ReadsTheSwitchOfTheCommandLine)
{
    // Without a colon the switch selects the console; with one it names a port and an optional
    // host, and the console stays off even when the port is bad. Ports 1 and 65535 are accepted, 0
    // and 65536 are not, and a refused port drops its host too. The host comes back in upper case.
    // A space ends the switch, so the colon in "-x:y" supplies no host.
    const struct
    {
        const wchar_t* commandLine;
        bool console;
        const char* host;
        std::int32_t port;
    } cases[] = {
        {L"panel.exe", false, "", -1},
        {L"panel.exe -DEBUG_CONSOLE", true, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:9000:loghost -other", false, "LOGHOST", 9000},
        {L"panel.exe -DEBUG_CONSOLE:5000", false, "", 5000},
        {L"panel.exe -debug_console:5005:loghost", false, "LOGHOST", 5005},
        {L"panel.exe -Debug_Console", true, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:1", false, "", 1},
        {L"panel.exe -DEBUG_CONSOLE:65535:h", false, "H", 65535},
        {L"panel.exe -DEBUG_CONSOLE:65536:h", false, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:70000", false, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:99999999999999:h", false, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:0:h", false, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:x", false, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:port:host", false, "", -1},
        {L"panel.exe -DEBUG_CONSOLE:5005 -x:y", false, "", 5005},
        {L"panel.exe -DEBUG_CONSOLE: -x", false, "", -1},
    };
    for (const auto& c : cases)
    {
        // A new log for each row keeps the port or console of one row from showing up in the next.
        DebugLog log;
        log.ApplyCommandLine(c.commandLine);
        // The doubled parentheses keep the comma in the template arguments from splitting the
        // macro's argument.
        SCOPED_TRACE((StringT<wchar_t, char>(c.commandLine).ToUTF8().GetChars()));
        EXPECT_EQ(&log.Log() == &std::cerr, c.console);
        EXPECT_EQ(&log.WideLog() == &std::wcerr, c.console);
        EXPECT_EQ(log.GetUdpHost(), c.host);
        EXPECT_EQ(log.GetUdpPort(), c.port);
    }
}

TEST(DebugLog, TheConsoleHasFiveHundredLinesAndItsErrorStreamsBecomeTheLog)
{
    DebugLog log;
    log.OpenConsole();
    EXPECT_FALSE(AllocConsole()) << "the process has its console";
    CONSOLE_SCREEN_BUFFER_INFO screen;
    // Asserted, not expected, because screen is uninitialised and is read next.
    ASSERT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen));
    EXPECT_EQ(screen.dwSize.Y, 500);
    EXPECT_EQ(&log.Log(), &std::cerr);
    EXPECT_EQ(&log.WideLog(), &std::wcerr);
    EXPECT_TRUE(log.Log() << "console\n");
    FreeConsole();
}

TEST(DebugLog, SendsTheBannerAndTheTextAsDatagrams)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(receiver, INVALID_SOCKET);
    SOCKADDR_IN address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(bind(receiver, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 0);
    int length = sizeof address;
    // The bind left the port at zero, so the system chose a free one; this call writes it back
    // into address for the sender to use.
    ASSERT_EQ(getsockname(receiver, reinterpret_cast<SOCKADDR*>(&address), &length), 0);
    const DWORD timeout = 2000;
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    const auto receive = [receiver]
    {
        char buffer[2048];
        const int received = recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr);
        return received >= 0 ? std::string(buffer, static_cast<std::size_t>(received))
                             : std::string("<none>");
    };

    // The socket address holds the port in network byte order, while the log takes it in host
    // order.
    DebugLogInstance.SetUdpTarget("127.0.0.1", ntohs(address.sin_port));
    DebugLogInstance.Log() << "line" << std::flush;
    // One flush brings four datagrams: the banner in three pieces, then the text itself.
    EXPECT_EQ(receive(), "*** APPLICATION Launched on ");
    EXPECT_EQ(receive(), "127.0.0.1");
    EXPECT_EQ(receive(), "***\n");
    EXPECT_EQ(receive(), "line");

    // 1500 two-byte characters: datagrams of at most 1023 bytes, never cut inside a character.
    DebugLogInstance.WideLog() << std::wstring(1500, L'\u00e9') << std::flush;
    std::size_t total = 0;
    while (total < 3000)
    {
        const std::string datagram = receive();
        ASSERT_NE(datagram, "<none>");
        EXPECT_LE(datagram.size(), 1023u);
        // 1023 is odd, so a datagram filled to the limit would end in half a two-byte character.
        EXPECT_EQ(datagram.size() % 2, 0u) << "whole characters only";
        EXPECT_EQ(datagram.find('\0'), std::string::npos);
        total += datagram.size();
    }
    EXPECT_EQ(total, 3000u);

    // The narrow stream's piece limit falls inside a character: it waits for its rest.
    DebugLogInstance.Log() << std::string(1022, 'a') << "\xc3\xa9" << std::flush;
    EXPECT_EQ(receive(), std::string(1022, 'a'));
    EXPECT_EQ(receive(), "\xc3\xa9");

    // The shared instance lets go of its target before the receiver and Winsock go away.
    DebugLogInstance.SetUdpTarget(nullptr, -1);
    closesocket(receiver);
    WSACleanup();
}

} // namespace
} // namespace Vosk
