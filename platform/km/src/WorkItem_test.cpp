/*
 * Checks work items and remove locks under two clocks, with routines leaving marks in a string so
 * that one comparison proves their order. Inside a VirtualTimeScope nothing runs until the test
 * thread calls RunDue or enters a kernel wait, and the routines then run on that thread. Without a
 * scope a worker thread runs them, so a test must wait on an event before it reads the log. The
 * contexts live on each test's stack, so a test has to see its items finished before it returns.
 */
#include <core/Clock.h>
#include <km/standin/IoManager.h>
#include <km/standin/Pool.h>
#include <wdm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace core = tessel::core;

namespace
{

// Kernel times count 100 ns units, so 10,000 of them make one millisecond.
constexpr LONGLONG kMs = 10'000;

// The Step's own address is the routine's context, so it must neither move nor die while queued. A
// routine writes its tag in upper case on entry and, if it sleeps, in lower case on waking: "Aa"
// side by side shows that no other item ran during A's sleep.
struct Step
{
    std::string* log;
    char tag;
    LONGLONG sleep = 0;          // 100-ns units the item waits, letting the driving thread run the scheduler
    PIO_WORKITEM item = nullptr; // freed by the routine, as drivers do
    PIO_REMOVE_LOCK removeLock = nullptr;

    static VOID Routine(struct _DEVICE_OBJECT*, PVOID context)
    {
        auto* step = static_cast<Step*>(context);
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        *step->log += step->tag;
        if (step->sleep != 0)
        {
            // A negative interval is relative to now: a sleep of 10 * kMs becomes -100,000, which
            // is 10 ms from this call.
            LARGE_INTEGER interval;
            interval.QuadPart = -step->sleep;
            KeDelayExecutionThread(KernelMode, FALSE, &interval);
            *step->log += static_cast<char>(step->tag + ('a' - 'A'));
        }
        // The release names the same tag and size as the acquire. It follows the last log entry,
        // because a thread waiting for removal may go on and read the log as soon as this
        // acquisition is gone.
        if (step->removeLock != nullptr)
            IoReleaseRemoveLockEx(step->removeLock, step, sizeof(IO_REMOVE_LOCK));
        IoFreeWorkItem(step->item);
    }

    void Queue()
    {
        // The item is stored before it is queued because the routine reads it back to free it. A
        // failed assertion here leaves just this helper, not the calling test.
        item = IoAllocateWorkItem(nullptr);
        ASSERT_NE(item, nullptr);
        IoQueueWorkItem(item, Routine, DelayedWorkQueue, this);
    }
};

TEST(WorkItemTest, VirtualTimeRunsItemsInOrderOneAtATime)
{
    core::VirtualTimeScope time;
    std::string log;
    Step first{&log, 'A', 10 * kMs}, second{&log, 'B'}, third{&log, 'C'};
    KDPC dpc;
    KeInitializeDpc(
        &dpc, [](PKDPC, PVOID context, PVOID, PVOID) { *static_cast<std::string*>(context) += '*'; }, &log);
    KTIMER timer;
    KeInitializeTimer(&timer);
    // Set before the items are queued, so its 5 ms count from the same virtual instant as A's 10
    // ms sleep and the DPC falls in the middle of it.
    KeSetTimer(
        &timer,
        []
        {
            LARGE_INTEGER due;
            due.QuadPart = -5 * kMs;
            return due;
        }(),
        &dpc);

    first.Queue();
    second.Queue();
    third.Queue();
    time.RunDue();
    // A sleeps 10 ms: the timer DPC at 5 ms runs meanwhile, but B waits until A has returned.
    EXPECT_EQ(log, "A*aBC");
}

// The same ordering promise on the real worker thread. A and C sleep, so a second worker would
// slip B between "A" and "a", or D between "C" and "c".
TEST(WorkItemTest, RealTimeWorkerRunsItemsInQueueOrder)
{
    std::string log;
    Step steps[] = {{&log, 'A', 2 * kMs}, {&log, 'B'}, {&log, 'C', kMs}, {&log, 'D'}};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    for (Step& s : steps)
        s.Queue();
    // This last item is the barrier: with one worker in queue order, its event can be set only
    // after D has returned, so the log is complete and no longer being written when the wait ends.
    PIO_WORKITEM last = IoAllocateWorkItem(nullptr);
    IoQueueWorkItem(
        last,
        [](struct _DEVICE_OBJECT*, PVOID context) { KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE); },
        DelayedWorkQueue, &done);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    IoFreeWorkItem(last);
    EXPECT_EQ(log, "AaBCcD");
}

