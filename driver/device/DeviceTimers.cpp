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
    device_ = device;
    periodMs_ = periodMs;
    callback_ = callback;
    argument_ = argument;
    armed_ = false;
    // One count belongs to the timer itself until Shutdown, so the count reaches zero only once: when the
    // timer is shut down and its last work item has run.
    pendingWork_ = 1;
    KeInitializeTimerEx(&timer_, NotificationTimer);
    KeInitializeDpc(&dpc_, OnDpc, this);
    KeInitializeEvent(&noPendingWork_, NotificationEvent, FALSE);
}

void PeriodTimer::SetCallback(TimerCallback callback, PVOID argument)
{
    callback_ = callback;
    argument_ = argument;
}

bool PeriodTimer::Arm(ULONG periodMs)
{
    if (periodMs != 0)
    {
        periodMs_ = periodMs;
    }
    if (!armed_)
    {
        if (!device_->AcquireRemoveLock(this))
        {
            return false;
        }
        armed_ = true;
    }
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(periodMs_) * 10000;
    return KeSetTimerEx(&timer_, due, static_cast<LONG>(periodMs_), &dpc_) != FALSE;
}

void PeriodTimer::Cancel()
{
    if (armed_)
    {
        armed_ = false;
        KeCancelTimer(&timer_);
        device_->ReleaseRemoveLock(this);
    }
}

void PeriodTimer::Shutdown()
{
    Cancel();
    KeFlushQueuedDpcs();
    if (InterlockedDecrement(&pendingWork_) != 0)
    {
        KeWaitForSingleObject(&noPendingWork_, Executive, KernelMode, FALSE, nullptr);
    }
}

void PeriodTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* self = static_cast<PeriodTimer*>(context);
    if (!self->device_->IsStartedState() || !self->device_->AcquireRemoveLock(self))
    {
        return;
    }
    auto* work =
        static_cast<PeriodWork*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PeriodWork), TagTimerWork));
    PIO_WORKITEM item = work ? IoAllocateWorkItem(self->device_->FunctionalDeviceObject) : nullptr;
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagTimerWork);
        }
        self->device_->ReleaseRemoveLock(self);
        return;
    }
    work->Item = item;
    work->Timer = self;
    // The timer's memory stays until this work item has run (see Shutdown).
    InterlockedIncrement(&self->pendingWork_);
    IoQueueWorkItem(item, OnWorkItem, DelayedWorkQueue, work);
}

void PeriodTimer::OnWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<PeriodWork*>(context);
    PeriodTimer* self = work->Timer;
    if (self->armed_ && self->device_->IsStartedState() && self->callback_ != nullptr)
    {
        self->callback_(self->argument_);
    }
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagTimerWork);
    self->device_->ReleaseRemoveLock(self);
    // Last touch of the timer: Shutdown may free it once this is seen.
    self->WorkItemDone();
}

void PeriodTimer::WorkItemDone()
{
    if (InterlockedDecrement(&pendingWork_) == 0)
    {
        KeSetEvent(&noPendingWork_, IO_NO_INCREMENT, FALSE);
    }
}

void DpcTimer::Initialize(DeviceLink* device, TimerCallback callback, PVOID argument)
{
    device_ = device;
    callback_ = callback;
    argument_ = argument;
    armed_ = 0;
    StartTime = 0;
    Period = 0;
    KeInitializeTimerEx(&timer_, NotificationTimer);
    KeInitializeDpc(&dpc_, OnDpc, this);
}

bool DpcTimer::Arm(LONGLONG dueTime, ULONG periodMs)
{
    if (!IsArmed())
    {
        if (!device_->AcquireRemoveLock(this))
        {
            return false;
        }
        InterlockedExchange(&armed_, 1);
    }
    LARGE_INTEGER due;
    due.QuadPart = dueTime;
    KeSetTimerEx(&timer_, due, static_cast<LONG>(periodMs), &dpc_);
    return true;
}

bool DpcTimer::Cancel()
{
    if (!IsArmed())
    {
        return false;
    }
    InterlockedExchange64(&StartTime, 0);
    InterlockedExchange(&armed_, 0);
    const bool queued = KeCancelTimer(&timer_) != FALSE;
    device_->ReleaseRemoveLock(this);
    return queued;
}

void DpcTimer::Shutdown()
{
    Cancel();
    KeFlushQueuedDpcs();
}

void DpcTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* self = static_cast<DpcTimer*>(context);
    InterlockedExchange64(&self->StartTime, 0);
    if (self->device_->IsStartedState() && self->device_->AcquireRemoveLock(self))
    {
        self->callback_(self->argument_);
        self->device_->ReleaseRemoveLock(self);
    }
}
