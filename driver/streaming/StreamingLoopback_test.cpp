// The whole streaming path against the simulated Tessel, in virtual time, at every rate with the device's
// clock off USB time: what the client plays comes back whole after a constant latency.
#include "streaming/StreamingTestRig.h"

#include <km/standin/Pool.h>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
constexpr core::Time Seconds = core::kTimePerSecond;

struct LoopbackCase
{
    ULONG rate;
    int32_t ppm;
};

class StreamingLoopbackRates : public testing::TestWithParam<LoopbackCase>
{
protected:
    void SetUp() override { m_mark = km::pool::Mark(); }
    void TearDown() override
    {
        m_streaming.reset();
        const auto leaks = km::pool::LeaksSince(m_mark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    std::unique_ptr<StreamingRig> m_streaming;
    uint64_t m_mark = 0;
};

TEST_P(StreamingLoopbackRates, CapturesThePlayedSignalAtAConstantLatency)
{
    const LoopbackCase c = GetParam();
    m_streaming = std::make_unique<StreamingRig>();
    DeviceRig& rig = m_streaming->Rig();
    rig.Device().SetClockOffsetPpm(c.ppm);
    m_streaming->SelectRate(c.rate);
    LoopbackClient& client = m_streaming->Attach();
    rig.Advance(60 * Seconds);

    EXPECT_TRUE(rig.Controller().IsStreaming());
    ASSERT_TRUE(client.Locked());
    EXPECT_EQ(client.Mismatches(), 0u);
    EXPECT_GT(client.CheckedFrames(), uint64_t(59) * c.rate);
    EXPECT_GE(client.Latency(), int64_t(LoopbackDelayFrames));
    // The output followed the device's clock: never more than a frame off it, and no drift.
    EXPECT_EQ(rig.Device().OutAnomalyCount(), 0u);
    const double deviceRate = c.rate * (1.0 + c.ppm / 1e6);
    EXPECT_NEAR(m_streaming->Transfers().MeasuredRate(), deviceRate, 8000.0 / 1023 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    SixRatesThreeClocks, StreamingLoopbackRates,
    testing::Values(LoopbackCase{44100, -200}, LoopbackCase{44100, 0}, LoopbackCase{44100, 200},
                    LoopbackCase{48000, -200}, LoopbackCase{48000, 0}, LoopbackCase{48000, 200},
                    LoopbackCase{88200, -200}, LoopbackCase{88200, 0}, LoopbackCase{88200, 200},
                    LoopbackCase{96000, -200}, LoopbackCase{96000, 0}, LoopbackCase{96000, 200},
                    LoopbackCase{176400, -200}, LoopbackCase{176400, 0}, LoopbackCase{176400, 200},
                    LoopbackCase{192000, -200}, LoopbackCase{192000, 0}, LoopbackCase{192000, 200}),
    [](const testing::TestParamInfo<LoopbackCase>& info)
    {
        const int32_t ppm = info.param.ppm;
        return std::to_string(info.param.rate) + "Hz" +
               (ppm < 0 ? "Minus" + std::to_string(-ppm) : "Plus" + std::to_string(ppm)) + "ppm";
    });

} // namespace
