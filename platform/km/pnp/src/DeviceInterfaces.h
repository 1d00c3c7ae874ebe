// Internal to the Plug and Play manager: device interface bookkeeping.
#pragma once

#include <km/standin/Pnp.h>

#include <string_view>

namespace tessel::km::pnp
{

// A removed device's interfaces stay registered (as in the registry) but disabled and without a device.
void ForgetDeviceInterfaces(PDEVICE_OBJECT pdo);
// The enabled interface a user-mode path names (case-insensitive; "\\?\" or "\\.\" prefix).
bool FindEnabledInterface(std::wstring_view path, DeviceInterface& found);

} // namespace tessel::km::pnp
