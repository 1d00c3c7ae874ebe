/*
 * Checks the thread wrapper, the auto-reset event and both threaders with real threads.
 * CountingWorker is the shared probe: it signals started when a run begins and, while gated,
 * blocks on gate, so a test can hold a run open, act on the threader and then release it.
 * Reference counts show whether a threader holds or has dropped a worker, and short timed waits
 * show that something does not happen.
 */
#include "foundation/Event.h"
#include "foundation/Mutex.h"
#include "foundation/Thread.h"
#include "foundation/Threaders.h"

#include <gtest/gtest.h>

#include <atomic>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Counts its runs; while gated it blocks each run until the test opens the gate.
class CountingWorker : public LThreadWorker
{
public:
    // The argument selects auto-reset: a wait on started uses up the signal, while gate stays open
    // once set.
    CountingWorker() : started(true), gate(false) {}

    std::int32_t Run(ConstRCPtr<LRefCountedObject>& argument) override
    {
        lastArgument = argument.Get();
        runs.fetch_add(1);
        // Signalled after the argument and the count are stored, so a test woken by it can read
        // this run's values.
        started.Set();
        if (gated.load())
        {
            gate.Wait(INFINITE);
        }
        return 42;
    }

    std::atomic<int> runs{0};
    std::atomic<bool> gated{false};
    std::atomic<const LRefCountedObject*> lastArgument{nullptr};
    Event started;
    Event gate; // manual-reset
};

DWORD WINAPI ReturnAtOnce(void*)
{
    return 0;
}

TEST(Thread, IsNotFinishedBeforeItIsResumed)
{
    Thread thread(&ReturnAtOnce, nullptr);
    EXPECT_FALSE(thread.IsFinished());
    // A suspended thread does not signal its handle, so the 50 ms run out.
    EXPECT_FALSE(thread.Wait(50));
    thread.Resume();
    EXPECT_TRUE(thread.Wait(INFINITE));
    EXPECT_TRUE(thread.IsFinished());
}

TEST(Event, AutoResetReleasesOneWait)
{
    Event event(true);
    // A new event is unsignalled; one Set then satisfies one wait, and the next times out again.
    EXPECT_EQ(event.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(event.Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(event.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(LEventGatedThreader, SignalsWhileRunningCauseExactlyOneFurtherRun)
{
    const ConstRCPtr<LEvent> event = LEvent::Create();
    const RCPtr<CountingWorker> worker(new CountingWorker());
    worker->gated.store(true);
    const ConstRCPtr<LRefCountedObject> argument(new CountingWorker());
    {
        const ConstRCPtr<LEventGatedThreader> threader =
            LEventGatedThreader::Create(event, worker, argument, THREAD_PRIORITY_NORMAL);
        event->Set();
        // The first signal must be used up before the next ones are sent, or all four could merge
        // into one run.
        ASSERT_EQ(worker->started.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(threader->IsRunning());
        // Three signals with no wait between them leave the event set just once: the held run plus
        // one more gives the 2 expected below.
        event->Set();
        event->Set();
        event->Set();
        worker->gated.store(false);
        worker->gate.Set();
        ASSERT_EQ(worker->started.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
        // A third run would need another signal; give it the chance to show.
        EXPECT_EQ(worker->started.Wait(100), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(worker->runs.load(), 2);
        EXPECT_EQ(worker->lastArgument.load(), argument.Get());
    }
    EXPECT_EQ(worker->GetRefCount(), 1) << "the threader released its worker";
}

TEST(LEventGatedThreader, DestroyingAnIdleThreaderRunsNoWorker)
{
    const RCPtr<CountingWorker> worker(new CountingWorker());
    {
        // The destructor signals the event to end the wait, so this covers the stop test between
        // waking and running the worker.
        const ConstRCPtr<LEventGatedThreader> threader = LEventGatedThreader::Create(
            LEvent::Create(), worker, ConstRCPtr<LRefCountedObject>(), THREAD_PRIORITY_NORMAL);
    }
    EXPECT_EQ(worker->runs.load(), 0);
}

TEST(RetriggerableThreader, RefusesATaskWhileOneRunsThenAcceptsTheNext)
{
    RetriggerableThreader threader(L"engine");
    EXPECT_EQ(threader.ToString(), WString(L"engine"));
    const RCPtr<CountingWorker> first(new CountingWorker());
    const RCPtr<CountingWorker> second(new CountingWorker());
    first->gated.store(true);

    ASSERT_EQ(threader.Trigger(first, ConstRCPtr<LRefCountedObject>(), THREAD_PRIORITY_NORMAL), VOSK_S_OK);
    ASSERT_EQ(first->started.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(threader.IsBusy());
    // The refusal comes before the slots are written, so second keeps one reference while first
    // has two: the test's and the threader's.
    EXPECT_EQ(threader.Trigger(second, ConstRCPtr<LRefCountedObject>(), THREAD_PRIORITY_NORMAL), VOSK_E_FAIL);
    EXPECT_EQ(second->GetRefCount(), 1) << "a refused task is not kept";
    EXPECT_EQ(first->GetRefCount(), 2) << "the running task keeps its worker";

    first->gate.Set();
    // Busy is cleared after the result is stored and the worker dropped, so both can be checked
    // once it reads false.
    while (threader.IsBusy())
    {
        Sleep(1);
    }
    EXPECT_EQ(first->GetRefCount(), 1) << "the finished task's worker is dropped";
    EXPECT_EQ(threader.GetLastResult(), 42);
    ASSERT_EQ(threader.Trigger(second, ConstRCPtr<LRefCountedObject>(), THREAD_PRIORITY_NORMAL), VOSK_S_OK);
    ASSERT_EQ(second->started.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(first->runs.load(), 1);
}

TEST(RetriggerableThreader, DestructorWaitsForTheRunningTask)
{
    const RCPtr<CountingWorker> worker(new CountingWorker());
    worker->gated.store(true);
    Thread opener(
        [](void* parameter) -> DWORD
        {
            Sleep(50);
            static_cast<CountingWorker*>(parameter)->gate.Set();
            return 0;
        },
        worker.Get());
    {
        RetriggerableThreader threader(L"worker");
        ASSERT_EQ(threader.Trigger(worker, ConstRCPtr<LRefCountedObject>(), THREAD_PRIORITY_NORMAL),
                  VOSK_S_OK);
        ASSERT_EQ(worker->started.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
        opener.Resume(); // lets the task end only after the destructor has begun to wait
    }
    // The thread has left the task and dropped it before the threader's state was freed.
    EXPECT_EQ(worker->runs.load(), 1);
    EXPECT_EQ(worker->GetRefCount(), 1);
    // The opener holds a plain pointer to the worker, so it must end before the worker is
    // destroyed.
    opener.Wait(INFINITE);
}

} // namespace
} // namespace Vosk
