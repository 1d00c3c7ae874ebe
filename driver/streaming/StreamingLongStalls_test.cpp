// Writers that stall for longer than the engine's rings can place them, in virtual time: a render stream
// that queues no chunk and an ASIO host that sits in its buffer switch, for a few milliseconds up to several
// ring lengths, then go on. The rings at 48 kHz hold 2112 frames (44 ms), and a ring position that lies far
// behind the device's read point reads the same as one ahead of it. Whatever the stall, the device plays the
// writer's frames in order, each at most once and never mixed with another, the loss is reported as late,
// and the stream flows again, also for a render client that can write no faster than in real time.
#include "control/AsioClientChannel.h"
#include "router/StreamNode.h"
#include "streaming/StreamingTestRig.h"
#include "testing/UserEvent.h"

#include <km/standin/Pool.h>

// The driver-wide values, which the driver image defines with the device context.
InterlockedValue CurrentAsioBufferSize{256};
InterlockedValue CurrentSampleRate{48000};

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
constexpr core::Time Ms = core::kTimePerMillisecond;
constexpr core::Time Seconds = core::kTimePerSecond;
constexpr ULONG ChunkFrames = 256;
// The clock's steps are a quarter millisecond: 12 frames at 48 kHz.
constexpr ULONG FramesPerStep = 12;
constexpr int64_t Silence = -1;
constexpr int64_t Garbled = -2;

// Frame k of a writer's signal is the counter's frame k; what comes back is the frame's index, Silence, or
// Garbled for a frame that is no frame of the counter (two frames added up).
int64_t DecodeFrame(LONG left, LONG right)
{
    if (left == 0 && right == 0)
    {
        return Silence;
    }
    const uint64_t frame = CounterFrame(left);
    return left == CounterSample(frame, 0) && right == CounterSample(frame, 1) ? static_cast<int64_t>(frame)
                                                                               : Garbled;
}

// A capture client that records what the device played, through the device's loopback.
class PlayedFrames final : public ClientNodeOwner
{
public:
    PlayedFrames() : m_halves{std::vector<LONG>(2 * ChunkFrames), std::vector<LONG>(2 * ChunkFrames)} {}

    VOID OnPeriodComplete(ClientNode* node) override
    {
        if (m_handed)
        {
            const std::vector<LONG>& captured = m_halves[m_half];
            for (ULONG i = 0; i < ChunkFrames; ++i)
            {
                m_frames.push_back(DecodeFrame(captured[2 * i], captured[2 * i + 1]));
            }
            m_half ^= 1;
        }
        PVOID next[1] = {m_halves[m_half].data()};
        m_handed = true;
        node->NextBuffer(next, 0);
    }
    VOID OnConfigurationChanged(ClientNode*, ULONG) override {}
    VOID OnNotify(ClientNode*, ULONG) override {}

    const std::vector<int64_t>& Frames() const { return m_frames; }

private:
    std::vector<LONG> m_halves[2];
    ULONG m_half = 0;
    bool m_handed = false;
    std::vector<int64_t> m_frames;
};

// The writer's side of the test: it plays the counter, and stalls when told.
class StallingWriter
{
public:
    virtual ~StallingWriter() = default;
    virtual void Start(StreamingRig& streaming) = 0;
    // Runs between the steps of the clock, as the writer's own thread would.
    virtual void Serve() = 0;
    virtual void Stop() = 0;
    // Chunks or periods the writer was told were late.
    virtual ULONG LateReports() = 0;

    bool stalled = false;
};

// A render stream: one chunk queued at a time, the next as soon as the router has consumed the last. Its
// source either makes the signal on demand, so that after a stall it can write chunk after chunk to catch up,
// or makes it in real time and holds a bounded backlog, as a client with a few buffers queued: it produces
// nothing while it stalls and can then write only what it holds.
class RenderStream final : public StallingWriter, public StreamNodeOwner
{
public:
    // backlogFrames 0: the source makes the signal on demand.
    explicit RenderStream(ULONG backlogFrames)
        : m_bounded(backlogFrames != 0), m_backlog(backlogFrames), m_produced(backlogFrames)
    {
    }

    void Start(StreamingRig& streaming) override
    {
        m_router = &streaming.Side().Router();
        DeviceConfigRecord config;
        streaming.Side().GetConfig(&config);
        m_node = m_router->CreateStreamNode(this);
        ASSERT_NE(m_node, nullptr);
        m_node->SetFormat(static_cast<LONG>(config.ConfigId), SAMPLE_FORMAT_INT32_LE, 2, true, 0);
        Write();
    }

