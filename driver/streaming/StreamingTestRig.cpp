#include "streaming/StreamingTestRig.h"

namespace tessel::driver_test
{
namespace
{
StreamingParts LastParts;

NTSTATUS CreateRecordedStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                                      StreamingParts* parts)
{
    const NTSTATUS status = CreateStreamingParts(controller, transport, parts);
    LastParts = *parts;
    return status;
}
} // namespace

LoopbackClient::LoopbackClient(StreamRouter& router, AudioEngine& engine)
    : router_(router), engine_(engine), halves_{std::vector<LONG>(2 * LoopbackBufferFrames),
                                                std::vector<LONG>(2 * LoopbackBufferFrames)},
      played_(2 * LoopbackBufferFrames)
{
}

VOID LoopbackClient::OnPeriodComplete(ClientNode* node)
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

VOID LoopbackClient::OnNotify(ClientNode*, ULONG flags)
{
    if ((flags & PERIOD_FLAG_DISCONTINUITY) != 0)
    {
        relock_ = true;
    }
}

void LoopbackClient::Play()
{
    if (position_ < 0)
    {
        position_ = static_cast<LONG>(engine_.WriteAheadPosition());
    }
    for (ULONG i = 0; i < LoopbackBufferFrames; ++i)
    {
        played_[2 * i] = CounterSample(playedFrames_ + i, 0);
        played_[2 * i + 1] = CounterSample(playedFrames_ + i, 1);
    }
    const VOID* buffers[1] = {played_.data()};
    router_.WriteOutput(&position_, buffers, LoopbackBufferFrames, SAMPLE_FORMAT_INT32_LE, 2, 0);
    playedFrames_ += LoopbackBufferFrames;
}

void LoopbackClient::Check(const std::vector<LONG>& captured)
{
    if (relock_.exchange(false))
    {
        // The engine's rings started over: play from its write-ahead position again.
        locked_ = false;
        position_ = -1;
        checked_ = 0;
        mismatches_ = 0;
        // This period may still hold frames from before the restart.
        capturedFrames_ += LoopbackBufferFrames;
        return;
    }
    for (ULONG i = 0; i < LoopbackBufferFrames; ++i, ++capturedFrames_)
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
            expected_ = CounterFrame(left);
            latency_ = static_cast<int64_t>(capturedFrames_) - static_cast<int64_t>(expected_);
        }
        if (left != CounterSample(expected_, 0) || right != CounterSample(expected_, 1))
        {
            ++mismatches_;
            // Follow the signal again so that one slip counts once.
            expected_ = CounterFrame(left);
        }
        ++expected_;
        ++checked_;
        ++totalChecked_;
    }
}

StreamingRig::StreamingRig(sim::TesselDescriptorOptions options) : rig_(std::make_unique<DeviceRig>(options))
{
    EXPECT_TRUE(rig_->CreateModel(CreateRecordedStreamingParts));
    side_ = AudioEngineSide::FromLink(LastParts.Engine);
    streaming_ = static_cast<UsbStreaming*>(LastParts.Streaming);
    EXPECT_EQ(rig_->Start(), STATUS_SUCCESS);
    rig_->Device().SetInputSignal(sim::InputSignal::Loopback);
    rig_->Device().SetLoopbackDelay(LoopbackDelayFrames);
    rig_->Device().SetOutRecordLimit(20000);
}

StreamingRig::~StreamingRig()
{
    Detach();
    rig_.reset();
}

void StreamingRig::SelectRate(ULONG rate)
{
    ULONG configId = 0;
    ULONG index = 0;
    side_->GetRateInfo(&configId, &index);
    for (ULONG i = 0; i < MaxSampleRates; ++i)
    {
        if (Product::SampleRates[i] == rate)
        {
            EXPECT_EQ(side_->RequestSampleRate(&configId, i), rate);
        }
    }
}

LoopbackClient& StreamingRig::Attach()
{
    client_ = std::make_unique<LoopbackClient>(side_->Router(), side_->Engine());
    node_ = new ClientNode(client_.get());
    side_->Router().AddClientNode(node_);
    DeviceConfigRecord config;
    side_->GetConfig(&config);
    EXPECT_EQ(node_->Configure(config, LoopbackBufferFrames, 4, 2, 0), S_OK);
    EXPECT_EQ(side_->Router().AttachClient(node_, true), S_OK);
    return *client_;
}

void StreamingRig::Detach()
{
    if (node_ != nullptr)
    {
        side_->Router().DestroyClientNode(node_);
        node_ = nullptr;
    }
}

} // namespace tessel::driver_test
