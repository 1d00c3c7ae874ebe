/*
 * Simulates a USB host controller and root hub behind real driver requests. IRPs enter through the
 * static dispatch routines, which find the bus and the device in the PDO's extension. A submitted
 * transfer waits in its AttachedDevice while Kick schedules a clock tick for the earliest work;
 * OnTick serves the microframes that have begun, collects what is due and calls Kick again. One
 * lock guards the ports and the schedule, and it is released before IRPs complete or the listener
 * is called, since both may call back in. Unplugged devices wait in retired_ until their PDO is
 * removed.
 */
#include "UsbBus.h"

#include "AttachedDevice.h"

#include <core/Clock.h>
#include <km/standin/IoManager.h>
#include <usbbusif.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tessel::usb
{
namespace
{

// Clock times are in 100-ns units, so 10000 make a 1 ms frame and 1250 a 125 us microframe. Eight
// microframes fill a frame exactly, which keeps the two bus times consistent.
constexpr LONGLONG kFrameTime = 10000;
constexpr LONGLONG kMicroframeTime = 1250;
// How long a cycled port stays empty before the device enumerates again.
constexpr LONGLONG kReenumerationTime = 100 * kFrameTime;

// The PDO's extension: which bus and which device it stands for.
struct PdoExtension
{
    // Both pointers are borrowed. Plug sets them before it announces the PDO, and the
    // AttachedDevice keeps its address when ownership passes from the port to retired_.
    UsbBus* bus;
    AttachedDevice* device;
};

PdoExtension* Extension(PDEVICE_OBJECT pdo)
{
    return static_cast<PdoExtension*>(pdo->DeviceExtension);
}

// USBDI bus interface functions. The context is the PDO's extension, which lives as long as the PDO.
VOID BusInterfaceReference(PVOID) {}
VOID BusInterfaceDereference(PVOID) {}

VOID BusGetUsbdiVersion(PVOID, PUSBD_VERSION_INFORMATION version, PULONG capabilities)
{
    if (version)
    {
        version->USBDI_Version = 0x600;
        version->Supported_USB_Version = 0x200;
    }
    if (capabilities)
        *capabilities = 0;
}

NTSTATUS BusQueryBusTime(PVOID context, PULONG frame)
{
    if (!frame)
        return STATUS_INVALID_PARAMETER;
    *frame = static_cast<PdoExtension*>(context)->bus->CurrentFrame();
    return STATUS_SUCCESS;
}

NTSTATUS BusQueryBusTimeEx(PVOID context, PULONG microframe)
{
    if (!microframe)
        return STATUS_INVALID_PARAMETER;
    *microframe = static_cast<PdoExtension*>(context)->bus->CurrentMicroframe();
    return STATUS_SUCCESS;
}

// The simulated host controller keeps no enumeration log and sits on no PCI bus.
NTSTATUS BusEnumLogEntry(PVOID, ULONG, ULONG, ULONG, ULONG)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS BusQueryControllerType(PVOID, PULONG, PUSHORT, PUSHORT, PUCHAR, PUCHAR, PUCHAR, PUCHAR)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS BusSubmitIsoOutUrb(PVOID, PURB)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS BusQueryBusInformation(PVOID, ULONG, PVOID, PULONG, PULONG)
{
    return STATUS_NOT_SUPPORTED;
}

// The context still works after an unplug, because Detach keeps the AttachedDevice in retired_
// instead of destroying it.
BOOLEAN BusIsDeviceHighSpeed(PVOID context)
{
    return static_cast<PdoExtension*>(context)->device->HighSpeed();
}

// Call this without the bus lock. A completion routine may submit again or unplug the device; both
// take that lock, and it is not recursive.
void CompleteAll(const CompletionList& done)
{
    if (done.empty())
        return;
    // Host controller completions run at DISPATCH_LEVEL, as the DPC of a real controller does.
    KIRQL old = KfRaiseIrql(DISPATCH_LEVEL);
    for (PIRP irp : done)
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old);
}

} // namespace

// A null device means a free port. In a port cycle, cyclePending covers the time from the request
// to the drop, and cycling the time from the drop to the new enumeration.
struct UsbBus::Port
{
    std::unique_ptr<AttachedDevice> device;
    std::shared_ptr<UsbDevice> cycling; // the device of a port cycle until it enumerates again
    bool cyclePending = false;
};

