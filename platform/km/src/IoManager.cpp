// The I/O manager: device objects and stacks, IRP allocation, dispatch, completion and cancellation,
// device properties.
#include <wdm.h>

#include "RegistryKeyObject.h"

#include <km/standin/IoManager.h>
#include <km/standin/Pool.h>
#include <km/verifier.h>
#include <registry/RegistryStore.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

// The I/O manager's own record of a device object.
struct _DEVOBJ_EXTENSION
{
    struct Property
    {
        ULONG type;
        std::vector<unsigned char> data;
    };

    PDEVICE_OBJECT attachedTo = nullptr; // the device below this one in its stack
    bool deletePending = false;          // deleted while still referenced or attached to
    bool physical = false;               // a physical device object: has device properties
    std::map<int, Property> properties;
    std::wstring name;
};

namespace
{

constexpr ULONG kNoMoreIrpStackLocations = 0x35;
constexpr ULONG kMultipleIrpCompleteRequests = 0x44;
constexpr ULONG kCancelStateInCompletedIrp = 0x48;
constexpr ULONG kDriverVerifierIoManagerViolation = 0xC9;

// Puts the first character in the lowest byte, so a tag reads in order in memory on a
// little-endian machine: 'I', 'r', 'p', ' ' gives 0x20707249.
constexpr ULONG Tag(char a, char b, char c, char d)
{
    return static_cast<ULONG>(a) | static_cast<ULONG>(b) << 8 | static_cast<ULONG>(c) << 16 |
           static_cast<ULONG>(d) << 24;
}
constexpr ULONG kIrpTag = Tag('I', 'r', 'p', ' ');
constexpr ULONG kSystemBufferTag = Tag('I', 'o', 'S', 'b');
constexpr ULONG kDeviceTag = Tag('D', 'e', 'v', 'i');
constexpr UCHAR kIrpFromPool = 0x01; // AllocationFlags: IoFreeIrp returns it to the pool

// What the I/O manager keeps with each IRP, behind its stack locations.
struct IrpTrailer
{
    static constexpr uint32_t kMagic = 0x54707249; // "IrpT"
    uint32_t magic;
    bool threaded;    // built by IoBuildDeviceIoControlRequest: the I/O manager finishes it
    bool requestor32; // sent through a handle of a 32-bit process
    PVOID userOutput; // METHOD_BUFFERED: where the output is copied at completion
    ULONG userOutputLength;
};

// The trailer has no pointer to it: it is found by stepping over the IRP and its StackCount
// locations, so StackCount must never change. The magic number, written by IoInitializeIrp,
// catches a packet with another layout before its fields are used.
IrpTrailer* TrailerOf(PIRP irp)
{
    auto* locations = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
    auto* trailer = reinterpret_cast<IrpTrailer*>(locations + irp->StackCount);
    if (trailer->magic != IrpTrailer::kMagic)
    {
        KmVerifierStop(kDriverVerifierIoManagerViolation, "not an IRP of the I/O manager",
                       reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
    }
    return trailer;
}

// Guards device stacks (attach, detach) and device properties.
std::mutex deviceDatabaseMutex;
// Atomic because it is read and called without deviceDatabaseMutex.
std::atomic<void (*)(PDRIVER_OBJECT)> lastDeviceGoneHandler{nullptr};
// One lock for the cancel state of all IRPs, as in Windows.
KSPIN_LOCK cancelSpinLock = 0;

// The default for major functions that a driver does not handle. It returns a constant and does
// not read the status back, because the IRP may be gone once it is completed.
NTSTATUS NTAPI InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// The top two bits of a status are its severity, and 3 means error. A warning such as 0x80000005
// gives 2 and does not count, so its partial output is still copied to the caller.
bool IsError(NTSTATUS status)
{
    return (static_cast<ULONG>(status) >> 30) == 3;
}

// The end of a threaded IRP: what the I/O manager does for its caller.
void FinishThreadedIrp(PIRP irp, IrpTrailer* trailer)
{
    // The system buffer has to be copied out before it is freed, and both depend on flags that go
    // away with the IRP.
    if (irp->Flags & IRP_BUFFERED_IO)
    {
        if ((irp->Flags & IRP_INPUT_OPERATION) && !IsError(irp->IoStatus.Status) &&
            trailer->userOutput != nullptr)
        {
            // The smaller of what the driver reports and what the caller has room for: 100 bytes
            // reported for a 64-byte buffer copies 64. The system buffer is at least as long as
            // the output, so the read stays inside it too.
            ULONG_PTR bytes = irp->IoStatus.Information < trailer->userOutputLength
                                  ? irp->IoStatus.Information
                                  : trailer->userOutputLength;
            RtlCopyMemory(trailer->userOutput, irp->AssociatedIrp.SystemBuffer, bytes);
        }
        if (irp->Flags & IRP_DEALLOCATE_BUFFER)
        {
            ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kSystemBufferTag);
        }
    }
    // The next MDL is read before the current one is freed. Pages are unlocked first, because the
    // MDL is what describes them.
    while (PMDL mdl = irp->MdlAddress)
    {
        irp->MdlAddress = mdl->Next;
        if (mdl->MdlFlags & MDL_PAGES_LOCKED)
        {
            MmUnlockPages(mdl);
        }
        IoFreeMdl(mdl);
    }
    if (irp->UserIosb != nullptr)
    {
        *irp->UserIosb = irp->IoStatus;
    }
    // Saved before the IRP is freed. The event is set last, because a waiter may then leave the
    // scope that holds both the event and the status block.
    PKEVENT event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event != nullptr)
    {
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    }
}

} // namespace

