// Work items: one serial worker at PASSIVE_LEVEL (km/standin/SerialWorker.h says how it runs in real and in
// virtual time).
#include <km/standin/IoManager.h>
#include <km/standin/Pool.h>
#include <km/standin/SerialWorker.h>
#include <km/verifier.h>
#include <wdm.h>

#include <cstdio>
#include <mutex>
#include <new>

// Lives in pool memory from IoAllocateWorkItem to IoFreeWorkItem. The device is fixed at
// allocation, while the other fields change under the worker's mutex with each queueing.
struct _IO_WORKITEM
{
    struct _DEVICE_OBJECT* device = nullptr;
    PIO_WORKITEM_ROUTINE routine = nullptr;
    PVOID context = nullptr;
    // True from queueing until the worker picks the item up, not until the routine returns.
    bool queued = false;
};

namespace
{

constexpr ULONG kWorkerThreadReturnedAtBadIrql = 0xE1;
constexpr ULONG kWorkItemTag = 0x49576F49; // "IoWI"
constexpr ULONG kDriverVerifierDetectedViolation = 0xC4;

// Takes an item through its cycle: Queue marks it and references the device, the serial worker
// calls Run, and Run clears the mark, calls the routine and drops the reference.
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
        {
            std::lock_guard lock(mutex_);
            // An item has room for one routine and context, so queueing it again before it has run
            // would overwrite them. The test and the update share one lock, so two callers cannot
            // both pass.
            if (item->queued)
                KmVerifierStop(kDriverVerifierDetectedViolation,
                               "IoQueueWorkItem: the work item is already queued",
                               reinterpret_cast<ULONG_PTR>(item), 0, 0, 0);
            item->routine = routine;
            item->context = context;
            item->queued = true;
        }
        // The device object (and so its driver) stays until the routine has returned.
        if (item->device != nullptr)
            tessel::km::io::ReferenceDevice(item->device);
        // Comes after the reference and outside the lock: the item may start on another thread at
        // once, and Run takes the same mutex and later drops that reference.
        serial_.Queue([this, item] { Run(item); });
    }

    void CheckFree(PIO_WORKITEM item)
    {
        // Passes while the routine is running, since the mark is cleared before the call. That
        // lets a routine free its own item.
        std::lock_guard lock(mutex_);
        if (item->queued)
            KmVerifierStop(kDriverVerifierDetectedViolation, "IoFreeWorkItem: the work item is still queued",
                           reinterpret_cast<ULONG_PTR>(item), 0, 0, 0);
    }

private:
    void Run(PIO_WORKITEM item)
    {
        PIO_WORKITEM_ROUTINE routine;
        PVOID context;
        struct _DEVICE_OBJECT* device;
        {
            // Everything needed later is copied out here. Once the routine has been called the
            // item may be gone, so after that it serves only as an address in the stop message.
            std::lock_guard lock(mutex_);
            item->queued = false; // the routine may queue it again or free it
            routine = item->routine;
            context = item->context;
            device = item->device;
        }
        // Checked on both sides of the call, because a raised IRQL left by one routine would carry
        // over to the next item on the same thread.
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
        // Balances the reference taken in Queue, through the copied pointer. Until now the device
        // could not go away under the routine.
        if (device != nullptr)
            tessel::km::io::DereferenceDevice(device);
    }

    // Guards the fields of all work items, not just one, and is not held while a routine runs.
    std::mutex mutex_;
    tessel::km::SerialWorker serial_;
};

} // namespace

extern "C"
{

    PIO_WORKITEM NTAPI IoAllocateWorkItem(struct _DEVICE_OBJECT* DeviceObject)
    {
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoAllocateWorkItem");
        // From the pool, charged to the caller, so that leak reports and injected allocation failures cover
        // work items.
        void* memory = tessel::km::pool::AllocateFor(NonPagedPoolNx, sizeof(IO_WORKITEM), kWorkItemTag,
                                                     __builtin_return_address(0));
        if (memory == nullptr)
            return nullptr;
        // The pool hands out raw memory, so placement new is what sets the fields to their
        // defaults, above all queued to false.
        auto* item = new (memory) IO_WORKITEM;
        item->device = DeviceObject;
        return item;
    }

    VOID NTAPI IoFreeWorkItem(PIO_WORKITEM IoWorkItem)
    {
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoFreeWorkItem");
        // The check reads the item, so it has to come before the destructor and the release of the
        // memory.
        Worker::Get().CheckFree(IoWorkItem);
        IoWorkItem->~IO_WORKITEM();
        ExFreePoolWithTag(IoWorkItem, kWorkItemTag);
    }

    VOID NTAPI IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine,
                               WORK_QUEUE_TYPE QueueType, PVOID Context)
    {
        // Items of every queue type share the one serial worker and run one after another, so a
        // routine that waits for a later item would wait in vain.
        UNREFERENCED_PARAMETER(QueueType);
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
        Worker::Get().Queue(IoWorkItem, WorkerRoutine, Context);
    }

} // extern "C"
