// The driver property client: one wrapper per private property the ASIO driver uses, each sending one request
// through a device's handle. Every value record is zeroed before its request; true on success.
#pragma once

#include "DeviceHandle.h"
#include "DriverPropertyRecords.h"

#include <cstdint>

namespace tessel::asio
{

// For this and the other getters, look at the output only after a true result: on false it holds
// zeros or whatever the driver wrote before the request failed.
bool PropGetDeviceInfo(DeviceHandle& device, DeviceInfoRecord& info);
bool PropGetVersion(DeviceHandle& device, VersionRecord& version);
bool PropSetSampleRate(DeviceHandle& device, std::uint32_t rateHz);
bool PropGetSampleRate(DeviceHandle& device, std::uint32_t& rateHz);
bool PropGetSampleRateState(DeviceHandle& device, SampleRateStateRecord& state);
// Fetches one entry per call; the index is not checked here, so an index the driver rejects shows
// up as false.
bool PropGetSampleRateEntry(DeviceHandle& device, std::uint32_t index, SampleRateEntryRecord& entry);
bool PropSetBufferSize(DeviceHandle& device, std::uint32_t frames);
bool PropGetBufferSize(DeviceHandle& device, std::uint32_t& frames);
bool PropGetClockLockState(DeviceHandle& device, std::uint32_t& state);
// The event still belongs to the caller: this client neither duplicates nor closes it.
bool PropSetRemovalEvent(DeviceHandle& device, HANDLE event);
bool PropReleaseRemovalEvent(DeviceHandle& device);
bool PropGetClockSources(DeviceHandle& device, ClockSourceList& list);
// Takes the Index value of a clock source entry, signed as in the record.
bool PropSetClockSource(DeviceHandle& device, std::int32_t index);
// True means the driver accepted the rate; this call sends no SampleRate request.
bool PropCheckSampleRate(DeviceHandle& device, std::uint32_t rateHz);
bool PropGetLatencies(DeviceHandle& device, LatenciesRecord& latencies);
bool PropGetBufferSizeRange(DeviceHandle& device, BufferSizeRangeRecord& range);
bool PropGetSamplePosition(DeviceHandle& device, SamplePositionRecord& position);
// The table is handed to the driver as the value buffer itself, without a copy, hence the
// non-const reference.
bool PropSetInputBuffers(DeviceHandle& device, HostBufferTable& table);
bool PropSetOutputBuffers(DeviceHandle& device, HostBufferTable& table);
// The order matters: half0 is placed first in the record and half1 directly after it.
bool PropSetBufferEvents(DeviceHandle& device, HANDLE half0, HANDLE half1);
bool PropReleaseBufferEvents(DeviceHandle& device);
bool PropReleaseInputBuffers(DeviceHandle& device);
bool PropReleaseOutputBuffers(DeviceHandle& device);
bool PropStart(DeviceHandle& device);
bool PropStop(DeviceHandle& device);
bool PropBufferDone(DeviceHandle& device, std::uint32_t half);
bool PropGetStatusFlags(DeviceHandle& device, std::uint32_t& flags);
bool PropGetInputChannelInfo(DeviceHandle& device, std::uint32_t channel, ChannelInfoRecord& info);
bool PropGetOutputChannelInfo(DeviceHandle& device, std::uint32_t channel, ChannelInfoRecord& info);

} // namespace tessel::asio
