// One minute of the whole streaming path in real time: the bus completes transfers on the clock's thread,
// work items and DPCs run on their own threads, and this thread reads the stream's state meanwhile. Built
// for the thread sanitizer's suite.
#include "streaming/StreamingTestRig.h"

#include <chrono>
#include <thread>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{

// Half a second at 48 kHz: the stretch the client must follow the signal for at the end.
constexpr uint64_t StableFrames = 24000;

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
    // A late completion may restart the stream just before the minute ends; the client then locks on
    // afresh. Let the last stretch settle (bounded), judge it, and only then end streaming.
    const auto settleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < settleEnd)
    {
        settled = client.Locked() && client.CheckedFrames() >= StableFrames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Streaming ends before the client leaves: with the client attached no completion asks for a stop.
    for (int i = 0; i < 3; ++i)
    {
        streaming.Rig().Controller().SetStreaming(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    streaming.Detach();
    core::Clock::Get().EnterVirtualTime();

    // Restarts on a loaded machine are legitimate; what must hold is that the stream comes back and the
    // looped-back signal is followed again.
    EXPECT_TRUE(settled);
    EXPECT_GT(client.TotalCheckedFrames(), 48000u);
}

} // namespace
