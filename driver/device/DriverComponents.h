// The parts of the driver that the device lifecycle composes but does not own: the streaming side
// of each device, the filter topology, and the static filters of the device descriptor. DriverEntry
// takes them from DriverComponentsTable; a part that is absent (null) is skipped.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "usb/StreamingLinks.h"

class DeviceContext;

struct DriverComponents
{
    // Creates a device's engine, isochronous transfers and MIDI side (required: Add fails without).
    CreateStreamingPartsRoutine CreateStreamingParts = nullptr;
    // Builds, names and enables the wave and MIDI filter factories after Start.
    NTSTATUS (*UpdateFilterTopology)(DeviceContext* context) = nullptr;
    // Rebuilds the filter topology after a new device configuration.
    void (*BuildFilterTopology)(DeviceContext* context) = nullptr;
    // The static filters of the device descriptor (the control filter).
    ULONG StaticFilterCount = 0;
    const KSFILTER_DESCRIPTOR* const* StaticFilters = nullptr;
    // Brings the stored formats of the device's Windows endpoints to a newly applied rate.
    NTSTATUS (*SyncEndpointFormats)(DeviceContext* context, ULONG rate) = nullptr;
};

// The components the driver image is built with.
extern const DriverComponents DriverComponentsTable;
