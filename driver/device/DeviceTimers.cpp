/*
 * Provides two kernel timers tied to the device's remove lock and Plug and Play state. PeriodTimer
 * goes from its DPC through a work item, so its callback runs at PASSIVE_LEVEL; DpcTimer calls
 * back directly in the DPC. Both hold one remove-lock acquisition while armed and take another for
 * each expiry they handle, and both skip the callback unless the device is started. Initialize
 * comes before any other call, and Shutdown must finish before the timer's memory is freed.
 */
#include "device/DeviceTimers.h"

#include "PoolTags.h"

namespace
{
struct PeriodWork
{
    PIO_WORKITEM Item;
    PeriodTimer* Timer;
};
} // namespace

void PeriodTimer::Initialize(DeviceLink* device, ULONG periodMs, TimerCallback callback, PVOID argument)
{
    m_device = device;
    m_periodMs = periodMs;
    m_callback = callback;
    m_argument = argument;
    m_armed = false;
    // One count belongs to the timer itself until Shutdown, so the count reaches zero only once: when the
    // timer is shut down and its last work item has run.
    m_pendingWork = 1;
    KeInitializeTimerEx(&m_timer, NotificationTimer);
    KeInitializeDpc(&m_dpc, OnDpc, this);
    KeInitializeEvent(&m_noPendingWork, NotificationEvent, FALSE);
}

void PeriodTimer::SetCallback(TimerCallback callback, PVOID argument)
{
    m_callback = callback;
    m_argument = argument;
}

bool PeriodTimer::Arm(ULONG periodMs)
{
    if (periodMs != 0)
    {
        m_periodMs = periodMs;
    }
    // Re-arming an armed timer takes no second acquisition, so the single release in Cancel always
    // balances.
    if (!m_armed)
    {
        if (!m_device->AcquireRemoveLock(this))
        {
            return false;
        }
        m_armed = true;
    }
    LARGE_INTEGER due;
    // A negative due time is relative, in units of 100 ns: a period of 10 ms gives -100000.
    due.QuadPart = -static_cast<LONGLONG>(m_periodMs) * 10000;
    return KeSetTimerEx(&m_timer, due, static_cast<LONG>(m_periodMs), &m_dpc) != FALSE;
}

void PeriodTimer::Cancel()
{
    if (m_armed)
    {
        // Cleared first, so a work item that is already queued skips its callback.
        m_armed = false;
        KeCancelTimer(&m_timer);
        m_device->ReleaseRemoveLock(this);
    }
}

// The order matters: after the cancel and the flush no DPC can queue more work, and only then is
// the timer's own count dropped. With one item outstanding the count goes from 2 to 1 and this
// waits until the item takes it to 0; with none it goes from 1 to 0 without waiting. Call it once
// per Initialize, at PASSIVE_LEVEL, and not from the callback, which would wait for itself.
void PeriodTimer::Shutdown()
{
    Cancel();
    KeFlushQueuedDpcs();
    if (InterlockedDecrement(&m_pendingWork) != 0)
    {
        KeWaitForSingleObject(&m_noPendingWork, Executive, KernelMode, FALSE, nullptr);
    }
}

void PeriodTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* self = static_cast<PeriodTimer*>(context);
    if (!self->m_device->IsStartedState() || !self->m_device->AcquireRemoveLock(self))
    {
        return;
    }
    auto* work =
        static_cast<PeriodWork*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PeriodWork), TagTimerWork));
    PIO_WORKITEM item = work ? IoAllocateWorkItem(self->m_device->FunctionalDeviceObject) : nullptr;
    // Without memory this expiry is dropped and its lock returned; the periodic timer tries again
    // at the next one.
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagTimerWork);
        }
        self->m_device->ReleaseRemoveLock(self);
        return;
    }
    work->Item = item;
    work->Timer = self;
    // The timer's memory stays until this work item has run (see Shutdown).
    InterlockedIncrement(&self->m_pendingWork);
    IoQueueWorkItem(item, OnWorkItem, DelayedWorkQueue, work);
}

void PeriodTimer::OnWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<PeriodWork*>(context);
    PeriodTimer* self = work->Timer;
    // Checked again because the timer may have been cancelled or the device stopped since the DPC
    // queued this item.
    if (self->m_armed && self->m_device->IsStartedState() && self->m_callback != nullptr)
    {
        self->m_callback(self->m_argument);
    }
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagTimerWork);
    self->m_device->ReleaseRemoveLock(self);
    // Last touch of the timer: Shutdown may free it once this is seen.
    self->WorkItemDone();
}

void PeriodTimer::WorkItemDone()
{
    if (InterlockedDecrement(&m_pendingWork) == 0)
    {
        KeSetEvent(&m_noPendingWork, IO_NO_INCREMENT, FALSE);
    }
}

void DpcTimer::Initialize(DeviceLink* device, TimerCallback callback, PVOID argument)
{
    m_device = device;
    m_callback = callback;
    m_argument = argument;
    m_armed = 0;
    StartTime = 0;
    Period = 0;
    KeInitializeTimerEx(&m_timer, NotificationTimer);
    KeInitializeDpc(&m_dpc, OnDpc, this);
}

// The due time goes to the kernel unchanged: negative is relative, positive absolute, in 100 ns
// units. A period of 0 fires once, but the timer still counts as armed and keeps its remove lock
// until Cancel.
bool DpcTimer::Arm(LONGLONG dueTime, ULONG periodMs)
{
    if (!IsArmed())
    {
        if (!m_device->AcquireRemoveLock(this))
        {
            return false;
        }
        InterlockedExchange(&m_armed, 1);
    }
    LARGE_INTEGER due;
    due.QuadPart = dueTime;
    KeSetTimerEx(&m_timer, due, static_cast<LONG>(periodMs), &m_dpc);
    return true;
}

bool DpcTimer::Cancel()
{
    if (!IsArmed())
    {
        return false;
    }
    InterlockedExchange64(&StartTime, 0);
    InterlockedExchange(&m_armed, 0);
    // False when a single expiry has already left the timer queue.
    const bool queued = KeCancelTimer(&m_timer) != FALSE;
    m_device->ReleaseRemoveLock(this);
    return queued;
}

void DpcTimer::Shutdown()
{
    Cancel();
    // The callback runs inside the DPC, so flushing the DPCs is enough here and no work count is
    // needed.
    KeFlushQueuedDpcs();
}

void DpcTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* self = static_cast<DpcTimer*>(context);
    InterlockedExchange64(&self->StartTime, 0);
    if (self->m_device->IsStartedState() && self->m_device->AcquireRemoveLock(self))
    {
        self->m_callback(self->m_argument);
        self->m_device->ReleaseRemoveLock(self);
    }
}
