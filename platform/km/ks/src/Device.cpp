// The kernel-streaming device: driver initialisation, the functional device object of each device, and the
// Plug and Play and power requests that reach the minidriver's device dispatch.
#include "Dispatch.h"
#include "Objects.h"

#include <map>

namespace tessel::ks
{

namespace
{
// g_driversLock guards g_drivers, which driver initialisation, AddDevice and driver unload all
// reach.
std::mutex g_driversLock;
std::map<PDRIVER_OBJECT, const KSDEVICE_DESCRIPTOR*> g_drivers;

// Looks up with find rather than the index operator, so asking about an unknown driver inserts no
// empty entry. The result is null in that case, and AddDevice turns that into a refusal. The map
// holds the minidriver's own pointer, so the descriptor must stay valid for as long as the driver
// is registered.
const KSDEVICE_DESCRIPTOR* DescriptorOf(PDRIVER_OBJECT driver)
{
    std::lock_guard guard(g_driversLock);
    auto it = g_drivers.find(driver);
    return it == g_drivers.end() ? nullptr : it->second;
}

// Dropping the entry matters because the key is a bare address: a later driver object at the same
// address would otherwise find the descriptor of the unloaded one.
VOID KsDriverUnload(PDRIVER_OBJECT driver)
{
    std::lock_guard guard(g_driversLock);
    g_drivers.erase(driver);
}

// Returning STATUS_MORE_PROCESSING_REQUIRED halts completion at this level, so the IRP belongs to
// ForwardAndWait's caller again and must be completed a second time. The context is the event on
// ForwardAndWait's stack.
NTSTATUS SignalOnCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
} // namespace

// Climbs the parent links to the root. The downcast holds because the Device constructor passes a
// null parent, so the object without a parent is taken to be the device. Called on the device
// itself, the loop does not run.
Device& Object::OwningDevice()
{
    Object* object = this;
    while (object->Parent() != nullptr)
        object = object->Parent();
    return *static_cast<Device*>(object);
}

// Builds the public KSDEVICE record that minidriver callbacks receive. BindSlot comes first, tying
// the record to this object for the FromRecord lookups. The power states start as working and D0,
// which DispatchPower later hands out as the current states.
Device::Device(const KSDEVICE_DESCRIPTOR* descriptor, PDEVICE_OBJECT fdo, PDEVICE_OBJECT pdo,
               PDEVICE_OBJECT next)
    : Object(KsObjectTypeDevice, nullptr)
{
    BindSlot(slot_, this);
    KSDEVICE& record = slot_.record;
    record.Descriptor = descriptor;
    record.Bag = Bag().Handle();
    record.FunctionalDeviceObject = fdo;
    record.PhysicalDeviceObject = pdo;
    record.NextDeviceObject = next;
    record.SystemPowerState = PowerSystemWorking;
    record.DevicePowerState = PowerDeviceD0;
}

Device::~Device()
{
    // Factories (and the filters' records in their bags) go before the device's own bag.
    factories_.clear();
    Bag().FreeAll();
}

// The device extension holds only a pointer to the Device, not the object itself, hence the double
// indirection. AddDevice must have stored that pointer before anything calls this.
Device* Device::FromDeviceObject(PDEVICE_OBJECT fdo)
{
    return *static_cast<Device**>(fdo->DeviceExtension);
}

// Returns the factory that follows the given one, or the first for null. With factories A, B, C
// and after = A, the pass over A sets found and the pass over B returns B. After C, or for a
// factory that is not in the list, the result is null. No lock is taken here.
FilterFactory* Device::NextFactory(FilterFactory* after)
{
    bool found = after == nullptr;
    for (auto& factory : factories_)
    {
        if (found)
            return factory.get();
        found = factory.get() == after;
    }
    return nullptr;
}

// Compares names without regard to case. The length test comes first, so the character loop cannot
// run past the shorter name, and a mere prefix does not match. The first matching item wins.
// CreateFilter calls this with the device's control mutex held.
FilterFactory* Device::FindCreateItem(const std::wstring& name)
{
    for (const CreateItem& item : createItems_)
    {
        if (item.name.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = towupper(item.name[i]) == towupper(name[i]);
        if (same)
            return item.factory;
    }
    return nullptr;
}

// Sends the IRP to the lower driver and returns once that driver has finished with it. The caller
// still owns the IRP afterwards and has to call Complete.
NTSTATUS Device::ForwardAndWait(PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // The stack location is copied, not skipped, because the completion routine is stored in the
    // next location; skipping would make the lower driver reuse this one.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalOnCompletion, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(slot_.record.NextDeviceObject, irp);
    // Any status other than pending means the IRP has already come back, so it is final. When
    // pending, the real result is in the IRP once the event is set, and the wait also keeps the
    // event's stack memory alive until then.
    if (status == STATUS_PENDING)
    {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    }
    return status;
}

// Gives the IRP away for good: no completion routine is set, so it must not be touched after this
// call.
NTSTATUS Device::PassDown(PIRP irp)
{
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(slot_.record.NextDeviceObject, irp);
}

NTSTATUS Device::Complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // The status comes from the parameter, since the IRP may already be freed once it is
    // completed.
    return status;
}

void Device::SetStaticInterfaces(bool enabled)
{
    std::lock_guard guard(mutex_);
    size_t index = 0;
    for (auto& factory : factories_)
    {
        // Static factories are the first staticFactories_ entries of the list. With
        // staticFactories_ = 2 and three factories, indexes 0 and 1 are switched and index 2 keeps
        // its state.
        if (index++ < staticFactories_)
            factory->SetInterfacesState(enabled);
    }
}

// The Started test makes this idempotent. After a surprise removal has stopped the device, the
// later remove request calls it again, and the minidriver does not get a second Stop.
void Device::StopDevice(PIRP irp)
{
    KSDEVICE& record = slot_.record;
    if (!record.Started)
        return;
    if (Dispatch() != nullptr && Dispatch()->Stop != nullptr)
        Dispatch()->Stop(&record, irp);
    record.Started = FALSE;
}

NTSTATUS Device::DispatchPnp(PIRP irp)
{
    KSDEVICE& record = slot_.record;
    const KSDEVICE_DISPATCH* dispatch = Dispatch();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_SUCCESS;

    switch (stack->MinorFunction)
    {
    case IRP_MN_START_DEVICE:
        // Lower drivers must start first, so that the hardware is reachable when the minidriver's
        // Start runs. If they fail, Start is not called and the failure is returned.
        status = ForwardAndWait(irp);
        if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Start != nullptr)
            status = dispatch->Start(&record, irp, nullptr, nullptr);
        if (NT_SUCCESS(status))
        {
            // Started is set and the static interfaces are enabled before PostStart, so that
            // callback already sees a started device. A failed Start leaves both untouched.
            record.Started = TRUE;
            SetStaticInterfaces(true);
            if (dispatch != nullptr && dispatch->PostStart != nullptr)
                dispatch->PostStart(&record);
        }
        return Complete(irp, status);

    case IRP_MN_QUERY_STOP_DEVICE:
        if (dispatch != nullptr && dispatch->QueryStop != nullptr)
            status = dispatch->QueryStop(&record, irp);
        // A veto ends the request here with the minidriver's status; lower drivers do not see the
        // query. The query for removal works the same way.
        if (!NT_SUCCESS(status))
            return Complete(irp, status);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);

