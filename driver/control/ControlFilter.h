// The control filter: the driver's private door to user mode. One static topology filter whose open
// handles are control clients, each with its own ControlClientContext, talking to the driver through
// the private property sets and events.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "DeviceContext.h"

// One per open handle (non-paged pool, tag "PcNw", zeroed); owned by the filter's object bag.
struct ControlClientContext
{
    PKSFILTER Filter;
    // The removal-watch event: the caller's handle, the referenced event, the file object that set it.
    ULONGLONG RemovalEventHandle;
    PKEVENT RemovalEvent;
    PFILE_OBJECT RemovalEventFile;
    // The MIDI data event.
    ULONGLONG DataEventHandle;
    PKEVENT DataEvent;
    DeviceContext* Device;
    // This client's node of the device's control-client list.
    ControlClientNode* Node;
};

extern const KSFILTER_DESCRIPTOR ControlFilterDescriptor;