// ---- IRPs ----

extern "C" USHORT NTAPI IoSizeOfIrp(CCHAR StackSize)
{
    // The packet is the IRP, its stack locations and the trailer, in that order. TrailerOf and
    // IoInitializeIrp rely on the same layout.
    return static_cast<USHORT>(sizeof(IRP) + StackSize * sizeof(IO_STACK_LOCATION) + sizeof(IrpTrailer));
}

// Prepares a packet whose PacketSize must be what IoSizeOfIrp gives for StackSize. The current
// location starts one past the last: with a StackSize of 2, CurrentLocation is 3, and two calls to
// IofCallDriver bring it to 2 and then 1.
extern "C" VOID NTAPI IoInitializeIrp(PIRP Irp, USHORT PacketSize, CCHAR StackSize)
{
    // Clears the trailer as well, so the packet starts out as neither threaded nor sent by a
    // 32-bit process.
    RtlZeroMemory(Irp, PacketSize);
    Irp->Type = IO_TYPE_IRP;
    Irp->Size = PacketSize;
    Irp->StackCount = StackSize;
    Irp->CurrentLocation = static_cast<CHAR>(StackSize + 1);
    // An entry that points to itself is an empty list.
    Irp->ThreadListEntry.Flink = Irp->ThreadListEntry.Blink = &Irp->ThreadListEntry;
    Irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(Irp + 1) + StackSize;
    auto* locations = reinterpret_cast<PIO_STACK_LOCATION>(Irp + 1);
    reinterpret_cast<IrpTrailer*>(locations + StackSize)->magic = IrpTrailer::kMagic;
}

extern "C" PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota)
{
    UNREFERENCED_PARAMETER(ChargeQuota);
    // At least one location is needed, as IofCallDriver steps into one before it dispatches.
    if (StackSize < 1)
    {
        return nullptr;
    }
    USHORT size = IoSizeOfIrp(StackSize);
    // The caller's return address goes to the pool along with the tag, in place of an address in
    // here.
    auto irp = static_cast<PIRP>(
        tessel::km::pool::AllocateFor(NonPagedPoolNx, size, kIrpTag, __builtin_return_address(0)));
    if (irp == nullptr)
    {
        return nullptr;
    }
    IoInitializeIrp(irp, size, StackSize);
    // Set after the initialisation, which would zero it.
    irp->AllocationFlags = kIrpFromPool;
    return irp;
}

// Makes the IRP ready to be sent again in the same memory. The allocation flag is carried across
// the reset, because without it IoFreeIrp would reject the packet.
extern "C" VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Iostatus)
{
    UCHAR allocationFlags = Irp->AllocationFlags;
    IoInitializeIrp(Irp, Irp->Size, Irp->StackCount);
    Irp->AllocationFlags = allocationFlags;
    Irp->IoStatus.Status = Iostatus;
}

