#include "DriverPropertyClient.h"

#include <cstring>

namespace tessel::asio
{

namespace
{

template <typename Id> PrivatePropertyRequest Request(const GUID& set, Id id, std::uint32_t flags)
{
    return PrivatePropertyRequest{set, static_cast<std::uint32_t>(id), flags};
}

template <typename Id, typename Value> bool Get(DeviceHandle& device, const GUID& set, Id id, Value& value)
{
    std::memset(&value, 0, sizeof value);
    PrivatePropertyRequest request = Request(set, id, kPropertyGet);
    return device.PropertyRequest(&request, sizeof request, &value, sizeof value);
}

template <typename Id, typename Value>
bool GetIndexed(DeviceHandle& device, const GUID& set, Id id, std::uint32_t index, Value& value)
{
    std::memset(&value, 0, sizeof value);
    IndexedPropertyRequest request{Request(set, id, kPropertyGet), index, 0};
    return device.PropertyRequest(&request, sizeof request, &value, sizeof value);
}

template <typename Id, typename Value> bool Set(DeviceHandle& device, const GUID& set, Id id, Value& value)
{
    PrivatePropertyRequest request = Request(set, id, kPropertySet);
    return device.PropertyRequest(&request, sizeof request, &value, sizeof value);
}

// Commands without data carry the value 1.
template <typename Id> bool Command(DeviceHandle& device, const GUID& set, Id id)
{
    std::uint32_t value = 1;
    return Set(device, set, id, value);
}

bool SetWord(DeviceHandle& device, const GUID& set, auto id, std::uint32_t word)
{
    return Set(device, set, id, word);
}

} // namespace

bool PropGetDeviceInfo(DeviceHandle& device, DeviceInfoRecord& info)
{
    return Get(device, kDevicePropertySet, DeviceProperty::DeviceInfo, info);
}

bool PropGetVersion(DeviceHandle& device, VersionRecord& version)
{
    return Get(device, kDevicePropertySet, DeviceProperty::Version, version);
}

bool PropSetSampleRate(DeviceHandle& device, std::uint32_t rateHz)
{
    return SetWord(device, kDevicePropertySet, DeviceProperty::SampleRate, rateHz);
}

bool PropGetSampleRate(DeviceHandle& device, std::uint32_t& rateHz)
{
    return Get(device, kDevicePropertySet, DeviceProperty::SampleRate, rateHz);
}

bool PropGetSampleRateState(DeviceHandle& device, SampleRateStateRecord& state)
{
    return Get(device, kDevicePropertySet, DeviceProperty::SampleRateState, state);
}

bool PropGetSampleRateEntry(DeviceHandle& device, std::uint32_t index, SampleRateEntryRecord& entry)
{
    return GetIndexed(device, kDevicePropertySet, DeviceProperty::SampleRateEntry, index, entry);
}

bool PropSetBufferSize(DeviceHandle& device, std::uint32_t frames)
{
    return SetWord(device, kDevicePropertySet, DeviceProperty::BufferSize, frames);
}

bool PropGetBufferSize(DeviceHandle& device, std::uint32_t& frames)
{
    return Get(device, kDevicePropertySet, DeviceProperty::BufferSize, frames);
}

bool PropGetClockLockState(DeviceHandle& device, std::uint32_t& state)
{
    return Get(device, kDevicePropertySet, DeviceProperty::ClockLockState, state);
}

bool PropSetRemovalEvent(DeviceHandle& device, HANDLE event)
{
    std::uint64_t value = reinterpret_cast<ULONG_PTR>(event);
    return Set(device, kDevicePropertySet, DeviceProperty::RemovalEvent, value);
}

bool PropReleaseRemovalEvent(DeviceHandle& device)
{
    return Command(device, kDevicePropertySet, DeviceProperty::ReleaseRemovalEvent);
}

bool PropGetClockSources(DeviceHandle& device, ClockSourceList& list)
{
    return Get(device, kAsioStreamPropertySet, AsioStreamProperty::ClockSources, list);
}

bool PropSetClockSource(DeviceHandle& device, std::int32_t index)
{
    ClockSourceList list = {};
    list.entries[0].index = index;
    return Set(device, kAsioStreamPropertySet, AsioStreamProperty::ClockSources, list);
}

bool PropCheckSampleRate(DeviceHandle& device, std::uint32_t rateHz)
{
    return SetWord(device, kAsioStreamPropertySet, AsioStreamProperty::CheckSampleRate, rateHz);
}

bool PropGetLatencies(DeviceHandle& device, LatenciesRecord& latencies)
{
    return Get(device, kAsioStreamPropertySet, AsioStreamProperty::Latencies, latencies);
}

bool PropGetBufferSizeRange(DeviceHandle& device, BufferSizeRangeRecord& range)
{
    return Get(device, kAsioStreamPropertySet, AsioStreamProperty::BufferSizeRange, range);
}

bool PropGetSamplePosition(DeviceHandle& device, SamplePositionRecord& position)
{
    return Get(device, kAsioStreamPropertySet, AsioStreamProperty::SamplePosition, position);
}

bool PropSetInputBuffers(DeviceHandle& device, BufferTableRecord& table)
{
    return Set(device, kAsioStreamPropertySet, AsioStreamProperty::InputBuffers, table);
}

bool PropSetOutputBuffers(DeviceHandle& device, BufferTableRecord& table)
{
    return Set(device, kAsioStreamPropertySet, AsioStreamProperty::OutputBuffers, table);
}

bool PropSetBufferEvents(DeviceHandle& device, HANDLE half0, HANDLE half1)
{
    BufferEventsRecord events = BufferEventsRecord::For(half0, half1);
    return Set(device, kAsioStreamPropertySet, AsioStreamProperty::BufferEvents, events);
}

bool PropReleaseBufferEvents(DeviceHandle& device)
{
    return Command(device, kAsioStreamPropertySet, AsioStreamProperty::ReleaseBufferEvents);
}

bool PropReleaseInputBuffers(DeviceHandle& device)
{
    return Command(device, kAsioStreamPropertySet, AsioStreamProperty::ReleaseInputBuffers);
}

bool PropReleaseOutputBuffers(DeviceHandle& device)
{
    return Command(device, kAsioStreamPropertySet, AsioStreamProperty::ReleaseOutputBuffers);
}

bool PropStart(DeviceHandle& device)
{
    return Command(device, kAsioStreamPropertySet, AsioStreamProperty::Start);
}

bool PropStop(DeviceHandle& device)
{
    return Command(device, kAsioStreamPropertySet, AsioStreamProperty::Stop);
}

bool PropBufferDone(DeviceHandle& device, std::uint32_t half)
{
    return SetWord(device, kAsioStreamPropertySet, AsioStreamProperty::BufferDone, half);
}

bool PropGetStatusFlags(DeviceHandle& device, std::uint32_t& flags)
{
    return Get(device, kAsioStreamPropertySet, AsioStreamProperty::StatusFlags, flags);
}

bool PropGetInputChannelInfo(DeviceHandle& device, std::uint32_t channel, ChannelInfoRecord& info)
{
    return GetIndexed(device, kAsioStreamPropertySet, AsioStreamProperty::InputChannelInfo, channel, info);
}

bool PropGetOutputChannelInfo(DeviceHandle& device, std::uint32_t channel, ChannelInfoRecord& info)
{
    return GetIndexed(device, kAsioStreamPropertySet, AsioStreamProperty::OutputChannelInfo, channel, info);
}

} // namespace tessel::asio
