// Glitches while the demo's host streams on the virtual clock, with the demo's machine in this process: the
// host hears of every glitch through the driver's messages, and the stream comes back at its round trip, or,
// where a restart of the device's stream took more transfers in flight, at the new latencies the driver
// reports.
#include "AsioHost.h"
#include "Streaming.h"
#include "TestSignals.h"

#include <PackageRegistration.h>
#include <SimulatedTessel.h>
#include <StateFolder.h>

#include <core/Clock.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tessel::demo
{
namespace
{

using machine::kAsioDriverName;
using machine::RegisterPackage;
using machine::SimulatedTessel;
using machine::StateFolder;
using machine::WindowsPath;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBuffer = 256;
constexpr uint32_t kConverterDelay = 24;
constexpr double kSeconds = 3.0;

// Where each impulse came back: the frames from its emission to the first sample of the recording at half its
// level or above, nullopt when none came within maxLatency.
std::optional<int64_t> LatencyOf(std::span<const int32_t> recorded, uint64_t emitted, uint64_t maxLatency)
{
    const double threshold = kImpulseLevel * kFullScale / 2;
    for (uint64_t at = emitted; at < emitted + maxLatency && at < recorded.size(); ++at)
    {
        if (std::fabs(static_cast<double>(recorded[at])) >= threshold)
            return int64_t(at - emitted);
    }
    return std::nullopt;
}

struct Recovery
{
    std::vector<std::optional<int64_t>> before; // impulses back before the glitch
    std::vector<std::optional<int64_t>> after;  // impulses emitted once the stream had settled again
};

// Every impulse of the list came back, all at one latency, which it answers.
std::optional<int64_t> Steady(const std::vector<std::optional<int64_t>>& latencies)
{
    if (latencies.empty() || !latencies.front())
        return std::nullopt;
    for (const auto& latency : latencies)
    {
        if (latency != latencies.front())
            return std::nullopt;
    }
    return latencies.front();
}

class Glitches : public testing::Test
{
protected:
    void SetUp() override
    {
        RegisterPackage({TESSEL_DRIVER_IMAGE, WindowsPath(um::SystemDirectory())});
        ASSERT_TRUE(tessel_.Plug().started);
        std::string error;
        ASSERT_TRUE(host_.Load(kAsioDriverName, error)) << error;
        ASSERT_TRUE(host_.Prepare(kRate, kBuffer, uint64_t(kSeconds * kRate), error)) << error;
        const auto latencies = host_.Latencies();
        ASSERT_TRUE(latencies);
        latencies_ = *latencies;
        ASSERT_TRUE(host_.Start(error)) << error;
        ASSERT_TRUE(StreamOnVirtualClock(host_, 1.0).flowing);
        glitchFrame_ = host_.Switches() * kBuffer;
    }

    void TearDown() override
    {
        host_.Unload();
        EXPECT_EQ(tessel_.Unplug(), "");
    }

    // Streams to the end and splits the impulses at the glitch; the stream settles within a quarter second.
    Recovery Finish()
    {
        EXPECT_TRUE(StreamOnVirtualClock(host_, kSeconds - 1.0).flowing);
        stats_ = host_.Stop();
        const std::span<const int32_t> recorded = host_.Recorded(0);
        const uint64_t maxLatency = host_.Impulses().Period() / 2;
        Recovery recovery;
        for (uint64_t emitted : host_.Impulses().EmittedBefore(recorded.size() - maxLatency))
        {
            if (emitted + maxLatency < glitchFrame_)
                recovery.before.push_back(LatencyOf(recorded, emitted, maxLatency));
            else if (emitted > glitchFrame_ + kRate / 4)
                recovery.after.push_back(LatencyOf(recorded, emitted, maxLatency));
        }
        const size_t settled = size_t(glitchFrame_ + kRate / 4);
        if (host_.Recorded(1).size() > settled)
            sineAfterDb_ = MeasureSineSnrDb(host_.Recorded(1).subspan(settled), 0, kSineHz, kRate);
        return recovery;
    }

    bool Heard(AsioLong selector) const { return stats_.messages.count(selector) != 0; }

    // A fault the stream rides out: the positions hold (no resync), the round trip after the glitch is the
    // one before it, and the sine comes through clean.
    void ExpectTheStreamHeld(const Recovery& recovery)
    {
        EXPECT_FALSE(Heard(kAsioResyncRequest)) << "the positions held";
        const auto before = Steady(recovery.before);
        ASSERT_TRUE(before);
        EXPECT_EQ(Steady(recovery.after), before) << "the round trip is what it was";
        ASSERT_TRUE(sineAfterDb_);
        EXPECT_GT(*sineAfterDb_, 90.0);
    }

    StateFolder state_{std::nullopt, "tessel-demo"};
    core::VirtualTimeScope virtualTime_;
    SimulatedTessel tessel_{kConverterDelay};
    AsioHost host_;
    std::pair<AsioLong, AsioLong> latencies_;
    uint64_t glitchFrame_ = 0;
    StreamStats stats_;
    std::optional<double> sineAfterDb_;
};

TEST_F(Glitches, AHostTooLateForTheDeviceHearsOfTheLostSamplesAndKeepsItsRoundTrip)
{
    // The host sits in one buffer switch for 30 ms while the device goes on: its input overflows the driver's
    // ring and its output comes after the device has played those frames.
    host_.HoldSwitches(true);
    core::Clock::Get().Advance(30 * core::kTimePerMillisecond);
    host_.HoldSwitches(false);
    const Recovery recovery = Finish();

    EXPECT_TRUE(Heard(kTesselMessageInputDropped));
    EXPECT_TRUE(Heard(kTesselMessageOutputFailed));
    ExpectTheStreamHeld(recovery);
}

TEST_F(Glitches, ACaptureCompletionOvertakenByLaterOnesIsHeardOfAndTheRoundTripHolds)
{
    // The bus completes one capture transfer 4 frames late, after the transfers behind it: its samples come
    // out of turn, and the periods it ends are written after the device began playing them. The schedule
    // holds.
    tessel_.DelayNextCaptureCompletion(4);
    const Recovery recovery = Finish();

    EXPECT_TRUE(Heard(kTesselMessageInputFailed));
    ExpectTheStreamHeld(recovery);
}

struct FailedTransfer
{
    const char* name;
    bool playback;
    int32_t usbdStatus;
};

class FailedTransfers : public Glitches, public testing::WithParamInterface<FailedTransfer>
{
};

TEST_P(FailedTransfers, AreHeardOfAndTheStreamGoesOnAtItsRoundTrip)
{
    tessel_.FailNextTransfer(GetParam().playback, GetParam().usbdStatus);
    const Recovery recovery = Finish();

    EXPECT_TRUE(Heard(GetParam().playback ? kTesselMessageOutputFailed : kTesselMessageInputFailed));
    ExpectTheStreamHeld(recovery);
}

// USBD_STATUS_CRC has the value of STATUS_UNSUCCESSFUL and USBD_STATUS_DEV_NOT_RESPONDING that of
// STATUS_ACCESS_VIOLATION.
INSTANTIATE_TEST_SUITE_P(Bus, FailedTransfers,
                         testing::Values(FailedTransfer{"PlaybackCrc", true, int32_t(0xC0000001)},
                                         FailedTransfer{"PlaybackNotResponding", true, int32_t(0xC0000005)},
                                         FailedTransfer{"PlaybackIsochFailed", true, int32_t(0xC0000B00)},
                                         FailedTransfer{"CaptureCrc", false, int32_t(0xC0000001)},
                                         FailedTransfer{"CaptureTimeout", false, int32_t(0xC0006000)}),
                         [](const testing::TestParamInfo<FailedTransfer>& info) { return info.param.name; });

TEST_F(Glitches, AScheduleBreakRestartsTheStreamAtTheLatenciesTheDriverReportsAnew)
{
    // A completion 8 frames late breaks the schedule: the device's stream restarts with more transfers in
    // flight, which moves the round trip by the change in the reported latencies.
    tessel_.DelayNextCaptureCompletion(8);
    const Recovery recovery = Finish();

    EXPECT_TRUE(Heard(kAsioResyncRequest));
    EXPECT_TRUE(Heard(kAsioLatenciesChanged));
    const auto after = host_.Latencies();
    ASSERT_TRUE(after);
    const int64_t reportedChange =
        int64_t(after->first + after->second) - int64_t(latencies_.first + latencies_.second);
    EXPECT_GT(reportedChange, 0);
    const auto before = Steady(recovery.before);
    const auto now = Steady(recovery.after);
    ASSERT_TRUE(before);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now - *before, reportedChange);
    ASSERT_TRUE(sineAfterDb_);
    EXPECT_GT(*sineAfterDb_, 90.0);
}

} // namespace
} // namespace tessel::demo
