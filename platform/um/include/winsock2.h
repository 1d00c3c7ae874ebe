// Windows Sockets 2 (ws2_32.dll): the calls this package makes for UDP datagrams and address resolution.
#pragma once

#include <windows.h>

// Unsigned, so a test for a negative socket never succeeds; compare with INVALID_SOCKET.
typedef UINT_PTR SOCKET;
typedef USHORT ADDRESS_FAMILY;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_UDP 17
#define SOL_SOCKET 0xffff
// On Windows the value is a DWORD of milliseconds, not a timeval; a receive that runs out of time
// fails with WSAETIMEDOUT.
#define SO_RCVTIMEO 0x1006
#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_NONE 0xffffffff

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

#define WSAEINTR 10004L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEWOULDBLOCK 10035L
#define WSAEMSGSIZE 10040L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAENETUNREACH 10051L
#define WSAETIMEDOUT 10060L
#define WSAEHOSTUNREACH 10065L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L
#define WSAENOTSOCK 10038L

#ifndef MAKEWORD
// The first argument is the low byte: MAKEWORD(1, 2) is 0x0201. WSAStartup takes the major version
// there.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
#endif

typedef struct WSAData
{
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

typedef struct in_addr
{
    union
    {
        struct
        {
            UCHAR s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct
        {
            USHORT s_w1, s_w2;
        } S_un_w;
        ULONG S_addr;
    } S_un;
} IN_ADDR;
// A macro, so the name s_addr is replaced wherever it appears after this header.
#define s_addr S_un.S_addr

typedef struct sockaddr
{
    ADDRESS_FAMILY sa_family;
    CHAR sa_data[14];
} SOCKADDR;

typedef struct sockaddr_in
{
    ADDRESS_FAMILY sin_family;
    // In network byte order: htons(80) stores the bytes 0x00 0x50.
    USHORT sin_port;
    IN_ADDR sin_addr;
    CHAR sin_zero[8];
} SOCKADDR_IN;

typedef struct hostent
{
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    // The list ends with a null pointer. Its entries are raw addresses of h_length bytes, not
    // text.
    char** h_addr_list;
} HOSTENT;
#define h_addr h_addr_list[0]

static_assert(sizeof(IN_ADDR) == 4);
// The same size as SOCKADDR, so that a pointer to either can be passed with the same length to
// bind, sendto and recvfrom.
static_assert(sizeof(SOCKADDR_IN) == 16);
static_assert(sizeof(SOCKADDR) == 16);

// C++ linkage: the names are the host C library's too, which the process keeps using.

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// Balances one successful WSAStartup.
int WINAPI WSACleanup(void);
// Read it straight after the failed call, before another socket call can replace the code.
int WINAPI WSAGetLastError(void);
SOCKET WINAPI socket(int af, int type, int protocol);
int WINAPI closesocket(SOCKET s);
int WINAPI bind(SOCKET s, const struct sockaddr* name, int namelen);
int WINAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen);
int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int WINAPI sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
// fromlen holds the size of the address buffer on entry and the address's length on return. A
// datagram longer than buf fails with WSAEMSGSIZE on Windows, and its excess is lost.
int WINAPI recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
int WINAPI gethostname(char* name, int namelen);
// The answer lives in storage of the calling thread until its next call.
struct hostent* WINAPI gethostbyname(const char* name);
// The text lives in storage of the calling thread until its next call.
char* WINAPI inet_ntoa(struct in_addr in);
ULONG WINAPI inet_addr(const char* cp);
USHORT WINAPI htons(USHORT hostshort);
USHORT WINAPI ntohs(USHORT netshort);
ULONG WINAPI htonl(ULONG hostlong);
ULONG WINAPI ntohl(ULONG netlong);
