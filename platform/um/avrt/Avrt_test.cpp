/*
 * Exercises avrt.dll as a program without an import of it would: the tests load it by name, and
 * those that join a task look up its functions and call them through typed pointers. The handle
 * that joining returns is passed on to the priority call and to the revert that ends it. The
 * real-time test also reads the host's scheduling policy around these calls. The last test hides
 * the library and has to show it again, since the others need to load it.
 */
#include <windows.h>

#include <avrt.h>

#include <tessel/um/Control.h>

#include "HostClass.h"

#include <gtest/gtest.h>

namespace
{

typedef HANDLE(WINAPI* SetCharacteristics)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI* SetPriority)(HANDLE, AVRT_PRIORITY);
typedef BOOL(WINAPI* Revert)(HANDLE);

TEST(Avrt, ProAudioTaskThroughTheLibraryLoadedAtRunTime)
{
    HMODULE avrt = LoadLibraryW(L"avrt.dll");
    ASSERT_NE(avrt, nullptr);
    // The step through void (*)() keeps GCC's -Wcast-function-type quiet, which would object to a
    // direct cast between unlike signatures.
    auto join = reinterpret_cast<SetCharacteristics>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsA")));
    auto priority = reinterpret_cast<SetPriority>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvSetMmThreadPriority")));
    auto revert = reinterpret_cast<Revert>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")));
    ASSERT_TRUE(join && priority && revert);

    DWORD taskIndex = 0;
    HANDLE task = join("Pro Audio", &taskIndex);
    ASSERT_NE(task, nullptr);
    EXPECT_NE(taskIndex, 0u);
    EXPECT_TRUE(priority(task, AVRT_PRIORITY_HIGH));
    // AVRT_PRIORITY runs from -2 to 2, so 5 fails the range check before the handle is looked up.
    EXPECT_FALSE(priority(task, static_cast<AVRT_PRIORITY>(5)));
    EXPECT_TRUE(revert(task));
    // The first revert erased the membership, so the same handle is now unknown.
    EXPECT_FALSE(revert(task));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    taskIndex = 0;
    EXPECT_EQ(join("Studio Magic", &taskIndex), nullptr);
    EXPECT_EQ(GetLastError(), 1550u) << "ERROR_INVALID_TASK_NAME";
    FreeLibrary(avrt);
}

TEST(Avrt, ATaskRunsInTheRealTimeClassWhereAllowed)
{
    if (!tessel::testing::HostAllowsRealTime())
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    HMODULE avrt = LoadLibraryW(L"avrt.dll");
    ASSERT_NE(avrt, nullptr);
    auto join = reinterpret_cast<SetCharacteristics>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsA")));
    auto revert = reinterpret_cast<Revert>(
        reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")));
    ASSERT_TRUE(join && revert);
    // A separate thread keeps the scheduling changes off the test runner's thread. A failed ASSERT
    // leaves just the lambda, so FreeLibrary still runs.
    std::thread(
        [&]
        {
            DWORD taskIndex = 0;
            HANDLE task = join("Pro Audio", &taskIndex);
            ASSERT_NE(task, nullptr);
            EXPECT_EQ(tessel::testing::HostClassOfThisThread().policy, SCHED_FIFO);
            EXPECT_TRUE(revert(task));
            EXPECT_EQ(tessel::testing::HostClassOfThisThread().policy, SCHED_OTHER);

            // A time-critical thread leaving its task keeps the class its priority gives it.
            ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
            // taskIndex still holds the index of the first join, so this joins under it again
            // instead of drawing a new one.
            task = join("Pro Audio", &taskIndex);
            EXPECT_TRUE(revert(task));
            EXPECT_EQ(tessel::testing::HostClassOfThisThread().policy, SCHED_FIFO);
        })
        .join();
    FreeLibrary(avrt);
}

TEST(Avrt, CanBeMadeAbsent)
{
    tessel::um::SetLibraryAbsent(L"avrt.dll", true);
    EXPECT_EQ(LoadLibraryA("avrt.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    tessel::um::SetLibraryAbsent(L"avrt.dll", false);
}

} // namespace
