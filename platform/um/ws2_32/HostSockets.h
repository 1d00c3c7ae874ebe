// The host's IPv4 sockets as the Windows Sockets calls of the stand-in need them, with plain types only, so
// that the host's socket headers and <winsock2.h>, which declare the same names, never meet in one file.
// Addresses and ports are in network byte order; a failure answers -1 and the Windows Sockets error code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::ws2
{

struct HostAddress
{
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

int HostSocket(bool datagram, int protocol, int& error);
int HostClose(int descriptor, int& error);
int HostBind(int descriptor, const HostAddress& address, int& error);
int HostGetSocketName(int descriptor, HostAddress& address, int& error);
int HostSetReceiveTimeout(int descriptor, std::uint32_t milliseconds, int& error);
int HostSendTo(int descriptor, const char* bytes, int length, int flags, const HostAddress& to, int& error);
// A datagram longer than the buffer is cut and reported with WSAEMSGSIZE.
int HostReceiveFrom(int descriptor, char* bytes, int length, int flags, HostAddress& from, int& error);
bool HostName(std::string& name);
// The distinct IPv4 addresses of a name, in the resolver's order; empty when it does not resolve.
std::vector<std::uint32_t> HostResolve(const std::string& name);
bool HostParseAddress(const char* text, std::uint32_t& address);

} // namespace tessel::ws2