// Requests the PDO has no use for.
NTSTATUS UsbBus::DispatchUnsupported(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Power requests reach the bottom of the stack here; the simulated devices have no power states of their own.
NTSTATUS UsbBus::DispatchPower(PDEVICE_OBJECT, PIRP irp)
{
    UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER)
        irp->IoStatus.Status = STATUS_SUCCESS;
    // The status is copied because the IRP may be gone once it is completed. Minor functions other
    // than set and query keep the status they arrived with.
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

UsbBus::UsbBus() : lifeline_(std::make_shared<Lifeline>()), driver_(std::make_unique<DRIVER_OBJECT>())
{
    lifeline_->bus = this;
    *driver_ = {};
    driver_->Type = IO_TYPE_DRIVER;
    driver_->Size = sizeof(DRIVER_OBJECT);
    // The whole table is filled before the three real handlers go in, so a request with another
    // major function is completed with an error instead of being called through a null pointer.
    for (auto& dispatch : driver_->MajorFunction)
        dispatch = DispatchUnsupported;
    driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
    driver_->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver_->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    for (unsigned i = 0; i < kPortCount; ++i)
        ports_.push_back(std::make_unique<Port>());
}

// The closure owns a share of the lifeline, so a callback that fires after the bus is gone finds a
// null bus and does nothing. The lifeline's lock is held during the call, which makes the
// destructor wait; a callback must therefore not destroy the bus.
template <typename F> uint64_t UsbBus::ScheduleOnClock(LONGLONG due, F call)
{
    return core::Clock::Get().Schedule(due,
                                       [lifeline = lifeline_, call]
                                       {
                                           std::lock_guard alive(lifeline->lock);
                                           if (lifeline->bus)
                                               call(*lifeline->bus);
                                       });
}

UsbBus::~UsbBus()
{
    {
        // This waits for a running tick. It has to come before lock_ is taken: a tick holds the
        // lifeline's lock and then wants lock_, so holding them the other way round could
        // deadlock.
        std::lock_guard alive(lifeline_->lock);
        lifeline_->bus = nullptr;
    }
    std::unique_lock guard(lock_);
    if (tickId_)
        core::Clock::Get().Cancel(tickId_);
    for (auto id : cycleIds_)
        core::Clock::Get().Cancel(id);
    CompletionList done;
    for (auto& port : ports_)
        if (port->device)
        {
            port->device->Remove(done);
            // The device moves to retired_ before the lock is dropped, so a completion routine
            // that submits again still finds it through the PDO's extension.
            retired_.push_back(std::move(port->device));
        }
    guard.unlock();
    CompleteAll(done);
    guard.lock();
    ReapRemoved();
}

void UsbBus::ReapRemoved()
{
    // A PDO that a driver still sits on is left to that driver's teardown.
    std::erase_if(retired_,
                  [](const std::unique_ptr<AttachedDevice>& d)
                  {
                      // IoGetAttachedDevice returns the top of the device stack, so getting the
                      // PDO itself back means that no driver is attached above it.
                      if (IoGetAttachedDevice(d->pdo) != d->pdo)
                          return false;
                      IoDeleteDevice(d->pdo);
                      return true;
                  });
}

void UsbBus::SetListener(UsbBusListener* listener)
{
    std::lock_guard guard(lock_);
    listener_ = listener;
}

ULONG UsbBus::CurrentFrame() const
{
    // At clock time 13750 this is frame 1, while CurrentMicroframe gives 11, which is 1 * 8 + 3.
    // The cast keeps the low 32 bits.
    return static_cast<ULONG>(core::Clock::Get().Now() / kFrameTime);
}

ULONG UsbBus::CurrentMicroframe() const
{
    return static_cast<ULONG>(core::Clock::Get().Now() / kMicroframeTime);
}

uint64_t UsbBus::WirePosition() const
{
    // The division rounds up because a microframe that has begun is too late to use: at 3000,
    // (3000 + 1249) / 1250 is 3, which starts at 3750. At exactly 2500 the answer is 2, unless a
    // tick has already served it and serviced_ is 3.
    auto now = static_cast<uint64_t>(core::Clock::Get().Now());
    return std::max(serviced_, (now + kMicroframeTime - 1) / kMicroframeTime);
}

PDEVICE_OBJECT UsbBus::Plug(unsigned port, std::shared_ptr<UsbDevice> device)
{
    if (port < 1 || port > kPortCount || !device)
        return nullptr;
    auto attached = std::make_unique<AttachedDevice>(*this, port, device);

    // Enumeration: reset the port, then read the device descriptor on the default pipe.
    device->BusReset();
    std::vector<uint8_t> descriptor(sizeof(USB_DEVICE_DESCRIPTOR));
    TransferResult r = device->Control({0x80, kRequestGetDescriptor, USB_DEVICE_DESCRIPTOR_TYPE << 8, 0,
                                        static_cast<uint16_t>(descriptor.size())},
                                       descriptor);
    // A short answer is refused as well, so HardwareIds can later read up to byte 13 of the stored
    // descriptor without checking its length.
    if (r.handshake != Handshake::Ack || r.length != descriptor.size())
        return nullptr;
    attached->deviceDescriptor = descriptor;

    PDEVICE_OBJECT pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(driver_.get(), sizeof(PdoExtension), nullptr, FILE_DEVICE_UNKNOWN,
                                   FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &pdo)))
        return nullptr;
    *Extension(pdo) = {this, attached.get()};
    attached->pdo = pdo;
    auto ids = HardwareIds(descriptor);
    km::io::SetHardwareIds(pdo, {ids[0], ids[1]});
    // The I/O manager sets this flag on a new device object, and drivers cannot attach until it is
    // cleared. The hardware IDs are in place by then.
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;

    UsbBusListener* listener;
    {
        std::lock_guard guard(lock_);
        Port& p = *ports_[port - 1];
        // Enumeration ran without the lock, so the port is tested at the moment it is claimed. If
        // it is taken, the new PDO is deleted here and the AttachedDevice goes with its
        // unique_ptr.
        if (p.device)
        {
            IoDeleteDevice(pdo);
            return nullptr;
        }
        p.device = std::move(attached);
        listener = listener_;
    }
    if (listener)
        listener->DeviceArrived(pdo);
    return pdo;
}

