// What the MIDI filter and its pins need of their device: the engine object, whether the device is
// usable, its remove lock and functional device object for work items, the operating-system version,
// and the list of open MIDI filters. The device context provides it.
#pragma once

#include <wdm.h>
#include <ks.h>

class EngineObject;

class MidiDeviceHost
{
public:
    virtual EngineObject* MidiEngine() = 0;
    // False once the device is gone or its Plug and Play state is beyond Started.
    virtual bool IsMidiDeviceUsable() = 0;
    virtual bool AcquireMidiRemoveLock() = 0;
    virtual void ReleaseMidiRemoveLock() = 0;
    virtual PDEVICE_OBJECT MidiFunctionalDevice() = 0;
    // An NTDDI value.
    virtual ULONG MidiOsVersion() = 0;
    // The device's list of open MIDI filters (and its open-filter count and idle event). A filter the
    // device cannot list fails its creation.
    virtual NTSTATUS OnMidiFilterCreated(PKSFILTER filter) = 0;
    virtual void OnMidiFilterClosed(PKSFILTER filter) = 0;
    // Whether a filter of the device still holds the pin.
    virtual bool IsMidiPinRegistered(PKSPIN pin) = 0;

protected:
    ~MidiDeviceHost() = default;
};
