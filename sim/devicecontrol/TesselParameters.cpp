/*
 * Translates numbered device parameters into driver property requests and the driver's records
 * back into Variants. A read goes through ReadTesselParameter, which answers the fixed parameters
 * itself and passes the others to one helper per record layout; a write goes through
 * WriteTesselParameter, which checks the id and the number before anything reaches the driver. The
 * code keeps no state between calls: each one works on the handle it is given. Helpers fill the
 * output only after their driver requests have succeeded, so a failed read leaves no partial
 * value.
 */
#include "TesselParameters.h"

#include "DeviceControlResults.h"

#include <ControlPropertyRecords.h>
#include <ControlPropertySets.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tessel::devicecontrol
{

namespace
{

// LockedIndex holds this when no rate is locked; ReadSampleRates reports it as -1.
constexpr ULONG kNoLockedRate = 0xFFFFFFFF;
constexpr ULONG kInternalClockGroup = 0;
// Entries of DeviceProperty::ClockSourceEntry.
constexpr DWORD kClockEntryBytes = 16;
constexpr char kMakerName[] = "Veltra";
constexpr char kProductName[] = "Corvid Tessel";

ULONG DeviceId(DeviceProperty id)
{
    return static_cast<ULONG>(id);
}

ULONG StreamId(AsioStreamProperty id)
{
    return static_cast<ULONG>(id);
}

bool GetUlong(ControlFilterHandle& device, DeviceProperty id, ULONG& value)
{
    return device.Get(DevicePropertySetGuid, DeviceId(id), &value, sizeof value);
}

Vosk::Variant Int32(std::int32_t number)
{
    Vosk::Variant value;
    value.SetInt32(number);
    return value;
}

std::int32_t ReadVersion(ControlFilterHandle& device, bool firmware, Vosk::Variant& value)
{
    VersionRecord record{};
    if (!device.Get(DevicePropertySetGuid, DeviceId(DeviceProperty::Version), &record, sizeof record))
        return kRefused;
    const ULONG* words = firmware ? record.FirmwareVersion : record.DriverVersion;
    // Four 32-bit numbers of up to 10 digits, three dots and the terminator need at most 44
    // characters.
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(words[0]),
                  static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]),
                  static_cast<unsigned>(words[3]));
    value.SetNarrowString(text);
    return kOk;
}

std::int32_t ReadBufferSizes(ControlFilterHandle& device, Vosk::Variant& value)
{
    BufferSizeRangeRecord range{};
    if (!device.Get(AsioStreamPropertySetGuid, StreamId(AsioStreamProperty::BufferSizeRange), &range,
                    sizeof range))
        return kRefused;
    const Vosk::Variant parts[] = {Int32(static_cast<std::int32_t>(range.Minimum)),
                                   Int32(static_cast<std::int32_t>(range.Maximum)),
                                   Int32(static_cast<std::int32_t>(range.Granularity))};
    value.SetList(parts, 3);
    return kOk;
}

// The list is positional: current index, locked index or -1, then the rates as doubles. With index
// 1 selected, nothing locked and rates 44100 and 48000, it is {1, -1, 44100.0, 48000.0}, so a rate
// index i is found at element i + 2.
std::int32_t ReadSampleRates(ControlFilterHandle& device, Vosk::Variant& value)
{
    SampleRateStateRecord state{};
    if (!device.Get(DevicePropertySetGuid, DeviceId(DeviceProperty::SampleRateState), &state, sizeof state))
        return kRefused;
    std::vector<Vosk::Variant> parts;
    parts.push_back(Int32(static_cast<std::int32_t>(state.CurrentIndex)));
    parts.push_back(
        Int32(state.LockedIndex == kNoLockedRate ? -1 : static_cast<std::int32_t>(state.LockedIndex)));
    // The driver hands out rates one index at a time; one failed entry abandons the whole list,
    // since a gap would shift the indices after it.
    for (ULONG i = 0; i < state.RateCount; ++i)
    {
        SampleRateEntryRecord entry{};
        if (!device.GetIndexed(DevicePropertySetGuid, DeviceId(DeviceProperty::SampleRateEntry), i, &entry,
                               sizeof entry))
            return kRefused;
        parts.emplace_back().SetDouble(static_cast<double>(entry.RateHz));
    }
    value.SetList(parts.data(), parts.size());
    return kOk;
}