    // The callback's outcome is not consulted: cancelling cannot be refused, so the IRP goes down
    // with success.
    case IRP_MN_CANCEL_STOP_DEVICE:
        if (dispatch != nullptr && dispatch->CancelStop != nullptr)
            dispatch->CancelStop(&record, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);

    case IRP_MN_STOP_DEVICE:
        StopDevice(irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);

    case IRP_MN_QUERY_REMOVE_DEVICE:
        if (dispatch != nullptr && dispatch->QueryRemove != nullptr)
            status = dispatch->QueryRemove(&record, irp);
        if (!NT_SUCCESS(status))
            return Complete(irp, status);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);

    case IRP_MN_CANCEL_REMOVE_DEVICE:
        if (dispatch != nullptr && dispatch->CancelRemove != nullptr)
            dispatch->CancelRemove(&record, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);

    case IRP_MN_SURPRISE_REMOVAL:
        // The device is gone: the minidriver hears of it, then stops; its interfaces disappear.
        if (dispatch != nullptr && dispatch->SurpriseRemoval != nullptr)
            dispatch->SurpriseRemoval(&record, irp);
        StopDevice(irp);
        {
            // Unlike the start path, this disables the interfaces of every factory, including ones
            // the minidriver created itself.
            std::lock_guard guard(mutex_);
            for (auto& factory : factories_)
                factory->SetInterfacesState(false);
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(irp);

    case IRP_MN_REMOVE_DEVICE:
    {
        StopDevice(irp);
        if (dispatch != nullptr && dispatch->Remove != nullptr)
            dispatch->Remove(&record, irp);
        {
            std::lock_guard guard(mutex_);
            for (auto& factory : factories_)
                factory->SetInterfacesState(false);
        }
        removed_ = true;
        irp->IoStatus.Status = STATUS_SUCCESS;
        // Both pointers are copied out because record lives inside this object and is gone after
        // the delete.
        PDEVICE_OBJECT fdo = record.FunctionalDeviceObject;
        PDEVICE_OBJECT next = record.NextDeviceObject;
        IoSkipCurrentIrpStackLocation(irp);
        // The request goes down while this device is still attached; only then are the object
        // deleted, the stack detached and the device object deleted. Nothing may touch members
        // after the delete, and the status is kept in a local for that reason.
        status = IoCallDriver(next, irp);
        delete this;
        IoDetachDevice(next);
        IoDeleteDevice(fdo);
        return status;
    }

    case IRP_MN_QUERY_CAPABILITIES:
        // The lower drivers fill in the capabilities first, so the callback can adjust their
        // answer. The stack pointer is still usable after the wait because completion was halted
        // at this level.
        status = ForwardAndWait(irp);
        if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->QueryCapabilities != nullptr)
            status =
                dispatch->QueryCapabilities(&record, irp, stack->Parameters.DeviceCapabilities.Capabilities);
        return Complete(irp, status);

    default:
        return PassDown(irp);
    }
}

