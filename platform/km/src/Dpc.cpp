// DPCs: two DPC threads ("processors") in real time; the driving thread in virtual time.
#include <core/Clock.h>
#include <core/HostPriority.h>
#include <km/verifier.h>
#include <wdm.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

namespace core = tessel::core;

static_assert(sizeof(KDPC) == 64 && offsetof(KDPC, DeferredRoutine) == 24, "KDPC layout");

namespace
{

constexpr ULONG kIrqlUnexpectedValue = 0xC8;
constexpr int kDpcProcessors = 2;
constexpr UCHAR kDpcObjectType = 0x13;

// Insert marks a DPC as queued and gives it a sequence number, Run clears the mark and calls the
// routine, and Flush waits for sequence numbers to disappear. mutex_ guards all the members and
// the queued mark, but is released while a routine runs, so a routine can queue DPCs itself.
class DpcEngine
{
public:
    static DpcEngine& Get()
    {
        static auto* engine = new DpcEngine; // immortal: its threads outlive static destruction
        return *engine;
    }

    bool Insert(PRKDPC dpc, PVOID argument1, PVOID argument2)
    {
        core::Clock& clock = core::Clock::Get();
        uint64_t sequence;
        {
            std::lock_guard lock(mutex_);
            // A non-null DpcData means queued. The second insert is refused and the arguments of
            // the first one stay. Run clears the field before it calls the routine, so a running
            // DPC can be queued again.
            if (dpc->DpcData != nullptr)
                return false;
            dpc->DpcData = this;
            dpc->SystemArgument1 = argument1;
            dpc->SystemArgument2 = argument2;
            sequence = ++lastSequence_;
            outstanding_.insert(sequence);
            if (!clock.IsVirtual())
            {
                queue_.push_back({dpc, sequence});
                StartProcessors();
                work_.notify_all();
                return true;
            }
        }
        // In virtual time the DPC is due now but waits until the clock is driven. mutex_ is
        // released by this point, since Run takes it.
        clock.Schedule(clock.Now(), [this, dpc, sequence] { Run(dpc, sequence); });
        return true;
    }

    // Waits for the DPCs inserted before the call and not for later ones, so a DPC that keeps
    // queueing itself cannot hold it forever. With a snapshot of 5 and {4, 7} outstanding, it
    // returns once 4 is gone, because 7 is greater than 5.
    void Flush()
    {
        core::Clock& clock = core::Clock::Get();
        uint64_t snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = lastSequence_;
        }
        // In virtual time the due DPCs run on this thread; waiting without running them first
        // would block on work that nobody else does.
        if (clock.IsDrivingThread())
            clock.RunDue();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return outstanding_.empty() || *outstanding_.begin() > snapshot; });
    }

private:
    struct Queued
    {
        PRKDPC dpc;
        uint64_t sequence;
    };

    // Called with mutex_ held, on the first real-time insert. The new threads block on that mutex
    // until Insert has released it.
    void StartProcessors()
    {
        if (!processors_.empty())
            return;
        for (int number = 0; number < kDpcProcessors; ++number)
            processors_.emplace_back([this, number] { ProcessorLoop(number); });
    }

    // A processor takes the oldest queued DPC that is not running elsewhere. DPCs run before every thread.
    void ProcessorLoop(int number)
    {
        core::SetHostPriority(core::HostPriority::Dispatch);
        std::unique_lock lock(mutex_);
        for (;;)
        {
            auto next = queue_.end();
            for (auto it = queue_.begin(); it != queue_.end(); ++it)
            {
                // A DPC queued again while it runs is passed over, not waited for, so the other
                // processor can still take a later entry and the same DPC never overlaps itself.
                if (!running_.contains(it->dpc))
                {
                    next = it;
                    break;
                }
            }
            if (next == queue_.end())
            {
                // Woken by an insert, and also by the end of a run, which can make a passed-over
                // entry eligible.
                work_.wait(lock);
                continue;
            }
            Queued item = *next;
            queue_.erase(next);
            lock.unlock();
            Run(item.dpc, item.sequence, static_cast<USHORT>(number));
            lock.lock();
        }
    }

    void Run(PRKDPC dpc, uint64_t sequence, USHORT processor = 0)
    {
        PVOID argument1, argument2;
        {
            std::lock_guard lock(mutex_);
            // Clearing the mark and copying the arguments belong under one lock: as soon as the
            // mark is clear, another Insert may overwrite both arguments.
            dpc->DpcData = nullptr;
            argument1 = dpc->SystemArgument1;
            argument2 = dpc->SystemArgument2;
            running_.insert(dpc);
        }
        dpc->Number = processor;
        const KIRQL old = KfRaiseIrql(DISPATCH_LEVEL);
        dpc->DeferredRoutine(dpc, dpc->DeferredContext, argument1, argument2);
        const KIRQL after = KeGetCurrentIrql();
        if (after != DISPATCH_LEVEL)
        {
            char message[160];
            std::snprintf(message, sizeof message,
                          "DPC routine %p returned at IRQL %u instead of DISPATCH_LEVEL",
                          reinterpret_cast<void*>(dpc->DeferredRoutine), static_cast<unsigned>(after));
            KmVerifierStop(kIrqlUnexpectedValue, message, after, DISPATCH_LEVEL,
                           reinterpret_cast<ULONG_PTR>(dpc->DeferredRoutine),
                           reinterpret_cast<ULONG_PTR>(dpc));
        }
        // After a routine that kept its IRQL, dpc serves only as a key and is not read again, so
        // the routine may free the KDPC.
        KeLowerIrql(old);
        {
            std::lock_guard lock(mutex_);
            running_.erase(dpc);
            outstanding_.erase(sequence);
        }
        // work_ wakes a processor that passed over this DPC while it ran; done_ wakes the callers
        // of Flush.
        work_.notify_all();
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Queued> queue_;
    std::unordered_set<PRKDPC> running_;
    std::set<uint64_t> outstanding_; // queued or running, by insertion sequence
    uint64_t lastSequence_ = 0;
    std::vector<std::thread> processors_;
};

} // namespace

extern "C"
{

    VOID NTAPI KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext)
    {
        *Dpc = KDPC{};
        Dpc->Type = kDpcObjectType;
        Dpc->DeferredRoutine = DeferredRoutine;
        Dpc->DeferredContext = DeferredContext;
    }

    BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2)
    {
        return DpcEngine::Get().Insert(Dpc, SystemArgument1, SystemArgument2) ? TRUE : FALSE;
    }

    // A caller at DISPATCH_LEVEL could be the very DPC that the flush waits for, hence the demand
    // for PASSIVE_LEVEL.
    VOID NTAPI KeFlushQueuedDpcs(VOID)
    {
        KmAssertPassive("KeFlushQueuedDpcs");
        DpcEngine::Get().Flush();
    }

} // extern "C"
