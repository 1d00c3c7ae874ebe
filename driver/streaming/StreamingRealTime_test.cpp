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

TEST(StreamingRealTimeTest, OneMinuteOfLoopback)
{
    StreamingRig streaming;
    streaming.SelectRate(48000);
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
    // Streaming ends before the client leaves: with the client attached no completion asks for a stop.
    for (int i = 0; i < 3; ++i)
    {
        streaming.Rig().Controller().SetStreaming(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    streaming.Detach();
    core::Clock::Get().EnterVirtualTime();

    // Real time on a loaded machine may make completions late: the stream restarts then with more
    // transfers in flight, and the client follows it. What counts here is what the sanitizer sees.
    EXPECT_GT(client.TotalCheckedFrames(), 48000u);
}

} // namespace