// DeviceProperty::ClockSource: group, count of sources, selected index.
bool ReadClockSource(ControlFilterHandle& device, ULONG (&record)[3])
{
    return device.Get(DevicePropertySetGuid, DeviceId(DeviceProperty::ClockSource), record, sizeof record);
}

// Gives one {type code, number} pair per source, in driver index order, the count coming from the
// ClockSource record.
std::int32_t ReadClockSources(ControlFilterHandle& device, Vosk::Variant& value)
{
    ULONG source[3] = {};
    if (!ReadClockSource(device, source))
        return kRefused;
    std::vector<Vosk::Variant> entries;
    for (ULONG i = 0; i < source[1]; ++i)
    {
        std::uint8_t entry[kClockEntryBytes] = {};
        if (!device.GetIndexed(DevicePropertySetGuid, DeviceId(DeviceProperty::ClockSourceEntry), i, entry,
                               sizeof entry))
            return kRefused;
        std::int32_t typeCode = 0;
        std::int32_t number = 0;
        // The entry is a raw byte buffer, so its fields are copied out with memcpy rather than
        // read through a cast pointer; only the first 8 of its 16 bytes are used.
        std::memcpy(&typeCode, entry, sizeof typeCode);
        std::memcpy(&number, entry + 4, sizeof number);
        const Vosk::Variant pair[] = {Int32(typeCode), Int32(number)};
        entries.emplace_back().SetList(pair, 2);
    }
    value.SetList(entries.data(), entries.size());
    return kOk;
}

std::int32_t ReadProductName(ControlFilterHandle& device, Vosk::Variant& value)
{
    DeviceInfoRecord info{};
    if (!device.Get(DevicePropertySetGuid, DeviceId(DeviceProperty::DeviceInfo), &info, sizeof info))
        return kRefused;
    // SetNarrowString gets no length, so the text must end inside the array even if the driver
    // filled all of it.
    info.ProductName[sizeof info.ProductName - 1] = '\0';
    value.SetNarrowString(info.ProductName);
    return kOk;
}

// The value is 8 raw bytes, not a list: input frames first, then output frames, each a 32-bit
// number in host byte order.
std::int32_t ReadLatencies(ControlFilterHandle& device, Vosk::Variant& value)
{
    LatenciesRecord latencies{};
    if (!device.Get(AsioStreamPropertySetGuid, StreamId(AsioStreamProperty::Latencies), &latencies,
                    sizeof latencies))
        return kRefused;
    const std::uint32_t frames[2] = {latencies.InputFrames, latencies.OutputFrames};
    value.SetBytes(frames, sizeof frames);
    return kOk;
}

std::int32_t ReadUlongAs(ControlFilterHandle& device, DeviceProperty id, bool asBool, Vosk::Variant& value)
{
    ULONG number = 0;
    if (!GetUlong(device, id, number))
        return kRefused;
    if (asBool)
        value.SetBool(number != 0);
    else
        value.SetInt32(static_cast<std::int32_t>(number));
    return kOk;
}

std::int32_t ReadSampleRate(ControlFilterHandle& device, Vosk::Variant& value)
{
    ULONG rate = 0;
    if (!GetUlong(device, DeviceProperty::SampleRate, rate))
        return kRefused;
    value.SetDouble(static_cast<double>(rate));
    return kOk;
}

// Reads the same record as ReadClockSources but keeps only the selected index, its third word.
std::int32_t ReadClockIndex(ControlFilterHandle& device, Vosk::Variant& value)
{
    ULONG source[3] = {};
    if (!ReadClockSource(device, source))
        return kRefused;
    value.SetInt32(static_cast<std::int32_t>(source[2]));
    return kOk;
}