NTSTATUS Device::DispatchPower(PIRP irp)
{
    KSDEVICE& record = slot_.record;
    const KSDEVICE_DISPATCH* dispatch = Dispatch();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Only device power requests reach the minidriver's callbacks; system power requests just
    // update the recorded system state or go straight down.
    const bool devicePower = stack->Parameters.Power.Type == DevicePowerState;
    NTSTATUS status = STATUS_SUCCESS;

    switch (stack->MinorFunction)
    {
    case IRP_MN_QUERY_POWER:
        if (devicePower && dispatch != nullptr && dispatch->QueryPower != nullptr)
        {
            status = dispatch->QueryPower(&record, irp, stack->Parameters.Power.State.DeviceState,
                                          record.DevicePowerState, record.SystemPowerState,
                                          record.SystemPowerState, stack->Parameters.Power.ShutdownType);
        }
        if (!NT_SUCCESS(status))
            return Complete(irp, status);
        break;
    case IRP_MN_SET_POWER:
        if (devicePower)
        {
            const DEVICE_POWER_STATE to = stack->Parameters.Power.State.DeviceState;
            // The old state is read before the record is overwritten, so SetPower gets both ends
            // of the change. For a move from D0 to D3, from is D0 and to is D3, and the record
            // still says D0 during the callback.
            const DEVICE_POWER_STATE from = record.DevicePowerState;
            if (dispatch != nullptr && dispatch->SetPower != nullptr)
                dispatch->SetPower(&record, irp, to, from);
            record.DevicePowerState = to;
        }
        else
        {
            record.SystemPowerState = stack->Parameters.Power.State.SystemState;
        }
        break;
    default:
        break;
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    return PassDown(irp);
}

// Builds the device in steps: create the device object, attach it, create the Device, add the
// static factories, then call the minidriver's Add. Each failure undoes the steps already taken,
// in reverse order. A driver that was not registered through InitializeDriver is refused.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    const KSDEVICE_DESCRIPTOR* descriptor = DescriptorOf(driver);
    if (descriptor == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;

    PDEVICE_OBJECT fdo = nullptr;
    // The extension needs room for one pointer only. FILE_DEVICE_SECURE_OPEN makes the I/O manager
    // apply the device's security descriptor to opens with a trailing name too, which is how
    // filters are opened.
    NTSTATUS status = IoCreateDevice(driver, sizeof(Device*), nullptr, FILE_DEVICE_KS,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    PDEVICE_OBJECT next = IoAttachDeviceToDeviceStack(fdo, pdo);
    if (next == nullptr)
    {
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    // The pointer goes into the extension at once, because the factory creation below is given
    // only the device object.
    auto* device = new Device(descriptor, fdo, pdo, next);
    *static_cast<Device**>(fdo->DeviceExtension) = device;

    // The static filters: one factory each, named by the descriptor's reference GUID.
    for (ULONG i = 0; i < descriptor->FilterDescriptorsCount && NT_SUCCESS(status); ++i)
    {
        status = KsCreateFilterFactory(fdo, descriptor->FilterDescriptors[i], nullptr, nullptr, 0, nullptr,
                                       nullptr, nullptr);
    }
    // Placed between the descriptor loop and Add, so factories that Add creates stay outside the
    // static group enabled at start.
    device->MarkStaticFactories();
    if (NT_SUCCESS(status) && descriptor->Dispatch != nullptr && descriptor->Dispatch->Add != nullptr)
        status = descriptor->Dispatch->Add(device->Public());
    if (!NT_SUCCESS(status))
    {
        delete device;
        IoDetachDevice(next);
        IoDeleteDevice(fdo);
        return status;
    }
    // Until this flag is cleared the I/O manager refuses opens of the device, so it is done last,
    // when everything is in place.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS InitializeDriver(PDRIVER_OBJECT driver, const KSDEVICE_DESCRIPTOR* descriptor)
{
    if (descriptor == nullptr)
        return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard guard(g_driversLock);
        // The descriptor is registered before the AddDevice routine is installed, which depends on
        // finding it. Initialising the same driver again replaces the earlier descriptor.
        g_drivers[driver] = descriptor;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = KsDriverUnload;
    return STATUS_SUCCESS;
}

} // namespace tessel::ks

using namespace tessel::ks;

extern "C" NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING,
                                       const KSDEVICE_DESCRIPTOR* Descriptor)
{
    return InitializeDriver(DriverObject, Descriptor);
}

// Returns with the mutex held. The same thread must call KsReleaseDevice, and until then filter
// opens and closes on this device block.
extern "C" VOID KsAcquireDevice(PKSDEVICE Device)
{
    Device::FromRecord(Device)->ControlMutex().lock();
}

extern "C" VOID KsReleaseDevice(PKSDEVICE Device)
{
    Device::FromRecord(Device)->ControlMutex().unlock();
}

extern "C" PKSDEVICE KsGetDevice(PVOID Object)
{
    return Object::FromRecord(Object)->OwningDevice().Public();
}

extern "C" PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject)
{
    return Device::FromDeviceObject(FunctionalDeviceObject)->Public();
}

extern "C" KSDEVICE_HEADER KsGetDeviceHeader(PKSDEVICE Device)
{
    // The opaque header is the Device pointer itself; KsFreeObjectCreateItemsByContext casts it
    // straight back.
    return Device::FromRecord(Device);
}

// The context must be a filter factory's public record. All create items of that factory go at
// once, so new opens by those names fail, while this call leaves filters already open alone.
// Having nothing to remove is reported as not found.
extern "C" NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER Header, PVOID Context)
{
    auto* device = static_cast<Device*>(Header);
    std::lock_guard guard(device->ControlMutex());
    auto* factory = FilterFactory::FromRecord(static_cast<PKSFILTERFACTORY>(Context));
    const size_t removed = std::erase_if(device->CreateItems(), [factory](const CreateItem& item)
                                         { return item.factory == factory; });
    return removed != 0 ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

extern "C" PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE Device)
{
    FilterFactory* factory = Device::FromRecord(Device)->NextFactory(nullptr);
    return factory == nullptr ? nullptr : factory->Public();
}

extern "C" PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY FilterFactory)
{
    auto* self = FilterFactory::FromRecord(FilterFactory);
    // The parameter hides the class of the same name, so the type needs its namespace here. In
    // front of a double colon, as in the line before, lookup ignores variables.
    tessel::ks::FilterFactory* next = self->OwningDevice().NextFactory(self);
    return next == nullptr ? nullptr : next->Public();
}

extern "C" PVOID KsGetParent(PVOID Object)
{
    tessel::ks::Object* parent = Object::FromRecord(Object)->Parent();
    // The device is the root and has no parent, so asking for its parent gives null.
    return parent == nullptr ? nullptr : parent->Record();
}

extern "C" VOID KsAcquireControl(PVOID Object)
{
    Object::FromRecord(Object)->ControlMutex().lock();
}

extern "C" VOID KsReleaseControl(PVOID Object)
{
    Object::FromRecord(Object)->ControlMutex().unlock();
}
