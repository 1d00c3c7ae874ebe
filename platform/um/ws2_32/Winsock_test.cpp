/*
 * Exercises the Windows Sockets calls against the host's real loopback and resolver. The fixture
 * starts the library before each of its tests and stops it afterwards, so the process-wide start
 * count returns to its former value. The last test does without the fixture because it needs that
 * count at zero.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

class WinsockTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data_), 0); }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    // A datagram socket bound to a free port of 127.0.0.1, with a receive timeout so that no test can hang.
    SOCKET Receiver(SOCKADDR_IN& address)
    {
        const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        EXPECT_NE(s, INVALID_SOCKET);
        address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        // The port is still zero from the reset above, which lets the host choose a free one;
        // getsockname then writes the chosen port back into address for the senders to use.
        EXPECT_EQ(bind(s, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 0);
        int length = sizeof address;
        EXPECT_EQ(getsockname(s, reinterpret_cast<SOCKADDR*>(&address), &length), 0);
        const DWORD timeout = 2000;
        EXPECT_EQ(
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout),
            0);
        return s;
    }

    WSADATA data_{};
};

TEST_F(WinsockTest, CarriesDatagramsBetweenSockets)
{
    EXPECT_EQ(data_.wVersion, MAKEWORD(2, 2));
    SOCKADDR_IN address;
    const SOCKET receiver = Receiver(address);
    EXPECT_NE(address.sin_port, 0);
    // Never bound: the host gives it a port at its first sendto.
    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(sender, INVALID_SOCKET);
    const char text[] = "datagram";
    EXPECT_EQ(sendto(sender, text, 8, 0, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 8);
    // Zero bytes is still a datagram, and it queues behind the first one, so the receives below
    // must run in the same order.
    EXPECT_EQ(sendto(sender, text, 0, 0, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 0);
    char buffer[64] = {};
    SOCKADDR_IN from{};
    int fromLength = sizeof from;
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<SOCKADDR*>(&from), &fromLength),
              8);
    EXPECT_EQ(std::string(buffer, 8), "datagram");
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(recvfrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), 0) << "an empty datagram";

    // A datagram larger than the buffer is cut and reported.
    EXPECT_EQ(sendto(sender, text, 8, 0, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 8);
    // The waiting datagram has 8 bytes and the buffer takes 4, so the host reports 8 > 4 and the
    // call fails rather than returning 4.
    EXPECT_EQ(recvfrom(receiver, buffer, 4, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);

    EXPECT_EQ(closesocket(sender), 0);
    EXPECT_EQ(closesocket(receiver), 0);
    // The descriptor was released by the line before, so the host answers EBADF, seen here as
    // WSAENOTSOCK. Opening anything in between could reuse the number and break this check.
    EXPECT_EQ(closesocket(receiver), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, ResolvesNamesAndPrintsAddresses)
{
    char name[64] = {};
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    const hostent* local = gethostbyname("localhost");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->h_addrtype, AF_INET);
    IN_ADDR first;
    // h_addr is the first entry of the address list, four bytes in network order behind a char
    // pointer; they are copied out because the next lookup reuses the storage.
    std::memcpy(&first, local->h_addr, sizeof first);
    EXPECT_EQ(std::string(inet_ntoa(first)), "127.0.0.1");
    // The .invalid top-level domain is reserved and never resolves, so the result does not depend
    // on the network.
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304)), 0x01020304u);
}

// Relies on every earlier start in the process having been matched by a cleanup.
TEST(Winsock, NeedsToBeStarted)
{
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    WSADATA data{};
    // Version 1.0 is below the lowest accepted, and a refused start is not counted, so no
    // WSACleanup follows.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
}

} // namespace
