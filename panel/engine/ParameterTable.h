// The device's eleven parameters as the control panel knows them, and the id spaces around them. The id of
// parameter i is the tree's FirstParamID + i (the engine's FirstParamID is 0).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kDeviceParamCount = 11;

// Parameter indices, relative to FirstParamID.
enum DeviceParamIndex : std::uint32_t
{
    DriverVersionParam = 0,
    FirmwareVersionParam = 1,
    AsioPreferredBufferSizeParam = 2,
    AsioBufferSizesParam = 3,
    SampleRateParam = 4,
    SampleRatesAvailableParam = 5,
    ClockSourceParam = 6,
    ClockSourcesAvailableParam = 7,
    ClockValidParam = 8,
    StreamingStatusParam = 9,
    Ac3StatusParam = 10,
};

// The parameters' names, in index order.
extern const char* const kDeviceParamNames[kDeviceParamCount];

// Module pseudo parameters: a range that modules may claim for themselves; none of this product does.
inline constexpr std::int32_t kModulePseudoParamFirst = -256;
inline constexpr std::int32_t kModulePseudoParamLast = -129;

constexpr bool IsModulePseudoParam(std::int32_t id)
{
    return id >= kModulePseudoParamFirst && id <= kModulePseudoParamLast;
}
