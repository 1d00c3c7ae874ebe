// One device on a port of the simulated bus, as the host controller and the hub driver see it: its PDO, its
// configuration and pipes, and its pending transfers. Every member runs under the bus lock; IRPs to complete
// are handed back to the caller, which completes them after dropping the lock.
#pragma once

#include "UsbDevice.h"

#include <wdm.h>
#include <usbdlib.h>

#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace tessel::usb
{

class UsbBus;

struct Pipe
{
    ULONG_PTR handle;
    UCHAR interfaceNumber;
    UCHAR alternateSetting;
    UCHAR address;
    USBD_PIPE_TYPE type;
    USHORT maxPacket;
    UCHAR interval;
    uint32_t period; // microframes between packets (isochronous)
    ULONG asapFrame = 0;
    bool asapValid = false;

    bool In() const { return (address & 0x80) != 0; }
};

// Faults armed for the next transfer on an endpoint.
struct EndpointFaults
{
    UCHAR address;
    ULONG lateFrames = 0;
    bool completeInline = false;
    bool fail = false;
    USBD_STATUS urbStatus = USBD_STATUS_SUCCESS;
    NTSTATUS irpStatus = STATUS_SUCCESS;
};

// How a transfer ends when it does not end well.
struct TransferFailure
{
    USBD_STATUS urbStatus;
    NTSTATUS irpStatus;
};

using CompletionList = std::vector<PIRP>;

class AttachedDevice
{
public:
    AttachedDevice(UsbBus& bus, unsigned port, std::shared_ptr<UsbDevice> device);

    unsigned Port() const { return port_; }
    std::shared_ptr<UsbDevice> DeviceShared() const { return device_; }
    bool Gone() const { return gone_; }
    bool HighSpeed() const { return device_->Speed() == UsbSpeed::High; }
    PDEVICE_OBJECT pdo = nullptr;
    std::vector<uint8_t> deviceDescriptor;

    // IOCTL_INTERNAL_USB_SUBMIT_URB. Returns STATUS_PENDING when the IRP was queued (marked pending, with the
    // cancel routine set); otherwise the IRP's final status, which is set in the IRP and its URB, and the IRP
    // goes into done for completion after the lock is dropped. Transfers cancelled on the way go there too.
    NTSTATUS Submit(PIRP irp, PURB urb, CompletionList& done);

    // The controller puts a microframe on the wire.
    void Service(uint64_t microframe, LONGLONG now, CompletionList& done);
    // Transfers whose completion time has come.
    void CollectDue(LONGLONG now, CompletionList& done);
    // The earliest interrupt time at which this device needs the controller again, if at all.
    std::optional<LONGLONG> NextWork(uint64_t serviced, LONGLONG now) const;
    // The microframe of the next packet of the queued isochronous transfers, if there are any.
    std::optional<uint64_t> NextIsochMicroframe() const;

    // Removes a pending IRP (its cancel routine ran) and sets its cancelled status; false when it is not
    // here.
    bool Cancel(PIRP irp);
    // Surprise removal: everything pending fails with the device gone.
    void Remove(CompletionList& done);

    EndpointFaults& FaultsFor(UCHAR address);

private:
    enum class State
    {
        Queued,   // waiting for its (micro)frames or for the control pipe
        Stuck,    // the device never answered; only a cancel ends it
        Finished, // done on the wire; completes at its due time
    };
    struct Transfer
    {
        Transfer(PIRP i, PURB u, USHORT f) : irp(i), urb(u), function(f) {}

        PIRP irp;
        PURB urb;
        USHORT function;
        State state = State::Queued;
        ULONG_PTR pipe = 0;
        SetupPacket setup{};
        uint64_t firstMicroframe = 0;
        ULONG packets = 0;
        ULONG nextPacket = 0;
        ULONG errors = 0;
        LONGLONG due = 0;
        ULONG lateFrames = 0;
        std::optional<TransferFailure> failure;
        bool cancelling = false;
    };
    using TransferList = std::list<Transfer>;

    NTSTATUS Finish(PIRP irp, PURB urb, USBD_STATUS urbStatus, NTSTATUS status, CompletionList& done);
    NTSTATUS Queue(Transfer transfer, CompletionList& done);
    Pipe* FindPipe(USBD_PIPE_HANDLE handle);
    const Pipe* FindPipe(ULONG_PTR handle) const;
    // Takes the pending transfers of the pipes a predicate picks off the schedule as cancelled.
    template <typename Predicate> void CancelPipes(Predicate pick, CompletionList& done);
    void Complete(TransferList::iterator it, CompletionList& done);

    NTSTATUS SubmitIsoch(PIRP irp, PURB urb, CompletionList& done);
    NTSTATUS SubmitBulk(PIRP irp, PURB urb, CompletionList& done);
    NTSTATUS ValidateConfiguration(PURB urb);
    NTSTATUS ValidateInterface(PURB urb);

    void RunControl(Transfer& t, LONGLONG now, CompletionList& done);
    void RunSelectConfiguration(Transfer& t, CompletionList& done);
    void RunSelectInterface(Transfer& t, CompletionList& done);
    bool OpenPipes(PUSBD_INTERFACE_INFORMATION info, const std::vector<uint8_t>& configuration);
    void ServiceIsoch(Transfer& t, uint64_t microframe);
    void ServiceBulk(uint64_t microframe, LONGLONG now);
    Handshake ControlTransfer(const SetupPacket& setup, std::span<uint8_t> data, size_t& length);

    UsbBus& bus_;
    unsigned port_;
    std::shared_ptr<UsbDevice> device_;
    bool gone_ = false;
    std::vector<uint8_t> configuration_; // the selected configuration, copied
    ULONG_PTR configurationHandle_ = 0;
    std::vector<Pipe> pipes_;
    TransferList transfers_;
    std::vector<EndpointFaults> faults_;
    std::vector<uint8_t>
        dmaBuffer_; // where the controller puts an OUT packet it reads on its way to the device
};

} // namespace tessel::usb
