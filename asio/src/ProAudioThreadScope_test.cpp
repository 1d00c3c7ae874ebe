/*
 * Runs scopes on threads of their own and checks what these share: one request for 1 ms timer
 * resolution and the loaded avrt.dll, taken by the first live thread and given back by the last.
 * ScopedThread's constructor returns once its scope is in force, and End returns once the thread
 * is gone, so a test can check the counts straight after either.
 */
#include "ProAudioThreadScope.h"

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <thread>

namespace tessel::asio
{
namespace
{

// A thread that holds a scope until told to end.
class ScopedThread
{
public:
    ScopedThread()
        : thread_(
              [this]
              {
                  ProAudioThreadScope scope;
                  joined_ = scope.JoinedProAudioTask();
                  priority_ = GetThreadPriority(GetCurrentThread());
                  // Set after both results are stored; the constructor waits for it, so the test's
                  // thread reads them without a lock.
                  SetEvent(ready_);
                  WaitForSingleObject(end_, INFINITE);
              })
    {
        WaitForSingleObject(ready_, INFINITE);
    }
    ~ScopedThread()
    {
        End();
        CloseHandle(ready_);
        CloseHandle(end_);
    }
    // May run twice, from a test and again from the destructor: the event simply stays set, and a
    // joined thread is no longer joinable.
    void End()
    {
        SetEvent(end_);
        if (thread_.joinable())
            thread_.join();
    }
    bool Joined() const { return joined_; }
    int Priority() const { return priority_; }

private:
    HANDLE ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool joined_ = false;
    int priority_ = 0;
    // Declared last because members are initialised in this order: the thread uses the events and
    // results as soon as it starts.
    std::thread thread_;
};

TEST(ProAudioThreadScope, TheFirstThreadRaisesTheTimerResolutionAndTheLastRestoresIt)
{
    ASSERT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
    {
        ScopedThread first;
        EXPECT_TRUE(first.Joined());
        EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 1u);
        EXPECT_NE(GetModuleHandleA("avrt.dll"), nullptr);
        {
            ScopedThread second;
            EXPECT_TRUE(second.Joined());
            EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 1u) << "one request for all threads";
            // The thread that loaded the library leaves first; the count drops from 2 to 1, so
            // nothing is freed yet.
            first.End();
            EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 1u) << "a thread still lives";
            EXPECT_NE(GetModuleHandleA("avrt.dll"), nullptr);
        }
        EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
        EXPECT_EQ(GetModuleHandleA("avrt.dll"), nullptr) << "the last thread frees the scheduler library";
    }
}

TEST(ProAudioThreadScope, WithoutTheSchedulerTheThreadRunsTimeCritical)
{
    // Must precede the thread, since the library is loaded when the first one enters. The setting
    // is undone at the end for later tests.
    tessel::um::SetLibraryAbsent(L"avrt.dll", true);
    {
        ScopedThread thread;
        EXPECT_FALSE(thread.Joined());
        EXPECT_EQ(thread.Priority(), THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 1u);
    }
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
    tessel::um::SetLibraryAbsent(L"avrt.dll", false);
}

TEST(ProAudioThreadScope, ThreadsComingAndGoingTogetherKeepTheCountsBalanced)
{
    // A thread left counted in any round would keep the timer request open and fail the check
    // after the loop.
    for (int round = 0; round < 20; ++round)
    {
        ScopedThread a;
        ScopedThread b;
        ScopedThread c;
        EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 1u);
    }
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
    EXPECT_EQ(GetModuleHandleA("avrt.dll"), nullptr);
}

} // namespace
} // namespace tessel::asio
