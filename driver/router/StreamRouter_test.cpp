#include "router/StreamRouter.h"
#include "testing/DevicelessController.h"
#include "testing/StereoDeviceConfig.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct RenderOwner : StreamNodeOwner
{
    VOID OnChunkConsumed(StreamNode*) override { ++Consumed; }
    VOID OnConfigurationChanged(StreamNode*, ULONG configId) override { Reconfigured.push_back(configId); }
    VOID OnGlitch(StreamNode*, ULONG kind) override { Glitches.push_back(kind); }
    VOID OnNotify(ULONG code) override { Notified.push_back(code); }

    int Consumed = 0;
    std::vector<ULONG> Reconfigured;
    std::vector<ULONG> Glitches;
    std::vector<ULONG> Notified;
};

struct CaptureOwner : ClientNodeOwner
{
    VOID OnPeriodComplete(ClientNode*) override { ++Periods; }
    VOID OnConfigurationChanged(ClientNode*, ULONG configId) override { Reconfigured.push_back(configId); }
    VOID OnNotify(ClientNode*, ULONG flags) override { Flags.push_back(flags); }

    int Periods = 0;
    std::vector<ULONG> Reconfigured;
    std::vector<ULONG> Flags;
};

class StreamRouterTest : public ::testing::Test
{
protected:
    StreamRouterTest()
    {
        EXPECT_EQ(engine.ConfigureEngine(record, 1), S_OK);
        for (ULONG i = 0; i < 2 * 48; ++i)
        {
            input[i] = static_cast<LONG>(i);
        }
    }

    // One input period of 48 frames (frames i: left 2i, right 2i + 1).
    LONG Period(ULONG flags = 0, ULONG configId = 4, ULONG position = 100)
    {
        PVOID buffers[1] = {input};
        return router.DistributePeriod(configId, buffers, 48, position, flags);
    }

    StereoDeviceConfig config{4};
    DeviceConfigRecord& record = config.Record;
    DevicelessController controller;
    AudioEngine engine{&controller};
    StreamRouter router{&engine};
    LONG input[2 * 48];
};

TEST_F(StreamRouterTest, AttachNeedsTheMinimumBufferAndDrivesStreaming)
{
    CaptureOwner owner;
    ClientNode* node = router.CreateClientNode(&owner);
    ASSERT_NE(node, nullptr);
    for (ULONG rateIndex = 0; rateIndex < 6; ++rateIndex)
    {
        ASSERT_EQ(engine.ConfigureEngine(record, rateIndex), S_OK);
        ASSERT_EQ(node->Configure(record, 15, 4, 0, 0), S_OK);
        EXPECT_EQ(router.AttachClient(node, true), E_FAIL) << rateIndex;
    }
    ASSERT_EQ(node->Configure(record, 16, 4, 0, 0), S_OK);
    EXPECT_EQ(router.AttachClient(node, true), S_OK);
    EXPECT_EQ(router.AttachClient(node, true), 1);
    EXPECT_EQ(node->Configure(record, 32, 4, 0, 0), E_FAIL) << "refused while attached";
    EXPECT_TRUE(router.IsRunning());

    ClientNode* second = new ClientNode(&owner);
    router.AddClientNode(second);
    ASSERT_EQ(second->Configure(record, 64, 4, 0, 0), S_OK);
    EXPECT_EQ(router.AttachClient(second, true), S_OK);
    router.DestroyClientNode(second);
    EXPECT_EQ(router.AttachClient(node, false), S_OK);
    EXPECT_FALSE(router.IsRunning());
    EXPECT_EQ(controller.StreamingCodes(), (std::vector<ULONG>{1, 2, 0}));
    router.ReleaseClientNode(node);
}