// Expects the guard to hold lock_ and returns with it held, but releases it in between for the
// completions and the listener. Callers must not rely on port state they read before the call.
void UsbBus::Detach(std::unique_lock<std::mutex>& guard, unsigned port)
{
    Port& p = *ports_[port - 1];
    if (!p.device)
        return;
    CompletionList done;
    p.device->Remove(done);
    PDEVICE_OBJECT pdo = p.device->pdo;
    retired_.push_back(std::move(p.device));
    UsbBusListener* listener = listener_;
    guard.unlock();
    CompleteAll(done);
    if (listener)
        listener->DeviceRemoved(pdo);
    guard.lock();
}

void UsbBus::Unplug(unsigned port)
{
    if (port < 1 || port > kPortCount)
        return;
    std::unique_lock guard(lock_);
    // A re-enumeration that is already scheduled then finds nothing to plug. Without this, a
    // device unplugged in the middle of a port cycle would come back.
    ports_[port - 1]->cycling.reset();
    Detach(guard, port);
}

PDEVICE_OBJECT UsbBus::Pdo(unsigned port) const
{
    std::lock_guard guard(lock_);
    if (port < 1 || port > kPortCount || !ports_[port - 1]->device)
        return nullptr;
    return ports_[port - 1]->device->pdo;
}

std::vector<std::wstring> UsbBus::HardwareIds(unsigned port) const
{
    std::lock_guard guard(lock_);
    if (port < 1 || port > kPortCount || !ports_[port - 1]->device)
        return {};
    return HardwareIds(ports_[port - 1]->device->deviceDescriptor);
}

std::vector<std::wstring> UsbBus::HardwareIds(const std::vector<uint8_t>& d)
{
    // Joins two bytes, the low one first: 0x6D at offset 8 and 0x3E at offset 9 give 0x3E6D.
    // Offsets 8, 10 and 12 hold the vendor, product and revision of a USB device descriptor.
    auto word = [&](size_t at) { return unsigned(d[at] | d[at + 1] << 8); };
    wchar_t full[64];
    wchar_t shortId[64];
    std::swprintf(full, 64, L"USB\\VID_%04X&PID_%04X&REV_%04X", word(8), word(10), word(12));
    std::swprintf(shortId, 64, L"USB\\VID_%04X&PID_%04X", word(8), word(10));
    return {full, shortId};
}

