/*
 * Runs a counting signal through the device's loopback and checks what returns. The rig builds and
 * starts the device, then Attach hooks a client into the stream router; from there each completed
 * period drives the client, which checks the captured half, plays the next stretch of the counter
 * and hands over the other half. A discontinuity only raises a flag, which the next check
 * consumes.
 */
#include "streaming/StreamingTestRig.h"

namespace tessel::driver_test
{
namespace
{
// Carries the raw pointers from the creation callback to the rig's constructor, which must read
// them before another rig is built and overwrites them.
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
    : m_router(router), m_engine(engine), m_halves{std::vector<LONG>(2 * LoopbackBufferFrames),
                                                   std::vector<LONG>(2 * LoopbackBufferFrames)},
      m_played(2 * LoopbackBufferFrames)
{
}

// The first call has no captured data to check and hands over half 0; the second checks half 0,
// then hands over half 1. Check must precede Play, because a relock resets m_position and Play
// then fetches a fresh one in the same period.
VOID LoopbackClient::OnPeriodComplete(ClientNode* node)
{
    if (m_handed)
    {
        Check(m_halves[m_half]);
        m_half ^= 1;
    }
    Play();
    PVOID next[1] = {m_halves[m_half].data()};
    m_handed = true;
    node->NextBuffer(next, 0);
}

VOID LoopbackClient::OnNotify(ClientNode*, ULONG flags)
{
    if ((flags & PERIOD_FLAG_DISCONTINUITY) != 0)
    {
        m_relock = true;
    }
}

void LoopbackClient::Play()
{
    // Negative on the first period and after a relock; otherwise the position left by the previous
    // WriteOutput is used.
    if (m_position < 0)
    {
        m_position = static_cast<LONG>(m_engine.WriteAheadPosition());
    }
    for (ULONG i = 0; i < LoopbackBufferFrames; ++i)
    {
        m_played[2 * i] = CounterSample(m_playedFrames + i, 0);
        m_played[2 * i + 1] = CounterSample(m_playedFrames + i, 1);
    }
    const VOID* buffers[1] = {m_played.data()};
    m_router.WriteOutput(&m_position, buffers, LoopbackBufferFrames, SAMPLE_FORMAT_INT32_LE, 2, 0);
    m_playedFrames += LoopbackBufferFrames;
}

void LoopbackClient::Check(const std::vector<LONG>& captured)
{
    // The exchange clears the flag as it reads it, so one notification costs one skipped period.
    // The total count and both frame counters carry on.
    if (m_relock.exchange(false))
    {
        // The engine's rings started over: play from its write-ahead position again.
        m_locked = false;
        m_position = -1;
        m_checked = 0;
        m_mismatches = 0;
        // This period may still hold frames from before the restart.
        m_capturedFrames += LoopbackBufferFrames;
        return;
    }
    for (ULONG i = 0; i < LoopbackBufferFrames; ++i, ++m_capturedFrames)
    {
        const LONG left = captured[2 * i];
        const LONG right = captured[2 * i + 1];
        if (!m_locked)
        {
            // Silence until the first played frame comes round; right is never 0 in the counter.
            if (right == 0)
            {
                continue;
            }
            m_locked = true;
            m_expected = CounterFrame(left);
            // If frame 0 comes back as the 357th captured frame, m_capturedFrames is 356 and the
            // latency is 356 - 0 = 356 frames.
            m_latency = static_cast<int64_t>(m_capturedFrames) - static_cast<int64_t>(m_expected);
        }
        if (left != CounterSample(m_expected, 0) || right != CounterSample(m_expected, 1))
        {
            ++m_mismatches;
            // Follow the signal again so that one slip counts once.
            m_expected = CounterFrame(left);
        }
        ++m_expected;
        ++m_checked;
        ++m_totalChecked;
    }
}

StreamingRig::StreamingRig(sim::TesselDescriptorOptions options) : m_rig(std::make_unique<DeviceRig>(options))
{
    EXPECT_TRUE(m_rig->CreateModel(CreateRecordedStreamingParts));
    m_side = AudioEngineSide::FromLink(LastParts.Engine);
    m_streaming = static_cast<UsbStreaming*>(LastParts.Streaming);
    EXPECT_EQ(m_rig->Start(), STATUS_SUCCESS);
    m_rig->Device().SetInputSignal(sim::InputSignal::Loopback);
    m_rig->Device().SetLoopbackDelay(LoopbackDelayFrames);
    m_rig->Device().SetOutRecordLimit(20000);
}

// The node leaves the router while the device that holds the router still exists. Detach does
// nothing when the node is already gone.
StreamingRig::~StreamingRig()
{
    Detach();
    m_rig.reset();
}

void StreamingRig::SelectRate(ULONG rate)
{
    ULONG configId = 0;
    ULONG index = 0;
    m_side->GetRateInfo(&configId, &index);
    for (ULONG i = 0; i < MaxSampleRates; ++i)
    {
        if (Product::SampleRates[i] == rate)
        {
            EXPECT_EQ(m_side->RequestSampleRate(&configId, i), rate);
        }
    }
}

LoopbackClient& StreamingRig::Attach()
{
    m_client = std::make_unique<LoopbackClient>(m_side->Router(), m_side->Engine());
    m_node = new ClientNode(m_client.get());
    m_side->Router().AddClientNode(m_node);
    DeviceConfigRecord config;
    m_side->GetConfig(&config);
    EXPECT_EQ(m_node->Configure(config, LoopbackBufferFrames, 4, 2, 0), S_OK);
    EXPECT_EQ(m_side->Router().AttachClient(m_node, true), S_OK);
    return *m_client;
}

// The client object outlives its node, so its counters can still be read after this.
void StreamingRig::Detach()
{
    if (m_node != nullptr)
    {
        m_side->Router().DestroyClientNode(m_node);
        m_node = nullptr;
    }
}

} // namespace tessel::driver_test
