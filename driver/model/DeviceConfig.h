// The configuration records the device model hands to the engine and the MIDI side, and the
// product facts they are built from. Records are passed by value: every holder keeps its own copy.
#pragma once

#include <wdm.h>

#include "engine/SampleFormat.h"

// Sample-format code of the device's USB wire format: signed 24-bit little-endian, packed.
constexpr ULONG SampleFormatPcm24 = 0x80000003;

constexpr ULONG MaxChannelGroups = 32;
constexpr ULONG MaxSampleRates = 6;

struct DeviceConfigRecord
{
    ULONG ConfigId;
    ULONG ConfigKind; // this product: 2 (see DeviceModel::GetDeviceConfig)
    ULONG PlaybackChannelCount;
    const ULONG* OutputGroupTags;
    const WCHAR* const* OutputChannelNames;
    ULONG OutputEndpointCount;
    const ULONG* OutputEndpointChannels;
    const WCHAR* const* OutputEndpointNames;
    const GUID* OutputEndpointPinNames;
    ULONG OutputGroupCount;
    const ChannelGroup* OutputGroups;
    ULONG OutputGroupSplit;
    ULONG InputHardwareChannelCount;
    ULONG InputChannelCount;
    const ULONG* InputGroupTags;
    const WCHAR* const* InputChannelNames;
    ULONG InputEndpointCount;
    const ULONG* InputEndpointChannels;
    const WCHAR* const* InputEndpointNames;
    const GUID* InputEndpointPinNames;
    ULONG InputGroupCount;
    const ChannelGroup* InputGroups;
    ULONG SampleRateCount;
    const ULONG* SampleRates;
    const ULONG* FramesPerMillisecond;
    const ULONG* MinClientBufferFrames;
    ULONG MaxClientBufferFrames;
    ULONG SafetyFrames;
};

struct MidiConfigRecord
{
    ULONG ConfigId;
    ULONG InputPortCount;
    const WCHAR* const* InputPortNames;
    const LONG* InputPortIds;
    ULONG OutputPortCount;
    const WCHAR* const* OutputPortNames;
    const LONG* OutputPortIds;
    const ULONG* Extra;
};

// The product: Corvid Tessel.
namespace Product
{
constexpr USHORT VendorId = 0x3E6D;
constexpr USHORT ProductId = 0x5C1B;
constexpr ULONG ChannelGroupTag = 0x6C696E65; // 'line'
constexpr ULONG InputChannels = 2;
constexpr ULONG OutputChannels = 2;
constexpr ULONG MidiInputPorts = 1;
constexpr ULONG MidiOutputPorts = 1;
constexpr ULONG MinBufferGranularity = 16;
constexpr ULONG MaxClientBufferFrames = 2048;
constexpr ULONG SafetyFrames = 512;
constexpr ULONG InfoValueA = 512;
constexpr ULONG InfoValueB = 96;

extern const WCHAR HardwareId[];
extern const WCHAR NameW[];
extern const CHAR NameA[];
extern const WCHAR ClockSourceName[];
extern const ULONG SampleRates[MaxSampleRates];
extern const ULONG FramesPerMillisecond[MaxSampleRates];
extern const ULONG MinClientBufferFrames[MaxSampleRates];

struct LatencyCorrection
{
    ULONG Rate;
    LONG InputFrames;
    LONG OutputFrames;
};
extern const LatencyCorrection LatencyCorrections[MaxSampleRates];

// Fills the product's device configuration, tagged with configId.
void FillDeviceConfig(ULONG configId, DeviceConfigRecord* record);
// Fills the product's MIDI configuration, tagged with configId.
void FillMidiConfig(ULONG configId, MidiConfigRecord* record);
} // namespace Product

// Index of the listed rate nearest to rate (ties go to the lower rate); 0 for an empty list.
ULONG FindNearestRateIndex(const ULONG* rates, ULONG count, ULONG rate);

// Latency report of the model: framesPerUsbFrame is the frames of one 1-ms USB frame at the rate,
// callbackDelay the transport's delay in USB frames.
void ComputeLatencies(ULONG rate, ULONG bufferFrames, ULONG framesPerUsbFrame, LONG callbackDelay,
                      ULONG* inputFrames, ULONG* outputFrames);

// Splits a bcdDevice value into the four firmware version words. Layout 0: major = digit 1,
// minor = digit 2 * 10 + digit 3; other layouts: major = digit 1 * 10 + digit 2, minor = digit 3.
// Both: build = digit 4, reserved = 0.
void SplitFirmwareVersion(USHORT bcdDevice, ULONG layout, ULONG* major, ULONG* minor, ULONG* build,
                          ULONG* reserved);
