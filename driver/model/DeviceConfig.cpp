/*
 * Holds the product's constant tables and turns them into configuration records, and does the
 * arithmetic for rates, latencies and version numbers. The records carry pointers into the static
 * tables here, so copying a record stays cheap and the pointers remain valid for as long as the
 * driver is loaded. The three free functions keep no state: they work from their arguments, and
 * ComputeLatencies also reads the correction table.
 */
#include "model/DeviceConfig.h"

namespace Product
{
const WCHAR HardwareId[] = L"USB\\VID_3E6D&PID_5C1B";
const WCHAR NameW[] = L"Corvid Tessel";
const CHAR NameA[] = "Corvid Tessel";
const WCHAR ClockSourceName[] = L"Internal";
// Must stay in ascending order, because FindNearestRateIndex relies on it. The two tables below
// are read with the same index, so a new rate needs an entry in each.
const ULONG SampleRates[MaxSampleRates] = {44100, 48000, 88200, 96000, 176400, 192000};
const ULONG FramesPerMillisecond[MaxSampleRates] = {46, 50, 91, 99, 180, 195};
const ULONG MinClientBufferFrames[MaxSampleRates] = {16, 16, 16, 16, 16, 16};
// Looked up by the Rate field and not by position. The values are frames and may be negative.
const LatencyCorrection LatencyCorrections[MaxSampleRates] = {
    {44100, 53, 53}, {48000, 50, 51}, {88200, 31, 31}, {96000, 32, 33}, {176400, -5, -5}, {192000, -17, -17},
};

namespace
{
const ULONG OutputTags[OutputChannels] = {ChannelGroupTag, ChannelGroupTag};
const ULONG InputTags[InputChannels] = {ChannelGroupTag, ChannelGroupTag};
const WCHAR* const OutputNames[OutputChannels] = {L"Out 1", L"Out 2"};
const WCHAR* const InputNames[InputChannels] = {L"In 1", L"In 2"};
const ChannelGroup OutputFormat[1] = {{SampleFormatPcm24, OutputChannels, 0, 0}};
const ChannelGroup InputFormat[1] = {{SampleFormatPcm24, InputChannels, 0, 0}};
const WCHAR* const MidiPortNames[1] = {NameW};
const LONG MidiPortIds[1] = {0};
const ULONG MidiExtra = 0;
} // namespace

void FillDeviceConfig(ULONG configId, DeviceConfigRecord* record)
{
    *record = DeviceConfigRecord{};
    // The record was zeroed first, so the endpoint counts and pointers not set below read as zero
    // and null.
    record->ConfigId = configId;
    record->ConfigKind = 2;
    record->PlaybackChannelCount = OutputChannels;
    record->OutputGroupTags = OutputTags;
    record->OutputChannelNames = OutputNames;
    record->OutputGroupCount = 1;
    record->OutputGroups = OutputFormat;
    record->OutputGroupSplit = 2;
    record->InputHardwareChannelCount = InputChannels;
    record->InputChannelCount = InputChannels;
    record->InputGroupTags = InputTags;
    record->InputChannelNames = InputNames;
    record->InputGroupCount = 1;
    record->InputGroups = InputFormat;
    record->SampleRateCount = MaxSampleRates;
    record->SampleRates = SampleRates;
    record->FramesPerMillisecond = FramesPerMillisecond;
    record->MinClientBufferFrames = MinClientBufferFrames;
    record->MaxClientBufferFrames = MaxClientBufferFrames;
    record->SafetyFrames = SafetyFrames;
}

void FillMidiConfig(ULONG configId, MidiConfigRecord* record)
{
    record->ConfigId = configId;
    record->InputPortCount = MidiInputPorts;
    record->InputPortNames = MidiPortNames;
    record->InputPortIds = MidiPortIds;
    record->OutputPortCount = MidiOutputPorts;
    record->OutputPortNames = MidiPortNames;
    record->OutputPortIds = MidiPortIds;
    record->Extra = &MidiExtra;
}
} // namespace Product

// Expects the rates in ascending order. The count is tested first, so an empty list is never read.
ULONG FindNearestRateIndex(const ULONG* rates, ULONG count, ULONG rate)
{
    if (count == 0 || rate <= rates[0])
    {
        return 0;
    }
    if (rate >= rates[count - 1])
    {
        return count - 1;
    }
    for (ULONG i = 1; i < count; ++i)
    {
        if (rate == rates[i])
        {
            return i;
        }
        // The first listed rate above the wanted one closes the gap it lies in. For 68100 the
        // distances to 88200 and 48000 are both 20100, so index 1 wins; for 68101 they are 20099
        // and 20101, so index 2 does.
        if (rate < rates[i])
        {
            // A tie goes to the lower rate.
            return rates[i] - rate < rate - rates[i - 1] ? i : i - 1;
        }
    }
    return count - 1;
}

// With 48000, 512, 50 and 3, the input is 50 * 2 + 50 + 25 + 50 + 512 = 737 and the output 50 + 25
// + 51 + 512 = 638. The callback delay lengthens the input side only.
void ComputeLatencies(ULONG rate, ULONG bufferFrames, ULONG framesPerUsbFrame, LONG callbackDelay,
                      ULONG* inputFrames, ULONG* outputFrames)
{
    const LONG e = static_cast<LONG>(framesPerUsbFrame);
    const LONG extraFrames = callbackDelay > 1 ? callbackDelay - 1 : 0;
    // The sums stay signed until the correction is in, because a correction can be negative: at
    // 192000 the output is 195 + 97 - 17 = 275 before the buffer is added.
    LONG input = e * extraFrames + e + e / 2;
    LONG output = e + e / 2;
    for (ULONG i = MaxSampleRates; i-- > 0;)
    {
        if (Product::LatencyCorrections[i].Rate == rate)
        {
            input += Product::LatencyCorrections[i].InputFrames;
            output += Product::LatencyCorrections[i].OutputFrames;
            break;
        }
    }
    *inputFrames = static_cast<ULONG>(input) + bufferFrames;
    *outputFrames = static_cast<ULONG>(output) + bufferFrames;
}

// Each hexadecimal digit counts as a decimal one: 0x1234 gives 1, 23, 4 in layout 0 and 12, 3, 4
// in the others.
void SplitFirmwareVersion(USHORT bcdDevice, ULONG layout, ULONG* major, ULONG* minor, ULONG* build,
                          ULONG* reserved)
{
    const ULONG d1 = (bcdDevice >> 12) & 0xF;
    const ULONG d2 = (bcdDevice >> 8) & 0xF;
    const ULONG d3 = (bcdDevice >> 4) & 0xF;
    const ULONG d4 = bcdDevice & 0xF;
    if (layout == 0)
    {
        *major = d1;
        *minor = d2 * 10 + d3;
    }
    else
    {
        *major = d1 * 10 + d2;
        *minor = d3;
    }
    *build = d4;
    *reserved = 0;
}
