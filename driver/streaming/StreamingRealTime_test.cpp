// One minute of the whole streaming path in real time: the bus completes transfers on the clock's thread,
// work items and DPCs run on their own threads, and this thread reads the stream's state meanwhile. Built
// for the thread sanitizer's suite.
#include "StreamingTestRig.h"

#include <chrono>
#include <thread>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{

TEST(StreamingRealTimeTest, OneMinuteOfLoopbackAt192kHz)
{
    StreamingRig streaming;
    streaming.SelectRate(192000);
    core::Clock::Get().LeaveVirtualTime();
    LoopbackClient& client = streaming.Attach();
    ULONG peaks[64];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        streaming.Side().ReadMeters(0, peaks, 64);
        EXPECT_GE(streaming.Rig().Controller().GetCallbackDelay(), 0);
        streaming.Transfers().MeasuredRate();
        streaming.Rig().Controller().GetFramesTransferred();
    }
    streaming.Detach();
    core::Clock::Get().EnterVirtualTime();

    ASSERT_TRUE(client.Locked());
    // Real time on a loaded machine may miss frames: the stream restarts then, and the client follows it.
    EXPECT_GT(client.TotalCheckedFrames(), 192000u * 30);
}

} // namespace
