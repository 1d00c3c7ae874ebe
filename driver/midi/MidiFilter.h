// The MIDI filter Windows MIDI and DirectMusic applications see: one filter per public MIDI port
// (input and output of the same id share one), with render pins for MIDI byte streams and
// DirectMusic, bridge pins to the physical ports, a capture pin offering both formats, and a
// synthesizer node per direction answering the DirectMusic synthesizer properties.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "streams/FilterPinLists.h"
#include "midi/MidiDeviceHost.h"

// 2: output and input port of the same id; 1: output port alone; 0: input port alone.
enum class MidiFilterKind : ULONG
{
    InputOnly = 0,
    OutputOnly = 1,
    Both = 2,
};

struct MidiFilterFactoryRecord
{
    PKSFILTERFACTORY Factory;
    bool Enabled;
    LONG InputIndex;
    LONG OutputIndex;
    MidiFilterKind Kind;
    WCHAR Reference[33]; // the reference string of its create item
    MidiDeviceHost* Host;
    KSFILTER_DESCRIPTOR Descriptor;
    KSPIN_DESCRIPTOR_EX* Pins; // tag "MFCx"
    ULONG PinCount;
};

// One open filter: its pins, for the device's checks.
class MidiFilterContext
{
public:
    explicit MidiFilterContext(MidiFilterFactoryRecord* record);

    bool AddPin(PKSPIN pin, bool capture);
    void RemovePin(PKSPIN pin, bool capture);
    bool HoldsPin(PKSPIN pin);
    MidiFilterFactoryRecord* Record() const { return m_Record; }

private:
    MidiFilterFactoryRecord* m_Record;
    FilterPinLists<PKSPIN> m_Pins;
};

// Builds, registers and enables the MIDI filter factory of a port pair on the device; portName is the
// port's name in the MIDI configuration (also the factory's friendly name). Null when the factory
// cannot be made.
MidiFilterFactoryRecord* CreateMidiFilterFactory(PKSDEVICE device, MidiDeviceHost* host, MidiFilterKind kind,
                                                 LONG inputIndex, LONG outputIndex, const WCHAR* portName);

// Builds, names and enables the MIDI filter factory of one pair of ports of the device's MIDI
// configuration (its engine object's) of a kind (MidiFilterKind) with its input and output index, -1 for a
// missing side. The filter topology calls it for every pair of public ports it finds, at every start: a
// factory built before for the same pair, kind and reference string is enabled again instead, so that a
// restart adds no second factory and create item.
// STATUS_INVALID_PARAMETER without an engine object or for an index outside the configuration;
// STATUS_INSUFFICIENT_RESOURCES when the factory cannot be made.
NTSTATUS CreateMidiPortFilter(PKSDEVICE device, MidiDeviceHost* host, ULONG kind, LONG inputIndex,
                              LONG outputIndex);

// The reference string of a port name: the first 32 characters, upper-cased, U+00A0 as "_", only
// A-Z, 0-9 and "_" kept. buffer holds at least 33 characters.
void BuildMidiReferenceString(const WCHAR* portName, WCHAR* buffer);

// Whether an open filter of the factory holds the pin (the capture pins' delivery work checks it).
bool MidiFilterHoldsPin(PKSFILTER filter, PKSPIN pin);
