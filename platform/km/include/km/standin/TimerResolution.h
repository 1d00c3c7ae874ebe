// The stand-in's record of timer resolution requests, so that tests can check a driver balances its
// ExSetTimerResolution calls; driver code does not call these.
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
