/*
 * Exercises events, waits and critical sections through the Windows calls, and one event from the
 * driver's side as well. Waits with a zero timeout serve as probes: they tell whether an object is
 * signalled, but on an auto-reset event a successful probe also uses the signal up, so the order
 * of the checks matters. Threads are added where the number of waiters released or the owner of a
 * lock is in question. Each test makes its own objects and closes them.
 */
#include <windows.h>
// The kernel-mode side of the same objects: a file may include both.
#include <wdm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

TEST(Events, AutoResetReleasesOneWaitAndManualResetStays)
{
    HANDLE autoReset = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(autoReset, nullptr);
    ASSERT_NE(manual, nullptr);

    EXPECT_EQ(WaitForSingleObject(autoReset, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Two signals before anyone waits leave one signal.
    EXPECT_TRUE(SetEvent(autoReset));
    EXPECT_TRUE(SetEvent(autoReset));
    // The first wait takes the signal and the second finds none, which shows that the two SetEvent
    // calls did not add up.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Would hang if the wait before had reset the event.
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // An event created signalled.
    HANDLE initially = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(initially, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(initially, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    for (HANDLE h : {autoReset, manual, initially})
        EXPECT_TRUE(CloseHandle(h));
}

// Both threads wait on one auto-reset event, and woken counts those let through.
TEST(Events, OneSignalWakesExactlyOneOfTwoWaiters)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    auto waiter = [&]
    {
        EXPECT_EQ(WaitForSingleObject(event, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        ++woken;
    };
    std::thread first(waiter), second(waiter);
    SetEvent(event);
    while (woken.load() == 0)
        Sleep(1);
    // Gives the second waiter time to wake by mistake; without the pause a wrong release could go
    // unseen.
    Sleep(50);
    EXPECT_EQ(woken.load(), 1);
    // Sent only after the first waiter is through: two signals in a row could merge into one and
    // leave a thread waiting forever.
    SetEvent(event);
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST(Events, WaitAnyReportsTheLowestSignalledIndexAndTakesOnlyIt)
{
    HANDLE halves[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    SetEvent(halves[1]);
    // Signalled in reverse order, so index 0 coming back first shows that position decides, not
    // time.
    SetEvent(halves[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, halves, FALSE, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForMultipleObjects(2, halves, FALSE, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    EXPECT_EQ(WaitForMultipleObjects(2, halves, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Wait-all takes both only when both are signalled.
    SetEvent(halves[0]);
    // The failed wait must leave the first event signalled, since the next wait-all needs it and
    // only the second is set in between.
    EXPECT_EQ(WaitForMultipleObjects(2, halves, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(halves[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, halves, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForMultipleObjects(2, halves, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(halves[0]);
    CloseHandle(halves[1]);
}

// Each failure is checked together with its last error, which the following call may overwrite.
TEST(Events, BadHandlesFail)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The count is rejected before any handle is looked at, so the error is not that of the closed
    // handle.
    EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, L"Named"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    // A thread handle is no event.
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    EXPECT_FALSE(SetEvent(thread));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A thread can be waited on, and is signalled when it ends, although SetEvent refuses it.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
}

// A driver references the event an application created by its handle, and sets it.
TEST(Events, TheDriverReferencesTheSameObjectByHandle)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    PKEVENT kernelEvent = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(event, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                        reinterpret_cast<PVOID*>(&kernelEvent), nullptr),
              STATUS_SUCCESS);
    std::thread signaller(
        [kernelEvent]
        {
            // Makes it likely that the main thread is already waiting; the result is the same if
            // it is not.
            Sleep(10);
            KeSetEvent(kernelEvent, IO_NO_INCREMENT, FALSE);
        });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    signaller.join();
    // The driver's reference keeps the object alive after the application closes its handle.
    CloseHandle(event);
    // The wait above used up the first signal, so the state read next can only come from this
    // call.
    KeSetEvent(kernelEvent, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeReadStateEvent(kernelEvent), 1);
    ObDereferenceObject(kernelEvent);
}

TEST(CriticalSections, AreReentrantForTheOwnerOnly)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(section.RecursionCount, 2);
    auto otherTries = [&]
    {
        BOOL entered = TRUE;
        // The attempt needs another thread, because the owner would get in again. Joining before
        // the return makes it safe to read entered.
        std::thread(
            [&]
            {
                entered = TryEnterCriticalSection(&section);
                // Leaves at once, so that a successful attempt does not keep the section locked
                // for the steps that follow.
                if (entered)
                    LeaveCriticalSection(&section);
            })
            .join();
        return entered;
    };
    EXPECT_FALSE(otherTries());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(otherTries()) << "still held once";
    LeaveCriticalSection(&section);
    EXPECT_TRUE(otherTries());

    // Contended use keeps a count consistent.
    int counter = 0;
    // Four workers adding 10000 each must give 40000; increments without the lock could overwrite
    // one another and give less.
    std::thread workers[4];
    for (auto& worker : workers)
        worker = std::thread(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    EnterCriticalSection(&section);
                    ++counter;
                    LeaveCriticalSection(&section);
                }
            });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

} // namespace