void UsbBus::SetCompletionDelay(LONGLONG delay)
{
    std::lock_guard guard(lock_);
    completionDelay_ = std::max<LONGLONG>(delay, 0);
}

void UsbBus::DelayNextCompletion(unsigned port, UCHAR endpoint, ULONG frames)
{
    std::lock_guard guard(lock_);
    if (port >= 1 && port <= kPortCount && ports_[port - 1]->device)
        ports_[port - 1]->device->FaultsFor(endpoint).lateFrames = frames;
}

void UsbBus::CompleteNextInline(unsigned port, UCHAR endpoint)
{
    std::lock_guard guard(lock_);
    if (port >= 1 && port <= kPortCount && ports_[port - 1]->device)
        ports_[port - 1]->device->FaultsFor(endpoint).completeInline = true;
}

void UsbBus::FailNextTransfer(unsigned port, UCHAR endpoint, USBD_STATUS urbStatus, NTSTATUS irpStatus)
{
    std::lock_guard guard(lock_);
    if (port < 1 || port > kPortCount || !ports_[port - 1]->device)
        return;
    // The flag and both statuses change under one hold of the lock, so a tick cannot see the flag
    // with old statuses.
    EndpointFaults& f = ports_[port - 1]->device->FaultsFor(endpoint);
    f.fail = true;
    f.urbStatus = urbStatus;
    f.irpStatus = irpStatus;
}

void UsbBus::SetQueryInterfaceFails(bool fail)
{
    std::lock_guard guard(lock_);
    queryInterfaceFails_ = fail;
}

void UsbBus::SetTopologyQueryFails(bool fail)
{
    std::lock_guard guard(lock_);
    topologyQueryFails_ = fail;
}

UsbBus* UsbBus::FromDevice(PDEVICE_OBJECT device)
{
    return Extension(device)->bus;
}

NTSTATUS UsbBus::DispatchInternalDeviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    PdoExtension* ext = Extension(device);
    UsbBus& bus = *ext->bus;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status;
    CompletionList done;
    {
        std::unique_lock guard(bus.lock_);
        AttachedDevice& attached = *ext->device;
        switch (stack->Parameters.DeviceIoControl.IoControlCode)
        {
        case IOCTL_INTERNAL_USB_SUBMIT_URB:
            // A pending transfer may be due before the tick that is already scheduled, so Kick has
            // to look again. A request that ended at once needs no tick.
            status = attached.Submit(irp, static_cast<PURB>(stack->Parameters.Others.Argument1), done);
            if (status == STATUS_PENDING)
                bus.Kick();
            break;
        case IOCTL_INTERNAL_USB_CYCLE_PORT:
            status = attached.Gone() ? STATUS_NO_SUCH_DEVICE : bus.CyclePort(attached);
            irp->IoStatus.Status = status;
            done.push_back(irp);
            break;
        case IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS:
        {
            auto address = static_cast<PUSB_TOPOLOGY_ADDRESS>(stack->Parameters.Others.Argument1);
            // An unplugged device takes precedence over the injected failure, so its driver sees
            // STATUS_NO_SUCH_DEVICE even while that failure is switched on.
            if (bus.topologyQueryFails_ || attached.Gone())
                status = attached.Gone() ? STATUS_NO_SUCH_DEVICE : STATUS_UNSUCCESSFUL;
            else if (!address)
                status = STATUS_INVALID_PARAMETER;
            else
            {
                // One root hub behind the controller at PCI 0:20.0; the device sits directly on a root port.
                *address = {};
                address->PciBusNumber = 0;
                address->PciDeviceNumber = 20;
                address->PciFunctionNumber = 0;
                address->RootHubPortNumber = static_cast<USHORT>(attached.Port());
                status = STATUS_SUCCESS;
            }
            irp->IoStatus.Status = status;
            irp->IoStatus.Information = 0;
            done.push_back(irp);
            break;
        }
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            irp->IoStatus.Status = status;
            irp->IoStatus.Information = 0;
            done.push_back(irp);
            break;
        }
    }
    // Requests that finished at once complete at the caller's IRQL, before IofCallDriver returns.
    for (PIRP finished : done)
        IoCompleteRequest(finished, IO_NO_INCREMENT);
    return status;
}

