// The answers of the library's exports: 0 or more is success.
#pragma once

#include <cstdint>

namespace tessel::devicecontrol
{

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNotFound = 1;      // GetParamValue: no value known; IsDeviceConnected: no
inline constexpr std::int32_t kBadArgument = -2;  // a null pointer, a malformed list, or a wrong identity
inline constexpr std::int32_t kNotConnected = -3; // the device was never connected
inline constexpr std::int32_t kDeviceAbsent = -5; // the device is not present now
inline constexpr std::int32_t kRefused = -6;      // the driver refused the value or the request
inline constexpr std::int32_t kReadOnly = -7;     // the parameter cannot be set

} // namespace tessel::devicecontrol