// A number without a fraction from 0 to 2^32 - 1, or false (also for text, bytes and lists).
bool WholeNumber(const Vosk::Variant& value, ULONG& number)
{
    if (value.GetType() == Vosk::VariantEmpty || value.GetType() == Vosk::VariantBool ||
        value.GetType() >= Vosk::VariantBorrowedBytes)
        return false;
    const double asDouble = value.ToDouble();
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. 48000.0 passes; 48000.5, -1 and NaN do not.
    if (!std::isfinite(asDouble) || asDouble < 0.0 || asDouble > 4294967295.0 ||
        asDouble != std::floor(asDouble))
        return false;
    number = static_cast<ULONG>(asDouble);
    return true;
}

std::int32_t SetUlong(ControlFilterHandle& device, DeviceProperty id, ULONG value)
{
    return device.Set(DevicePropertySetGuid, DeviceId(id), &value, sizeof value) ? kOk : kRefused;
}

} // namespace

bool IsTesselParameter(std::int32_t id)
{
    return (id >= 0 && id < kDeviceParamCount) || id == kDevicePropertyParam || id == kMakerParam ||
           id == kProductParam || id == kLatencyParam;
}

// The ids here must match the branches of WriteTesselParameter, which treats any writable id other
// than 2 and 4 as the clock index.
bool IsWritableTesselParameter(std::int32_t id)
{
    return id == 2 || id == 4 || id == 6;
}

// The value is cleared first, so every result other than kOk leaves it empty. An unknown id gives
// kNotFound, which is positive and therefore not an error code; a driver failure gives kRefused.
std::int32_t ReadTesselParameter(ControlFilterHandle* device, std::int32_t id, Vosk::Variant& value)
{
    value.Clear();
    switch (id)
    {
    // These three answers are constants and come before the null check, so they are available even
    // while the device is absent.
    case 10:
        value.SetBool(false);
        return kOk;
    case kMakerParam:
        value.SetNarrowString(kMakerName);
        return kOk;
    case kProductParam:
        value.SetNarrowString(kProductName);
        return kOk;
    default:
        break;
    }
    if (!IsTesselParameter(id))
        return kNotFound;
    if (device == nullptr)
        return kDeviceAbsent;
    switch (id)
    {
    case 0:
    case 1:
        return ReadVersion(*device, id == 1, value);
    case 2:
        return ReadUlongAs(*device, DeviceProperty::BufferSize, false, value);
    case 3:
        return ReadBufferSizes(*device, value);
    case 4:
        return ReadSampleRate(*device, value);
    case 5:
        return ReadSampleRates(*device, value);
    case 6:
        return ReadClockIndex(*device, value);
    case 7:
        return ReadClockSources(*device, value);
    case 8:
        return ReadUlongAs(*device, DeviceProperty::ClockLockState, false, value);
    case 9:
        return ReadUlongAs(*device, DeviceProperty::StreamingState, true, value);
    case kDevicePropertyParam:
        return ReadProductName(*device, value);
    // Reached by kLatencyParam, but also by any other id that IsTesselParameter accepts and no
    // case names; a newly added id needs its own case above.
    default:
        return ReadLatencies(*device, value);
    }
}

// A read-only id is reported before the value is looked at, so it gives kReadOnly even with a
// malformed value.
std::int32_t WriteTesselParameter(ControlFilterHandle& device, std::int32_t id, const Vosk::Variant& value)
{
    if (!IsWritableTesselParameter(id))
        return kReadOnly;
    // Buffer sizes and rates are whole numbers (the driver takes whole Hz only); a clock is an index.
    ULONG number = 0;
    // Zero is a valid clock index but not a valid buffer size or rate, hence the exception for id
    // 6.
    if (!WholeNumber(value, number) || (id != 6 && number == 0))
        return kBadArgument;
    if (id == 2)
        return SetUlong(device, DeviceProperty::BufferSize, number);
    if (id == 4)
        return SetUlong(device, DeviceProperty::SampleRate, number);
    // Same layout as ReadClockSource reads: group, count, selected index. Choosing source 2 sends
    // {0, 1, 2}.
    const ULONG record[3] = {kInternalClockGroup, 1, number};
    return device.Set(DevicePropertySetGuid, DeviceId(DeviceProperty::ClockSource), record, sizeof record)
               ? kOk
               : kRefused;
}

} // namespace tessel::devicecontrol