NTSTATUS UsbBus::QueryInterface(AttachedDevice& device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto& q = stack->Parameters.QueryInterface;
    // Both refusals in this method hand back the status the IRP arrived with, as a bus driver does
    // for an interface it does not support.
    if (queryInterfaceFails_ || device.Gone() || !q.InterfaceType ||
        *q.InterfaceType != USB_BUS_INTERFACE_USBDI_GUID || !q.Interface)
        return irp->IoStatus.Status;
    static constexpr USHORT sizes[] = {sizeof(USB_BUS_INTERFACE_USBDI_V0), sizeof(USB_BUS_INTERFACE_USBDI_V1),
                                       sizeof(USB_BUS_INTERFACE_USBDI_V2),
                                       sizeof(USB_BUS_INTERFACE_USBDI_V3)};
    // The version is tested first, so it lies in 0 to 3 before it indexes sizes. A buffer larger
    // than needed is accepted, and the Size field in the answer tells how much was filled.
    if (q.Version > USB_BUSIF_USBDI_VERSION_3 || q.Size < sizes[q.Version])
        return irp->IoStatus.Status;
    // Each version extends the one before: fill the largest and hand out as much as the version asks for.
    USB_BUS_INTERFACE_USBDI_V3 bi{};
    bi.Size = sizes[q.Version];
    bi.Version = q.Version;
    bi.BusContext = Extension(device.pdo);
    bi.InterfaceReference = BusInterfaceReference;
    bi.InterfaceDereference = BusInterfaceDereference;
    bi.GetUSBDIVersion = BusGetUsbdiVersion;
    bi.QueryBusTime = BusQueryBusTime;
    bi.SubmitIsoOutUrb = BusSubmitIsoOutUrb;
    bi.QueryBusInformation = BusQueryBusInformation;
    bi.IsDeviceHighSpeed = BusIsDeviceHighSpeed;
    bi.EnumLogEntry = BusEnumLogEntry;
    bi.QueryBusTimeEx = BusQueryBusTimeEx;
    bi.QueryControllerType = BusQueryControllerType;
    std::memcpy(q.Interface, &bi, bi.Size);
    return STATUS_SUCCESS;
}

NTSTATUS UsbBus::DispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    PdoExtension* ext = Extension(device);
    UsbBus& bus = *ext->bus;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    bool deleteDevice = false;
    {
        std::lock_guard guard(bus.lock_);
        switch (stack->MinorFunction)
        {
        case IRP_MN_QUERY_INTERFACE:
            status = bus.QueryInterface(*ext->device, irp);
            break;
        case IRP_MN_QUERY_CAPABILITIES:
        {
            // What a USB hub reports for a device on one of its ports; the function driver adds its own bits.
            PDEVICE_CAPABILITIES caps = stack->Parameters.DeviceCapabilities.Capabilities;
            if (!caps)
                break;
            caps->Removable = 1;
            caps->Address = ext->device->Port();
            caps->UINumber = ext->device->Port();
            // The loop also writes the entry for the working state, so D0 has to be set after it.
            for (auto& state : caps->DeviceState)
                state = PowerDeviceD3;
            caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
            caps->SystemWake = PowerSystemUnspecified;
            caps->DeviceWake = PowerDeviceUnspecified;
            status = STATUS_SUCCESS;
            break;
        }
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
            status = STATUS_SUCCESS;
            break;
        case IRP_MN_REMOVE_DEVICE:
            // A device still on its port keeps its PDO. The PDO of one that is gone is deleted here, as a bus
            // driver does; the I/O manager frees it once the driver above has detached from it.
            status = STATUS_SUCCESS;
            if (ext->device->Gone())
            {
                AttachedDevice* gone = ext->device;
                std::erase_if(bus.retired_,
                              [gone](const std::unique_ptr<AttachedDevice>& d) { return d.get() == gone; });
                // The PDO is deleted only after its IRP has completed and the lock is released,
                // because the request is still addressed to it until then.
                deleteDevice = true;
            }
            break;
        default:
            break;
        }
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    if (deleteDevice)
        IoDeleteDevice(device);
    return status;
}