TEST_F(StreamRouterTest, PeriodsReachClientsAndSurplusGoesToTheRing)
{
    CaptureOwner owner;
    ClientNode* node = new ClientNode(&owner);
    router.AddClientNode(node);
    ASSERT_EQ(node->Configure(record, 40, 4, 0, 0), S_OK); // one 32-bit buffer per input channel
    EXPECT_EQ(Period(), -1) << "nothing attached";
    ASSERT_EQ(router.AttachClient(node, true), S_OK);
    EXPECT_EQ(Period(0, 3), -1) << "stale configuration";

    // No period open yet: the input waits in the ring, and a capture owner hears of the full period again.
    EXPECT_EQ(Period(), 1);
    EXPECT_EQ(owner.Periods, 1);
    EXPECT_EQ(node->RingFill(), 48u);
    std::vector<LONG> left(40), right(40);
    PVOID buffers[2] = {left.data(), right.data()};
    ASSERT_EQ(node->NextBuffer(buffers, 0), S_OK);
    EXPECT_EQ(owner.Periods, 2) << "the ring held a whole period";
    EXPECT_EQ(left[39], 78);
    EXPECT_EQ(right[0], 1);
    EXPECT_EQ(node->RingFill(), 8u);

    // The next period starts with the 8 frames of the ring and takes 32 straight from the packets.
    std::vector<LONG> left2(40), right2(40);
    PVOID next[2] = {left2.data(), right2.data()};
    ASSERT_EQ(node->NextBuffer(next, 0), S_OK);
    EXPECT_EQ(owner.Periods, 2);
    EXPECT_EQ(node->Filled(), 8u);
    EXPECT_EQ(node->NextBuffer(next, 0), E_FAIL) << "the period is not full yet";
    EXPECT_EQ(Period(), 40 - 16) << "the next period lacks what the ring does not hold";
    EXPECT_EQ(owner.Periods, 3);
    EXPECT_EQ(left2[0], 80);
    EXPECT_EQ(left2[8], 0);
    EXPECT_EQ(right2[9], 3);
    EXPECT_EQ(node->RingFill(), 16u);

    // Overflow: the ring takes at most its length less one frame.
    for (int i = 0; i < 12; ++i)
    {
        Period();
    }
    EXPECT_EQ(node->RingFill(), 387u);
    EXPECT_GT(node->DroppedFrames(), 0u);
    EXPECT_EQ(owner.Flags.back(), CLIENT_NOTIFY_OVERFLOW);
    router.DestroyClientNode(node);
}

TEST_F(StreamRouterTest, AsioNodeIsPositionedBeforeItReceives)
{
    CaptureOwner owner;
    ClientNode* node = router.CreateClientNode(&owner);
    ASSERT_EQ(node->Configure(record, 48, 4, 2, 0), S_OK);
    ASSERT_EQ(router.AttachClient(node, true), S_OK);
    EXPECT_EQ(Period(), static_cast<LONG>(engine.GetRateInfo(nullptr, nullptr)));
    EXPECT_EQ(node->RingFill(), 0u);
    Period();
    EXPECT_EQ(node->RingFill(), 48u);
    // A period flag reaches the owner before the data.
    Period(PERIOD_FLAG_DISCONTINUITY);
    EXPECT_EQ(owner.Flags, (std::vector<ULONG>{PERIOD_FLAG_DISCONTINUITY}));
    // Detaching forgets the position.
    ASSERT_EQ(router.AttachClient(node, false), S_OK);
    EXPECT_EQ(node->RingFill(), 0u);
    EXPECT_EQ(node->Filled(), CLIENT_NO_PERIOD);
    router.ReleaseClientNode(node);
}

