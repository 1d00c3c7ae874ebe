// Faults of the simulated device and bus while the whole streaming path runs, in virtual time: schedule
// breaks restart the stream through the controller, a removal ends it.
#include "testing/RegistryChecks.h"
#include "streaming/StreamingTestRig.h"

#include <TesselDescriptors.h>
#include <km/standin/Pool.h>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
constexpr core::Time Ms = core::kTimePerMillisecond;
constexpr core::Time Seconds = core::kTimePerSecond;

// Checks each test for pool leaks: the mark is taken before the test builds its rig, and whatever
// was allocated since and is still held after the rig is gone fails the test.
class StreamingFaultsTest : public testing::Test
{
protected:
    void SetUp() override { m_mark = km::pool::Mark(); }
    void TearDown() override
    {
        // The rig has to go first, or its own live allocations would be reported as leaks. This
        // also covers a test body that a failed ASSERT left early.
        m_rig.reset();
        const auto leaks = km::pool::LeaksSince(m_mark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    std::unique_ptr<StreamingRig> m_rig;
    uint64_t m_mark = 0;
};

// One fault and the state the stream must settle in after it.
struct BreakCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the case list cannot capture anything; bus and
    // port come in as arguments.
    void (*inject)(usb::UsbBus& bus, unsigned port);
    // The delay expected in the port's registry value after the restart.
    LONG delayAfter;
    // Transfers expected in flight after the restart; before the fault there are 10 in either
    // case.
    ULONG inFlightAfter;
};

class StreamingScheduleBreaks : public StreamingFaultsTest, public testing::WithParamInterface<BreakCase>
{
};

TEST_P(StreamingScheduleBreaks, TheControllerRestartsTheStreamWhichRunsSteadyAgain)
{
    const BreakCase c = GetParam();
    m_rig = std::make_unique<StreamingRig>();
    DeviceRig& rig = m_rig->Rig();
    m_rig->SelectRate(48000);
    LoopbackClient& client = m_rig->Attach();
    rig.Advance(2 * Seconds);
    ASSERT_TRUE(client.Locked());
    EXPECT_EQ(client.Mismatches(), 0u);
    EXPECT_EQ(m_rig->Transfers().TransfersInFlightCount(), 10u);
    // The start frame serves as the mark of one run of the stream: a new value means it was
    // restarted.
    const ULONG firstStart = m_rig->Transfers().StreamStartFrame();

    c.inject(rig.Bus(), rig.Port());
    rig.Advance(200 * Ms);
    const ULONG secondStart = m_rig->Transfers().StreamStartFrame();
    // The running and streaming checks below would also pass if the stream had never stopped, so
    // the changed start frame is what proves the restart.
    EXPECT_NE(secondStart, firstStart);
    EXPECT_TRUE(m_rig->Transfers().IsRunning());
    EXPECT_TRUE(rig.Controller().IsStreaming());
    EXPECT_EQ(m_rig->Transfers().TransfersInFlightCount(), c.inFlightAfter);
    // The controller kept the adapted delay for the port.
    EXPECT_EQ(ReadDword(TesselPortSettingsKey(), L"0.20.0." + std::to_wstring(rig.Port()) + L".0.0.0.0.0"),
              static_cast<ULONG>(c.delayAfter));

    rig.Advance(5 * Seconds);
    // An unchanged start frame after five more seconds shows that one restart was enough and the
    // adapted delay holds.
    EXPECT_EQ(m_rig->Transfers().StreamStartFrame(), secondStart);
    ASSERT_TRUE(client.Locked());
    EXPECT_EQ(client.Mismatches(), 0u);
    // 4 * 48000 is 192000 frames, or four seconds of signal, so the zero mismatches cannot come
    // from a client that compared next to nothing.
    EXPECT_GT(client.CheckedFrames(), 4u * 48000);
    EXPECT_EQ(rig.Device().OutAnomalyCount(), 0u);
}

// The two faults must leave different results: a completion 8 frames late ends with a delay of 9
// and 15 transfers in flight, a missed start frame with a delay of 3 and still 10 transfers. The
// case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Faults, StreamingScheduleBreaks,
                         testing::Values(BreakCase{"CaptureCompletionEightFramesLate",
                                                   [](usb::UsbBus& bus, unsigned port) {
                                                       bus.DelayNextCompletion(port, sim::kCaptureEndpoint,
                                                                               8);
                                                   },
                                                   9, 15},
                                         BreakCase{"CaptureNotAccessedInItsFrame",
                                                   [](usb::UsbBus& bus, unsigned port)
                                                   {
                                                       // 0xC0000A00: the transfer was not accessed in its
                                                       // frame.
                                                       bus.FailNextTransfer(port, sim::kCaptureEndpoint,
                                                                            USBD_STATUS_BAD_START_FRAME,
                                                                            STATUS_UNSUCCESSFUL);
                                                   },
                                                   3, 10}),
                         [](const testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

TEST_F(StreamingFaultsTest, SurpriseRemovalEndsTheStreamWithoutARestart)
{
    m_rig = std::make_unique<StreamingRig>();
    DeviceRig& rig = m_rig->Rig();
    m_rig->SelectRate(96000);
    LoopbackClient& client = m_rig->Attach();
    rig.Advance(1 * Seconds);
    ASSERT_TRUE(client.Locked());
    const ULONG start = m_rig->Transfers().StreamStartFrame();
    // Taken just before the unplug, as the base for counting what is still transferred afterwards.
    const ULONGLONG frames = m_rig->Transfers().FramesTransferred();
    EXPECT_GT(frames, 0u);

    rig.Bus().Unplug(rig.Port());
    rig.Advance(1 * Seconds);
    EXPECT_FALSE(m_rig->Transfers().IsRunning());
    // The same start frame as before the removal shows that no restart was tried, where a schedule
    // break would have changed it.
    EXPECT_EQ(m_rig->Transfers().StreamStartFrame(), start);
    // At most a tenth of a second of audio, under 9600 frames, may still be counted, although the
    // clock runs a full second, worth 96000 frames. The subtraction is unsigned, so a counter that
    // had been reset would wrap to a huge value and fail here too.
    EXPECT_LT(m_rig->Transfers().FramesTransferred() - frames, 96000u / 10);
    // Frames the client received up to the removal must still be right; losing the device may end
    // the signal but not corrupt it.
    EXPECT_EQ(client.Mismatches(), 0u);
}

} // namespace
