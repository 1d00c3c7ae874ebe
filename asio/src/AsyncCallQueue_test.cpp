/*
 * Checks the queue's order, overflow and shutdown by blocking its worker on purpose. The fixture
 * posts a call that waits at a gate, so whatever a test posts next stays in the ring until the
 * test opens the gate. Posted calls write their argument and thread into a journal, which shows
 * what ran, in which order and on whose thread.
 */
#include "AsyncCallQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tessel::asio
{
namespace
{

// What the posted calls did, in the order they did it.
struct Journal
{
    std::mutex lock;
    std::vector<ULONG_PTR> calls;
    std::vector<DWORD> threads;
};

void Record(void* context, ULONG_PTR argument)
{
    auto& journal = *static_cast<Journal*>(context);
    std::lock_guard guard(journal.lock);
    journal.calls.push_back(argument);
    journal.threads.push_back(GetCurrentThreadId());
}

// A call that holds the worker until the gate opens.
struct Gate
{
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Manual-reset, so the gate stays open once set and TearDown may set it again without harm.
    HANDLE open = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> finished{false};
    ~Gate()
    {
        CloseHandle(entered);
        CloseHandle(open);
    }
};

void WaitAtGate(void* context, ULONG_PTR)
{
    auto& gate = *static_cast<Gate*>(context);
    SetEvent(gate.entered);
    WaitForSingleObject(gate.open, INFINITE);
    gate.finished = true;
}

// A running queue whose worker sits in a call at the gate, so that what is posted next waits; the gate opens
// at the end of the test at the latest.
class HeldWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queue_.Start());
        ASSERT_EQ(queue_.Post(&WaitAtGate, &gate_, 0), 0);
        // Once the gate call has been entered, the worker has taken it off the ring, so all
        // sixteen entries are free for the test.
        ASSERT_EQ(WaitForSingleObject(gate_.entered, INFINITE), WAIT_OBJECT_0);
    }
    // Without this a test that failed early would hang: the queue's destructor joins a worker
    // still waiting at the gate.
    void TearDown() override { SetEvent(gate_.open); }

    Journal journal_;
    Gate gate_;
    // Declared last and so destroyed first: the worker has ended before the gate's handles and the
    // journal it uses go away.
    AsyncCallQueue queue_;
};

TEST(AsyncCallQueue, RefusesCallsWhileNotRunning)
{
    AsyncCallQueue queue;
    Journal journal;
    EXPECT_EQ(queue.Post(&Record, &journal, 1), AsyncCallQueue::kNotRunning);
    ASSERT_TRUE(queue.Start());
    queue.Stop();
    EXPECT_EQ(queue.Post(&Record, &journal, 2), AsyncCallQueue::kNotRunning);
    EXPECT_TRUE(journal.calls.empty());
}

TEST_F(HeldWorker, CallsRunOnTheWorkerInTheOrderPosted)
{
    for (ULONG_PTR i = 1; i <= 10; ++i)
        ASSERT_EQ(queue_.Post(&Record, &journal_, i), 0);
    SetEvent(gate_.open);
    // Drain returns only after the tenth call has run, so the journal is complete when it is read.
    queue_.Drain();
    std::lock_guard guard(journal_.lock);
    EXPECT_EQ(journal_.calls, (std::vector<ULONG_PTR>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (DWORD thread : journal_.threads)
        EXPECT_NE(thread, GetCurrentThreadId());
}

TEST_F(HeldWorker, AFullQueueRunsTheCallOnTheCallersThread)
{
    for (ULONG_PTR i = 1; i <= AsyncCallQueue::kCapacity; ++i)
        ASSERT_EQ(queue_.Post(&Record, &journal_, i), 0);
    {
        std::lock_guard guard(journal_.lock);
        EXPECT_TRUE(journal_.calls.empty()) << "sixteen calls wait for the worker";
    }
    // The seventeenth call finds count_ at 16 and runs inside Post, so it is in the journal before
    // the gate opens.
    ASSERT_EQ(queue_.Post(&Record, &journal_, 17), 0);
    {
        std::lock_guard guard(journal_.lock);
        ASSERT_EQ(journal_.calls, std::vector<ULONG_PTR>{17});
        EXPECT_EQ(journal_.threads[0], GetCurrentThreadId());
    }
    SetEvent(gate_.open);
    queue_.Drain();
    std::lock_guard guard(journal_.lock);
    EXPECT_EQ(journal_.calls.size(), AsyncCallQueue::kCapacity + 1);
    // The journal reads 17, 1, 2 and so on to 16: the overflow call came first and the last
    // waiting one ends it.
    EXPECT_EQ(journal_.calls.back(), AsyncCallQueue::kCapacity);
}

TEST_F(HeldWorker, StopWaitsForTheRunningCallHoweverLongItTakes)
{
    ASSERT_EQ(queue_.Post(&Record, &journal_, 1), 0);

    std::atomic<bool> stopped{false};
    std::atomic<bool> finishedBeforeStopReturned{false};
    std::thread stopper(
        [&]
        {
            queue_.Stop();
            // Sampled right after Stop returns, to prove that the gate call had ended by then and
            // not merely by the time of the join below.
            finishedBeforeStopReturned = gate_.finished.load();
            stopped = true;
        });
    // Longer than any fixed bound a join might use.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(stopped) << "Stop returned while a call was still running";
    // Stop has already requested the end, so the worker leaves after the gate call without running
    // the entry still in the ring.
    SetEvent(gate_.open);
    stopper.join();
    EXPECT_TRUE(finishedBeforeStopReturned);
    std::lock_guard guard(journal_.lock);
    EXPECT_TRUE(journal_.calls.empty()) << "calls still pending at Stop are dropped";
}

} // namespace
} // namespace tessel::asio
