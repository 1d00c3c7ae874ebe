// Multimedia timer services: system time in milliseconds and the timer resolution.
#pragma once

#ifndef _WINDOWS_
#error "<timeapi.h> needs <windows.h> included before it, as on Windows"
#endif

#include <windef.h>

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

#ifdef __cplusplus
extern "C"
{
#endif

    DWORD WINAPI timeGetTime(void);
    MMRESULT WINAPI timeBeginPeriod(UINT uPeriod);
    MMRESULT WINAPI timeEndPeriod(UINT uPeriod);

#ifdef __cplusplus
}
#endif
