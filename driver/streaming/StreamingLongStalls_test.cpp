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
    PlayedFrames() : halves_{std::vector<LONG>(2 * ChunkFrames), std::vector<LONG>(2 * ChunkFrames)} {}

    VOID OnPeriodComplete(ClientNode* node) override
    {
        if (handed_)
        {
            const std::vector<LONG>& captured = halves_[half_];
            for (ULONG i = 0; i < ChunkFrames; ++i)
            {
                frames_.push_back(DecodeFrame(captured[2 * i], captured[2 * i + 1]));
            }
            half_ ^= 1;
        }
        PVOID next[1] = {halves_[half_].data()};
        handed_ = true;
        node->NextBuffer(next, 0);
    }
    VOID OnConfigurationChanged(ClientNode*, ULONG) override {}
    VOID OnNotify(ClientNode*, ULONG) override {}

    const std::vector<int64_t>& Frames() const { return frames_; }

private:
    std::vector<LONG> halves_[2];
    ULONG half_ = 0;
    bool handed_ = false;
    std::vector<int64_t> frames_;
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
        : bounded_(backlogFrames != 0), backlog_(backlogFrames), produced_(backlogFrames)
    {
    }

    void Start(StreamingRig& streaming) override
    {
        router_ = &streaming.Side().Router();
        DeviceConfigRecord config;
        streaming.Side().GetConfig(&config);
        node_ = router_->CreateStreamNode(this);
        ASSERT_NE(node_, nullptr);
        node_->SetFormat(static_cast<LONG>(config.ConfigId), SAMPLE_FORMAT_INT32_LE, 2, true, 0);
        Write();
    }

    void Serve() override
    {
        if (!stalled && bounded_)
        {
            produced_ = std::min(produced_ + FramesPerStep, next_ + backlog_);
        }
        Write();
    }

    void Write()
    {
        while (!stalled && !pending_ && (!bounded_ || next_ + ChunkFrames <= produced_))
        {
            for (ULONG i = 0; i < ChunkFrames; ++i)
            {
                chunk_[2 * i] = CounterSample(next_ + i, 0);
                chunk_[2 * i + 1] = CounterSample(next_ + i, 1);
            }
            ASSERT_EQ(router_->SetStreamBuffer(node_, buffers_, ChunkFrames), S_OK);
            const HRESULT status = router_->StartStreamNode(node_);
            if (status == E_PENDING)
            {
                pending_ = true;
                return;
            }
            next_ += ChunkFrames;
        }
    }

    void Stop() override
    {
        if (node_ != nullptr)
        {
            router_->DestroyStreamNode(node_);
            node_ = nullptr;
        }
    }

    ULONG LateReports() override { return glitches_; }

    VOID OnChunkConsumed(StreamNode*) override
    {
        pending_ = false;
        next_ += ChunkFrames;
    }
    VOID OnConfigurationChanged(StreamNode*, ULONG) override { ADD_FAILURE() << "configuration changed"; }
    VOID OnGlitch(StreamNode*, ULONG kind) override
    {
        EXPECT_EQ(kind, 1u);
        ++glitches_;
    }
    VOID OnNotify(ULONG) override {}

private:
    StreamRouter* router_ = nullptr;
    StreamNode* node_ = nullptr;
    LONG chunk_[2 * ChunkFrames] = {};
    const VOID* buffers_[1] = {chunk_};
    const bool bounded_;
    const uint64_t backlog_;
    // Frames of the signal the source has made; it holds at most backlog_ of them beyond next_.
    uint64_t produced_;
    uint64_t next_ = 0;
    bool pending_ = false;
    ULONG glitches_ = 0;
};

// An ASIO host on the driver's ASIO client channel: the event of a half wakes it to process the other half,
// which it fills with the next frames of the counter and reports done.
class AsioHostStream final : public StallingWriter, public AsioChannelDevice
{
public:
    void Start(StreamingRig& streaming) override
    {
        side_ = &streaming.Side();
        for (auto& half : outputs_)
        {
            for (auto& buffer : half)
            {
                buffer.assign(ChunkFrames, 0);
            }
        }
        for (auto& half : inputs_)
        {
            for (auto& buffer : half)
            {
                buffer.assign(ChunkFrames, 0);
            }
        }
        ASSERT_EQ(channel_.SetBufferSize(ChunkFrames), STATUS_SUCCESS);
        channel_.SetOwnerFile(reinterpret_cast<PFILE_OBJECT>(this));
        ASSERT_EQ(channel_.MapInputBuffers(Table(inputs_)), STATUS_SUCCESS);
        ASSERT_EQ(channel_.MapOutputBuffers(Table(outputs_)), STATUS_SUCCESS);
        ASSERT_EQ(channel_.SetEvents(events_[0].Handle(), events_[1].Handle()), STATUS_SUCCESS);
        FillHalf(0);
        FillHalf(1);
        ASSERT_EQ(channel_.Start(), STATUS_SUCCESS);
    }

