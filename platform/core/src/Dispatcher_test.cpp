/*
 * Checks waits on events, mutexes and thread objects with real threads and real time. A test
 * signals or releases an object, then looks at the status of a wait and at the signal state left
 * behind. Polls with a zero time-out serve as probes, but a successful poll has the side effects
 * of any satisfied wait, so the order of the checks matters. Each std::thread is joined before the
 * objects it uses on the test's stack go away.
 */
#include <core/Dispatcher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tessel::core
{
namespace
{

// Three unsignalled events of one kind, plus the pointer array that WaitForObjects takes. The
// pointers refer to this instance's own events, so a copy would still point at the original's.
struct Events
{
    EventBody events[3];
    DispatcherHeader* headers[3] = {&events[0].header, &events[1].header, &events[2].header};

    explicit Events(bool synchronization)
    {
        for (EventBody& e : events)
            InitializeEvent(&e.header, synchronization, false);
    }
};

TEST(DispatcherTest, AutoResetEventIsConsumedBySatisfiedWaitAndByZeroTimeoutTest)
{
    Events e(true);
    SignalObject(e.headers[0]);
    EXPECT_EQ(WaitForObject(e.headers[0], Deadline::Poll()), STATUS_WAIT_0);
    EXPECT_EQ(ReadSignalState(e.headers[0]), 0);
    EXPECT_EQ(WaitForObject(e.headers[0], Deadline::Poll()), STATUS_TIMEOUT);

    // A waiting thread is released by one set, which it consumes.
    std::atomic<NTSTATUS> result{-1};
    std::thread waiter([&] { result = WaitForObject(e.headers[0], Deadline::Infinite()); });
    // The signal may come before or after the waiter starts waiting. If it comes first, the state
    // stays 1, the loop stops and the waiter consumes it on its first try. If the waiter has taken
    // it but not yet stored its result, another set does no harm.
    while (result == -1 && ReadSignalState(e.headers[0]) == 0)
    {
        SignalObject(e.headers[0]);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(result, STATUS_WAIT_0);
}

TEST(DispatcherTest, NotificationEventReleasesEveryWaiterAndStaysSignalled)
{
    Events e(false);
    std::atomic<int> released{0};
    std::thread a([&] { released += WaitForObject(e.headers[1], Deadline::Infinite()) == STATUS_WAIT_0; });
    std::thread b([&] { released += WaitForObject(e.headers[1], Deadline::Infinite()) == STATUS_WAIT_0; });
    // No need to know whether both threads are waiting yet: the event stays signalled, so a late
    // one passes at once.
    SignalObject(e.headers[1]);
    a.join();
    b.join();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(ReadSignalState(e.headers[1]), 1);
}

TEST(DispatcherTest, WaitAnyReportsTheLowestSignalledIndexAndResetsOnlyThatOne)
{
    Events e(true);
    SignalObject(e.headers[2]);
    SignalObject(e.headers[1]);
    // The index decides, not the order of signalling: event 2 was set first, yet event 1 is
    // reported and reset.
    EXPECT_EQ(WaitForObjects(e.headers, 3, false, Deadline::Poll()), STATUS_WAIT_0 + 1);
    EXPECT_EQ(ReadSignalState(e.headers[1]), 0);
    EXPECT_EQ(ReadSignalState(e.headers[2]), 1);
    EXPECT_EQ(WaitForObjects(e.headers, 3, false, Deadline::Poll()), STATUS_WAIT_0 + 2);
    EXPECT_EQ(WaitForObjects(e.headers, 3, false, Deadline::Poll()), STATUS_TIMEOUT);
}

TEST(DispatcherTest, WaitAllAcquiresNothingUntilAllAreSignalled)
{
    Events e(true);
    SignalObject(e.headers[0]);
    SignalObject(e.headers[2]);
    // Event 1 is missing, so the wait fails before it acquires anything, and event 0 keeps its
    // signal.
    EXPECT_EQ(WaitForObjects(e.headers, 3, true, Deadline::Poll()), STATUS_TIMEOUT);
    EXPECT_EQ(ReadSignalState(e.headers[0]), 1);
    std::thread setter([&] { SignalObject(e.headers[1]); });
    // The setter may run before or during this wait. The 60 s limit only turns a hang into a
    // failure.
    EXPECT_EQ(WaitForObjects(e.headers, 3, true, Deadline::After(60 * kTimePerSecond)), STATUS_WAIT_0);
    setter.join();
    for (DispatcherHeader* h : e.headers)
        EXPECT_EQ(ReadSignalState(h), 0);
}

TEST(DispatcherTest, RealTimeWaitTimesOut)
{
    Events e(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForObject(e.headers[0], Deadline::After(20 * kTimePerMillisecond)), STATUS_TIMEOUT);
    // Just the lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(DispatcherTest, MutexIsRecursiveForItsOwnerAndExcludesOthers)
{
    MutexBody mutex;
    InitializeMutex(&mutex);
    EXPECT_EQ(WaitForObject(&mutex.header, Deadline::Infinite()), STATUS_WAIT_0);
    EXPECT_EQ(WaitForObject(&mutex.header, Deadline::Infinite()), STATUS_WAIT_0);
    EXPECT_EQ(MutexOwner(&mutex), CurrentThread());

    NTSTATUS other = -1;
    std::thread(
        [&]
        {
            other = WaitForObject(&mutex.header, Deadline::Poll());
            EXPECT_EQ(ReleaseMutex(&mutex), MutexRelease::NotOwner);
        })
        .join();
    EXPECT_EQ(other, STATUS_TIMEOUT);

    // Starts at 1, a state no successful release can report, so the check below proves the value
    // was written.
    int32_t previous = 1;
    EXPECT_EQ(ReleaseMutex(&mutex, &previous), MutexRelease::Released);
    // A free mutex has state 1; two acquisitions take it through 0 to -1. The release reports -1
    // and leaves 0, which is still owned.
    EXPECT_EQ(previous, -1);
    EXPECT_EQ(MutexOwner(&mutex), CurrentThread()); // still held once
    std::atomic<bool> acquired{false};
    std::thread waiter(
        [&]
        {
            acquired = WaitForObject(&mutex.header, Deadline::Infinite()) == STATUS_WAIT_0;
            EXPECT_EQ(ReleaseMutex(&mutex), MutexRelease::Released);
        });
    // A waiter already queued gets the mutex within this call; one that arrives later finds it
    // free. Both paths end with the waiter as owner.
    EXPECT_EQ(ReleaseMutex(&mutex), MutexRelease::Released);
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(ReleaseMutex(&mutex), MutexRelease::NotOwner);
}

TEST(DispatcherTest, ThreadObjectIsSignalledWhenItsThreadEnds)
{
    Events gate(false);
    ObjectRef<ThreadBody> thread = StartThread(
        [&]
        {
            WaitForObject(gate.headers[0], Deadline::Infinite());
            return 42u;
        });
    EXPECT_EQ(WaitForObject(&thread->header, Deadline::Poll()), STATUS_TIMEOUT);
    // The gate holds the routine back, so this is the code the object carries before the thread
    // has ended.
    EXPECT_EQ(thread->exitCode.load(), 259u);
    SignalObject(gate.headers[0]);
    EXPECT_EQ(WaitForObject(&thread->header, Deadline::Infinite()), STATUS_WAIT_0);
    // The exit code is stored before the object is signalled, so a satisfied wait always sees the
    // final value.
    EXPECT_EQ(thread->exitCode.load(), 42u);
    EXPECT_NE(thread.get(), CurrentThread());
}

} // namespace
} // namespace tessel::core
