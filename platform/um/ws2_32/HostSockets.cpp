/*
 * Turns plain-typed requests into BSD socket and resolver calls and hands the results back in the
 * same plain types. Calls that take an address convert it with ToHost, and a host call that fails
 * goes through Failed, which reads errno and gives the caller -1 with a Windows Sockets code. The
 * name and address helpers carry no code: they answer false or an empty list. No state is kept
 * here, so a descriptor is the caller's from HostSocket until HostClose.
 */
#include "HostSockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tessel::ws2
{
namespace
{

// The Windows Sockets codes of the host's errors.
int ErrorOfErrno(int error)
{
    switch (error)
    {
    case EINTR:
        return 10004; // WSAEINTR
    case EFAULT:
        return 10014; // WSAEFAULT
    case EAGAIN:
        return 10060; // WSAETIMEDOUT: a receive timeout, as Windows reports it
    case EMSGSIZE:
        return 10040; // WSAEMSGSIZE
    case EAFNOSUPPORT:
        return 10047; // WSAEAFNOSUPPORT
    case EADDRINUSE:
        return 10048; // WSAEADDRINUSE
    case ENETUNREACH:
        return 10051; // WSAENETUNREACH
    case EHOSTUNREACH:
        return 10065; // WSAEHOSTUNREACH
    case EBADF:
    case ENOTSOCK:
        return 10038; // WSAENOTSOCK
    // Errors without a case of their own all end here, so ECONNREFUSED, for example, reaches the
    // program as 10022.
    default:
        return 10022; // WSAEINVAL
    }
}

// Has to run directly after the failing call, since another library call in between could
// overwrite errno. The fixed -1 lets callers return it as their own result.
int Failed(int& error)
{
    error = ErrorOfErrno(errno);
    return -1;
}

sockaddr_in ToHost(const HostAddress& address)
{
    sockaddr_in host{};
    host.sin_family = AF_INET;
    // Neither field is swapped: HostAddress holds both in network order, which is what sockaddr_in
    // expects.
    host.sin_port = address.port;
    host.sin_addr.s_addr = address.address;
    return host;
}

} // namespace

int HostSocket(bool datagram, int protocol, int& error)
{
    const int s = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, protocol);
    return s < 0 ? Failed(error) : s;
}

int HostClose(int descriptor, int& error)
{
    return ::close(descriptor) != 0 ? Failed(error) : 0;
}

int HostBind(int descriptor, const HostAddress& address, int& error)
{
    const sockaddr_in host = ToHost(address);
    return ::bind(descriptor, reinterpret_cast<const sockaddr*>(&host), sizeof host) != 0 ? Failed(error) : 0;
}

int HostGetSocketName(int descriptor, HostAddress& address, int& error)
{
    sockaddr_in host{};
    socklen_t length = sizeof host;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&host), &length) != 0)
        return Failed(error);
    address.address = host.sin_addr.s_addr;
    address.port = host.sin_port;
    return 0;
}

int HostSetReceiveTimeout(int descriptor, std::uint32_t milliseconds, int& error)
{
    // The remainder goes into microseconds and stays below one million: 2500 ms becomes 2 s and
    // 500000 us. Zero gives an all-zero timeval, which means waiting without limit.
    const timeval timeout{static_cast<time_t>(milliseconds / 1000),
                          static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    return ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ? Failed(error)
                                                                                            : 0;
}

int HostSendTo(int descriptor, const char* bytes, int length, int flags, const HostAddress& to, int& error)
{
    const sockaddr_in host = ToHost(to);
    const ssize_t sent = ::sendto(descriptor, bytes, static_cast<size_t>(length), flags,
                                  reinterpret_cast<const sockaddr*>(&host), sizeof host);
    return sent < 0 ? Failed(error) : static_cast<int>(sent);
}

int HostReceiveFrom(int descriptor, char* bytes, int length, int flags, HostAddress& from, int& error)
{
    sockaddr_in host{};
    socklen_t size = sizeof host;
    // MSG_TRUNC makes recvfrom return the datagram's full length rather than the number of bytes
    // copied; without it a cut datagram would look like one that just fitted.
    const ssize_t received = ::recvfrom(descriptor, bytes, static_cast<size_t>(length), flags | MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&host), &size);
    if (received < 0)
        return Failed(error);
    // Stored before the length check, so the caller learns the sender of a cut datagram too.
    from.address = host.sin_addr.s_addr;
    from.port = host.sin_port;
    if (received > length)
    {
        error = 10040; // WSAEMSGSIZE
        return -1;
    }
    return static_cast<int>(received);
}

bool HostName(std::string& name)
{
    // The size passed is one less than the array, so the last byte stays zero and the text is
    // terminated even if the host cuts a long name.
    char text[256] = {};
    if (::gethostname(text, sizeof text - 1) != 0)
        return false;
    name = text;
    return true;
}

std::vector<std::uint32_t> HostResolve(const std::string& name)
{
    std::vector<std::uint32_t> addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next)
    {
        // The cast holds because the hints admit only AF_INET results.
        const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr.s_addr;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

bool HostParseAddress(const char* text, std::uint32_t& address)
{
    in_addr parsed{};
    // inet_pton answers 1 only for a full dotted address of four decimal parts; otherwise the
    // caller's address is left untouched.
    if (::inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

} // namespace tessel::ws2
