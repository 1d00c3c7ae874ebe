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
constexpr core::Time Ms = core::kTimePerMillisecond;

class TimerTest : public testing::Test
{
protected:
    TimerTest()
    {
        driver_ = km::io::CreateDriverObject(L"\\Driver\\TimerTest");
        EXPECT_EQ(IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo_), STATUS_SUCCESS);
        link_.FunctionalDeviceObject = fdo_;
        link_.InitializeRemoveLock();
        link_.PnpState.Set(DevicePnpState::Started);
    }
    ~TimerTest() override
    {
        IoDeleteDevice(fdo_);
        km::io::DeleteDriverObject(driver_);
    }

    // Remove: waits for every acquisition the timers hold.
    bool RemoveLockIsFree()
    {
        if (!NT_SUCCESS(IoAcquireRemoveLock(&link_.RemoveLock, this)))
        {
            return false;
        }
        const bool free = link_.RemoveLock.Common.IoCount == 2;
        IoReleaseRemoveLock(&link_.RemoveLock, this);
        return free;
    }

    core::VirtualTimeScope time_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT fdo_ = nullptr;
    DeviceLink link_{};
};

struct Counter
{
    std::atomic<int> calls{0};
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
    timer.Initialize(&link_, 750, Counter::Callback, &counter);
    EXPECT_FALSE(timer.Arm(0));
    EXPECT_FALSE(RemoveLockIsFree());

    time_.Advance(749 * Ms);
    EXPECT_EQ(counter.calls, 0);
    time_.Advance(1 * Ms);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.irql, PASSIVE_LEVEL);
    time_.Advance(1500 * Ms);
    EXPECT_EQ(counter.calls, 3);

    // Not started: the ticks do nothing.
    link_.PnpState.Set(DevicePnpState::Stopped);
    time_.Advance(1500 * Ms);
    EXPECT_EQ(counter.calls, 3);

    timer.Shutdown();
    EXPECT_TRUE(RemoveLockIsFree());
    time_.Advance(1500 * Ms);
    EXPECT_EQ(counter.calls, 3);
}

TEST_F(TimerTest, DpcTimerCallsBackAtDispatchLevelAndCancelReleasesTheLock)
{
    Counter counter;
    DpcTimer timer;
    timer.Initialize(&link_, Counter::Callback, &counter);
    EXPECT_FALSE(timer.Cancel()); // not armed
    ASSERT_TRUE(timer.Arm(-10000, 1));
    time_.Advance(5 * Ms);
    EXPECT_EQ(counter.calls, 5);
    EXPECT_EQ(counter.irql, DISPATCH_LEVEL);
    EXPECT_TRUE(timer.Cancel());
    timer.Shutdown();
    EXPECT_TRUE(RemoveLockIsFree());
    time_.Advance(5 * Ms);
    EXPECT_EQ(counter.calls, 5);
}

TEST_F(TimerTest, TimersDoNotArmOnADeviceBeingRemoved)
{
    ASSERT_TRUE(NT_SUCCESS(IoAcquireRemoveLock(&link_.RemoveLock, this)));
    IoReleaseRemoveLockAndWait(&link_.RemoveLock, this);
    Counter counter;
    DpcTimer dpcTimer;
    dpcTimer.Initialize(&link_, Counter::Callback, &counter);
    EXPECT_FALSE(dpcTimer.Arm(-10000, 1));
    PeriodTimer periodTimer;
    periodTimer.Initialize(&link_, 10, Counter::Callback, &counter);
    periodTimer.Arm(0);
    EXPECT_FALSE(periodTimer.IsArmed());
    time_.Advance(50 * Ms);
    EXPECT_EQ(counter.calls, 0);
}
