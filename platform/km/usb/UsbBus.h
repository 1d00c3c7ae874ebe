// The simulated USB bus: a root hub with a few ports, one device object (PDO) per attached device, USB time
// on the stand-in's clock, and the host controller's schedule of control, isochronous and bulk transfers.
//
// Drivers reach an attached device the Windows way: IRP_MJ_INTERNAL_DEVICE_CONTROL with
// IOCTL_INTERNAL_USB_SUBMIT_URB, IOCTL_INTERNAL_USB_CYCLE_PORT and IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS,
// and IRP_MN_QUERY_INTERFACE for the USBDI bus interface, all sent to the PDO (usually through their own
// lower device). Tests and the PnP manager use this class: plugging, unplugging (surprise removal) and
// faults.
//
// USB time: frame n spans interrupt time [n ms, n+1 ms); microframe m spans [m * 125 us, (m+1) * 125 us).
// A packet is exchanged with the device when the clock reaches the start of its (micro)frame, so the bus
// reads OUT data and fills IN buffers then, never at submission. It reads OUT data as a controller does, by
// DMA outside the memory model (see BusMasterRead): a driver that writes a packet after the bus has come
// near its frame loses the data to a torn packet, not to a data race. An isochronous transfer completes at
// the end of its last frame plus the completion delay.
#pragma once

#include "UsbDevice.h"

#include <wdm.h>
#include <usbdi.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessel::usb
{

class AttachedDevice;

// What the PnP manager hears from the bus. Called from the thread of the bus operation: the test's thread for
// Plug and Unplug, the clock's callback for a port cycle; a listener queues what needs PASSIVE_LEVEL.
class UsbBusListener
{
public:
    virtual ~UsbBusListener() = default;
    virtual void DeviceArrived(PDEVICE_OBJECT pdo) = 0;
    virtual void DeviceRemoved(PDEVICE_OBJECT pdo) = 0;
};

class UsbBus
{
public:
    static constexpr unsigned kPortCount = 4;

    UsbBus();
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    void SetListener(UsbBusListener* listener);

    // Attaches a device to a root port (1 to kPortCount), enumerates it (bus reset, device descriptor) and
    // creates its PDO. Returns the PDO, or nullptr when the port is taken or the device does not enumerate.
    PDEVICE_OBJECT Plug(unsigned port, std::shared_ptr<UsbDevice> device);
    // Surprise removal: every pending request of the device completes with STATUS_NO_SUCH_DEVICE and
    // USBD_STATUS_DEVICE_GONE, and so does every later one. The PDO lives on until the PnP manager removes it
    // (IRP_MN_REMOVE_DEVICE). Callable up to DISPATCH_LEVEL.
    void Unplug(unsigned port);
    PDEVICE_OBJECT Pdo(unsigned port) const;

    // "USB\VID_xxxx&PID_xxxx&REV_xxxx", "USB\VID_xxxx&PID_xxxx" of the device on a port.
    std::vector<std::wstring> HardwareIds(unsigned port) const;

    ULONG CurrentFrame() const;
    ULONG CurrentMicroframe() const; // the frame number times eight plus the microframe within the frame

    // Faults and timing.
    // Extra time between the end of an isochronous transfer's last frame and its completion (100-ns units).
    void SetCompletionDelay(LONGLONG delay);
    // The next isochronous completion on an endpoint comes k frames later than it should.
    void DelayNextCompletion(unsigned port, UCHAR endpoint, ULONG frames);
    // The next isochronous or bulk URB for an endpoint completes inside IofCallDriver, before its frame.
    void CompleteNextInline(unsigned port, UCHAR endpoint);
    // The next transfer on an endpoint completes at its normal time with these statuses instead.
    void FailNextTransfer(unsigned port, UCHAR endpoint, USBD_STATUS urbStatus, NTSTATUS irpStatus);
    void SetQueryInterfaceFails(bool fail);
    void SetTopologyQueryFails(bool fail);

private:
    friend class AttachedDevice;
    struct Port;

    static NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchUnsupported(PDEVICE_OBJECT device, PIRP irp);
    static std::vector<std::wstring> HardwareIds(const std::vector<uint8_t>& deviceDescriptor);
    static NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
    static VOID CancelRoutine(PDEVICE_OBJECT device, PIRP irp);
    static UsbBus* FromDevice(PDEVICE_OBJECT device);

    NTSTATUS QueryInterface(AttachedDevice& device, PIRP irp);
    NTSTATUS CyclePort(AttachedDevice& device);
    void Detach(std::unique_lock<std::mutex>& guard, unsigned port);
    void Reenumerate(unsigned port);
    void ReapRemoved(); // locked, at teardown: deletes the PDOs of gone devices no driver sits on

    // The first microframe a new transfer can still use: what the controller has not yet put on the wire.
    uint64_t WirePosition() const;
    // Opaque handles (pipes, interfaces, configurations) are never reused, so stale ones stay invalid.
    ULONG_PTR NewHandle() { return nextHandle_ += 0x10; }

    // The host controller's schedule.
    void Kick();   // locked: makes sure a tick is scheduled as early as the work needs
    void OnTick(); // the clock's callback
    LONGLONG NextTickTime() const;

    // The clock's callbacks reach the bus through this, so that destroying the bus waits for a running one
    // and stops later ones.
    struct Lifeline
    {
        std::mutex lock;
        UsbBus* bus;
    };
    template <typename F> uint64_t ScheduleOnClock(LONGLONG due, F call);

    std::shared_ptr<Lifeline> lifeline_;
    std::unique_ptr<DRIVER_OBJECT> driver_; // the bus driver's own driver object
    std::vector<uint64_t> cycleIds_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Port>> ports_;
    std::vector<std::unique_ptr<AttachedDevice>> retired_; // gone devices whose PDO still exists
    UsbBusListener* listener_ = nullptr;
    uint64_t serviced_ = 0; // the first microframe the controller has not yet put on the wire
    uint64_t tickId_ = 0;
    LONGLONG tickAt_ = 0;
    LONGLONG completionDelay_ = 0;
    ULONG_PTR nextHandle_ = 0x10000;
    bool queryInterfaceFails_ = false;
    bool topologyQueryFails_ = false;
};

} // namespace tessel::usb
