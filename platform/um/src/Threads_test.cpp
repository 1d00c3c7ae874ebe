#include <windows.h>

#include <gtest/gtest.h>

#include "HostClass.h"

#include <atomic>
#include <thread>

namespace
{

struct Probe
{
    std::atomic<bool> ran{false};
    std::atomic<DWORD> id{0};
    HANDLE release = nullptr;
};

DWORD WINAPI ProbeRoutine(LPVOID parameter)
{
    auto* probe = static_cast<Probe*>(parameter);
    probe->id = GetCurrentThreadId();
    probe->ran = true;
    WaitForSingleObject(probe->release, INFINITE);
    return 42;
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResumeAndSignalsItsHandleAtTheEnd)
{
    Probe probe;
    probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);

    EXPECT_EQ(WaitForSingleObject(thread, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(probe.ran.load());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

    EXPECT_EQ(ResumeThread(thread), 1u);
    while (!probe.ran.load())
        Sleep(0);
    EXPECT_EQ(probe.id.load(), id);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    SetEvent(probe.release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(probe.release);
    EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(-1));
}

TEST(Threads, PriorityAndBoostAreRecordedPerThread)
{
    Probe probe;
    probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_FALSE(SetThreadPriority(thread, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(SetThreadPriorityBoost(thread, TRUE));
    BOOL disabled = FALSE;
    EXPECT_TRUE(GetThreadPriorityBoost(thread, &disabled));
    EXPECT_TRUE(disabled);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL) << "another thread";

    ResumeThread(thread);
    SetEvent(probe.release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(probe.release);

    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
}

TEST(Threads, TimeCriticalRunsInTheRealTimeClassWhereAllowed)
{
    if (!tessel::testing::HostAllowsRealTime())
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    std::thread(
        []
        {
            EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
            EXPECT_EQ(tessel::testing::HostClassOfThisThread().policy, SCHED_FIFO);
            EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
            EXPECT_EQ(tessel::testing::HostClassOfThisThread().policy, SCHED_OTHER);
        })
        .join();
}

struct alignas(MEMORY_ALLOCATION_ALIGNMENT) Item
{
    SLIST_ENTRY entry;
    int value;
};

TEST(InterlockedLists, LastInFirstOutWithDepth)
{
    SLIST_HEADER list;
    InitializeSListHead(&list);
    Item items[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
    for (Item& item : items)
        InterlockedPushEntrySList(&list, &item.entry);
    EXPECT_EQ(QueryDepthSList(&list), 3);
    EXPECT_EQ(reinterpret_cast<Item*>(InterlockedPopEntrySList(&list))->value, 3);
    EXPECT_EQ(QueryDepthSList(&list), 2);
    PSLIST_ENTRY rest = InterlockedFlushSList(&list);
    EXPECT_EQ(reinterpret_cast<Item*>(rest)->value, 2);
    EXPECT_EQ(reinterpret_cast<Item*>(rest->Next)->value, 1);
    EXPECT_EQ(rest->Next->Next, nullptr);
    EXPECT_EQ(QueryDepthSList(&list), 0);
    EXPECT_EQ(InterlockedPopEntrySList(&list), nullptr);
}

TEST(InterlockedLists, ConcurrentPushesAndPopsLoseNothing)
{
    SLIST_HEADER list;
    InitializeSListHead(&list);
    constexpr int kItems = 64;
    static Item items[kItems];
    for (int i = 0; i < kItems; ++i)
    {
        items[i].value = i;
        InterlockedPushEntrySList(&list, &items[i].entry);
    }
    std::thread workers[4];
    for (auto& worker : workers)
        worker = std::thread(
            [&]
            {
                for (int round = 0; round < 20000; ++round)
                    if (PSLIST_ENTRY entry = InterlockedPopEntrySList(&list))
                        InterlockedPushEntrySList(&list, entry);
            });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(QueryDepthSList(&list), kItems);
    bool seen[kItems] = {};
    while (PSLIST_ENTRY entry = InterlockedPopEntrySList(&list))
    {
        const int value = reinterpret_cast<Item*>(entry)->value;
        EXPECT_FALSE(seen[value]);
        seen[value] = true;
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
}

} // namespace
