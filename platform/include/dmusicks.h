// DirectMusic kernel-streaming definitions: the event header of DirectMusic frames.
#pragma once

#include <ks.h>

#pragma pack(push, 4)
// Events are 8-byte aligned in the frame; the event's bytes follow the header.
typedef struct _DMUS_EVENTHEADER
{
    ULONG cbEvent;
    ULONG dwChannelGroup;
    LONGLONG rtDelta; // 100-ns units
    ULONG dwFlags;
} DMUS_EVENTHEADER, *PDMUS_EVENTHEADER;
#pragma pack(pop)
static_assert(sizeof(DMUS_EVENTHEADER) == 20, "DMUS_EVENTHEADER layout");

#define DMUS_KEF_EVENT_COMPLETE 0x0000
#define DMUS_KEF_EVENT_INCOMPLETE 0x0001