TEST(WorkItemTest, ItemsLeftFromVirtualTimeRunOnTheWorkerOnceRealTimeResumes)
{
    // The item waits for a kernel timer, as a driver waits for a USB request: only the clock's thread can
    // expire it, so the item must not run there.
    struct TimerWait
    {
        std::string* log;
        KTIMER timer{};
        KEVENT finished{};
        // Starts as pending, so the final check for success can pass only if the wait inside the
        // routine really ended through the timer.
        NTSTATUS status = STATUS_PENDING;
        PIO_WORKITEM item = nullptr;

        static VOID Routine(struct _DEVICE_OBJECT*, PVOID context)
        {
            auto* wait = static_cast<TimerWait*>(context);
            LARGE_INTEGER due;
            due.QuadPart = -kMs;
            KeSetTimer(&wait->timer, due, nullptr);
            LARGE_INTEGER timeout;
            // The timer is due after 1 ms and the wait gives up after 2000 ms, so a timer that
            // nobody expires shows up as a timeout status instead of a hung test.
            timeout.QuadPart = -2000 * kMs;
            wait->status = KeWaitForSingleObject(&wait->timer, Executive, KernelMode, FALSE, &timeout);
            *wait->log += 'T';
            IoFreeWorkItem(wait->item);
            // Set last, because the structure lives on the test's stack and the test may go on as
            // soon as the event is signalled.
            KeSetEvent(&wait->finished, 0, FALSE);
        }
    };
    std::string log;
    TimerWait wait{&log};
    KeInitializeTimer(&wait.timer);
    KeInitializeEvent(&wait.finished, NotificationEvent, FALSE);
    Step after{&log, 'B'};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    {
        // The scope closes without RunDue, which leaves the item queued at the moment real time
        // resumes.
        core::VirtualTimeScope time;
        wait.item = IoAllocateWorkItem(nullptr);
        ASSERT_NE(wait.item, nullptr);
        IoQueueWorkItem(wait.item, TimerWait::Routine, DelayedWorkQueue, &wait);
    }
    after.Queue();
    PIO_WORKITEM last = IoAllocateWorkItem(nullptr);
    IoQueueWorkItem(
        last,
        [](struct _DEVICE_OBJECT*, PVOID context) { KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE); },
        DelayedWorkQueue, &done);
    KeWaitForSingleObject(&wait.finished, Executive, KernelMode, FALSE, nullptr);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    IoFreeWorkItem(last);

    EXPECT_EQ(wait.status, STATUS_SUCCESS);
    // Still one worker in queue order: the item queued in virtual time first.
    EXPECT_EQ(log, "TB");
}

TEST(WorkItemTest, AllocationComesFromThePool)
{
    // The failure is armed for the next allocation alone: the first call returns null and the
    // second succeeds. Exactly one leak since the mark then also proves that the failed call left
    // nothing behind.
    const uint64_t mark = tessel::km::pool::Mark();
    tessel::km::pool::FailNthAllocation(1);
    EXPECT_EQ(IoAllocateWorkItem(nullptr), nullptr);
    PIO_WORKITEM item = IoAllocateWorkItem(nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tessel::km::pool::LeaksSince(mark).size(), 1u);
    IoFreeWorkItem(item);
    EXPECT_TRUE(tessel::km::pool::LeaksSince(mark).empty());
}

