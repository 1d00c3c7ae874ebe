/*
 * Passes device arrivals and removals reported by a USB bus on to its own queue, registered with
 * the bus from construction until destruction.
 */
#include <pnp/UsbPnpListener.h>

#include <km/standin/Pnp.h>

namespace tessel::km::pnp
{

UsbPnpListener::UsbPnpListener(tessel::usb::UsbBus& bus) : bus_(bus)
{
    bus_.SetListener(this);
}

UsbPnpListener::~UsbPnpListener()
{
    // Unregistered before the wait, so that the bus stops adding work to what the wait drains.
    bus_.SetListener(nullptr);
    WaitUntilIdle();
}

void UsbPnpListener::DeviceArrived(PDEVICE_OBJECT pdo)
{
    QueueDeviceArrived(pdo);
}

void UsbPnpListener::DeviceRemoved(PDEVICE_OBJECT pdo)
{
    QueueDeviceRemoved(pdo);
}

} // namespace tessel::km::pnp