TEST_F(StreamRouterTest, RenderChunksAreWrittenWhenDue)
{
    RenderOwner owner;
    StreamNode* node = router.CreateStreamNode(&owner);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Magic, ENGINE_NODE_MAGIC);
    std::vector<LONG> chunk(2 * 96, 0x300);
    const VOID* buffers[1] = {chunk.data()};
    node->SetFormat(4, SAMPLE_FORMAT_INT32_LE, 2, true, 0);
    ASSERT_EQ(router.SetStreamBuffer(node, buffers, 96), S_OK);
    EXPECT_EQ(router.StartStreamNode(node), E_PENDING) << "queued until the router positions it";
    EXPECT_EQ(router.StartStreamNode(node), E_FAIL);
    EXPECT_EQ(router.SetStreamBuffer(node, buffers, 96), E_FAIL);
    EXPECT_EQ(controller.StreamingCodes(), (std::vector<ULONG>{1}));

    EXPECT_EQ(Period(), 1);
    EXPECT_EQ(owner.Consumed, 1);
    EXPECT_EQ(node->Position(), 196);
    // The next chunk is due after the 96 frames written: two periods of 48.
    ASSERT_EQ(router.SetStreamBuffer(node, buffers, 0), S_OK);
    EXPECT_EQ(router.StartStreamNode(node), E_PENDING);
    EXPECT_EQ(Period(), 48);
    EXPECT_EQ(owner.Consumed, 1);
    EXPECT_EQ(Period(), 48000) << "written; no chunk queued any more";
    EXPECT_EQ(owner.Consumed, 2);
    EXPECT_EQ(node->Position(), 292);

    // A restart marks the node and writes nothing.
    ASSERT_EQ(router.SetStreamBuffer(node, buffers, 0), S_OK);
    router.StartStreamNode(node);
    Period(PERIOD_FLAG_DISCONTINUITY);
    Period(PERIOD_FLAG_DISCONTINUITY);
    EXPECT_EQ(owner.Consumed, 2);
    EXPECT_TRUE(node->TakeDiscontinuity());

    // A stale generation: unpositioned and told, not written.
    node->SetFormat(3, SAMPLE_FORMAT_INT32_LE, 2, true, 0);
    Period();
    EXPECT_EQ(owner.Reconfigured, (std::vector<ULONG>{4}));
    EXPECT_EQ(node->Position(), -1);
    EXPECT_EQ(owner.Consumed, 2);

    router.Notify(2, 48000, 50);
    EXPECT_EQ(owner.Notified, (std::vector<ULONG>{2}));
    EXPECT_EQ(router.StopStreamNode(node), S_OK);
    EXPECT_EQ(router.StopStreamNode(node), 1);
    EXPECT_EQ(controller.StreamingCodes().back(), 0u);
    router.DestroyStreamNode(node);
}

TEST_F(StreamRouterTest, LateChunksAreDroppedAndReported)
{
    RenderOwner owner;
    StreamNode* node = router.CreateStreamNode(&owner);
    std::vector<LONG> chunk(2 * 48, 1);
    const VOID* buffers[1] = {chunk.data()};
    node->SetFormat(4, SAMPLE_FORMAT_INT32_LE, 2, true, 0);
    ASSERT_EQ(router.SetStreamBuffer(node, buffers, 48), S_OK);
    router.StartStreamNode(node);
    // Positioned right behind the device's read point: fewer than the safety frames are free.
    EXPECT_EQ(Period(0, 4, 1900), 1);
    EXPECT_EQ(owner.Glitches, (std::vector<ULONG>{1}));
    EXPECT_EQ(owner.Consumed, 1);
    EXPECT_EQ(node->Position(), 1948);

    // The next chunk comes after it was due and is late for its place too: the writer is behind the device.
    // The node starts afresh and the chunk waits for the next period's write-ahead position.
    Period();
    ASSERT_EQ(router.SetStreamBuffer(node, buffers, 0), S_OK);
    EXPECT_EQ(router.StartStreamNode(node), E_PENDING);
    EXPECT_EQ(owner.Glitches, (std::vector<ULONG>{1, 1}));
    EXPECT_EQ(node->Position(), -1);
    EXPECT_EQ(owner.Consumed, 1);
    EXPECT_EQ(Period(0, 4, 300), 1) << "positioned in this period";
    EXPECT_EQ(owner.Consumed, 2);
    EXPECT_EQ(node->Position(), 348);
    EXPECT_EQ(owner.Glitches.size(), 2u);
    router.DestroyStreamNode(node);
}

class StarvedNodeTest : public StreamRouterTest
{
protected:
    // A node whose first chunk of 48 frames was written at position 100: its next one is due in 48 frames.
    StreamNode* StartNode()
    {
        StreamNode* node = router.CreateStreamNode(&owner);
        node->SetFormat(4, SAMPLE_FORMAT_INT32_LE, 2, true, 0);
        EXPECT_EQ(router.SetStreamBuffer(node, buffers, 48), S_OK);
        EXPECT_EQ(router.StartStreamNode(node), E_PENDING);
        Period();
        EXPECT_EQ(node->Position(), 148);
        return node;
    }

    // A period of any length (no client takes input).
    void Pass(ULONG frames, ULONG position = 100)
    {
        PVOID input[1] = {nullptr};
        router.DistributePeriod(4, input, frames, position, 0);
    }