VOID UsbBus::CancelRoutine(PDEVICE_OBJECT device, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    PdoExtension* ext = Extension(device);
    bool found;
    {
        std::lock_guard guard(ext->bus->lock_);
        found = ext->device->Cancel(irp);
    }
    // When Cancel does not find the request, another path has already taken it and completes it.
    // Completing it here too would complete one IRP twice.
    if (found)
        IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS UsbBus::CyclePort(AttachedDevice& device)
{
    // The port drops the device, then enumerates it again; the request itself is done at once.
    Port& p = *ports_[device.Port() - 1];
    // A request that arrives before the port drops joins the pending cycle, so two in a row cause
    // one removal and one arrival.
    if (p.cyclePending)
        return STATUS_SUCCESS;
    p.cyclePending = true;
    unsigned port = device.Port();
    LONGLONG now = core::Clock::Get().Now();
    cycleIds_.push_back(core::Clock::Get().Schedule(now,
                                                    [this, port]
                                                    {
                                                        std::unique_lock guard(lock_);
                                                        Port& cycled = *ports_[port - 1];
                                                        cycled.cyclePending = false;
                                                        if (!cycled.device)
                                                            return;
                                                        // The share keeps the device alive while the port is
                                                        // empty. It is taken before Detach because Detach
                                                        // releases the lock for a while, and an Unplug in
                                                        // that window must be able to clear it.
                                                        cycled.cycling = cycled.device->DeviceShared();
                                                        Detach(guard, port);
                                                        cycleIds_.push_back(core::Clock::Get().Schedule(
                                                            core::Clock::Get().Now() + kReenumerationTime,
                                                            [this, port] { Reenumerate(port); }));
                                                    }));
    return STATUS_SUCCESS;
}

void UsbBus::Reenumerate(unsigned port)
{
    std::shared_ptr<UsbDevice> device;
    {
        std::lock_guard guard(lock_);
        // The move leaves cycling null. Plug takes the same lock, so it has to run after this
        // block.
        device = std::move(ports_[port - 1]->cycling);
    }
    if (device)
        Plug(port, std::move(device));
}

void UsbBus::Kick()
{
    LONGLONG now = core::Clock::Get().Now();
    std::optional<LONGLONG> next;
    bool idle = tickId_ == 0;
    if (idle)
    {
        // Microframes that passed while nothing was scheduled need no service, but a queued isochronous
        // packet is never skipped, however late this runs.
        uint64_t target = WirePosition();
        for (auto& port : ports_)
            if (port->device)
                if (auto m = port->device->NextIsochMicroframe())
                    target = std::min(target, *m);
        // The position does not move back, so a served microframe is not served again. With
        // serviced_ at 100, the wire at 500 and a packet queued for 480, service resumes at 480.
        serviced_ = std::max(serviced_, target);
    }
    for (auto& port : ports_)
        if (port->device)
            if (auto t = port->device->NextWork(serviced_, now))
                next = next ? std::min(*next, *t) : *t;
    if (!next)
        return;
    if (!idle)
    {
        // A tick at or before the new work's time will find that work itself; only earlier work
        // needs the tick moved.
        if (tickAt_ <= *next)
            return;
        if (!core::Clock::Get().Cancel(tickId_))
            return; // the tick is running; it reschedules itself
    }
    tickAt_ = std::max(*next, now);
    tickId_ = ScheduleOnClock(tickAt_, [](UsbBus& bus) { bus.OnTick(); });
}

void UsbBus::OnTick()
{
    CompletionList done;
    {
        std::lock_guard guard(lock_);
        // Cleared first, so that the Kick below treats the bus as idle and schedules a fresh tick.
        tickId_ = 0;
        LONGLONG now = core::Clock::Get().Now();
        auto last = static_cast<uint64_t>(now / kMicroframeTime); // the microframe that has just begun
        // Catches up on the microframes that began since the last tick, in order and across the
        // ports. At clock time 6300, last is 5, so microframe 5 is served and 6 waits for a later
        // tick.
        for (; serviced_ <= last; ++serviced_)
            for (auto& port : ports_)
                if (port->device)
                    port->device->Service(serviced_, now, done);
        for (auto& port : ports_)
            if (port->device)
                port->device->CollectDue(now, done);
        Kick();
    }
    CompleteAll(done);
}

} // namespace tessel::usb