    void Serve() override
    {
        if (!stalled && m_bounded)
        {
            m_produced = std::min(m_produced + FramesPerStep, m_next + m_backlog);
        }
        Write();
    }

    void Write()
    {
        while (!stalled && !m_pending && (!m_bounded || m_next + ChunkFrames <= m_produced))
        {
            for (ULONG i = 0; i < ChunkFrames; ++i)
            {
                m_chunk[2 * i] = CounterSample(m_next + i, 0);
                m_chunk[2 * i + 1] = CounterSample(m_next + i, 1);
            }
            ASSERT_EQ(m_router->SetStreamBuffer(m_node, m_buffers, ChunkFrames), S_OK);
            const HRESULT status = m_router->StartStreamNode(m_node);
            if (status == E_PENDING)
            {
                m_pending = true;
                return;
            }
            m_next += ChunkFrames;
        }
    }

    void Stop() override
    {
        if (m_node != nullptr)
        {
            m_router->DestroyStreamNode(m_node);
            m_node = nullptr;
        }
    }

    ULONG LateReports() override { return m_glitches; }

    VOID OnChunkConsumed(StreamNode*) override
    {
        m_pending = false;
        m_next += ChunkFrames;
    }
    VOID OnConfigurationChanged(StreamNode*, ULONG) override { ADD_FAILURE() << "configuration changed"; }
    VOID OnGlitch(StreamNode*, ULONG kind) override
    {
        EXPECT_EQ(kind, 1u);
        ++m_glitches;
    }
    VOID OnNotify(ULONG) override {}

private:
    StreamRouter* m_router = nullptr;
    StreamNode* m_node = nullptr;
    LONG m_chunk[2 * ChunkFrames] = {};
    const VOID* m_buffers[1] = {m_chunk};
    const bool m_bounded;
    const uint64_t m_backlog;
    // Frames of the signal the source has made; it holds at most m_backlog of them beyond m_next.
    uint64_t m_produced;
    uint64_t m_next = 0;
    bool m_pending = false;
    ULONG m_glitches = 0;
};

// An ASIO host on the driver's ASIO client channel: the event of a half wakes it to process the other half,
// which it fills with the next frames of the counter and reports done.
class AsioHostStream final : public StallingWriter, public AsioChannelDevice
{
public:
    void Start(StreamingRig& streaming) override
    {
        m_side = &streaming.Side();
        for (auto& half : m_outputs)
        {
            for (auto& buffer : half)
            {
                buffer.assign(ChunkFrames, 0);
            }
        }
        for (auto& half : m_inputs)
        {
            for (auto& buffer : half)
            {
                buffer.assign(ChunkFrames, 0);
            }
        }
        ASSERT_EQ(m_channel.SetBufferSize(ChunkFrames), STATUS_SUCCESS);
        m_channel.SetOwnerFile(reinterpret_cast<PFILE_OBJECT>(this));
        ASSERT_EQ(m_channel.MapInputBuffers(Table(m_inputs)), STATUS_SUCCESS);
        ASSERT_EQ(m_channel.MapOutputBuffers(Table(m_outputs)), STATUS_SUCCESS);
        ASSERT_EQ(m_channel.SetEvents(m_events[0].Handle(), m_events[1].Handle()), STATUS_SUCCESS);
        FillHalf(0);
        FillHalf(1);
        ASSERT_EQ(m_channel.Start(), STATUS_SUCCESS);
    }

    void Serve() override
    {
        while (!stalled && m_events[m_half ^ 1].Take())
        {
            FillHalf(m_half);
            m_channel.BufferDone(m_half);
            m_half ^= 1;
            if ((m_channel.TakeStatusFlags() & AsioStatusFlags::OutputFailed) != 0)
            {
                ++m_outputFailures;
            }
        }
    }

    void Stop() override
    {
        if (m_side != nullptr)
        {
            m_channel.Close();
            m_side = nullptr;
        }
    }

    // BufferDone calls after which the host heard that output failed.
    ULONG LateReports() override { return m_outputFailures; }

