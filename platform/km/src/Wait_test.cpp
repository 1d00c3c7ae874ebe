/*
 * Checks events, mutexes, waits and clocks through the kernel's function names, and in places
 * through the core dispatcher that user mode uses on the same objects. Tests that measure time run
 * in virtual time, so they can compare elapsed time exactly. The death tests confirm that misuse
 * stops with the expected message.
 */
#include <core/Clock.h>
#include <core/Dispatcher.h>
#include <core/HandleTable.h>
#include <wdm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace core = tessel::core;

namespace
{

// The kernel takes a negative value as a relative time: 150,000 units of 100 ns become -150,000,
// or 15 ms.
LARGE_INTEGER Relative(LONGLONG units)
{
    LARGE_INTEGER value;
    value.QuadPart = -units;
    return value;
}

TEST(KernelWaitTest, TimeoutsAreRelativeHundredsOfNanoseconds)
{
    // Must come before the first clock reading, so that the start and all later times are on the
    // virtual clock.
    core::VirtualTimeScope time;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    const ULONGLONG start = KeQueryInterruptTime();
    LARGE_INTEGER timeout = Relative(150'000); // the driver's 15 ms
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(KeQueryInterruptTime() - start, 150'000u);

    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    EXPECT_EQ(KeSetEvent(&event, 0, FALSE), 0);
    // The state before this call is already 1. Setting the event again does not count up.
    EXPECT_EQ(KeSetEvent(&event, 0, FALSE), 1);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    // A notification event is not used up by the wait it satisfied.
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(KeResetEvent(&event), 1);
    // The event has to be unsignalled again, or the absolute wait below would succeed at once
    // instead of timing out.
    EXPECT_EQ(KeReadStateEvent(&event), 0);

    LARGE_INTEGER delay = Relative(1'000'000);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
    // 150,000 from the first wait plus 1,000,000 from the delay; the zero time-out and the
    // satisfied wait took no time.
    EXPECT_EQ(KeQueryInterruptTime() - start, 1'150'000u);

    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    LARGE_INTEGER absolute;
    absolute.QuadPart = now.QuadPart + 20'000;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &absolute), STATUS_TIMEOUT);
    // The absolute deadline lies 20,000 units ahead, which brings 1,150,000 to 1,170,000.
    EXPECT_EQ(KeQueryInterruptTime() - start, 1'170'000u);
}

TEST(KernelWaitTest, WaitAnyOnSynchronizationEvents)
{
    KEVENT events[2];
    PVOID objects[2] = {&events[0], &events[1]};
    for (KEVENT& e : events)
        KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    KeSetEvent(&events[1], 0, FALSE);
    LARGE_INTEGER zero{};
    // Only the event at index 1 is set, and the wait that it satisfies also resets it.
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_WAIT_0 + 1);
    EXPECT_EQ(KeReadStateEvent(&events[1]), 0);
}

TEST(KernelWaitTest, KmutexIsRecursiveForItsOwner)
{
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(mutex.OwnerThread, KeGetCurrentThread());
    // Two acquisitions took the state from 1 to -1, and a release returns the state it found. The
    // owner is cleared only by the second one.
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
    EXPECT_EQ(mutex.OwnerThread, nullptr);
}

TEST(KernelWaitTest, SettingAReferencedUserEventWakesTheUserModeWaiter)
{
    // What CreateEvent gives user mode: an event object and a handle.
    auto userEvent = core::CreateObject<core::EventBody>(core::EventObjectType);
    core::InitializeEvent(&userEvent->header, true, false);
    HANDLE handle = core::InsertHandle(userEvent.get(), EVENT_ALL_ACCESS);
    core::DispatcherHeader* userView = &userEvent->header;
    // From here the handle alone keeps the event alive, and userView is a plain pointer that holds
    // no reference.
    userEvent.reset();

    // Starts at a value other than STATUS_WAIT_0, so the check after the join proves that the
    // waiter finished its wait.
    std::atomic<NTSTATUS> userResult{-1};
    std::thread userWaiter([&] { userResult = core::WaitForObject(userView, core::Deadline::Infinite()); });

    PKEVENT kernelEvent = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                        reinterpret_cast<PVOID*>(&kernelEvent), nullptr),
              STATUS_SUCCESS);
    PVOID wrongType = nullptr;
    // The type does match here, so the call succeeds and takes a second reference, which is given
    // back at once.
    EXPECT_EQ(ObReferenceObjectByHandle(handle, 0, *ExEventObjectType, UserMode, &wrongType, nullptr),
              STATUS_SUCCESS);
    ObDereferenceObject(wrongType);
    EXPECT_EQ(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(0x7FF0), 0, *ExEventObjectType, UserMode,
                                        &wrongType, nullptr),
              STATUS_INVALID_HANDLE);

    // User mode closes its handle; the driver's reference keeps the event.
    EXPECT_EQ(core::CloseHandle(handle), STATUS_SUCCESS);
    // It does not matter whether the waiter is already waiting: an auto-reset event stays
    // signalled until a wait consumes it.
    KeSetEvent(kernelEvent, 8, FALSE);
    // Join before the last reference is dropped, because the waiter uses the event through a
    // pointer without a reference.
    userWaiter.join();
    EXPECT_EQ(userResult, STATUS_WAIT_0);
    EXPECT_EQ(KeReadStateEvent(kernelEvent), 0); // auto-reset, consumed by the user-mode waiter
    ObDereferenceObject(kernelEvent);
}

TEST(KernelClockTest, CountersAgree)
{
    core::VirtualTimeScope time;
    LARGE_INTEGER frequency;
    const LONGLONG counter = KeQueryPerformanceCounter(&frequency).QuadPart;
    EXPECT_EQ(frequency.QuadPart, 24'000'000);
    EXPECT_EQ(KeQueryTimeIncrement(), 156'250u);
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    // Whole ticks, so the tick count moves by exactly 4 wherever in a tick the clock started.
    time.Advance(156'250 * 4);
    LARGE_INTEGER later;
    KeQueryTickCount(&later);
    EXPECT_EQ(later.QuadPart - ticks.QuadPart, 4);
    // 24 MHz is 2.4 counts per 100 ns: 625,000 units give 1,500,000 counts. Multiplying before
    // dividing keeps the integer result exact.
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart - counter, 156'250 * 4 * 24 / 10);
}

TEST(VerifierDeathTest, BlockingWaitAbovePassive)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KIRQL old = KeRaiseIrqlToDpcLevel();
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT); // allowed
    // The statement dies in a child process, so this process goes on, still at the raised IRQL.
    EXPECT_DEATH(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr),
                 "Verifier: KeWaitForSingleObject: blocking wait at IRQL 2 \\(allowed up to 0\\)");
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    LARGE_INTEGER timeout = Relative(10'000);
    // A finite time-out counts as blocking just like an infinite one, even though the mutex is
    // free.
    EXPECT_DEATH(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &timeout),
                 "blocking wait at IRQL 2");
    KeLowerIrql(old);
    // The wait above died in the child, so this thread never acquired the mutex.
    EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "KeReleaseMutex by a thread that does not own the mutex");
}

} // namespace