    void Serve() override
    {
        while (!stalled && events_[half_ ^ 1].Take())
        {
            FillHalf(half_);
            channel_.BufferDone(half_);
            half_ ^= 1;
            if ((channel_.TakeStatusFlags() & AsioStatusFlags::OutputFailed) != 0)
            {
                ++outputFailures_;
            }
        }
    }

    void Stop() override
    {
        if (side_ != nullptr)
        {
            channel_.Close();
            side_ = nullptr;
        }
    }

    // BufferDone calls after which the host heard that output failed.
    ULONG LateReports() override { return outputFailures_; }

    bool IsOpen() override { return true; }
    StreamRouter* Router() override { return &side_->Router(); }
    bool ReadRateConfig(DeviceConfigRecord* record, ULONG* rateIndex, ULONG* granularity) override
    {
        side_->GetConfig(record);
        side_->GetRateInfo(nullptr, rateIndex);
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
            outputs_[half][0][i] = CounterSample(next_ + i, 0);
            outputs_[half][1][i] = CounterSample(next_ + i, 1);
        }
        next_ += ChunkFrames;
    }

    AudioEngineSide* side_ = nullptr;
    AsioClientChannel channel_{this};
    Halves inputs_;
    Halves outputs_;
    UserEvent events_[2];
    ULONG half_ = 0;
    uint64_t next_ = 0;
    ULONG outputFailures_ = 0;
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
    void SetUp() override { mark_ = km::pool::Mark(); }
    void TearDown() override
    {
        if (writer_ != nullptr)
        {
            writer_->Stop();
        }
        if (probe_ != nullptr)
        {
            streaming_->Side().Router().DestroyClientNode(probe_);
        }
        streaming_.reset();
        const auto leaks = km::pool::LeaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    void AttachProbe()
    {
        probe_ = new ClientNode(&played_);
        streaming_->Side().Router().AddClientNode(probe_);
        DeviceConfigRecord config;
        streaming_->Side().GetConfig(&config);
        ASSERT_EQ(probe_->Configure(config, ChunkFrames, 4, 2, 0), S_OK);
        ASSERT_EQ(streaming_->Side().Router().AttachClient(probe_, true), S_OK);
    }

    // Steps of a quarter millisecond, with the writer served after each.
    void Run(core::Time duration)
    {
        for (core::Time t = 0; t < duration; t += Ms / 4)
        {
            streaming_->Rig().Advance(Ms / 4);
            writer_->Serve();
        }
    }

    std::unique_ptr<StreamingRig> streaming_;
    PlayedFrames played_;
    ClientNode* probe_ = nullptr;
    std::unique_ptr<StallingWriter> writer_;
    uint64_t mark_ = 0;
};

TEST_P(StreamingLongStalls, TheDevicePlaysNothingStaleAndTheStreamFlowsAgain)
{
    const StallCase c = GetParam();
    streaming_ = std::make_unique<StreamingRig>();
    streaming_->SelectRate(48000);
    ASSERT_EQ(streaming_->Side().Engine().RingLength(), 2112u);
    AttachProbe();
    if (c.asio)
    {
        writer_ = std::make_unique<AsioHostStream>();
    }
    else
    {
        writer_ = std::make_unique<RenderStream>(c.backlogChunks * ChunkFrames);
    }
    writer_->Start(*streaming_);
    Run(1 * Seconds);
    const ULONG lateBefore = writer_->LateReports();
    const size_t stallStart = played_.Frames().size();

    writer_->stalled = true;
    Run(c.milliseconds * Ms);
    writer_->stalled = false;
    Run(1 * Seconds);

    EXPECT_TRUE(streaming_->Rig().Controller().IsStreaming());
    EXPECT_EQ(streaming_->Rig().Device().OutAnomalyCount(), 0u);
    EXPECT_EQ(lateBefore, 0u);

    // Every frame the device played is one of the writer's, in the writer's order, each once.
    const std::vector<int64_t>& frames = played_.Frames();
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
        EXPECT_EQ(writer_->LateReports() != 0, lost != 0);
    }
    else
    {
        // A render stream that fell too far behind starts afresh: nothing it wrote is lost, it plays again as
        // soon as it writes, and it hears of the gap once.
        EXPECT_LE(silence, c.milliseconds * 48);
        EXPECT_EQ(writer_->LateReports(), silence != 0 ? 1u : 0u) << silence << " frames of silence";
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
