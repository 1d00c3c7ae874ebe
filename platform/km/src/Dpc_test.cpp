/*
 * Tests DPCs, timers and timer resolution requests through the kernel calls. The virtual-time
 * tests drive the clock themselves and compare exact orders and times. The real-time tests let
 * DPCs run on the DPC threads and synchronise with atomics, events and bounded waits, so that a
 * failure ends in an expectation and not in a hang. Their DPCs mostly use objects on the test's
 * stack, so these tests cancel timers and flush DPCs before the objects go away. A death test
 * covers a routine that returns at the wrong IRQL.
 */
#include <core/Clock.h>
#include <km/standin/TimerResolution.h>
#include <wdm.h>

#include <gtest/gtest.h>

#include "HostClass.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace core = tessel::core;

namespace
{

// Kernel times count units of 100 ns, so a millisecond is 10'000 of them. Timer periods, in
// contrast, are given in milliseconds.
constexpr LONGLONG kMs = 10'000;

// A negative due time counts from now and a positive one is absolute. Relative(0) is therefore not
// "now" but the absolute time 0, which has long passed.
LARGE_INTEGER Relative(LONGLONG units)
{
    LARGE_INTEGER value;
    value.QuadPart = -units;
    return value;
}

// Records which DPC ran when, at which IRQL.
struct Recorder
{
    std::string order;
    std::vector<ULONGLONG> times;
    // Taken at construction, so under virtual time the recorder has to be created after the
    // VirtualTimeScope.
    ULONGLONG start = KeQueryInterruptTime();
    bool allAtDispatch = true;

    // The DPC context: several DPCs share one recorder and still leave their own letter in the
    // order.
    struct Tagged
    {
        Recorder* recorder;
        char tag;
    };

