// Parsers for the USB descriptors the device reports: configuration walks, the audio streaming
// format of an endpoint, the class-2.0 clock entities and string descriptors. Descriptors come
// from the device and are treated as outside input: every walk stays inside wTotalLength, stops
// at a descriptor shorter than 2 bytes, and reads a field only when bLength covers it.
#pragma once

#include <wdm.h>

namespace UsbDescriptor
{
constexpr UCHAR DeviceType = 1;
constexpr UCHAR ConfigurationType = 2;
constexpr UCHAR StringType = 3;
constexpr UCHAR InterfaceType = 4;
constexpr UCHAR EndpointType = 5;
constexpr UCHAR ClassInterfaceType = 0x24; // CS_INTERFACE
constexpr UCHAR ClassEndpointType = 0x25;  // CS_ENDPOINT

constexpr UCHAR AudioClass = 1;
constexpr UCHAR VendorClass = 0xFF;
constexpr UCHAR HidClass = 3;
constexpr UCHAR AudioControlSubclass = 1;
constexpr UCHAR AudioStreamingSubclass = 2;
constexpr UCHAR MidiStreamingSubclass = 3;
constexpr UCHAR Audio20Protocol = 0x20;

constexpr ULONG DeviceDescriptorLength = 18;
constexpr ULONG ConfigurationHeaderLength = 9;
} // namespace UsbDescriptor

// What the descriptors say about one endpoint; zeroed before parsing.
struct EndpointFormat
{
    UCHAR TerminalLink;
    UCHAR Delay;      // class 1.0
    USHORT FormatTag; // class 1.0
    ULONG Channels;
    ULONG SubslotSize;
    ULONG BitResolution;
    ULONG FrequencyType; // class 1.0
    ULONG Frequencies[10];
    ULONG IsInput;
    ULONG IsOutput;
    ULONG IsMidi;
    ULONG HasFormat;
    ULONG IsFeedback;
};

// The class-2.0 clock entities of the audio control interface; 0 = none.
struct ClockEntities
{
    UCHAR ClockSourceId;
    bool ClockSourceInternalFixed;
    UCHAR ClockSelectorId;
};

// Offset of the next whole descriptor after the one at offset; false at the end of the
// configuration or at a malformed descriptor (bLength below 2 or running past totalLength).
bool NextDescriptor(const UCHAR* config, ULONG totalLength, ULONG offset, ULONG* next);

// Whether a whole, well-formed descriptor starts at offset.
bool DescriptorAt(const UCHAR* config, ULONG totalLength, ULONG offset);

// Finds the interface descriptor with the number and alternate setting; false when absent.
bool FindInterfaceDescriptor(const UCHAR* config, ULONG totalLength, UCHAR number, UCHAR alternate,
                             ULONG* offset);

// Finds the first interface descriptor with the class, subclass and protocol.
bool FindInterfaceByClass(const UCHAR* config, ULONG totalLength, UCHAR interfaceClass, UCHAR subclass,
                          UCHAR protocol, ULONG* offset);

// Parses the format of endpoint number endpointIndex of the interface whose descriptor starts at
// interfaceOffset. A stream with 0 channels or a subslot of 0 has no format.
NTSTATUS ParseEndpointFormat(const UCHAR* config, ULONG totalLength, ULONG interfaceOffset,
                             ULONG endpointIndex, EndpointFormat* format);

// Reads the clock source and clock selector of the class-2.0 audio control interface.
void ParseClockEntities(const UCHAR* config, ULONG totalLength, ClockEntities* clock);

// Whether a reply to a GET_DESCRIPTOR request is acceptable: strings always, other types only with
// the requested length and the requested type in byte 1.
bool IsDescriptorReplyValid(UCHAR type, ULONG requestedLength, ULONG returnedLength, const UCHAR* data);

// The UTF-16 units a string descriptor reply holds: bounded by its bLength and by the bytes
// returned; an odd trailing byte is dropped; a reply shorter than its header holds none.
ULONG StringDescriptorUnits(const UCHAR* reply, ULONG returnedLength);

// Copies units UTF-16 units of a string descriptor reply into text and terminates it; text must
// have room for units + 1 characters.
void CopyStringDescriptor(const UCHAR* reply, ULONG units, WCHAR* text);

// A MIDI endpoint carries 4-byte USB-MIDI event packets: a pipe smaller than one packet is refused.
bool IsMidiPacketSizeUsable(USHORT maxPacketSize);
