// Connects a simulated USB bus to the Plug and Play manager: a device plugged in is matched with its driver
// and started, an unplugged one is surprise-removed (and removed once its files close). The bus reports from
// the caller's thread or its clock, so the work goes to the work queue; tessel::km::pnp::WaitUntilIdle waits
// for it.
//
//   tessel::usb::UsbBus bus;
//   tessel::km::pnp::UsbPnpListener pnp(bus);
//   bus.Plug(1, device);
//   tessel::km::pnp::WaitUntilIdle();   // the driver has started the device
#pragma once

#include "UsbBus.h"

namespace tessel::km::pnp
{

class UsbPnpListener final : public tessel::usb::UsbBusListener
{
public:
    explicit UsbPnpListener(tessel::usb::UsbBus& bus);
    ~UsbPnpListener() override;
    UsbPnpListener(const UsbPnpListener&) = delete;
    UsbPnpListener& operator=(const UsbPnpListener&) = delete;

    void DeviceArrived(PDEVICE_OBJECT pdo) override;
    void DeviceRemoved(PDEVICE_OBJECT pdo) override;

private:
    tessel::usb::UsbBus& bus_;
};

} // namespace tessel::km::pnp
