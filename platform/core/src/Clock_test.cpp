/*
 * Checks scheduling, time conversions and timed waits against the clock. The virtual-time tests
 * open a VirtualTimeScope first; time then moves when the test calls Advance or when a wait on the
 * driving thread runs scheduled entries. Those entries are lambdas that record the current time or
 * signal an event, so a test can compare both the order and the exact time of each run. One test
 * uses real time instead and relies on the clock's own thread, and the death test expects a
 * hopeless wait to end the process.
 */
#include <core/Clock.h>
#include <core/Dispatcher.h>

#include <gtest/gtest.h>

#include "HostClass.h"

#include <thread>
#include <vector>

namespace tessel::core
{
namespace
{

TEST(ClockTest, DerivedClocksFollowInterruptTime)
{
    VirtualTimeScope time;
    Clock& clock = Clock::Get();
    const Time start = clock.Now();
    EXPECT_GT(start, 0);
    const int64_t counter = clock.PerformanceCounter();
    const Time systemTime = clock.SystemTime();
    time.Advance(5 * kTimePerMillisecond + 3);
    // Five milliseconds are 50,000 units of 100 ns, and the 3 extra units show that nothing is
    // rounded to a coarser step.
    EXPECT_EQ(clock.Now(), start + 50'003);
    // 24 MHz: 2.4 counts per 100 ns.
    EXPECT_EQ(Clock::PerformanceCounterAt(50'000), 120'000);
    // 7 units give 16.8 counts, and the fraction is dropped rather than rounded up to 17.
    EXPECT_EQ(Clock::PerformanceCounterAt(7), 16);
    // 50,003 units are 120,007.2 counts. Each reading is a whole number, so their difference can
    // be off by a fraction of a count, hence the tolerance.
    EXPECT_NEAR(static_cast<double>(clock.PerformanceCounter() - counter), 120'007.2, 1.0);
    EXPECT_EQ(clock.SystemTime() - systemTime, 50'003);
    EXPECT_EQ(clock.TickCount(), static_cast<uint64_t>(clock.Now()) / kTimeIncrement);
}

TEST(ClockTest, VirtualTimeRunsEntriesInDueOrderThenSequence)
{
    VirtualTimeScope time;
    Clock& clock = Clock::Get();
    const Time t0 = clock.Now();
    std::vector<std::pair<int, Time>> ran;
    // The tag is copied because the returned lambda runs long after this call has ended; the list
    // and the clock are captured by reference and outlive the entries' runs.
    auto record = [&](int tag) { return [&, tag] { ran.emplace_back(tag, clock.Now()); }; };
    clock.Schedule(t0 + 30, record(3));
    clock.Schedule(t0 + 10, record(1));
    ScheduleId cancelled = clock.Schedule(t0 + 20, record(99));
    clock.Schedule(t0 + 10, record(2));
    clock.Schedule(t0 + 20,
                   [&]
                   {
                       ran.emplace_back(4, clock.Now());
                       clock.Schedule(clock.Now(),
                                      record(5)); // due now: runs after everything already due now
                   });
    clock.Schedule(t0 + 20, record(6));
    clock.Schedule(t0 + 31, record(7));
    EXPECT_TRUE(clock.Cancel(cancelled));
    // A second cancel finds no pending entry and reports false.
    EXPECT_FALSE(clock.Cancel(cancelled));

    // RunDue leaves the time at t0, and the earliest entry is due at t0 + 10.
    time.RunDue();
    EXPECT_TRUE(ran.empty());
    time.Advance(30);
    // Due time decides first, so 3 runs last although it was scheduled first. At t0 + 20 the order
    // is 4, 6, 5, because 5 was added while 4 ran and so comes after 6 in sequence. The cancelled
    // 99 is absent.
    EXPECT_EQ(ran, (std::vector<std::pair<int, Time>>{
                       {1, t0 + 10}, {2, t0 + 10}, {4, t0 + 20}, {6, t0 + 20}, {5, t0 + 20}, {3, t0 + 30}}));
    EXPECT_EQ(clock.Now(), t0 + 30);
    EXPECT_EQ(clock.NextDue(), t0 + 31);
    time.Advance(1);
    EXPECT_EQ(ran.back().first, 7);
}

TEST(ClockTest, WaitOnTheDrivingThreadAdvancesToTheEventThatSatisfiesIt)
{
    VirtualTimeScope time;
    Clock& clock = Clock::Get();
    const Time t0 = clock.Now();
    EventBody event;
    // An auto-reset event: the wait it satisfies clears it, so the next wait starts unsignalled.
    InitializeEvent(&event.header, true, false);
    std::vector<Time> ticks;
    clock.Schedule(t0 + 3 * kTimePerMillisecond, [&] { ticks.push_back(clock.Now()); });
    clock.Schedule(t0 + 7 * kTimePerMillisecond, [&] { SignalObject(&event.header); });
    clock.Schedule(t0 + 8 * kTimePerMillisecond, [&] { ticks.push_back(clock.Now()); });

    // Satisfied at 7 ms: the entry at 8 ms has not run.
    EXPECT_EQ(WaitForObject(&event.header, Deadline::After(5 * kTimePerSecond)), STATUS_WAIT_0);
    // The driving thread looks at its wait after each entry it runs, so time stops at the signal
    // and not at the 5 s deadline.
    EXPECT_EQ(clock.Now(), t0 + 7 * kTimePerMillisecond);
    EXPECT_EQ(ticks, std::vector<Time>{t0 + 3 * kTimePerMillisecond});

    // Nothing sets it again: the wait times out at its deadline, running what fell due before.
    EXPECT_EQ(WaitForObject(&event.header, Deadline::After(15 * kTimePerMillisecond)), STATUS_TIMEOUT);
    // The second wait begins at 7 ms and lasts 15 ms, which ends it at 22 ms. The entry at 8 ms
    // runs on the way and makes the second tick.
    EXPECT_EQ(clock.Now(), t0 + 22 * kTimePerMillisecond);
    EXPECT_EQ(ticks.size(), 2u);

    // An infinite wait runs the scheduler the same way.
    clock.Schedule(clock.Now() + kTimePerSecond, [&] { SignalObject(&event.header); });
    EXPECT_EQ(WaitForObject(&event.header, Deadline::Infinite()), STATUS_WAIT_0);
    EXPECT_EQ(clock.Now(), t0 + 22 * kTimePerMillisecond + kTimePerSecond);
}

TEST(ClockTest, TimeoutsOfOtherThreadsExpireInVirtualTime)
{
    VirtualTimeScope time;
    EventBody event;
    InitializeEvent(&event.header, false, false);
    std::atomic<NTSTATUS> result{-1};
    std::thread waiter([&] { result = WaitForObject(&event.header, Deadline::After(kTimePerSecond)); });
    // The waiter is not the driving thread, so its wait puts a time-out entry on the clock. Once
    // NextDue reports it, the deadline is fixed; advancing earlier could move the deadline along
    // with the time.
    while (!Clock::Get().NextDue())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, -1); // real time passing does not expire it
    // One unit short of the deadline must not expire the wait. The short sleep gives the waiter
    // real time to show a premature wake-up.
    time.Advance(kTimePerSecond - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(result, -1);
    time.Advance(1);
    waiter.join();
    EXPECT_EQ(result, STATUS_TIMEOUT);
}

TEST(ClockTest, RealTimeEntriesFireFromTheClockThread)
{
    Clock& clock = Clock::Get();
    EventBody event;
    InitializeEvent(&event.header, false, false);
    std::thread::id firedOn;
    tessel::testing::HostClass firedIn{};
    const Time due = clock.Now() + 2 * kTimePerMillisecond;
    clock.Schedule(due,
                   [&]
                   {
                       firedOn = std::this_thread::get_id();
                       firedIn = tessel::testing::HostClassOfThisThread();
                       // Signalling comes last: the two plain variables above are read by the test
                       // thread after its wait returns, and the dispatcher lock taken on both
                       // sides orders the accesses.
                       SignalObject(&event.header);
                   });
    EXPECT_EQ(WaitForObject(&event.header, Deadline::After(10 * kTimePerSecond)), STATUS_WAIT_0);
    EXPECT_GE(clock.Now(), due);
    EXPECT_NE(firedOn, std::this_thread::get_id());
    // The clock plays the machine's timer and devices: it runs before every thread, real-time ones included.
    if (tessel::testing::HostAllowsRealTime())
    {
        EXPECT_EQ(firedIn.policy, SCHED_FIFO);
        EXPECT_GT(firedIn.priority, sched_get_priority_min(SCHED_FIFO));
    }
}

// Nothing is scheduled and no thread signals the event, so the wait uses up its grace period in
// real time and calls FatalStop, whose message the pattern matches. The scope is created inside
// the statement so that it belongs to the process that dies.
TEST(ClockDeathTest, InfiniteWaitThatNothingCanSatisfyStops)
{
    EXPECT_DEATH(
        {
            VirtualTimeScope time(std::chrono::milliseconds(50));
            EventBody event;
            InitializeEvent(&event.header, false, false);
            WaitForObject(&event.header, Deadline::Infinite());
        },
        "infinite wait on the driving thread can never be satisfied");
}

} // namespace
} // namespace tessel::core