TEST(WorkItemTest, AQueuedItemKeepsItsDeviceObjectUntilItsRoutineHasReturned)
{
    core::VirtualTimeScope time;
    PDRIVER_OBJECT driver = tessel::km::io::CreateDriverObject(L"\\Driver\\Worker");
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &device), STATUS_SUCCESS);
    struct Removal
    {
        PDRIVER_OBJECT driver;
        PIO_WORKITEM item;
        bool listedInItsRoutine = false;
    } removal{driver, IoAllocateWorkItem(device)};
    // The item deletes its own device, as a driver's last work may: the device object (and so the driver's
    // image) stays until the routine has returned.
    IoQueueWorkItem(
        removal.item,
        [](struct _DEVICE_OBJECT* deviceObject, PVOID context)
        {
            // The item goes first, then the device it was allocated for. The driver must still
            // list the device at this point, since the running routine holds it.
            auto* self = static_cast<Removal*>(context);
            IoFreeWorkItem(self->item);
            IoDeleteDevice(deviceObject);
            self->listedInItsRoutine = tessel::km::io::HasDeviceObjects(self->driver);
        },
        DelayedWorkQueue, &removal);
    time.RunDue();
    EXPECT_TRUE(removal.listedInItsRoutine);
    EXPECT_FALSE(tessel::km::io::HasDeviceObjects(driver));
    tessel::km::io::DeleteDriverObject(driver);
}

TEST(RemoveLockTest, RemovalWaitsForQueuedWorkAndRefusesNewAcquisitions)
{
    core::VirtualTimeScope time;
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0x6B636F4C, 0, 0);
    std::string log;
    Step work{&log, 'W', 20 * kMs};
    work.removeLock = &lock;
    ASSERT_EQ(IoAcquireRemoveLockEx(&lock, &work, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK)),
              STATUS_SUCCESS);
    work.Queue();

    // Remove: acquire, then release and wait. The queued work item runs (on this, the driving,
    // thread) and releases its acquisition, which ends the wait.
    const ULONGLONG start = KeQueryInterruptTime();
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &log), STATUS_SUCCESS);
    IoReleaseRemoveLockAndWait(&lock, &log);
    EXPECT_EQ(log, "Ww");
    EXPECT_EQ(KeQueryInterruptTime() - start, 200'000u);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &log), STATUS_DELETE_PENDING);
}

TEST(RemoveLockTest, RealTimeRemovalBlocksUntilTheLastRelease)
{
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0x6B636F4C, 0, 0);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS); // held by "an armed timer"
    std::atomic<bool> removed{false};
    std::thread remover(
        [&]
        {
            ASSERT_EQ(IoAcquireRemoveLock(&lock, &removed), STATUS_SUCCESS);
            IoReleaseRemoveLockAndWait(&lock, &removed);
            removed = true;
        });
    // Until the remover has marked the lock, an acquisition here would still succeed. Spinning on
    // the flag makes the refusal below certain rather than a matter of timing.
    while (!__atomic_load_n(&lock.Common.Removed, __ATOMIC_SEQ_CST))
        std::this_thread::yield();
    EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
    // Gives a remover that wakes too early the time to show itself; the first acquisition is still
    // held, so the flag must stay false.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(removed);
    IoReleaseRemoveLock(&lock, nullptr);
    remover.join();
    EXPECT_TRUE(removed);
}

TEST(VerifierDeathTest, WorkItemReturningAboveIrqlPassive)
{
    // The statement runs in a child process, so the raised IRQL and the bug check do not touch the
    // other tests. The IRQL 2 in the pattern is DISPATCH_LEVEL.
    EXPECT_DEATH(
        {
            core::VirtualTimeScope time;
            PIO_WORKITEM item = IoAllocateWorkItem(nullptr);
            IoQueueWorkItem(
                item, [](struct _DEVICE_OBJECT*, PVOID) { KeRaiseIrqlToDpcLevel(); }, DelayedWorkQueue,
                nullptr);
            time.RunDue();
        },
        "Verifier: work item routine .* returned at IRQL 2 instead of PASSIVE_LEVEL\n.*STOP: 0x000000E1");
}

TEST(VerifierDeathTest, RemoveLockReleasedTooOften)
{
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0x6B636F4C, 0, 0);
    EXPECT_DEATH(
        {
            IoReleaseRemoveLock(&lock, nullptr);
            IoReleaseRemoveLock(&lock, nullptr);
        },
        "remove lock released more often than acquired");
}

} // namespace