    bool IsOpen() override { return true; }
    StreamRouter* Router() override { return &m_side->Router(); }
    bool ReadRateConfig(DeviceConfigRecord* record, ULONG* rateIndex, ULONG* granularity) override
    {
        m_side->GetConfig(record);
        m_side->GetRateInfo(nullptr, rateIndex);
        *granularity = 16;
        return true;
    }
    ULONG UpdateClockState() override { return 1; }
    void RaiseDeviceChange() override {}
    void MarkBufferSizeChanged() override {}
    NTSTATUS AwaitDeviceStream() override { return STATUS_SUCCESS; }

private:
    using Halves = std::vector<LONG>[2][2]; // [half][channel]

    static BufferTableRecord Table(Halves& buffers)
    {
        BufferTableRecord table{};
        for (ULONG channel = 0; channel < 2; ++channel)
        {
            for (ULONG half = 0; half < 2; ++half)
            {
                table.Buffers[channel][half] = reinterpret_cast<ULONG_PTR>(buffers[half][channel].data());
            }
        }
        table.HalfBytes = ChunkFrames * sizeof(LONG);
        return table;
    }

    void FillHalf(ULONG half)
    {
        for (ULONG i = 0; i < ChunkFrames; ++i)
        {
            m_outputs[half][0][i] = CounterSample(m_next + i, 0);
            m_outputs[half][1][i] = CounterSample(m_next + i, 1);
        }
        m_next += ChunkFrames;
    }

    AudioEngineSide* m_side = nullptr;
    AsioClientChannel m_channel{this};
    Halves m_inputs;
    Halves m_outputs;
    UserEvent m_events[2];
    ULONG m_half = 0;
    uint64_t m_next = 0;
    ULONG m_outputFailures = 0;
};

struct StallCase
{
    const char* name;
    bool asio;
    // Chunks the render stream's source holds, the one queued in the router among them; 0: it makes the
    // signal on demand.
    ULONG backlogChunks;
    ULONG milliseconds;
    uint64_t lostFrames;
};

class StreamingLongStalls : public testing::TestWithParam<StallCase>
{
protected:
    void SetUp() override { m_mark = km::pool::Mark(); }
    void TearDown() override
    {
        if (m_writer != nullptr)
        {
            m_writer->Stop();
        }
        if (m_probe != nullptr)
        {
            m_streaming->Side().Router().DestroyClientNode(m_probe);
        }
        m_streaming.reset();
        const auto leaks = km::pool::LeaksSince(m_mark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    void AttachProbe()
    {
        m_probe = new ClientNode(&m_played);
        m_streaming->Side().Router().AddClientNode(m_probe);
        DeviceConfigRecord config;
        m_streaming->Side().GetConfig(&config);
        ASSERT_EQ(m_probe->Configure(config, ChunkFrames, 4, 2, 0), S_OK);
        ASSERT_EQ(m_streaming->Side().Router().AttachClient(m_probe, true), S_OK);
    }

    // Steps of a quarter millisecond, with the writer served after each.
    void Run(core::Time duration)
    {
        for (core::Time t = 0; t < duration; t += Ms / 4)
        {
            m_streaming->Rig().Advance(Ms / 4);
            m_writer->Serve();
        }
    }

    std::unique_ptr<StreamingRig> m_streaming;
    PlayedFrames m_played;
    ClientNode* m_probe = nullptr;
    std::unique_ptr<StallingWriter> m_writer;
    uint64_t m_mark = 0;
};

TEST_P(StreamingLongStalls, TheDevicePlaysNothingStaleAndTheStreamFlowsAgain)
{
    const StallCase c = GetParam();
    m_streaming = std::make_unique<StreamingRig>();
    m_streaming->SelectRate(48000);
    ASSERT_EQ(m_streaming->Side().Engine().RingLength(), 2112u);
    AttachProbe();
    if (c.asio)
    {
        m_writer = std::make_unique<AsioHostStream>();
    }
    else
    {
        m_writer = std::make_unique<RenderStream>(c.backlogChunks * ChunkFrames);
    }
    m_writer->Start(*m_streaming);
    Run(1 * Seconds);
    const ULONG lateBefore = m_writer->LateReports();
    const size_t stallStart = m_played.Frames().size();

    m_writer->stalled = true;
    Run(c.milliseconds * Ms);
    m_writer->stalled = false;
    Run(1 * Seconds);

    EXPECT_TRUE(m_streaming->Rig().Controller().IsStreaming());
    EXPECT_EQ(m_streaming->Rig().Device().OutAnomalyCount(), 0u);
    EXPECT_EQ(lateBefore, 0u);

    // Every frame the device played is one of the writer's, in the writer's order, each once.
    const std::vector<int64_t>& frames = m_played.Frames();
    int64_t last = -1;
    size_t garbled = 0;
    size_t outOfOrder = 0;
    size_t firstFault = frames.size();
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frames[i] == Silence)
        {
            continue;
        }
        if (frames[i] == Garbled)
        {
            ++garbled;
        }
        else if (frames[i] <= last)
        {
            ++outOfOrder;
        }
        else
        {
            last = frames[i];
            continue;
        }
        firstFault = std::min(firstFault, i);
    }
    EXPECT_EQ(garbled, 0u);
    EXPECT_EQ(outOfOrder, 0u) << "first at "
                              << (static_cast<int64_t>(firstFault) - static_cast<int64_t>(stallStart))
                              << " frames after the stall began";

