/*
 * Turns each driver property into one typed call. The public functions pick a property set, an id
 * and a value record, and the small templates at the top build the request header, set the get or
 * set flag and pass both buffers with their sizes to DeviceHandle::PropertyRequest. No state is
 * kept here, so a result depends only on the handle and the driver. A false result does not tell a
 * closed handle from a request the driver refused.
 */
#include "DriverPropertyClient.h"

#include <cstring>

namespace tessel::asio
{

namespace
{

template <typename Id> PrivatePropertyRequest Request(const GUID& set, Id id, ULONG flags)
{
    // Accepts either property enum, since the id is narrowed to the ULONG the request header
    // carries.
    return PrivatePropertyRequest{set, static_cast<ULONG>(id), flags};
}

template <typename Id, typename Value> bool Get(DeviceHandle& device, const GUID& set, Id id, Value& value)
{
    // Clears the record so that a failed or short answer leaves zeros instead of stale caller data
    // in the bytes the driver did not write.
    std::memset(&value, 0, sizeof value);
    PrivatePropertyRequest request = Request(set, id, KSPROPERTY_TYPE_GET);
    return device.PropertyRequest(&request, sizeof request, &value, sizeof value);
}

template <typename Id, typename Value>
bool GetIndexed(DeviceHandle& device, const GUID& set, Id id, std::uint32_t index, Value& value)
{
    std::memset(&value, 0, sizeof value);
    // The index travels in the request, behind the common header, and not in the value buffer; the
    // last field is sent as zero.
    IndexedPropertyRequest request{Request(set, id, KSPROPERTY_TYPE_GET), index, 0};
    return device.PropertyRequest(&request, sizeof request, &value, sizeof value);
}

// Value is a non-const reference because PropertyRequest takes one untyped, writable buffer for
// both directions. Its size is taken from the type, so the caller's record type decides how many
// bytes the driver is given.
template <typename Id, typename Value> bool Set(DeviceHandle& device, const GUID& set, Id id, Value& value)
{
    PrivatePropertyRequest request = Request(set, id, KSPROPERTY_TYPE_SET);
    return device.PropertyRequest(&request, sizeof request, &value, sizeof value);
}

// Commands without data carry the value 1.
template <typename Id> bool Command(DeviceHandle& device, const GUID& set, Id id)
{
    std::uint32_t value = 1;
    return Set(device, set, id, value);
}

// Takes the word by value, giving Set a local copy to point at, so callers can pass constants and
// their own variable is not exposed to the driver.
bool SetWord(DeviceHandle& device, const GUID& set, auto id, std::uint32_t word)
{
    return Set(device, set, id, word);
}

} // namespace

bool PropGetDeviceInfo(DeviceHandle& device, DeviceInfoRecord& info)
{
    return Get(device, DevicePropertySetGuid, DeviceProperty::DeviceInfo, info);
}

bool PropGetVersion(DeviceHandle& device, VersionRecord& version)
{
    return Get(device, DevicePropertySetGuid, DeviceProperty::Version, version);
}

bool PropSetSampleRate(DeviceHandle& device, std::uint32_t rateHz)
{
    // The same property id is read back by PropGetSampleRate; only the flag in the request
    // differs.
    return SetWord(device, DevicePropertySetGuid, DeviceProperty::SampleRate, rateHz);
}

bool PropGetSampleRate(DeviceHandle& device, std::uint32_t& rateHz)
{
    return Get(device, DevicePropertySetGuid, DeviceProperty::SampleRate, rateHz);
}

bool PropGetSampleRateState(DeviceHandle& device, SampleRateStateRecord& state)
{
    return Get(device, DevicePropertySetGuid, DeviceProperty::SampleRateState, state);
}

bool PropGetSampleRateEntry(DeviceHandle& device, std::uint32_t index, SampleRateEntryRecord& entry)
{
    return GetIndexed(device, DevicePropertySetGuid, DeviceProperty::SampleRateEntry, index, entry);
}

bool PropSetBufferSize(DeviceHandle& device, std::uint32_t frames)
{
    return SetWord(device, DevicePropertySetGuid, DeviceProperty::BufferSize, frames);
}

bool PropGetBufferSize(DeviceHandle& device, std::uint32_t& frames)
{
    return Get(device, DevicePropertySetGuid, DeviceProperty::BufferSize, frames);
}

bool PropGetClockLockState(DeviceHandle& device, std::uint32_t& state)
{
    return Get(device, DevicePropertySetGuid, DeviceProperty::ClockLockState, state);
}

bool PropSetRemovalEvent(DeviceHandle& device, HANDLE event)
{
    // Widened to 64 bits so that the driver is handed eight bytes in 32-bit and 64-bit builds
    // alike. A 32-bit handle 0x1A4 is sent as 0x00000000000001A4.
    std::uint64_t value = reinterpret_cast<ULONG_PTR>(event);
    return Set(device, DevicePropertySetGuid, DeviceProperty::RemovalEvent, value);
}

bool PropReleaseRemovalEvent(DeviceHandle& device)
{
    return Command(device, DevicePropertySetGuid, DeviceProperty::ReleaseRemovalEvent);
}

bool PropGetClockSources(DeviceHandle& device, ClockSourceList& list)
{
    return Get(device, AsioStreamPropertySetGuid, AsioStreamProperty::ClockSources, list);
}

bool PropSetClockSource(DeviceHandle& device, std::int32_t index)
{
    // Selecting a source reuses the property that lists them, so a whole list record is sent,
    // zeroed except for the index in its first entry.
    ClockSourceList list = {};
    list.Entries[0].Index = index;
    return Set(device, AsioStreamPropertySetGuid, AsioStreamProperty::ClockSources, list);
}

bool PropCheckSampleRate(DeviceHandle& device, std::uint32_t rateHz)
{
    // A question put as a set request: the rate goes out as the value, and the driver's success or
    // failure is the answer.
    return SetWord(device, AsioStreamPropertySetGuid, AsioStreamProperty::CheckSampleRate, rateHz);
}

bool PropGetLatencies(DeviceHandle& device, LatenciesRecord& latencies)
{
    return Get(device, AsioStreamPropertySetGuid, AsioStreamProperty::Latencies, latencies);
}

bool PropGetBufferSizeRange(DeviceHandle& device, BufferSizeRangeRecord& range)
{
    return Get(device, AsioStreamPropertySetGuid, AsioStreamProperty::BufferSizeRange, range);
}

bool PropGetSamplePosition(DeviceHandle& device, SamplePositionRecord& position)
{
    return Get(device, AsioStreamPropertySetGuid, AsioStreamProperty::SamplePosition, position);
}

bool PropSetInputBuffers(DeviceHandle& device, HostBufferTable& table)
{
    // The size sent follows HostBufferTable, 328 bytes in a 64-bit build and 164 in a 32-bit one.
    return Set(device, AsioStreamPropertySetGuid, AsioStreamProperty::InputBuffers, table);
}

bool PropSetOutputBuffers(DeviceHandle& device, HostBufferTable& table)
{
    return Set(device, AsioStreamPropertySetGuid, AsioStreamProperty::OutputBuffers, table);
}

bool PropSetBufferEvents(DeviceHandle& device, HANDLE half0, HANDLE half1)
{
    // The full 16-byte record is sent in either build. With 4-byte handles they fill bytes 0 to 3
    // and 4 to 7, and the rest stays zero.
    BufferEventsRecord events = BufferEventsFor(half0, half1);
    return Set(device, AsioStreamPropertySetGuid, AsioStreamProperty::BufferEvents, events);
}

bool PropReleaseBufferEvents(DeviceHandle& device)
{
    // Pairs with PropSetBufferEvents, but names no events: the command carries only its
    // placeholder value.
    return Command(device, AsioStreamPropertySetGuid, AsioStreamProperty::ReleaseBufferEvents);
}

bool PropReleaseInputBuffers(DeviceHandle& device)
{
    return Command(device, AsioStreamPropertySetGuid, AsioStreamProperty::ReleaseInputBuffers);
}

bool PropReleaseOutputBuffers(DeviceHandle& device)
{
    return Command(device, AsioStreamPropertySetGuid, AsioStreamProperty::ReleaseOutputBuffers);
}

bool PropStart(DeviceHandle& device)
{
    return Command(device, AsioStreamPropertySetGuid, AsioStreamProperty::Start);
}

bool PropStop(DeviceHandle& device)
{
    return Command(device, AsioStreamPropertySetGuid, AsioStreamProperty::Stop);
}

bool PropBufferDone(DeviceHandle& device, std::uint32_t half)
{
    // The half is forwarded as given, with no range check on this side.
    return SetWord(device, AsioStreamPropertySetGuid, AsioStreamProperty::BufferDone, half);
}

bool PropGetStatusFlags(DeviceHandle& device, std::uint32_t& flags)
{
    return Get(device, AsioStreamPropertySetGuid, AsioStreamProperty::StatusFlags, flags);
}

bool PropGetInputChannelInfo(DeviceHandle& device, std::uint32_t channel, ChannelInfoRecord& info)
{
    // Inputs and outputs have separate property ids, so the same channel number can be asked for
    // in both directions.
    return GetIndexed(device, AsioStreamPropertySetGuid, AsioStreamProperty::InputChannelInfo, channel, info);
}

bool PropGetOutputChannelInfo(DeviceHandle& device, std::uint32_t channel, ChannelInfoRecord& info)
{
    return GetIndexed(device, AsioStreamPropertySetGuid, AsioStreamProperty::OutputChannelInfo, channel,
                      info);
}

} // namespace tessel::asio
