// Interlocked singly linked lists: lock-free, last in first out.
#pragma once

#include <winnt.h>

#ifdef __cplusplus
extern "C"
{
#endif

    VOID WINAPI InitializeSListHead(PSLIST_HEADER ListHead);
    // Returns the entry that was first before, or null for an empty list; the pushed entry's
    // storage must stay valid while linked.
    PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER ListHead, PSLIST_ENTRY ListEntry);
    PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER ListHead);
    PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER ListHead);
    USHORT WINAPI QueryDepthSList(PSLIST_HEADER ListHead);

#ifdef __cplusplus
}
#endif
