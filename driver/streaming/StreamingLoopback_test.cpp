// The whole streaming path against the simulated Tessel, in virtual time: a client of the stream router
// plays a counting signal into the engine's output, the device loops its playback back to its capture
// after a fixed delay, and the client checks what comes back.
#include "AudioEngineSide.h"
#include "DeviceRig.h"
#include "StreamingParts.h"
#include "UsbStreaming.h"

#include <SampleClock.h>
#include <gtest/gtest.h>
#include <km/standin/Pool.h>

#include <memory>
#include <vector>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
constexpr core::Time Ms = core::kTimePerMillisecond;
constexpr core::Time Seconds = core::kTimePerSecond;
constexpr ULONG BufferFrames = 256;
constexpr uint32_t LoopbackDelayFrames = 100;

// The streaming side the rig's controller was built with.
StreamingParts LastParts;

NTSTATUS CreateRecordedStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                                      StreamingParts* parts)
{
    const NTSTATUS status = CreateStreamingParts(controller, transport, parts);
    LastParts = *parts;
    return status;
}

// Frame k of the counting signal: channel c carries ((2k + c) mod 2^24) in its upper 24 bits, as the
// device's own counter does.
LONG CounterSample(uint64_t frame, ULONG channel)
{
    return static_cast<LONG>(static_cast<ULONG>((2 * frame + channel) & 0xFFFFFF) << 8);
}

// Plays the counter into the output one period at a time and follows it in the captured input.
class LoopbackClient final : public ClientNodeOwner
{
public:
    LoopbackClient(StreamRouter& router, AudioEngine& engine)
        : router_(router),
          engine_(engine), halves_{std::vector<LONG>(2 * BufferFrames), std::vector<LONG>(2 * BufferFrames)},
          played_(2 * BufferFrames)
    {
    }

    VOID OnPeriodComplete(ClientNode* node) override
    {
        if (handed_)
        {
            Check(halves_[half_]);
            half_ ^= 1;
        }
        Play();
        PVOID next[1] = {halves_[half_].data()};
        handed_ = true;
        node->NextBuffer(next, 0);
    }
    VOID OnConfigurationChanged(ClientNode*, ULONG) override {}
    VOID OnNotify(ClientNode*, ULONG flags) override { notified_ |= flags; }

    bool Locked() const { return locked_; }
    uint64_t CheckedFrames() const { return checked_; }
    uint64_t Mismatches() const { return mismatches_; }
    int64_t Latency() const { return latency_; }
    uint64_t PlayedFrames() const { return playedFrames_; }

private:
    void Play()
    {
        if (position_ < 0)
        {
            position_ = static_cast<LONG>(engine_.WriteAheadPosition());
        }
        for (ULONG i = 0; i < BufferFrames; ++i)
        {
            played_[2 * i] = CounterSample(playedFrames_ + i, 0);
            played_[2 * i + 1] = CounterSample(playedFrames_ + i, 1);
        }
        const VOID* buffers[1] = {played_.data()};
        router_.WriteOutput(&position_, buffers, BufferFrames, SAMPLE_FORMAT_INT32_LE, 2, 0);
        playedFrames_ += BufferFrames;
    }

    void Check(const std::vector<LONG>& captured)
    {
        for (ULONG i = 0; i < BufferFrames; ++i, ++capturedFrames_)
        {
            const LONG left = captured[2 * i];
            const LONG right = captured[2 * i + 1];
            if (!locked_)
            {
                // Silence until the first played frame comes round; right is never 0 in the counter.
                if (right == 0)
                {
                    continue;
                }
                locked_ = true;
                expected_ = (static_cast<ULONG>(left) >> 8) / 2;
                latency_ = static_cast<int64_t>(capturedFrames_) - static_cast<int64_t>(expected_);
            }
            if (left != CounterSample(expected_, 0) || right != CounterSample(expected_, 1))
            {
                ++mismatches_;
                // Follow the signal again so that one slip counts once.
                expected_ = (static_cast<ULONG>(left) >> 8) / 2;
            }
            ++expected_;
            ++checked_;
        }
    }

