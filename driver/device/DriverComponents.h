// The parts of the driver that the device lifecycle composes but does not own: the streaming side
// of each device, the filter topology, and the static filters of the device descriptor. DriverEntry
// takes them from DriverComponentsTable; a part that is absent is skipped.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "StreamingLinks.h"

class DeviceContext;

struct DriverComponents
{
    // Creates a device's engine, isochronous transfers and MIDI side (required: Add fails without).
    CreateStreamingPartsRoutine CreateStreamingParts;
    // Builds, names and enables the wave and MIDI filter factories after Start.
    NTSTATUS (*UpdateFilterTopology)(DeviceContext* context);
    // Rebuilds the filter topology after a new device configuration.
    void (*BuildFilterTopology)(DeviceContext* context);
    // The static filters of the device descriptor (the control filter).
    ULONG StaticFilterCount;
    const KSFILTER_DESCRIPTOR* const* StaticFilters;
};

// The components the driver image is built with.
extern const DriverComponents DriverComponentsTable;
