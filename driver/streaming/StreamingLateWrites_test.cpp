// Writes that come too late for the bus, in virtual time: a client stalls for a period or two and then
// catches up with a burst of the periods it owes. A period whose first frame lies in a packet the bus has
// read, or is about to read, is refused whole and reported late; the rest of the burst and everything after
// it reach the device whole.
#include "streaming/StreamingTestRig.h"

#include <km/standin/Pool.h>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
constexpr core::Time Ms = core::kTimePerMillisecond;
constexpr core::Time Us = core::kTimePerMillisecond / 1000;
constexpr core::Time Seconds = core::kTimePerSecond;
constexpr ULONG PeriodFrames = LoopbackBufferFrames;

// Plays the counting signal one period at a time from the completions and records what comes back. While
// stalled it writes nothing and counts the periods it owes; CatchUp writes them all at once.
class StallingClient final : public ClientNodeOwner
{
public:
    struct Write
    {
        uint64_t firstFrame;
        HRESULT status;
        bool burst;
    };

    StallingClient(StreamRouter& router, AudioEngine& engine)
        : m_router(router), m_engine(engine), m_halves{std::vector<LONG>(2 * PeriodFrames),
                                                       std::vector<LONG>(2 * PeriodFrames)},
          m_played(2 * PeriodFrames)
    {
    }

    VOID OnPeriodComplete(ClientNode* node) override
    {
        if (m_handed)
        {
            Capture(m_halves[m_half]);
            m_half ^= 1;
        }
        if (m_stalled)
        {
            ++m_owed;
        }
        else
        {
            Play(false);
        }
        PVOID next[1] = {m_halves[m_half].data()};
        m_handed = true;
        node->NextBuffer(next, 0);
    }
    VOID OnConfigurationChanged(ClientNode*, ULONG) override {}
    VOID OnNotify(ClientNode*, ULONG flags) override
    {
        m_restarted |= (flags & PERIOD_FLAG_DISCONTINUITY) != 0;
    }

    void Stall() { m_stalled = true; }
    ULONG Owed() const { return m_owed; }
    void CatchUp()
    {
        for (; m_owed != 0; --m_owed)
        {
            Play(true);
        }
        m_stalled = false;
    }
    const std::vector<Write>& Writes() const { return m_writes; }
    // How many frames of the signal came back, by signal frame.
    const std::vector<uint8_t>& Returned() const { return m_returned; }
    bool Restarted() const { return m_restarted; }

private:
    void Play(bool burst)
    {
        if (m_position < 0)
        {
            m_position = static_cast<LONG>(m_engine.WriteAheadPosition());
        }
        for (ULONG i = 0; i < PeriodFrames; ++i)
        {
            m_played[2 * i] = CounterSample(m_playedFrames + i, 0);
            m_played[2 * i + 1] = CounterSample(m_playedFrames + i, 1);
        }
        const VOID* buffers[1] = {m_played.data()};
        const HRESULT status =
            m_router.WriteOutput(&m_position, buffers, PeriodFrames, SAMPLE_FORMAT_INT32_LE, 2, 0);
        m_writes.push_back({m_playedFrames, status, burst});
        m_playedFrames += PeriodFrames;
    }

    void Capture(const std::vector<LONG>& captured)
    {
        for (ULONG i = 0; i < PeriodFrames; ++i)
        {
            // The right channel of the counter is never 0: 0 is silence.
            const ULONG right = static_cast<ULONG>(captured[2 * i + 1]) >> 8;
            if (right == 0)
            {
                continue;
            }
            const uint64_t frame = (right - 1) / 2;
            if (m_returned.size() <= frame)
            {
                m_returned.resize(frame + 1);
            }
            ++m_returned[frame];
        }
    }

    StreamRouter& m_router;
    AudioEngine& m_engine;
    std::vector<LONG> m_halves[2];
    std::vector<LONG> m_played;
    ULONG m_half = 0;
    bool m_handed = false;
    bool m_stalled = false;
    bool m_restarted = false;
    ULONG m_owed = 0;
    LONG m_position = -1;
    uint64_t m_playedFrames = 0;
    std::vector<Write> m_writes;
    std::vector<uint8_t> m_returned;
};

struct StallCase
{
    const char* name;
    ULONG periods; // owed when the client catches up
    ULONG extra;   // microseconds after the last owed period began
    ULONG late;    // periods of the catch-up refused
};

