// Work items: one FIFO worker at PASSIVE_LEVEL. In real time it is a thread; in virtual time the
// driving thread runs the items, still one at a time: an item queued while another one waits
// (and so lets the driving thread run the scheduler) starts only after that one has returned.
// Items queued in virtual time and not yet run when real time resumes go to the thread.
#include <core/Clock.h>
#include <km/verifier.h>
#include <wdm.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace core = tessel::core;

struct _IO_WORKITEM
{
    struct _DEVICE_OBJECT* device = nullptr;
    PIO_WORKITEM_ROUTINE routine = nullptr;
    PVOID context = nullptr;
    bool queued = false;
};

namespace
{

constexpr ULONG kWorkerThreadReturnedAtBadIrql = 0xE1;
constexpr ULONG kWorkItemTag = 0x49576F49; // "IoWI"
constexpr ULONG kDriverVerifierDetectedViolation = 0xC4;

class Worker
{
public:
    static Worker& Get()
    {
        static auto* worker = new Worker; // immortal: its thread outlives static destruction
        return *worker;
    }

    void Queue(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, PVOID context)
    {
        core::Clock& clock = core::Clock::Get();
        std::unique_lock lock(mutex_);
        if (item->queued)
            KmVerifierStop(kDriverVerifierDetectedViolation,
                           "IoQueueWorkItem: the work item is already queued",
                           reinterpret_cast<ULONG_PTR>(item), 0, 0, 0);
        item->routine = routine;
        item->context = context;
        item->queued = true;
        if (!clock.IsVirtual())
        {
            MoveToRealQueue();
            realQueue_.push_back(item);
            WakeRealWorker();
            return;
        }
        virtualQueue_.push_back(item);
        if (!virtualBusy_ && !virtualKickScheduled_)
        {
            virtualKickScheduled_ = true;
            lock.unlock();
            ScheduleVirtualKick();
        }
    }

    void CheckFree(PIO_WORKITEM item)
    {
        std::lock_guard lock(mutex_);
        if (item->queued)
            KmVerifierStop(kDriverVerifierDetectedViolation, "IoFreeWorkItem: the work item is still queued",
                           reinterpret_cast<ULONG_PTR>(item), 0, 0, 0);
    }

private:
    // Under mutex_, in real time: items queued in virtual time that no driving thread ran go to the worker
    // thread, in their order and before any item queued since.
    void MoveToRealQueue()
    {
        realQueue_.insert(realQueue_.end(), virtualQueue_.begin(), virtualQueue_.end());
        virtualQueue_.clear();
    }

    void WakeRealWorker()
    {
        if (!thread_.joinable())
            thread_ = std::thread([this] { RealLoop(); });
        work_.notify_one();
    }

    void RealLoop()
    {
        std::unique_lock lock(mutex_);
        for (;;)
        {
            work_.wait(lock, [&] { return !realQueue_.empty(); });
            PIO_WORKITEM item = realQueue_.front();
            realQueue_.pop_front();
            lock.unlock();
            Run(item);
            lock.lock();
        }
    }

    void ScheduleVirtualKick()
    {
        core::Clock& clock = core::Clock::Get();
        clock.Schedule(clock.Now(), [this] { VirtualKick(); });
    }

    void VirtualKick()
    {
        std::unique_lock lock(mutex_);
        virtualKickScheduled_ = false;
        if (!core::Clock::Get().IsVirtual())
        {
            // Real time came back before the driving thread ran the items, and this kick runs on the clock's
            // thread: an item run here would stop the clock for as long as it waits. The worker takes them.
            MoveToRealQueue();
            if (!realQueue_.empty())
                WakeRealWorker();
            return;
        }
        if (virtualBusy_ || virtualQueue_.empty())
            return;
        PIO_WORKITEM item = virtualQueue_.front();
        virtualQueue_.pop_front();
        virtualBusy_ = true;
        lock.unlock();
        Run(item);
        lock.lock();
        virtualBusy_ = false;
        if (!virtualQueue_.empty() && !virtualKickScheduled_)
        {
            virtualKickScheduled_ = true;
            lock.unlock();
            ScheduleVirtualKick();
        }
    }

    void Run(PIO_WORKITEM item)
    {
        PIO_WORKITEM_ROUTINE routine;
        PVOID context;
        struct _DEVICE_OBJECT* device;
        {
            std::lock_guard lock(mutex_);
            item->queued = false; // the routine may queue it again or free it
            routine = item->routine;
            context = item->context;
            device = item->device;
        }
        const KIRQL before = KeGetCurrentIrql();
        if (before != PASSIVE_LEVEL)
            KmVerifierStop(kDriverVerifierDetectedViolation, "work item run above PASSIVE_LEVEL", before, 0,
                           0, 0);
        routine(device, context);
        const KIRQL after = KeGetCurrentIrql();
        if (after != PASSIVE_LEVEL)
        {
            char message[160];
            std::snprintf(message, sizeof message,
                          "work item routine %p returned at IRQL %u instead of PASSIVE_LEVEL",
                          reinterpret_cast<void*>(routine), static_cast<unsigned>(after));
            KmVerifierStop(kWorkerThreadReturnedAtBadIrql, message, reinterpret_cast<ULONG_PTR>(routine),
                           after, reinterpret_cast<ULONG_PTR>(item), 0);
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<PIO_WORKITEM> realQueue_;
    std::thread thread_;
    std::deque<PIO_WORKITEM> virtualQueue_;
    bool virtualBusy_ = false;
    bool virtualKickScheduled_ = false;
};

} // namespace

extern "C"
{

    PIO_WORKITEM NTAPI IoAllocateWorkItem(struct _DEVICE_OBJECT* DeviceObject)
    {
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoAllocateWorkItem");
        // From the pool, so that leak reports and injected allocation failures cover work items.
        void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(IO_WORKITEM), kWorkItemTag);
        if (memory == nullptr)
            return nullptr;
        auto* item = new (memory) IO_WORKITEM;
        item->device = DeviceObject;
        return item;
    }

    VOID NTAPI IoFreeWorkItem(PIO_WORKITEM IoWorkItem)
    {
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoFreeWorkItem");
        Worker::Get().CheckFree(IoWorkItem);
        IoWorkItem->~IO_WORKITEM();
        ExFreePoolWithTag(IoWorkItem, kWorkItemTag);
    }

    VOID NTAPI IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine,
                               WORK_QUEUE_TYPE QueueType, PVOID Context)
    {
        UNREFERENCED_PARAMETER(QueueType);
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
        Worker::Get().Queue(IoWorkItem, WorkerRoutine, Context);
    }

} // extern "C"
