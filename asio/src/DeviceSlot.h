// One of the driver object's four device places: a device the device-control client library reported, its
// control-filter handle, what its control filter told about it, and the slot's own instance of the library.
#pragma once

#include "DeviceControlClientInterface.h"
#include "DeviceHandle.h"
#include "DriverPropertyRecords.h"
#include "DriverSettings.h"

#include <foundation/Variant.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tessel::asio
{

struct DeviceSlot
{
    DeviceHandle handle;
    std::atomic<bool> open{false};
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    DeviceInfoRecord info = {};
    char path[kSettingsValueBytes] = {};
    Vosk::Variant identity;
    std::unique_ptr<Vosk::DeviceControlClientInterface> client;
};

inline constexpr int kMaxDeviceSlots = 4;

} // namespace tessel::asio
