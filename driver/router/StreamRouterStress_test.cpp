// The engine and router under concurrent callers, as on a multiprocessor: the input and output completions
// of the USB transfers, a render pin queuing chunks, a client attaching and detaching, and the meter and
// matrix property handlers, each on its own thread. Run under the thread sanitizer this checks the lock
// discipline; everywhere it checks that nothing is lost or left behind.
#include "router/StreamRouter.h"
#include "testing/DevicelessController.h"
#include "testing/StereoDeviceConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Glitches are counted but not checked: the writer runs at whatever pace the scheduler gives it,
// so late chunks are no failure here.
class RenderPin : public StreamNodeOwner
{
public:
    VOID OnChunkConsumed(StreamNode*) override { ++Consumed; }
    VOID OnConfigurationChanged(StreamNode*, ULONG) override {}
    VOID OnGlitch(StreamNode*, ULONG) override { ++Glitches; }
    VOID OnNotify(ULONG) override {}

    std::atomic<int> Consumed{0};
    std::atomic<int> Glitches{0};
};

class CapturePin : public ClientNodeOwner
{
public:
    // Handing the same two buffers back opens the next period at once. When the ring already holds
    // 64 frames, NextBuffer completes that period too and calls in here again before it returns.
    VOID OnPeriodComplete(ClientNode* node) override
    {
        ++Periods;
        PVOID buffers[2] = {Left, Right};
        node->NextBuffer(buffers, 0);
    }
    VOID OnConfigurationChanged(ClientNode*, ULONG) override {}
    VOID OnNotify(ClientNode*, ULONG) override {}

    std::atomic<int> Periods{0};
    // The length must match the 64 frames passed to Configure, as the router fills these arrays
    // directly.
    LONG Left[64] = {};
    LONG Right[64] = {};
};

TEST(StreamRouterStressTest, ConcurrentCompletionsWritersAndAttachments)
{
    StereoDeviceConfig config(9, 2); // 44.1 and 48 kHz
    const DeviceConfigRecord& record = config.Record;

    DevicelessController controller;
    AudioEngine engine(&controller);
    StreamRouter router(&engine);
    ASSERT_EQ(engine.ConfigureEngine(record, 1), S_OK);

    RenderPin render;
    StreamNode* stream = router.CreateStreamNode(&render);
    ASSERT_NE(stream, nullptr);
    // The 9 has to equal the configuration's id: a node of another generation is unpositioned and
    // told, and its chunks are not written.
    stream->SetFormat(9, SAMPLE_FORMAT_INT32_LE, 2, true, 0);
    CapturePin capture;
    ClientNode* client = new ClientNode(&capture);
    // Linked by hand because CreateClientNode would make a node that waits for a position before
    // it takes input.
    router.AddClientNode(client);
    // Must precede the attacher thread, since an attached node refuses Configure. With 48 frames
    // arriving per period, 64 makes client periods end inside a packet: 48 + 16 frames fill one
    // and 32 go to the ring.
    ASSERT_EQ(client->Configure(record, 64, 4, 0, 0), S_OK);

    constexpr ULONG Periods = 20000;
    // Ends the loop even if a thread never makes progress, so the test fails in its expectations
    // and does not hang.
    constexpr ULONG MaxPeriods = 5000000;
    std::atomic<bool> done{false};
    std::atomic<int> ready{0};
    std::thread completions(
        [&]
        {
            std::vector<LONG> input(2 * 48, 0x1000);
            std::vector<UCHAR> packet(8 * 48);
            // One count each from the writer, the attacher and the properties thread; another
            // thread needs this number raised.
            while (ready < 3)
            {
                std::this_thread::yield();
            }
            // Every thread has had its turn before the stream ends.
            for (ULONG frame = 1;
                 frame <= MaxPeriods && (frame <= Periods || render.Consumed < 5 || capture.Periods < 5 ||
                                         controller.StreamingCodes().size() < 2);
                 ++frame)
            {
                PVOID buffers[1] = {input.data()};
                engine.EngineProcessInput(frame, buffers, 48, 0, 48, 150);
                PVOID out = packet.data();
                engine.EngineProcessOutput(frame, 48, 0, &out, frame % 7 == 0, frame - 1, 48);
                engine.ReleaseOutputBuffer(0, packet.data());
            }
            done = true;
        });
    std::thread writer(
        [&]
        {
            std::vector<LONG> chunk(2 * 96, 0x10);
            const VOID* buffers[1] = {chunk.data()};
            ++ready;
            while (!done)
            {
                // Fails while the previous chunk is pending, so this loop spins until that one is
                // written or dropped by a stop.
                if (router.SetStreamBuffer(stream, buffers, 96) == S_OK)
                {
                    router.StartStreamNode(stream);
                }
                // While the count stands at 49, 99 and so on, each pass stops the node right after
                // starting it, racing the period that would write the chunk.
                if (render.Consumed % 50 == 49)
                {
                    router.StopStreamNode(stream);
                }
            }
            // The last pass may have left the node started, which would keep the router active; a
            // node already stopped just answers 1.
            router.StopStreamNode(stream);
        });
    std::thread attacher(
        [&]
        {
            ++ready;
            while (!done)
            {
                router.AttachClient(client, true);
                std::this_thread::yield();
                // Coming last in the pass, this leaves the client detached when the loop ends, as
                // the IsActive check needs.
                router.AttachClient(client, false);
            }
        });
    std::thread properties(
        [&]
        {
            ULONG peaks[4];
            const LONG64 row[2] = {UNITY_GAIN, 0};
            ++ready;
            while (!done)
            {
                engine.ReadMeters(0, peaks, 4);
                engine.ReadMeters(1, peaks, 4);
                engine.WriteMatrixWindow(0, 0, 2, row);
                ULONG configId = 0;
                engine.GetRateInfo(&configId, nullptr);
            }
        });
    // Joined first because this thread sets the flag that ends the other three.
    completions.join();
    writer.join();
    attacher.join();
    properties.join();

    EXPECT_FALSE(router.IsActive()) << "every start was matched by a stop";
    EXPECT_GE(render.Consumed.load(), 5);
    EXPECT_GE(capture.Periods.load(), 5);
    EXPECT_GE(controller.StreamingCodes().size(), 2u);
    EXPECT_LE(engine.PendingCopies(), AudioEngine::PendingCopyCount - 1);
    // The threads use the nodes through plain pointers, so both are destroyed only after the
    // joins.
    router.DestroyStreamNode(stream);
    router.DestroyClientNode(client);
}

} // namespace
