// System time, the tick count and the Windows release.
#pragma once

#include <windef.h>

typedef struct _SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    // Sunday is 0, whereas wMonth and wDay count from 1.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME layout");

// One 64-bit count of 100-nanosecond steps since 1601, split in two: the value is high * 2^32 +
// low.
typedef struct _FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _OSVERSIONINFOW
{
    // Set to the structure's size before calling GetVersionExW.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

#define VER_PLATFORM_WIN32_NT 2

#ifdef __cplusplus
extern "C"
{
#endif

    // Milliseconds in 32 bits, which wrap after about 49.7 days. Unsigned subtraction survives one
    // wrap: from 0xFFFFFFFB to 5 gives 10.
    DWORD WINAPI GetTickCount(void);
    ULONGLONG WINAPI GetTickCount64(void);
    VOID WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
    VOID WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
    // The release of the machine's Windows (see <tessel/um/Control.h>, OsProfile).
    BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
    UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);

#ifdef __cplusplus
}
#endif
