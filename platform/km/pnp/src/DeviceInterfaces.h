// Internal to the Plug and Play manager: device interface bookkeeping.
#pragma once

#include <wdm.h>

#include <string>

namespace tessel::km::pnp
{

// A removed device's interfaces stay registered (as in the registry) but disabled and without a device.
void ForgetDeviceInterfaces(PDEVICE_OBJECT pdo);

} // namespace tessel::km::pnp
