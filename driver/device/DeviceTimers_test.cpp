// The driver's two timers on the stand-in's kernel timers, DPCs and work items, in virtual time.
#include "device/DeviceTimers.h"

#include <core/Clock.h>
#include <km/standin/IoManager.h>
#include <km/standin/Pool.h>

#include <gtest/gtest.h>

#include <atomic>

using namespace tessel;

namespace
{
// One virtual millisecond, so the advances below read as driver periods.
constexpr core::Time Ms = core::kTimePerMillisecond;

class TimerTest : public testing::Test
{
protected:
    TimerTest()
    {
        m_driver = km::io::CreateDriverObject(L"\\Driver\\TimerTest");
        EXPECT_EQ(IoCreateDevice(m_driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &m_fdo), STATUS_SUCCESS);
        m_link.FunctionalDeviceObject = m_fdo;
        m_link.InitializeRemoveLock();
        m_link.PnpState.Set(DevicePnpState::Started);
    }
    ~TimerTest() override
    {
        IoDeleteDevice(m_fdo);
        km::io::DeleteDriverObject(m_driver);
    }

    // Remove: waits for every acquisition the timers hold.
    bool RemoveLockIsFree()
    {
        // Acquisition fails once removal has begun, which counts as not free.
        if (!NT_SUCCESS(IoAcquireRemoveLock(&m_link.RemoveLock, this)))
        {
            return false;
        }
        // An initialized remove lock counts 1 and the acquisition above makes it 2, so any higher
        // count is a timer still holding its own acquisition.
        const bool free = m_link.RemoveLock.Common.IoCount == 2;
        IoReleaseRemoveLock(&m_link.RemoveLock, this);
        return free;
    }

    // Declared first, so virtual time is in place before the device exists and ends after the
    // destructor body has deleted it.
    core::VirtualTimeScope m_time;
    PDRIVER_OBJECT m_driver = nullptr;
    PDEVICE_OBJECT m_fdo = nullptr;
    DeviceLink m_link{};
};

struct Counter
{
    std::atomic<int> calls{0};
    // 0xFF is no level the tests expect, so a callback that never ran cannot pass the IRQL checks.
    std::atomic<KIRQL> irql{0xFF};
    static void Callback(PVOID argument)
    {
        auto* self = static_cast<Counter*>(argument);
        self->irql = KeGetCurrentIrql();
        ++self->calls;
    }
};
} // namespace

TEST_F(TimerTest, PeriodTimerRunsItsCallbackAtPassiveLevelWhileStarted)
{
    Counter counter;
    PeriodTimer timer;
    timer.Initialize(&m_link, 750, Counter::Callback, &counter);
    // False means the timer was not queued before. A failed arm returns false too, so the held
    // lock on the next line is what proves the arming.
    EXPECT_FALSE(timer.Arm(0));
    EXPECT_FALSE(RemoveLockIsFree());

    m_time.Advance(749 * Ms);
    EXPECT_EQ(counter.calls, 0);
    m_time.Advance(1 * Ms);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.irql, PASSIVE_LEVEL);
    // Two more periods of 750 ms bring the count from 1 to 3.
    m_time.Advance(1500 * Ms);
    EXPECT_EQ(counter.calls, 3);

    // Not started: the ticks do nothing.
    m_link.PnpState.Set(DevicePnpState::Stopped);
    m_time.Advance(1500 * Ms);
    EXPECT_EQ(counter.calls, 3);

    timer.Shutdown();
    EXPECT_TRUE(RemoveLockIsFree());
    m_time.Advance(1500 * Ms);
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(TimerTest, DpcTimerCallsBackAtDispatchLevelAndCancelReleasesTheLock)
{
    Counter counter;
    DpcTimer timer;
    timer.Initialize(&m_link, Counter::Callback, &counter);
    EXPECT_FALSE(timer.Cancel()); // not armed
    // -10000 units of 100 ns are 1 ms from now; with a period of 1 ms the ticks fall at 1, 2, 3, 4
    // and 5 ms.
    ASSERT_TRUE(timer.Arm(-10000, 1));
    m_time.Advance(5 * Ms);
    EXPECT_EQ(counter.calls, 5);
    EXPECT_EQ(counter.irql, DISPATCH_LEVEL);
    EXPECT_TRUE(timer.Cancel());
    timer.Shutdown();
    EXPECT_TRUE(RemoveLockIsFree());
    m_time.Advance(5 * Ms);
    EXPECT_EQ(counter.calls, 5);
}

TEST_F(TimerTest, TimersDoNotArmOnADeviceBeingRemoved)
{
    ASSERT_TRUE(NT_SUCCESS(IoAcquireRemoveLock(&m_link.RemoveLock, this)));
    // Releasing with wait marks the lock as removed, so later acquisitions by Arm fail.
    IoReleaseRemoveLockAndWait(&m_link.RemoveLock, this);
    Counter counter;
    DpcTimer dpcTimer;
    dpcTimer.Initialize(&m_link, Counter::Callback, &counter);
    EXPECT_FALSE(dpcTimer.Arm(-10000, 1));
    PeriodTimer periodTimer;
    periodTimer.Initialize(&m_link, 10, Counter::Callback, &counter);
    periodTimer.Arm(0);
    // Arm's result cannot tell a refusal from a first arming, so the armed flag is checked.
    EXPECT_FALSE(periodTimer.IsArmed());
    m_time.Advance(50 * Ms);
    EXPECT_EQ(counter.calls, 0);
}
