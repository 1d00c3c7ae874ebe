// The Tessel's parameters as the library reports them, read from and written to the driver's control filter:
//   0, 1   narrow strings: driver and firmware version (DeviceProperty::Version)
//   2      Int32 frames, settable (DeviceProperty::BufferSize)
//   3      [Int32 minimum, Int32 maximum, Int32 granularity] (AsioStreamProperty::BufferSizeRange)
//   4      Double Hz, settable with whole numbers of Hz (DeviceProperty::SampleRate)
//   5      [Int32 current index, Int32 locked index or -1, Double rate ...] (SampleRateState,
//   SampleRateEntry) 6      Int32 index into 7, settable (DeviceProperty::ClockSource) 7      [[Int32 type
//   code, Int32 number] ...] (DeviceProperty::ClockSourceEntry) 8      Int32 0, 1 or 2
//   (DeviceProperty::ClockLockState) 9      Bool streaming (DeviceProperty::StreamingState) 10     Bool,
//   always false -8     narrow string: the product name of DeviceProperty::DeviceInfo -9     narrow string:
//   the maker; -10 the product -244   8 bytes: input, then output latency in frames
//   (AsioStreamProperty::Latencies)
#pragma once

#include "ControlFilterHandle.h"

#include <foundation/Variant.h>

#include <cstdint>

namespace tessel::devicecontrol
{

inline constexpr std::int32_t kDeviceParamCount = 11;
inline constexpr std::int32_t kDevicePropertyParam = -8;
inline constexpr std::int32_t kMakerParam = -9;
inline constexpr std::int32_t kProductParam = -10;
inline constexpr std::int32_t kLatencyParam = -244;

// Parameters the library answers itself or from the driver (the ids above).
bool IsTesselParameter(std::int32_t id);
// 2, 4 and 6.
bool IsWritableTesselParameter(std::int32_t id);

// 0 with the value; kNotFound for other ids; a negative answer when the driver refused or, for the ids read
// from the driver, when there is no device (null). The value is cleared first.
std::int32_t ReadTesselParameter(ControlFilterHandle* device, std::int32_t id, Vosk::Variant& value);
// 0 when the driver took the value; a negative answer when it refused or the value does not fit.
std::int32_t WriteTesselParameter(ControlFilterHandle& device, std::int32_t id, const Vosk::Variant& value);

} // namespace tessel::devicecontrol
