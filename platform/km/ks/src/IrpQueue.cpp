// Cancelable IRP queues in which minidrivers hold requests, and the completion of held requests.
#include <wdm.h>

#include <ks.h>

#include <cstddef>

namespace
{

// The queue's spin lock travels with the IRP, so that the default cancel routine can take it.
PKSPIN_LOCK& QueueLockOf(PIRP irp)
{
    return reinterpret_cast<PKSPIN_LOCK&>(irp->Tail.Overlay.DriverContext[3]);
}

PIRP IrpOf(PLIST_ENTRY entry)
{
    return reinterpret_cast<PIRP>(reinterpret_cast<char*>(entry) - offsetof(IRP, Tail.Overlay.ListEntry));
}

void Unlink(PLIST_ENTRY entry)
{
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
    entry->Flink = entry->Blink = entry;
}

void Insert(PLIST_ENTRY head, PLIST_ENTRY entry, KSLIST_ENTRY_LOCATION location)
{
    if (location == KsListEntryHead)
    {
        entry->Flink = head->Flink;
        entry->Blink = head;
        head->Flink->Blink = entry;
        head->Flink = entry;
    }
    else
    {
        entry->Flink = head;
        entry->Blink = head->Blink;
        head->Blink->Flink = entry;
        head->Blink = entry;
    }
}

// Gives an IRP on a queue its cancel routine (KsCancelRoutine when the driver names none) under the queue's
// lock, after `whileLocked`. An IRP cancelled before it had the routine is cancelled now: nobody else will.
template <class WhileLocked>
void SetQueuedCancelRoutine(PIRP irp, PKSPIN_LOCK lock, PDRIVER_CANCEL driverCancel, WhileLocked whileLocked)
{
    PDRIVER_CANCEL cancel = driverCancel != nullptr ? driverCancel : KsCancelRoutine;
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    whileLocked();
    IoSetCancelRoutine(irp, cancel);
    const bool cancelNow = irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr;
    KeReleaseSpinLock(lock, irql);
    if (cancelNow)
    {
        IoAcquireCancelSpinLock(&irp->CancelIrql);
        cancel(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    }
}

} // namespace

extern "C" VOID KsCancelRoutine(PDEVICE_OBJECT, PIRP Irp)
{
    IoReleaseCancelSpinLock(Irp->CancelIrql);
    PKSPIN_LOCK lock = QueueLockOf(Irp);
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    Unlink(&Irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(lock, irql);
    Irp->IoStatus.Status = STATUS_CANCELLED;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
}

extern "C" VOID KsAddIrpToCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, PIRP Irp,
                                          KSLIST_ENTRY_LOCATION ListLocation, PDRIVER_CANCEL DriverCancel)
{
    IoMarkIrpPending(Irp);
    QueueLockOf(Irp) = SpinLock;
    SetQueuedCancelRoutine(Irp, SpinLock, DriverCancel,
                           [&] { Insert(QueueHead, &Irp->Tail.Overlay.ListEntry, ListLocation); });
}

extern "C" PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock,
                                               KSLIST_ENTRY_LOCATION ListLocation,
                                               KSIRP_REMOVAL_OPERATION RemovalOperation)
{
    const bool remove =
        RemovalOperation == KsAcquireAndRemove || RemovalOperation == KsAcquireAndRemoveOnlySingleItem;
    const bool single =
        RemovalOperation == KsAcquireOnlySingleItem || RemovalOperation == KsAcquireAndRemoveOnlySingleItem;
    KIRQL irql;
    KeAcquireSpinLock(SpinLock, &irql);
    PIRP found = nullptr;
    for (PLIST_ENTRY entry = ListLocation == KsListEntryHead ? QueueHead->Flink : QueueHead->Blink;
         entry != QueueHead; entry = ListLocation == KsListEntryHead ? entry->Flink : entry->Blink)
    {
        PIRP irp = IrpOf(entry);
        // An IRP whose cancel routine has been claimed is on its way out.
        if (IoSetCancelRoutine(irp, nullptr) != nullptr)
        {
            if (remove)
                Unlink(entry);
            found = irp;
            break;
        }
        if (single)
            break;
    }
    KeReleaseSpinLock(SpinLock, irql);
    return found;
}

extern "C" VOID KsRemoveSpecificIrpFromCancelableQueue(PIRP Irp)
{
    PKSPIN_LOCK lock = QueueLockOf(Irp);
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    Unlink(&Irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(lock, irql);
}

extern "C" VOID KsReleaseIrpOnCancelableQueue(PIRP Irp, PDRIVER_CANCEL DriverCancel)
{
    SetQueuedCancelRoutine(Irp, QueueLockOf(Irp), DriverCancel, [] {});
}

extern "C" VOID KsCompletePendingRequest(PIRP Irp)
{
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
}