class StreamingLateWrites : public testing::TestWithParam<StallCase>
{
protected:
    void SetUp() override { m_mark = km::pool::Mark(); }
    void TearDown() override
    {
        if (m_node != nullptr)
        {
            m_streaming->Side().Router().DestroyClientNode(m_node);
        }
        m_streaming.reset();
        const auto leaks = km::pool::LeaksSince(m_mark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    StallingClient& Attach()
    {
        m_client =
            std::make_unique<StallingClient>(m_streaming->Side().Router(), m_streaming->Side().Engine());
        m_node = new ClientNode(m_client.get());
        m_streaming->Side().Router().AddClientNode(m_node);
        DeviceConfigRecord config;
        m_streaming->Side().GetConfig(&config);
        EXPECT_EQ(m_node->Configure(config, PeriodFrames, 4, 2, 0), S_OK);
        EXPECT_EQ(m_streaming->Side().Router().AttachClient(m_node, true), S_OK);
        return *m_client;
    }

    // Signal frames of the period written from firstFrame that came back from the device.
    ULONG ReturnedFrames(uint64_t firstFrame) const
    {
        const std::vector<uint8_t>& returned = m_client->Returned();
        ULONG count = 0;
        for (uint64_t f = firstFrame; f < firstFrame + PeriodFrames && f < returned.size(); ++f)
        {
            count += returned[f];
        }
        return count;
    }

    std::unique_ptr<StreamingRig> m_streaming;
    std::unique_ptr<StallingClient> m_client;
    ClientNode* m_node = nullptr;
    uint64_t m_mark = 0;
};

TEST_P(StreamingLateWrites, ACatchUpLosesOnlyThePeriodsTheBusHasReached)
{
    const StallCase c = GetParam();
    m_streaming = std::make_unique<StreamingRig>();
    DeviceRig& rig = m_streaming->Rig();
    m_streaming->SelectRate(48000);
    StallingClient& client = Attach();
    rig.Advance(1 * Seconds);

    // The host stalls: the client owes whole periods, then catches up some time after the last one it owes
    // began, from outside the completions.
    client.Stall();
    while (client.Owed() < c.periods)
    {
        rig.Advance(1 * Ms);
    }
    rig.Advance(c.extra * Us);
    client.CatchUp();
    rig.Advance(1 * Seconds);

    EXPECT_TRUE(rig.Controller().IsStreaming());
    EXPECT_FALSE(client.Restarted());
    EXPECT_EQ(rig.Device().OutAnomalyCount(), 0u);

    // The catch-up: its first periods are refused, the rest lands; nothing else is late.
    ULONG late = 0;
    ULONG landed = 0;
    for (const StallingClient::Write& write : client.Writes())
    {
        if (!write.burst)
        {
            EXPECT_EQ(write.status, S_OK);
            continue;
        }
        if (write.status == ENGINE_CHUNK_LATE)
        {
            EXPECT_EQ(landed, 0u) << "a late period after one that landed";
            ++late;
        }
        else
        {
            EXPECT_EQ(write.status, S_OK);
            ++landed;
        }
    }
    EXPECT_EQ(late, c.late);
    EXPECT_EQ(late + landed, c.periods);

    // Once the signal flows, a refused period never reaches the device, not even in part, and every period
    // written reaches it whole.
    const std::vector<StallingClient::Write>& writes = client.Writes();
    const size_t settled = 20;
    ASSERT_GT(writes.size(), settled + 100);
    for (size_t i = settled; i + 20 < writes.size(); ++i)
    {
        const ULONG expected = writes[i].status == S_OK ? PeriodFrames : 0;
        EXPECT_EQ(ReturnedFrames(writes[i].firstFrame), expected)
            << "period " << i << " status " << writes[i].status;
    }
}

// At 48 kHz a period is 5.3 ms and the client writes about 4.5 ms ahead of the device's read point. The bus
// reads a frame's packet in eight parts, one per 125 us microframe; a period is late when its first frame
// lies in a part the bus has read, in its next part or in the one after that.
INSTANTIATE_TEST_SUITE_P(Stalls, StreamingLateWrites,
                         testing::Values(StallCase{"OnePeriodStillInTime", 1, 1000, 0},
                                         StallCase{"OnePeriodIntoTheNextFrame", 1, 3000, 0},
                                         StallCase{"OnePeriodIntoTheFrameOnTheWireAheadOfTheBus", 1, 3875, 0},
                                         StallCase{"OnePeriodIntoTheFrameOnTheWireTooClose", 1, 4000, 1},
                                         StallCase{"TwoPeriodsOneInTime", 2, 1000, 1},
                                         StallCase{"ThreePeriodsTwoLate", 3, 4000, 2}),
                         [](const testing::TestParamInfo<StallCase>& info) { return info.param.name; });

} // namespace