    RenderOwner owner;
    std::vector<LONG> chunk = std::vector<LONG>(2 * 48, 1);
    const VOID* buffers[1] = {chunk.data()};
};

// A node with no chunk queued falls behind as the device plays on. As long as the engine can still judge its
// next chunk, the node keeps its place; one frame further behind, it starts afresh as a new stream does.
TEST_F(StarvedNodeTest, ANodeFurtherBehindThanTheEngineCanJudgeStartsAfresh)
{
    const ULONG judgeable = engine.JudgeableLag();
    ASSERT_GT(judgeable, 0u);

    StreamNode* within = StartNode();
    Pass(48 + judgeable);
    EXPECT_TRUE(owner.Glitches.empty());
    EXPECT_EQ(within->Position(), 148);
    ASSERT_EQ(router.SetStreamBuffer(within, buffers, 0), S_OK);
    EXPECT_EQ(router.StartStreamNode(within), S_OK) << "written at once, in its place";
    EXPECT_EQ(within->Position(), 196);
    router.DestroyStreamNode(within);

    StreamNode* beyond = StartNode();
    Pass(48 + judgeable + 1);
    EXPECT_EQ(owner.Glitches, (std::vector<ULONG>{1}));
    EXPECT_EQ(beyond->Position(), -1);
    ASSERT_EQ(router.SetStreamBuffer(beyond, buffers, 0), S_OK);
    EXPECT_EQ(router.StartStreamNode(beyond), E_PENDING) << "queued for the next period";
    Pass(48, 700);
    EXPECT_EQ(beyond->Position(), 748);
    EXPECT_EQ(owner.Glitches.size(), 1u);
    router.DestroyStreamNode(beyond);
}

// Eighteen hours at 48 kHz without a chunk (3072 periods of 2^20 frames, more than a 32-bit count holds): the
// loss is reported once, and the node's count of frames needed never runs away, so the next chunk is written
// in the period it comes.
TEST_F(StarvedNodeTest, ANodeStarvedForHoursIsReportedOnceAndFlowsAgain)
{
    StreamNode* node = StartNode();
    for (ULONG i = 0; i < 3072; ++i)
    {
        Pass(1u << 20);
    }
    EXPECT_EQ(owner.Glitches, (std::vector<ULONG>{1}));
    ASSERT_EQ(router.SetStreamBuffer(node, buffers, 0), S_OK);
    EXPECT_EQ(router.StartStreamNode(node), E_PENDING);
    Pass(48, 700);
    EXPECT_EQ(owner.Consumed, 2);
    EXPECT_EQ(node->Position(), 748);
    router.DestroyStreamNode(node);
}

// An owner that stops its node when the configuration changes, as the ASIO client channel does.
struct StoppingOwner : CaptureOwner
{
    explicit StoppingOwner(StreamRouter& router) : Router(router) {}
    VOID OnConfigurationChanged(ClientNode* node, ULONG configId) override
    {
        CaptureOwner::OnConfigurationChanged(node, configId);
        AttachedWhenTold = node->IsAttached();
        StopResult = Router.AttachClient(node, false);
    }
    StreamRouter& Router;
    bool AttachedWhenTold = true;
    HRESULT StopResult = E_FAIL;
};

TEST_F(StreamRouterTest, AStaleClientIsDetachedBeforeItsOwnerHears)
{
    StoppingOwner owner(router);
    ClientNode* node = router.CreateClientNode(&owner);
    record.ConfigId = 3;
    ASSERT_EQ(node->Configure(record, 48, 4, 0, 0), S_OK);
    ASSERT_EQ(router.AttachClient(node, true), S_OK);
    // The period's configuration is 4; the node's is 3. The owner's stop finds it detached already.
    Period();
    EXPECT_EQ(owner.Reconfigured, (std::vector<ULONG>{4}));
    EXPECT_FALSE(owner.AttachedWhenTold);
    EXPECT_EQ(owner.StopResult, 1);
    EXPECT_FALSE(router.IsRunning());
    EXPECT_EQ(controller.StreamingCodes(), (std::vector<ULONG>{1, 0}));
    router.ReleaseClientNode(node);
}

} // namespace
