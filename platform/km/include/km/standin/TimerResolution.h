// State of the stand-in's kernel that tests inspect; driver code does not call these.
#pragma once

#include <wdm.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // ExSetTimerResolution requests with SetResolution TRUE not yet released.
    ULONG KmActiveTimerResolutionRequests(VOID);
    // Releases (SetResolution FALSE) that found no request to release.
    ULONG KmUnmatchedTimerResolutionReleases(VOID);

#ifdef __cplusplus
}
#endif