    static VOID Routine(PKDPC, PVOID context, PVOID, PVOID)
    {
        auto* tagged = static_cast<Tagged*>(context);
        Recorder& r = *tagged->recorder;
        r.order += tagged->tag;
        r.times.push_back(KeQueryInterruptTime() - r.start);
        // One run at another IRQL makes this false for good.
        r.allAtDispatch = r.allAtDispatch && KeGetCurrentIrql() == DISPATCH_LEVEL;
    }
};

TEST(TimerDpcTest, DpcsAndPeriodicTimersRunInDueOrder)
{
    core::VirtualTimeScope time;
    Recorder recorder;
    Recorder::Tagged a{&recorder, 'A'}, b{&recorder, 'B'}, c{&recorder, 'C'};
    KDPC dpcA, dpcB, dpcC;
    KeInitializeDpc(&dpcA, Recorder::Routine, &a);
    KeInitializeDpc(&dpcB, Recorder::Routine, &b);
    KeInitializeDpc(&dpcC, Recorder::Routine, &c);
    KTIMER periodic, oneShot;
    KeInitializeTimerEx(&periodic, NotificationTimer);
    KeInitializeTimer(&oneShot);

    // FALSE because the timer was not queued before. It expires after 1 ms and then every 1 ms.
    EXPECT_FALSE(KeSetTimerEx(&periodic, Relative(1 * kMs), 1, &dpcA));
    EXPECT_FALSE(KeSetTimer(&oneShot, Relative(25'000), &dpcB));
    EXPECT_TRUE(KeInsertQueueDpc(&dpcC, nullptr, nullptr));
    EXPECT_FALSE(KeInsertQueueDpc(&dpcC, nullptr, nullptr)); // already queued
    EXPECT_TRUE(recorder.order.empty());                     // nothing runs until time is driven

    time.Advance(4 * kMs);
    // C was inserted directly and runs at 0. A follows at 10'000 and 20'000, B's one-shot falls
    // between at 25'000, and A comes again at 30'000 and 40'000.
    EXPECT_EQ(recorder.order, "CAABAA");
    EXPECT_EQ(recorder.times, (std::vector<ULONGLONG>{0, 10'000, 20'000, 25'000, 30'000, 40'000}));
    EXPECT_TRUE(recorder.allAtDispatch);
    // A notification timer stays signalled after it expires, until it is set again.
    EXPECT_TRUE(KeReadStateTimer(&oneShot));
    EXPECT_FALSE(KeCancelTimer(&oneShot)); // already expired

    // Setting a queued timer replaces its setting and says so; the period restarts from the new due time.
    EXPECT_TRUE(KeSetTimerEx(&periodic, Relative(5'000), 2, &dpcA));
    EXPECT_FALSE(KeReadStateTimer(&periodic));
    // Set at 40'000 and due 5'000 later, A runs at 45'000 and, with the 2 ms period, at 65'000.
    // The next expiry at 85'000 lies beyond this advance, which ends at 70'000.
    time.Advance(3 * kMs);
    EXPECT_EQ(recorder.order, "CAABAAAA");
    EXPECT_EQ(recorder.times.back(), 65'000u);
    EXPECT_TRUE(KeCancelTimer(&periodic));
    // Passes 85'000, where the cancelled timer would have expired.
    time.Advance(10 * kMs);
    EXPECT_EQ(recorder.order, "CAABAAAA");
}

// Cancels its own timer from inside its DPC, and records what KeCancelTimer answered.
struct SelfCancelling
{
    KTIMER timer;
    KDPC dpc;
    int runs = 0;
    std::vector<BOOLEAN> answers;

    static VOID Routine(PKDPC, PVOID context, PVOID, PVOID)
    {
        auto* self = static_cast<SelfCancelling*>(context);
        ++self->runs;
        // The second run is the one of interest: the one-shot case uses its first run for a direct
        // insert, made while its timer is still queued.
        if (self->runs == 2)
            self->answers.push_back(KeCancelTimer(&self->timer));
    }
};

TEST(TimerDpcTest, CancelOfAQueuedTimerVersusOneWhoseDpcRuns)
{
    core::VirtualTimeScope time;
    // Queued: the cancel removes it and its DPC never runs.
    SelfCancelling queued;
    KeInitializeTimer(&queued.timer);
    KeInitializeDpc(&queued.dpc, SelfCancelling::Routine, &queued);
    KeSetTimer(&queued.timer, Relative(kMs), &queued.dpc);
    EXPECT_TRUE(KeCancelTimer(&queued.timer));
    EXPECT_FALSE(KeCancelTimer(&queued.timer));
    time.Advance(5 * kMs);
    EXPECT_EQ(queued.runs, 0);

    // Running: a periodic timer cancelled from its own DPC still had its next period queued, and
    // stops; a one-shot timer cancelled from its DPC has already left the queue.
    SelfCancelling periodic;
    KeInitializeTimer(&periodic.timer);
    KeInitializeDpc(&periodic.dpc, SelfCancelling::Routine, &periodic);
    KeSetTimerEx(&periodic.timer, Relative(kMs), 1, &periodic.dpc);
    SelfCancelling oneShot;
    KeInitializeTimer(&oneShot.timer);
    KeInitializeDpc(&oneShot.dpc, SelfCancelling::Routine, &oneShot);
    KeSetTimer(&oneShot.timer, Relative(kMs), &oneShot.dpc);
    // This run comes at 0, before the timer expires at 1 ms and queues the same DPC for its second
    // run.
    KeInsertQueueDpc(&oneShot.dpc, nullptr, nullptr); // first run, directly
    time.Advance(10 * kMs);
    // The runs at 1 ms and 2 ms count. The second cancels the expiry already queued for 3 ms and
    // so gets TRUE.
    EXPECT_EQ(periodic.runs, 2);
    EXPECT_EQ(periodic.answers, std::vector<BOOLEAN>{TRUE});
    EXPECT_EQ(oneShot.runs, 2);
    EXPECT_EQ(oneShot.answers, std::vector<BOOLEAN>{FALSE});
}

TEST(TimerDpcTest, WaitOnATimerObject)
{
    core::VirtualTimeScope time;
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    // A period of 0 makes it a one-shot, and without a DPC its only effect is to signal the timer
    // object.
    KeSetTimerEx(&timer, Relative(7 * kMs), 0, nullptr);
    const ULONGLONG start = KeQueryInterruptTime();
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    // The wait itself has to move virtual time: nothing else drives the clock here, and exactly 7
    // ms have to pass.
    EXPECT_EQ(KeQueryInterruptTime() - start, 70'000u);
    EXPECT_FALSE(KeReadStateTimer(&timer)); // a synchronization timer is reset by the wait
}

// A periodic timer whose due time has long passed expires once and then keeps its period from now,
// instead of expiring for every period it missed (which would keep every other timer waiting).
TEST(TimerDpcTest, PeriodicTimerDueInThePastStartsItsPeriodFromNow)
{
    core::VirtualTimeScope time;
    Recorder recorder;
    Recorder::Tagged tag{&recorder, 'P'};
    KDPC dpc;
    KeInitializeDpc(&dpc, Recorder::Routine, &tag);
    KTIMER timer;
    KeInitializeTimer(&timer);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    LARGE_INTEGER past;
    past.QuadPart = now.QuadPart - 25 * kMs; // two and a half periods ago
    KeSetTimerEx(&timer, past, 10, &dpc);
    time.Advance(30 * kMs);
    // The overdue expiry comes at 0 and the period counts from there. Kept to its old grid, the
    // timer would have expired at 5, 15 and 25 ms instead.
    EXPECT_EQ(recorder.times, (std::vector<ULONGLONG>{0, 10 * kMs, 20 * kMs, 30 * kMs}));
    KeCancelTimer(&timer);
}

TEST(TimerResolutionTest, RequestsAreRecordedSoTheyCanBeBalanced)
{
    const ULONG before = KmActiveTimerResolutionRequests();
    // Asks for 1 ms. Every request needs a matching release, made with FALSE, for which the
    // requested time does not matter.
    EXPECT_EQ(ExSetTimerResolution(10'000, TRUE), 10'000u);
    EXPECT_EQ(KmActiveTimerResolutionRequests(), before + 1);
    // With no request left the resolution returns to 156'250 units, or 15.625 ms. If others were
    // active before the test, theirs still holds.
    EXPECT_EQ(ExSetTimerResolution(0, FALSE), before == 0 ? 156'250u : 10'000u);
    EXPECT_EQ(KmActiveTimerResolutionRequests(), before);
    const ULONG unmatched = KmUnmatchedTimerResolutionReleases();
    // A surplus release can be tested only when nobody else holds a request, since it would
    // otherwise take theirs away.
    if (before == 0)
    {
        ExSetTimerResolution(0, FALSE);
        EXPECT_EQ(KmUnmatchedTimerResolutionReleases(), unmatched + 1);
    }
}

// Real time: a DPC that holds its processor until told to go.
struct Blocking
{
    KDPC dpc;
    std::atomic<int> entered{0};
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<bool> release{false};
    std::atomic<bool>* waitFor = nullptr; // another DPC's progress, to prove concurrency

    // Counts itself in, spins until released and then, if asked to, until another DPC has set its
    // flag. The deadline of 20 seconds covers both waits, so a failing test gets its processor
    // back.
    static VOID Routine(PKDPC, PVOID context, PVOID, PVOID)
    {
        auto* self = static_cast<Blocking*>(context);
        int now = ++self->active;
        // A value above 1 here would mean that two runs of the same DPC overlapped.
        self->maxActive = std::max(self->maxActive.load(), now);
        ++self->entered;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!self->release && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        if (self->waitFor != nullptr)
            while (!*self->waitFor && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
        --self->active;
    }
};

// Returns after 20 seconds even if the condition never held, so callers have to check the outcome
// themselves.
void WaitUntil(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST(RealTimeDpcTest, CancelDoesNotWaitForTheRunningDpc)
{
    Blocking blocking;
    KeInitializeDpc(&blocking.dpc, Blocking::Routine, &blocking);
    KTIMER timer;
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, Relative(kMs), &blocking.dpc);
    WaitUntil([&] { return blocking.entered == 1; });
    ASSERT_EQ(blocking.entered, 1);
    // Reaching this line while the DPC is held shows that the cancel does not wait. FALSE says
    // only that the timer had left the queue, not that its DPC is finished.
    EXPECT_FALSE(KeCancelTimer(&timer)); // expired: its DPC is running
    EXPECT_EQ(blocking.active, 1);       // and still is
    blocking.release = true;
    // Needed after the cancel: the DPC still uses blocking, which lives on this stack.
    KeFlushQueuedDpcs();
    EXPECT_EQ(blocking.active, 0);
}

TEST(RealTimeDpcTest, DifferentDpcsRunConcurrentlyButNoDpcRunsTwiceAtOnce)
{
    std::atomic<bool> secondRan{false};
    Blocking first;
    first.waitFor = &secondRan;
    // Released from the start, so the first run passes its first loop and is held only by
    // secondRan.
    first.release = true;
    KeInitializeDpc(&first.dpc, Blocking::Routine, &first);
    KDPC second;
    KeInitializeDpc(
        &second,
        [](PKDPC, PVOID context, PVOID, PVOID)
        {
            EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
            *static_cast<std::atomic<bool>*>(context) = true;
        },
        &secondRan);

    KeInsertQueueDpc(&first.dpc, nullptr, nullptr);
    // The DPC must be running, and no longer just queued, or the next insert would be refused.
    WaitUntil([&] { return first.entered == 1; });
    // Queued again while it runs: it runs a second time, after the first run has returned.
    EXPECT_TRUE(KeInsertQueueDpc(&first.dpc, nullptr, nullptr));
    // The first run waits for this DPC, which only the other processor can run.
    KeInsertQueueDpc(&second, &secondRan, nullptr);
    // Covers three insertions: the first run, its repeat and the second DPC.
    KeFlushQueuedDpcs();
    EXPECT_TRUE(secondRan);
    // Two runs took place, and never more than one at a time.
    EXPECT_EQ(first.entered, 2);
    EXPECT_EQ(first.maxActive, 1);
}

TEST(RealTimeDpcTest, DpcsRunBeforeEveryThreadWhereAllowed)
{
    if (!tessel::testing::HostAllowsRealTime())
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    tessel::testing::HostClass ranIn{};
    KDPC dpc;
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID context, PVOID, PVOID)
        { *static_cast<tessel::testing::HostClass*>(context) = tessel::testing::HostClassOfThisThread(); },
        &ranIn);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    // The flush orders the DPC's write to ranIn before the reads below.
    KeFlushQueuedDpcs();
    EXPECT_EQ(ranIn.policy, SCHED_FIFO);
    // Above the minimum, so that at least one real-time level is left below the DPCs.
    EXPECT_GT(ranIn.priority, sched_get_priority_min(SCHED_FIFO));
}

TEST(RealTimeDpcTest, PeriodicTimerFiresFromADpcThreadAtWallClockTimes)
{
    struct Ticks
    {
        KDPC dpc;
        KTIMER timer;
        KEVENT tenth;
        std::atomic<int> count{0};
        std::atomic<bool> onOtherThread{true};
        // Filled in on the test's own thread, with which each DPC run compares its own.
        std::thread::id tester = std::this_thread::get_id();
    } ticks;
    KeInitializeEvent(&ticks.tenth, NotificationEvent, FALSE);
    KeInitializeTimerEx(&ticks.timer, SynchronizationTimer);
    KeInitializeDpc(
        &ticks.dpc,
        [](PKDPC, PVOID context, PVOID, PVOID)
        {
            auto* t = static_cast<Ticks*>(context);
            if (std::this_thread::get_id() == t->tester)
                t->onOtherThread = false;
            // Equality and not "at least", so the event is set once although the timer goes on
            // ticking.
            if (++t->count == 10)
                KeSetEvent(&t->tenth, 0, FALSE);
        },
        &ticks);
    const auto start = std::chrono::steady_clock::now();
    KeSetTimerEx(&ticks.timer, Relative(kMs), 1, &ticks.dpc);
    // A limit of 20'000 ms, after which the wait reports a timeout instead of hanging.
    LARGE_INTEGER limit = Relative(20'000 * kMs);
    ASSERT_EQ(KeWaitForSingleObject(&ticks.tenth, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    // The first expiry comes after 1 ms and nine more follow at 1 ms each, so the tenth cannot
    // come before 10 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    KeCancelTimer(&ticks.timer);
    // The cancel does not recall a DPC already queued or running, and that DPC still uses ticks.
    KeFlushQueuedDpcs();
    EXPECT_TRUE(ticks.onOtherThread);
}

// A due time of 0 is the absolute time 0, long past: the periodic timer expires at once and keeps
// expiring every period, and the clock still runs every other timer.
TEST(RealTimeDpcTest, PeriodicTimerDueAtTimeZeroLeavesOtherTimersRunning)
{
    struct Counted
    {
        KTIMER timer;
        KDPC dpc;
        std::atomic<int> runs{0};
    } periodic, oneShot;
    for (Counted* counted : {&periodic, &oneShot})
    {
        KeInitializeTimer(&counted->timer);
        KeInitializeDpc(
            &counted->dpc, [](PKDPC, PVOID context, PVOID, PVOID) { ++static_cast<Counted*>(context)->runs; },
            counted);
    }
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    KeSetTimerEx(&periodic.timer, zero, 1, &periodic.dpc);
    // One clock increment ahead, so this timer has to compete with the periodic one that is
    // already overdue.
    KeSetTimer(&oneShot.timer, Relative(KeQueryTimeIncrement()), &oneShot.dpc);
    WaitUntil([&] { return oneShot.runs > 0 && periodic.runs > 1; });
    // The one-shot has no period, so a second run would be an error, however often the periodic
    // timer ran meanwhile.
    EXPECT_EQ(oneShot.runs, 1);
    EXPECT_GT(periodic.runs, 1);
    KeCancelTimer(&periodic.timer);
    KeFlushQueuedDpcs();
}

// Timers set and cancelled from several threads while their DPCs run on both processors.
TEST(RealTimeDpcTest, TimersAndDpcsUnderConcurrentSetAndCancel)
{
    struct Source
    {
        KTIMER timer;
        KDPC dpc;
        std::atomic<bool> running{false};
        std::atomic<int> runs{0};
        std::atomic<int> overlaps{0};
    };
    // Static, so the timers and DPCs do not depend on the lifetime of this stack frame.
    static Source sources[6];
    for (Source& source : sources)
    {
        KeInitializeTimerEx(&source.timer, NotificationTimer);
        KeInitializeDpc(
            &source.dpc,
            [](PKDPC dpc, PVOID context, PVOID, PVOID)
            {
                auto* self = static_cast<Source*>(context);
                // exchange returns the earlier value: true means that another run of this DPC had
                // not finished yet.
                if (self->running.exchange(true))
                    ++self->overlaps;
                // Run 3 queues run 4, which queues nothing, so these repeats do not form an
                // endless chain for the flush.
                if (++self->runs % 3 == 0)
                    KeInsertQueueDpc(dpc, nullptr, nullptr); // again while running
                self->running = false;
            },
            &source);
    }
    std::atomic<bool> stop{false};
    // Each thread derives a fixed sequence of choices from its seed; only the interleaving varies.
    // The unsigned arithmetic wraps around by design.
    auto churn = [&](int seed)
    {
        unsigned value = static_cast<unsigned>(seed);
        while (!stop)
        {
            value = value * 1103515245u + 12345u;
            // The choices are taken from higher bits, because the lowest bits of such a generator
            // repeat after a few steps.
            Source& source = sources[(value >> 8) % 6];
            // One step in four cancels. The others set the timer with a due value of 0, 5'000 or
            // 10'000 units, where 0 is the absolute time 0 and expires at once.
            if ((value >> 4) % 4 == 0)
                KeCancelTimer(&source.timer);
            else
                KeSetTimerEx(&source.timer, Relative(static_cast<LONGLONG>((value >> 12) % 3) * 5'000), 1,
                             &source.dpc);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
    std::thread a(churn, 1), b(churn, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    a.join();
    b.join();
    // Each timer, set again while the others may still be periodic, still expires.
    for (Source& source : sources)
    {
        const int before = source.runs;
        // This setting has no period and replaces the periodic one that the threads may have left
        // behind.
        KeSetTimer(&source.timer, Relative(KeQueryTimeIncrement()), &source.dpc);
        WaitUntil([&] { return source.runs > before; });
        EXPECT_GT(source.runs, before) << "timer " << &source - sources;
    }
    for (Source& source : sources)
        KeCancelTimer(&source.timer);
    // After the cancels no timer queues another DPC, so the counters are final once the flush
    // returns.
    KeFlushQueuedDpcs();
    for (Source& source : sources)
    {
        EXPECT_GT(source.runs, 0);
        EXPECT_EQ(source.overlaps, 0);
    }
}

TEST(VerifierDeathTest, DpcReturningAtAnotherIrql)
{
    // The clock scope is created inside the child process, where RunDue runs the DPC on this same
    // thread. The routine lowers the IRQL to 0, and the check made after its return stops the
    // process.
    EXPECT_DEATH(
        {
            core::VirtualTimeScope time;
            KDPC dpc;
            KeInitializeDpc(
                &dpc, [](PKDPC, PVOID, PVOID, PVOID) { KeLowerIrql(PASSIVE_LEVEL); }, nullptr);
            KeInsertQueueDpc(&dpc, nullptr, nullptr);
            time.RunDue();
        },
        "Verifier: DPC routine .* returned at IRQL 0 instead of DISPATCH_LEVEL\n.*STOP: 0x000000C8");
}

} // namespace
