// The audio endpoints Windows sees: the device configuration cut into endpoint groups, each named
// from the brand, the product name and its channel numbers, with the identity the wave filter
// factories are matched by, their reference strings, interface values and component id.
#pragma once

#include <wdm.h>

#include <ks.h>

#include "model/DeviceConfig.h"

constexpr ULONG EndpointNameChars = 32; // 31 characters and the terminator

enum EndpointKind : LONG
{
    EndpointKindLine = 0,
    EndpointKindSpdif = 1,
    EndpointKindMixed = 3,
    EndpointKindUndetermined = -1,
};

enum EndpointDirection : UCHAR
{
    EndpointRender = 0,
    EndpointCapture = 1,
};

struct EndpointDescriptor
{
    ULONG OsVersion;
    WCHAR Name[EndpointNameChars];
    ULONG FirstChannel;
    ULONG ChannelCount;
    LONG Kind;
    UCHAR Default;
    UCHAR Direction;
    UCHAR Digital;
    const GUID* PinName;
    ULONG MinimumRate;
    ULONG MaximumRate;
    UCHAR Enable;
};

// The channel group tags of the configuration, first character in the most significant byte.
constexpr ULONG GroupTagLine = 0x6C696E65;     // 'line'
constexpr ULONG GroupTagSpdif = 0x73706466;    // 'spdf'
constexpr ULONG GroupTagSpdifOut = 0x7370646F; // 'spdo'

// The brand that leads every endpoint name.
extern const WCHAR EndpointBrand[];

// The MediaCategories names of the bridge pins.
extern const GUID PinNameMultichannel;
extern const GUID PinNameSpdif;
// The line pair's pin name by its position among the line pairs of its direction (0 first): the
// "1/2" form for directions of fewer than 11 channels, else the zero-padded "01/02" form.
const GUID* LinePairPinName(ULONG position, ULONG directionChannels);

// What the topology is built from besides the configuration: the model's facts.
struct EndpointTopologyFacts
{
    ULONG OsVersion;
    const WCHAR* ProductName;
    ULONG ModelOutputChannels;
    ULONG ModelInputChannels;
    const ULONG* Rates; // the model's supported rates, ascending
    ULONG RateCount;
};

// Cuts the configuration into endpoints: render endpoints first, then capture ones. Answers the
// number written to endpoints (at most capacity).
ULONG BuildEndpointDescriptors(const DeviceConfigRecord& config, const EndpointTopologyFacts& facts,
                               EndpointDescriptor* endpoints, ULONG capacity);

// Formats an endpoint name; false when the result does not fit (more than 31 characters).
bool FormatEndpointName(WCHAR (&name)[EndpointNameChars], const WCHAR* format, ...);

// The reference string of an endpoint's filter factory: the name's first 32 characters upper-cased,
// a no-break space as "_", every character other than A-Z, 0-9 and "_" dropped.
void MakeEndpointReferenceString(const WCHAR* name, WCHAR (&reference)[EndpointNameChars + 1]);

// Values of a wave filter's device interface key.
extern const WCHAR WaveInterfaceClsidValue[];        // "CLSID"
extern const WCHAR WaveInterfaceFriendlyNameValue[]; // "FriendlyName"
extern const WCHAR KsProxyClsid[];

// Writes "CLSID" and, when that succeeded, "FriendlyName" into the interface key of symbolicLink.
NTSTATUS WriteWaveInterfaceValues(PUNICODE_STRING symbolicLink, const WCHAR* name);

// The component id every wave filter reports.
extern const KSCOMPONENTID WaveComponentId;