extern "C" VOID NTAPI IoFreeIrp(PIRP Irp)
{
    // A packet that a driver initialised in its own memory lacks the pool flag and stops here,
    // before it reaches the pool.
    if (Irp->Type != IO_TYPE_IRP || !(Irp->AllocationFlags & kIrpFromPool))
    {
        KmVerifierStop(kDriverVerifierIoManagerViolation,
                       "IoFreeIrp of an IRP that IoAllocateIrp did not allocate",
                       reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    }
    ExFreePoolWithTag(Irp, kIrpTag);
}

// Cannot fail here, since the routine is stored in the next stack location without any allocation;
// the device object is not used.
extern "C" NTSTATUS NTAPI IoSetCompletionRoutineEx(PDEVICE_OBJECT DeviceObject, PIRP Irp,
                                                   PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                                                   BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                                   BOOLEAN InvokeOnCancel)
{
    UNREFERENCED_PARAMETER(DeviceObject);
    IoSetCompletionRoutine(Irp, CompletionRoutine, Context, InvokeOnSuccess, InvokeOnError, InvokeOnCancel);
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    KmAssertIrqlAtMost(DISPATCH_LEVEL, "IofCallDriver");
    Irp->CurrentLocation--;
    // Location 1 is the last usable one. An IRP with a StackCount of 1 goes from 2 to 1 on the
    // first call, and a second call reaches 0 and stops.
    if (Irp->CurrentLocation <= 0)
    {
        KeBugCheckEx(kNoMoreIrpStackLocations, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    }
    // The counter and the pointer have to move together, since completion uses both to find its
    // way back.
    PIO_STACK_LOCATION stack = --Irp->Tail.Overlay.CurrentStackLocation;
    // Recorded for later: completion passes it to this driver's completion routine, and
    // cancellation to its cancel routine.
    stack->DeviceObject = DeviceObject;
    PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
    // The dispatch routine may complete the IRP, which can free it, so nothing touches the IRP
    // after the call.
    return (dispatch != nullptr ? dispatch : InvalidDeviceRequest)(DeviceObject, Irp);
}

// Walks the IRP from the current location back up the stack and calls the completion routines on
// the way. The walk ends early when a routine keeps the IRP; otherwise it reaches the top, where
// only a threaded IRP may arrive.
extern "C" VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost)
{
    UNREFERENCED_PARAMETER(PriorityBoost);
    KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest");
    if (Irp->Type != IO_TYPE_IRP || Irp->CurrentLocation > Irp->StackCount + 1)
    {
        KeBugCheckEx(kMultipleIrpCompleteRequests, reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    }
    if (Irp->IoStatus.Status == STATUS_PENDING)
    {
        KmVerifierStop(kDriverVerifierIoManagerViolation, "IRP completed with STATUS_PENDING",
                       reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    }
    // A driver has to take its cancel routine back before completing. Left in place, IoCancelIrp
    // could call it for an IRP that is already finished.
    if (__atomic_load_n(&Irp->CancelRoutine, __ATOMIC_SEQ_CST) != nullptr)
    {
        KeBugCheckEx(kCancelStateInCompletedIrp, reinterpret_cast<ULONG_PTR>(Irp),
                     reinterpret_cast<ULONG_PTR>(Irp->CancelRoutine), 0, 0);
    }

    // A driver's completion routine is stored in the location of the driver below it. With two
    // locations and CurrentLocation at 1, the loop reads location 1 and calls its routine with the
    // device of location 2, then reads location 2 and calls its routine with NULL.
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    while (Irp->CurrentLocation <= Irp->StackCount)
    {
        // Taken from the location being left, so the routine learns whether the driver below
        // marked the IRP pending.
        Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        NTSTATUS status = Irp->IoStatus.Status;
        // The cancel flag is enough by itself when SL_INVOKE_ON_CANCEL is set, whatever the status
        // says.
        bool invoke =
            stack->CompletionRoutine != nullptr &&
            ((NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
             (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
             (__atomic_load_n(&Irp->Cancel, __ATOMIC_SEQ_CST) && (stack->Control & SL_INVOKE_ON_CANCEL)));
        // Copied before the location is cleared. It is cleared so that a routine which sends the
        // IRP down again does not leave this setting behind for the next completion.
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        stack->Control = 0;
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;

        // Back to the location of the driver that set the routine.
        Irp->CurrentLocation++;
        // The move comes before the call, so the routine finds its own driver's location as the
        // current one and can send the IRP down again.
        Irp->Tail.Overlay.CurrentStackLocation++;
        stack++;
        if (invoke)
        {
            // A driver that allocated the IRP itself has no location of its own: it gets NULL.
            PDEVICE_OBJECT device = Irp->CurrentLocation <= Irp->StackCount ? stack->DeviceObject : nullptr;
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
            {
                // The routine has taken over the IRP and may have freed it, so it is not touched
                // again. If it is completed later, the walk resumes at the location stored above.
                return;
            }
        }
        else if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount)
        {
            // Without a routine to do so, the pending mark is handed up here to the next driver.
            // At the top there is no location left to mark.
            IoMarkIrpPending(Irp);
        }
    }

    // Reached only when no routine kept the IRP, so whoever built it has to have left the cleanup
    // to the I/O manager.
    IrpTrailer* trailer = TrailerOf(Irp);
    if (!trailer->threaded)
    {
        KmVerifierStop(
            kDriverVerifierIoManagerViolation,
            "a driver-allocated IRP completed past its last stack location (its completion routine must "
            "return STATUS_MORE_PROCESSING_REQUIRED)",
            reinterpret_cast<ULONG_PTR>(Irp), 0, 0, 0);
    }
    FinishThreadedIrp(Irp, trailer);
}

extern "C" VOID NTAPI IoAcquireCancelSpinLock(PKIRQL Irql)
{
    KeAcquireSpinLock(&cancelSpinLock, Irql);
}

extern "C" VOID NTAPI IoReleaseCancelSpinLock(KIRQL Irql)
{
    KeReleaseSpinLock(&cancelSpinLock, Irql);
}

// Sets the cancel flag in any case. TRUE means that a cancel routine was called, while FALSE means
// that none was set, and the IRP stays with whoever is processing it.
extern "C" BOOLEAN NTAPI IoCancelIrp(PIRP Irp)
{
    // The IRP may be completing on another thread: only what the cancel protocol guards is read
    // (the routine, and the stack position once the routine says the IRP is still pending).
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // The flag is set before the routine is taken. A driver that stores its routine first and then
    // checks the flag therefore cannot miss the cancellation: one side sees the other.
    __atomic_store_n(&Irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
    // The exchange hands the routine to one side only. A driver that gets it back first may
    // complete the IRP, and this call then sees null.
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (routine == nullptr)
    {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine is entered with the cancel spin lock held and has to release it with this saved
    // IRQL. The IRP may be completed in there, so it is not used afterwards.
    Irp->CancelIrql = irql;
    PDEVICE_OBJECT device =
        Irp->CurrentLocation <= Irp->StackCount ? IoGetCurrentIrpStackLocation(Irp)->DeviceObject : nullptr;
    routine(device, Irp);
    return TRUE;
}

// Builds an IRP that the I/O manager finishes and frees itself. How the buffers travel depends on
// the transfer method in the control code: copied, locked or passed as they are. On failure it
// releases what it had allocated and returns null.
extern "C" PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                                    PVOID InputBuffer, ULONG InputBufferLength,
                                                    PVOID OutputBuffer, ULONG OutputBufferLength,
                                                    BOOLEAN InternalDeviceIoControl, PKEVENT Event,
                                                    PIO_STATUS_BLOCK IoStatusBlock)
{
    // Enough locations for this device and those below it, so the IRP has to be sent to this
    // device or a lower one.
    PIRP irp = IoAllocateIrp(DeviceObject->StackSize, FALSE);
    if (irp == nullptr)
    {
        return nullptr;
    }
    // The request goes into the first driver's location, which becomes the current one in
    // IofCallDriver.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;

    IrpTrailer* trailer = TrailerOf(irp);
    ULONG method = METHOD_FROM_CTL_CODE(IoControlCode);
    // METHOD_BUFFERED shares one buffer for both directions, so 16 bytes in and 64 out need 64
    // bytes. The direct methods use it for their input alone.
    if (method == METHOD_BUFFERED ||
        ((method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) && InputBufferLength))
    {
        ULONG length = method == METHOD_BUFFERED && OutputBufferLength > InputBufferLength
                           ? OutputBufferLength
                           : InputBufferLength;
        if (length != 0)
        {
            PVOID buffer = ExAllocatePoolWithTag(NonPagedPoolNx, length, kSystemBufferTag);
            if (buffer == nullptr)
            {
                IoFreeIrp(irp);
                return nullptr;
            }
            if (InputBuffer != nullptr)
            {
                RtlCopyMemory(buffer, InputBuffer, InputBufferLength);
            }
            irp->AssociatedIrp.SystemBuffer = buffer;
            // The flags record that a buffer exists and that completion has to free it. With a
            // length of 0 neither is set.
            irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
        }
        if (method == METHOD_BUFFERED && OutputBufferLength != 0)
        {
            // Tells FinishThreadedIrp to copy the result back to the address and up to the length
            // kept in the trailer.
            irp->Flags |= IRP_INPUT_OPERATION;
            trailer->userOutput = OutputBuffer;
            trailer->userOutputLength = OutputBufferLength;
        }
    }
    if ((method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) && OutputBufferLength != 0)
    {
        // Passing the IRP hooks the MDL into its MdlAddress, where FinishThreadedIrp finds it to
        // unlock and free.
        PMDL mdl = IoAllocateMdl(OutputBuffer, OutputBufferLength, FALSE, FALSE, irp);
        if (mdl == nullptr)
        {
            // Freeing the IRP releases just the packet, so the system buffer has to go separately.
            if (irp->Flags & IRP_DEALLOCATE_BUFFER)
            {
                ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kSystemBufferTag);
            }
            IoFreeIrp(irp);
            return nullptr;
        }
        // The access is named from the device's side: with METHOD_IN_DIRECT it reads from the
        // caller's second buffer, with METHOD_OUT_DIRECT it writes to it.
        MmProbeAndLockPages(mdl, KernelMode, method == METHOD_IN_DIRECT ? IoReadAccess : IoWriteAccess);
    }
    if (method == METHOD_NEITHER)
    {
        // The caller's pointers are passed unchanged, so both buffers must stay valid until the
        // IRP completes.
        next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
        irp->UserBuffer = OutputBuffer;
    }
    irp->RequestorMode = KernelMode;
    irp->UserIosb = IoStatusBlock;
    irp->UserEvent = Event;
    irp->Tail.Overlay.Thread = reinterpret_cast<PETHREAD>(KeGetCurrentThread());
    // Set once nothing can fail any more. From now on IofCompleteRequest frees the IRP, and the
    // caller must not.
    trailer->threaded = true;
    return irp;
}

extern "C" BOOLEAN NTAPI IoIs32bitProcess(PIRP Irp)
{
    // The process width is known only if SetRequestorIs32Bit recorded it. A null IRP, and one
    // without the mark, count as 64-bit.
    return Irp != nullptr && TrailerOf(Irp)->requestor32 ? TRUE : FALSE;
}

// ---- Devices ----

extern "C" NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                         PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                                         ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                                         PDEVICE_OBJECT* DeviceObject)
{
    // The header is rounded up so that the extension behind it starts at a multiple of 16: 330
    // bytes would become 336.
    size_t headerSize = (sizeof(DEVICE_OBJECT) + 15) & ~static_cast<size_t>(15);
    size_t size = headerSize + DeviceExtensionSize;
    auto device = static_cast<PDEVICE_OBJECT>(
        tessel::km::pool::AllocateFor(NonPagedPoolNx, size, kDeviceTag, __builtin_return_address(0)));
    if (device == nullptr)
    {
        *DeviceObject = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(device, size);
    device->Type = IO_TYPE_DEVICE;
    device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
    device->DriverObject = DriverObject;
    device->DeviceExtension =
        DeviceExtensionSize != 0 ? reinterpret_cast<char*>(device) + headerSize : nullptr;
    device->DeviceType = DeviceType;
    device->Characteristics = DeviceCharacteristics;
    // A device alone in its stack needs one location. Attaching it above another raises this.
    device->StackSize = 1;
    device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
    device->DeviceObjectExtension = new _DEVOBJ_EXTENSION;
    if (DeviceName != nullptr && DeviceName->Buffer != nullptr)
    {
        // Length counts bytes and the buffer need not end with a NUL, so the name is copied by its
        // count of characters.
        device->DeviceObjectExtension->name.assign(DeviceName->Buffer, DeviceName->Length / sizeof(WCHAR));
    }
    // The lock is taken once the device is complete, so nobody walking the driver's list meets a
    // half-built one. New devices go to the front.
    std::lock_guard lock(deviceDatabaseMutex);
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

namespace
{

// Under deviceDatabaseMutex: whether a deleted device object has lost its last reference and the last device
// attached above it, and may go. Its driver lists it until then, as Windows does, so that a driver with a
// device object still referenced is not unloaded.
bool ReadyToFree(PDEVICE_OBJECT DeviceObject)
{
    if (!DeviceObject->DeviceObjectExtension->deletePending || DeviceObject->ReferenceCount != 0 ||
        DeviceObject->AttachedDevice != nullptr)
    {
        return false;
    }
    // Walking the links and not the devices lets the first entry be removed like any other. A true
    // result has already taken the device off the list, so the caller has to free it.
    for (PDEVICE_OBJECT* link = &DeviceObject->DriverObject->DeviceObject; *link != nullptr;
         link = &(*link)->NextDevice)
    {
        if (*link == DeviceObject)
        {
            *link = DeviceObject->NextDevice;
            break;
        }
    }
    return true;
}

VOID FreeDeviceObject(PDEVICE_OBJECT DeviceObject)
{
    // The extension is a C++ object outside the pool block, so it is deleted separately, and
    // first, while the pointer to it can still be read.
    delete DeviceObject->DeviceObjectExtension;
    ExFreePoolWithTag(DeviceObject, kDeviceTag);
}

// The free of a device object that outlived its IoDeleteDevice: its driver may be waiting to unload.
VOID FreeDeferredDeviceObject(PDEVICE_OBJECT DeviceObject)
{
    // Read now, because the device is gone by the time the handler is called.
    PDRIVER_OBJECT driver = DeviceObject->DriverObject;
    bool lastOfDriver = false;
    {
        std::lock_guard lock(deviceDatabaseMutex);
        // ReadyToFree has already taken this device off the list, so an empty list means that it
        // was the last.
        lastOfDriver = driver->DeviceObject == nullptr;
    }
    FreeDeviceObject(DeviceObject);
    if (auto handler = lastDeviceGoneHandler.load(); handler != nullptr && lastOfDriver)
    {
        // Called without the mutex, which is not recursive, so the handler can use functions such
        // as HasDeviceObjects that take it.
        handler(driver);
    }
}

} // namespace

extern "C" VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    {
        std::lock_guard lock(deviceDatabaseMutex);
        // The driver has to detach from the device below first, or that device would keep pointing
        // at freed memory.
        if (DeviceObject->DeviceObjectExtension->attachedTo != nullptr)
        {
            KmVerifierStop(kDriverVerifierIoManagerViolation,
                           "IoDeleteDevice of a device that is still attached",
                           reinterpret_cast<ULONG_PTR>(DeviceObject), 0, 0, 0);
        }
        if (DeviceObject->DeviceObjectExtension->deletePending)
        {
            KmVerifierStop(kDriverVerifierIoManagerViolation, "IoDeleteDevice of a device already deleted",
                           reinterpret_cast<ULONG_PTR>(DeviceObject), 0, 0, 0);
        }
        // A file object may still refer to the device, and a bus driver deletes its PDO at
        // IRP_MN_REMOVE_DEVICE while the function driver above still holds it: the object lives on until the
        // last of them goes.
        DeviceObject->DeviceObjectExtension->deletePending = true;
        if (!ReadyToFree(DeviceObject))
        {
            return;
        }
    }
    // Nothing held the device any more, so it goes at once. The last-device handler is not called
    // on this path.
    FreeDeviceObject(DeviceObject);
}

// Attaches above whatever is on top of the target's stack and returns that device, which need not
// be the target. The caller sends its IRPs there and later passes it to IoDetachDevice.
extern "C" PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice,
                                                            PDEVICE_OBJECT TargetDevice)
{
    std::lock_guard lock(deviceDatabaseMutex);
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice != nullptr)
    {
        top = top->AttachedDevice;
    }
    top->AttachedDevice = SourceDevice;
    SourceDevice->DeviceObjectExtension->attachedTo = top;
    // One more location than the device below. A bottom device has 1, the function driver above it
    // gets 2 and a filter on top of that gets 3.
    SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

// Follows the links to the top of the stack, which is the device itself when nothing is attached.
// No reference is taken on the result.
extern "C" PDEVICE_OBJECT NTAPI IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject)
{
    std::lock_guard lock(deviceDatabaseMutex);
    PDEVICE_OBJECT top = DeviceObject;
    while (top->AttachedDevice != nullptr)
    {
        top = top->AttachedDevice;
    }
    return top;
}

// Takes the lower device, as returned by the attach, and undoes both links between it and the one
// above.
extern "C" VOID NTAPI IoDetachDevice(PDEVICE_OBJECT TargetDevice)
{
    {
        std::lock_guard lock(deviceDatabaseMutex);
        if (PDEVICE_OBJECT above = TargetDevice->AttachedDevice)
        {
            above->DeviceObjectExtension->attachedTo = nullptr;
            TargetDevice->AttachedDevice = nullptr;
        }
        // If the lower device was deleted while this attachment held it, the detach was its last
        // tie and it is freed now. Otherwise it lives on.
        if (!ReadyToFree(TargetDevice))
        {
            return;
        }
    }
    FreeDeferredDeviceObject(TargetDevice);
}

extern "C" NTSTATUS NTAPI IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject,
                                              DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                                              PVOID PropertyBuffer, PULONG ResultLength)
{
    KmAssertPassive("IoGetDeviceProperty");
    std::lock_guard lock(deviceDatabaseMutex);
    auto* extension = DeviceObject->DeviceObjectExtension;
    // Only devices that were given a property through SetDeviceProperty count as physical.
    if (!extension->physical)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    auto it = extension->properties.find(DeviceProperty);
    if (it == extension->properties.end())
    {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // The size is reported before the buffer is checked, so a caller can ask with a length of 0,
    // allocate that much and call again. On the earlier failures ResultLength is left unset.
    auto size = static_cast<ULONG>(it->second.data.size());
    *ResultLength = size;
    if (BufferLength < size || (size != 0 && PropertyBuffer == nullptr))
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    RtlCopyMemory(PropertyBuffer, it->second.data.data(), size);
    return STATUS_SUCCESS;
}

// ---- Stand-in controls ----

namespace tessel::km::io
{

// Builds a driver object with its extension and its own copy of the name, which DeleteDriverObject
// frees again.
PDRIVER_OBJECT CreateDriverObject(std::wstring_view name)
{
    auto* driver = new DRIVER_OBJECT{};
    auto* extension = new DRIVER_EXTENSION{};
    auto* nameBuffer = new WCHAR[name.size() + 1];
    name.copy(nameBuffer, name.size());
    // RtlInitUnicodeString measures up to the first NUL, so the copy needs one.
    nameBuffer[name.size()] = L'\0';
    driver->Type = IO_TYPE_DRIVER;
    driver->Size = sizeof(DRIVER_OBJECT);
    extension->DriverObject = driver;
    driver->DriverExtension = extension;
    RtlInitUnicodeString(&driver->DriverName, nameBuffer);
    // Every entry gets a handler, so a driver fills in only the functions it supports and the rest
    // fail cleanly.
    for (auto& dispatch : driver->MajorFunction)
    {
        dispatch = InvalidDeviceRequest;
    }
    return driver;
}

void DeleteDriverObject(PDRIVER_OBJECT driverObject)
{
    // A device points to its driver object for dispatch and for its own removal, so it must not
    // outlive it.
    if (driverObject->DeviceObject != nullptr)
    {
        KmVerifierStop(kDriverVerifierIoManagerViolation,
                       "a driver object deleted while it still has devices",
                       reinterpret_cast<ULONG_PTR>(driverObject), 0, 0, 0);
    }
    // The name goes through DriverName.Buffer, which therefore has to remain the pointer set at
    // creation.
    delete[] driverObject->DriverName.Buffer;
    delete driverObject->DriverExtension;
    delete driverObject;
}

void SetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY property, ULONG type,
                       const void* data, ULONG length)
{
    std::lock_guard lock(deviceDatabaseMutex);
    auto* extension = deviceObject->DeviceObjectExtension;
    // Having a property is what makes a device physical for IoGetDeviceProperty. Setting the same
    // property again replaces its value.
    extension->physical = true;
    auto bytes = static_cast<const unsigned char*>(data);
    extension->properties[property] = {type, std::vector<unsigned char>(bytes, bytes + length)};
}

// Stores the IDs as a multi-string, each ending in a NUL with one more NUL at the end: "A" and
// "BC" become A, NUL, B, C, NUL, NUL, which is 6 characters.
void SetHardwareIds(PDEVICE_OBJECT deviceObject, std::initializer_list<std::wstring_view> ids)
{
    std::wstring multi;
    for (auto id : ids)
    {
        multi.append(id);
        multi += L'\0';
    }
    multi += L'\0';
    SetDeviceProperty(deviceObject, DevicePropertyHardwareID, tessel::registry::RegMultiSz, multi.data(),
                      static_cast<ULONG>(multi.size() * sizeof(WCHAR)));
}

// Keeps the device object alive beyond IoDeleteDevice until DereferenceDevice. A new reference on
// a device already deleted is an error, even while older ones still hold it.
void ReferenceDevice(PDEVICE_OBJECT deviceObject)
{
    std::lock_guard lock(deviceDatabaseMutex);
    if (deviceObject->DeviceObjectExtension->deletePending)
    {
        KmVerifierStop(kDriverVerifierIoManagerViolation, "a reference taken on a deleted device object",
                       reinterpret_cast<ULONG_PTR>(deviceObject), 0, 0, 0);
    }
    ++deviceObject->ReferenceCount;
}

void DereferenceDevice(PDEVICE_OBJECT deviceObject)
{
    {
        std::lock_guard lock(deviceDatabaseMutex);
        if (deviceObject->ReferenceCount <= 0)
        {
            KmVerifierStop(kDriverVerifierIoManagerViolation,
                           "a device object dereferenced more often than referenced",
                           reinterpret_cast<ULONG_PTR>(deviceObject), 0, 0, 0);
        }
        // Reaching zero is not enough by itself: the device is freed only if it was deleted and
        // nothing is attached above it.
        if (--deviceObject->ReferenceCount != 0 || !ReadyToFree(deviceObject))
        {
            return;
        }
    }
    // Done outside the lock, which the deferred free takes again.
    FreeDeferredDeviceObject(deviceObject);
}

// Counts deleted devices that something still holds, since they stay on the list until they are
// freed.
bool HasDeviceObjects(PDRIVER_OBJECT driverObject)
{
    std::lock_guard lock(deviceDatabaseMutex);
    return driverObject->DeviceObject != nullptr;
}

bool HasUndeletedDeviceObjects(PDRIVER_OBJECT driverObject)
{
    std::lock_guard lock(deviceDatabaseMutex);
    for (PDEVICE_OBJECT device = driverObject->DeviceObject; device != nullptr; device = device->NextDevice)
    {
        // Skips devices that merely wait for their last holder, so false means that the driver has
        // deleted all of its own.
        if (!device->DeviceObjectExtension->deletePending)
        {
            return true;
        }
    }
    return false;
}

// Replaces any earlier handler; null switches the notification off.
void SetLastDeviceGoneHandler(void (*handler)(PDRIVER_OBJECT driverObject))
{
    lastDeviceGoneHandler.store(handler);
}

void SetRequestorIs32Bit(PIRP irp, bool is32Bit)
{
    TrailerOf(irp)->requestor32 = is32Bit;
}

std::wstring DeviceInterfaceParametersPath(std::wstring_view link)
{
    // Accepts the kernel form and the user form of the prefix. At most one is removed, and a link
    // without either is read as it stands.
    for (std::wstring_view prefix : {L"\\??\\", L"\\\\?\\"})
    {
        if (link.substr(0, prefix.size()) == prefix)
        {
            link.remove_prefix(prefix.size());
            break;
        }
    }
    // The part after the backslash is the optional reference string. Without a backslash, substr
    // takes the whole link and the reference stays empty, which leaves a bare "#" as its key name.
    size_t slash = link.find(L'\\');
    std::wstring_view instance = link.substr(0, slash);
    std::wstring_view reference =
        slash == std::wstring_view::npos ? std::wstring_view() : link.substr(slash + 1);
    // The last '#' is the one before the GUID, since the instance part contains others. A second
    // backslash would add a level to the registry path, so it is refused.
    size_t hash = instance.rfind(L'#');
    if (hash == std::wstring_view::npos || reference.find(L'\\') != std::wstring_view::npos)
    {
        return {};
    }
    std::wstring_view guid = instance.substr(hash + 1);
    // A GUID in text form has 36 characters, and its two braces make 38.
    if (guid.size() != 38 || guid.front() != L'{' || guid.back() != L'}')
    {
        return {};
    }
    std::wstring path = L"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
    path.append(guid);
    path += L"\\##?#";
    path.append(instance);
    path += L"\\#";
    path.append(reference);
    path += L"\\Device Parameters";
    return path;
}

} // namespace tessel::km::io

extern "C" NTSTATUS NTAPI IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING SymbolicLinkName,
                                                           ACCESS_MASK DesiredAccess,
                                                           PHANDLE DeviceInterfaceKey)
{
    KmAssertPassive("IoOpenDeviceInterfaceRegistryKey");
    std::wstring parameters =
        tessel::km::io::DeviceInterfaceParametersPath(tessel::km::registry::View(SymbolicLinkName));
    if (parameters.empty())
    {
        return STATUS_OBJECT_NAME_INVALID;
    }
    auto store = tessel::registry::RegistryStore::Shared();
    // Cuts off the last component, so that the interface's key can be opened by itself and Device
    // Parameters handled below it.
    std::wstring_view interfacePath(parameters.data(), parameters.rfind(L'\\'));
    tessel::registry::KeyId interfaceKey = 0;
    tessel::registry::RegStatus result = store->OpenKernelPath(interfacePath, interfaceKey);
    tessel::registry::KeyId key = 0;
    // Only the subkey goes through CreateKey. If the interface's own key cannot be opened, that
    // result is what the caller gets, translated to an NTSTATUS.
    if (result == tessel::registry::RegStatus::Ok)
    {
        result = store->CreateKey(interfaceKey, L"Device Parameters", tessel::registry::RegView::Native, key);
    }
    if (result != tessel::registry::RegStatus::Ok)
    {
        return tessel::km::registry::ToNtStatus(result);
    }
    return tessel::km::registry::InsertKeyHandle(store, key, DesiredAccess, DeviceInterfaceKey);
}