    // What the stall cost: the writer's frames that were never played, and the silence between the first and
    // the last frame played.
    size_t firstPlayed = frames.size();
    size_t playedCount = 0;
    size_t silence = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frames[i] >= 0)
        {
            firstPlayed = std::min(firstPlayed, i);
            ++playedCount;
        }
        else if (firstPlayed < i && frames[i] == Silence)
        {
            ++silence;
        }
    }
    ASSERT_LT(firstPlayed, frames.size());
    for (size_t i = frames.size(); i-- > 0 && frames[i] == Silence;)
    {
        --silence;
    }
    const uint64_t lost = static_cast<uint64_t>(last - frames[firstPlayed] + 1) - playedCount;
    EXPECT_EQ(lost, c.lostFrames);
    if (c.asio)
    {
        // The host keeps its positions: what it wrote too late is lost, and it hears so.
        EXPECT_EQ(silence, lost);
        EXPECT_EQ(m_writer->LateReports() != 0, lost != 0);
    }
    else
    {
        // A render stream that fell too far behind starts afresh: nothing it wrote is lost, it plays again as
        // soon as it writes, and it hears of the gap once.
        EXPECT_LE(silence, c.milliseconds * 48);
        EXPECT_EQ(m_writer->LateReports(), silence != 0 ? 1u : 0u) << silence << " frames of silence";
    }

    // The last half second is the writer's signal, whole.
    const size_t tail = frames.size() - 24000;
    for (size_t i = tail + 1; i < frames.size(); ++i)
    {
        ASSERT_GE(frames[i - 1], 0) << "at " << i;
        ASSERT_EQ(frames[i], frames[i - 1] + 1) << "at " << i;
    }
}

// At 48 kHz the writers write about 5 ms ahead of the device's read point, and a ring position up to
// 512 frames (10.7 ms) behind it is told apart from one ahead; the ring holds 44 ms. A stall of 12 ms is
// absorbed by the chunk queued before it and the lead (and by what a client with three buffers holds). An
// ASIO host that stalls longer catches up in a burst and keeps its positions: the periods it writes after
// the device has played their frames are lost, and only they. A render stream's client can write at most what
// it holds: with two buffers it comes back from 12 ms still behind the device's read point, from 60 ms and
// more further behind than the ring can place; either way it starts afresh.
INSTANTIATE_TEST_SUITE_P(Stalls, StreamingLongStalls,
                         testing::Values(StallCase{"RenderStreamTwelveMs", false, 0, 12, 0},
                                         StallCase{"RenderStreamTwentyMs", false, 0, 20, 0},
                                         StallCase{"RenderStreamSixtyMs", false, 0, 60, 0},
                                         StallCase{"RenderStreamHalfASecond", false, 0, 500, 0},
                                         StallCase{"TwoBufferClientTwelveMs", false, 2, 12, 0},
                                         StallCase{"TwoBufferClientSixtyMs", false, 2, 60, 0},
                                         StallCase{"TwoBufferClientHalfASecond", false, 2, 500, 0},
                                         StallCase{"ThreeBufferClientTwelveMs", false, 3, 12, 0},
                                         StallCase{"ThreeBufferClientEighteenMs", false, 3, 18, 0},
                                         StallCase{"ThreeBufferClientSixtyMs", false, 3, 60, 0},
                                         StallCase{"AsioHostTwelveMs", true, 0, 12, 0},
                                         StallCase{"AsioHostTwentyMs", true, 0, 20, 512},
                                         StallCase{"AsioHostSixtyMs", true, 0, 60, 2304},
                                         StallCase{"AsioHostHalfASecond", true, 0, 500, 23552}),
                         [](const testing::TestParamInfo<StallCase>& info) { return info.param.name; });

} // namespace
