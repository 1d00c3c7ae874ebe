// The object the device model tells about changes: the device context.
#pragma once

#include <wdm.h>

class DeviceModelSink
{
public:
    // The clock source or its state changed; clockSource is {group, count, selected index}.
    virtual void OnClockChanged(const ULONG clockSource[3], ULONG clockState, ULONG rate) = 0;
    // A new device configuration is in effect: the filter topology follows it.
    virtual void OnConfigurationApplied() = 0;
    // Only the measured rate of the clock changed.
    virtual void OnClockRateChanged(const ULONG clockSource[3], ULONG clockState, ULONG rate) = 0;
    virtual void OnHardwareOpened() = 0;
    virtual void OnDeviceNotice() = 0;

protected:
    ~DeviceModelSink() = default;
};