    StreamRouter& router_;
    AudioEngine& engine_;
    std::vector<LONG> halves_[2];
    std::vector<LONG> played_;
    ULONG half_ = 0;
    bool handed_ = false;
    LONG position_ = -1;
    uint64_t playedFrames_ = 0;
    uint64_t capturedFrames_ = 0;
    bool locked_ = false;
    uint64_t expected_ = 0;
    int64_t latency_ = 0;
    uint64_t checked_ = 0;
    uint64_t mismatches_ = 0;
    ULONG notified_ = 0;
};

class StreamingLoopbackTest : public testing::Test
{
protected:
    void SetUp() override { mark_ = km::pool::Mark(); }
    void TearDown() override
    {
        if (node_ != nullptr)
        {
            Side().Router().DestroyClientNode(node_);
            node_ = nullptr;
        }
        rig_.reset();
        const auto leaks = km::pool::LeaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    DeviceRig& Start(sim::TesselDescriptorOptions options = {})
    {
        rig_ = std::make_unique<DeviceRig>(options);
        EXPECT_TRUE(rig_->CreateModel(CreateRecordedStreamingParts));
        EXPECT_EQ(rig_->Start(), STATUS_SUCCESS);
        rig_->Device().SetInputSignal(sim::InputSignal::Loopback);
        rig_->Device().SetLoopbackDelay(LoopbackDelayFrames);
        rig_->Device().SetOutRecordLimit(20000);
        return *rig_;
    }

    AudioEngineSide& Side() { return *AudioEngineSide::FromLink(LastParts.Engine); }
    IsochronousTransfers& Transfers() { return static_cast<UsbStreaming*>(LastParts.Streaming)->Transfers(); }

    void SelectRate(ULONG rate)
    {
        ULONG configId = 0;
        ULONG index = 0;
        Side().GetRateInfo(&configId, &index);
        for (ULONG i = 0; i < MaxSampleRates; ++i)
        {
            if (Product::SampleRates[i] == rate)
            {
                EXPECT_EQ(Side().RequestSampleRate(&configId, i), rate);
            }
        }
    }

    // Attaches the loopback client, which starts streaming.
    LoopbackClient& Attach()
    {
        client_ = std::make_unique<LoopbackClient>(Side().Router(), Side().Engine());
        node_ = new ClientNode(client_.get());
        Side().Router().AddClientNode(node_);
        DeviceConfigRecord config;
        Side().GetConfig(&config);
        EXPECT_EQ(node_->Configure(config, BufferFrames, 4, 2, 0), S_OK);
        EXPECT_EQ(Side().Router().AttachClient(node_, true), S_OK);
        return *client_;
    }

    std::unique_ptr<DeviceRig> rig_;
    std::unique_ptr<LoopbackClient> client_;
    ClientNode* node_ = nullptr;
    uint64_t mark_ = 0;
};

struct LoopbackCase
{
    ULONG rate;
    int32_t ppm;
};

class StreamingLoopbackRates : public StreamingLoopbackTest, public testing::WithParamInterface<LoopbackCase>
{
};

TEST_P(StreamingLoopbackRates, CapturesThePlayedSignalAtAConstantLatency)
{
    const LoopbackCase c = GetParam();
    DeviceRig& rig = Start();
    rig.Device().SetClockOffsetPpm(c.ppm);
    SelectRate(c.rate);
    LoopbackClient& client = Attach();
    rig.Advance(60 * Seconds);

    EXPECT_TRUE(rig.Controller().IsStreaming());
    ASSERT_TRUE(client.Locked());
    EXPECT_EQ(client.Mismatches(), 0u);
    EXPECT_GT(client.CheckedFrames(), uint64_t(59) * c.rate);
    EXPECT_GE(client.Latency(), int64_t(LoopbackDelayFrames));
    // The output followed the device's clock: never more than a frame off it, and no drift.
    EXPECT_EQ(rig.Device().OutAnomalyCount(), 0u);
    const double deviceRate = c.rate * (1.0 + c.ppm / 1e6);
    EXPECT_NEAR(Transfers().MeasuredRate(), deviceRate, 8000.0 / 1023 + 1);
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
