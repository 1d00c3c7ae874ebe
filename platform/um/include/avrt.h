// The multimedia class scheduler (avrt.dll).
#pragma once

#ifndef _WINDOWS_
#error "<avrt.h> needs <windows.h> included before it, as on Windows"
#endif

#include <windef.h>

typedef enum _AVRT_PRIORITY
{
    // Only the first value is written out and the others count up from it: LOW is -1, NORMAL 0,
    // HIGH 1 and CRITICAL 2. An enumerator put in between would shift those after it.
    AVRT_PRIORITY_VERYLOW = -2,
    AVRT_PRIORITY_LOW,
    AVRT_PRIORITY_NORMAL,
    AVRT_PRIORITY_HIGH,
    AVRT_PRIORITY_CRITICAL
} AVRT_PRIORITY, *PAVRT_PRIORITY;

#ifdef __cplusplus
extern "C"
{
#endif

    // The handle returned here is what the priority and revert calls take.
    HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR TaskName, LPDWORD TaskIndex);
    HANDLE WINAPI AvSetMmThreadCharacteristicsW(LPCWSTR TaskName, LPDWORD TaskIndex);
    BOOL WINAPI AvSetMmThreadPriority(HANDLE AvrtHandle, AVRT_PRIORITY Priority);
    BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE AvrtHandle);

#ifdef __cplusplus
}
#endif
