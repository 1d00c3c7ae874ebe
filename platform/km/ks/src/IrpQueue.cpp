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
    PDRIVER_CANCEL cancel = DriverCancel != nullptr ? DriverCancel : KsCancelRoutine;
    IoMarkIrpPending(Irp);
    QueueLockOf(Irp) = SpinLock;
    KIRQL irql;
    KeAcquireSpinLock(SpinLock, &irql);
    Insert(QueueHead, &Irp->Tail.Overlay.ListEntry, ListLocation);
    IoSetCancelRoutine(Irp, cancel);
    // Cancelled before it was queued: nobody else will call the routine, so it runs now.
    const bool cancelNow = Irp->Cancel && IoSetCancelRoutine(Irp, nullptr) != nullptr;
    KeReleaseSpinLock(SpinLock, irql);
    if (cancelNow)
    {
        IoAcquireCancelSpinLock(&Irp->CancelIrql);
        cancel(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
    }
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
    PDRIVER_CANCEL cancel = DriverCancel != nullptr ? DriverCancel : KsCancelRoutine;
    PKSPIN_LOCK lock = QueueLockOf(Irp);
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    IoSetCancelRoutine(Irp, cancel);
    const bool cancelNow = Irp->Cancel && IoSetCancelRoutine(Irp, nullptr) != nullptr;
    KeReleaseSpinLock(lock, irql);
    if (cancelNow)
    {
        IoAcquireCancelSpinLock(&Irp->CancelIrql);
        cancel(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
    }
}

extern "C" VOID KsCompletePendingRequest(PIRP Irp)
{
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
}
