// The performance counter.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
    // Counts per second: a difference of 5000 at 10000 per second is half a second.
    BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

#ifdef __cplusplus
}
#endif
