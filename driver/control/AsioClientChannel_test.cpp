// The ASIO client channel on a real audio engine and stream router: the host's buffers are user memory
// locked through MDLs, the half events are user-mode event handles, and the periods are the engine's.
#include "control/AsioClientChannel.h"
#include "testing/DevicelessController.h"
#include "testing/StereoDeviceConfig.h"
#include "testing/UserEvent.h"

#include <km/standin/UserMemory.h>

#include <gtest/gtest.h>

#include <vector>

using namespace tessel;
using tessel::driver_test::UserEvent;

// The driver-wide values, which the driver image defines with the device context.
InterlockedValue CurrentAsioBufferSize{512};
InterlockedValue CurrentSampleRate{44100};

namespace
{

class TestDevice final : public AsioChannelDevice
{
public:
    TestDevice(AudioEngine* engine, StreamRouter* router) : m_engine(engine), m_router(router) {}

    bool IsOpen() override { return Open; }
    StreamRouter* Router() override { return m_router; }
    bool ReadRateConfig(DeviceConfigRecord* record, ULONG* rateIndex, ULONG* granularity) override
    {
        m_router->GetConfig(record);
        m_engine->GetRateInfo(nullptr, rateIndex);
        *granularity = 16;
        return true;
    }
    ULONG UpdateClockState() override { return ClockState; }
    NTSTATUS AwaitDeviceStream() override { return DeviceStream; }
    void RaiseDeviceChange() override { ++Changes; }
    void MarkBufferSizeChanged() override
    {
        for (AsioClientChannel* channel : Channels)
        {
            channel->AddStatusFlags(AsioStatusFlags::BufferSizeChanged);
        }
    }

    bool Open = true;
    ULONG ClockState = 1;
    NTSTATUS DeviceStream = STATUS_SUCCESS;
    int Changes = 0;
    std::vector<AsioClientChannel*> Channels;

private:
    AudioEngine* m_engine;
    StreamRouter* m_router;
};

constexpr ULONG InputPeriodFrames = 48;
constexpr ULONG RouterPosition = 100;

class AsioClientChannelTest : public ::testing::Test
{
protected:
    AsioClientChannelTest()
    {
        record.MaxClientBufferFrames = 2048;
        EXPECT_EQ(engine.ConfigureEngine(record, 1), S_OK);
        device.Channels.push_back(&channel);
    }
    ~AsioClientChannelTest() override { channel.Close(); }

    // Host buffers of frames per half for 2 input and 2 output channels.
    void MakeBuffers(ULONG frames)
    {
        for (auto* set : {&inputs, &outputs})
        {
            for (auto& half : *set)
            {
                for (auto& buffer : half)
                {
                    buffer.assign(frames, 0);
                }
            }
        }
    }

    static BufferTableRecord Table(std::vector<LONG> (&buffers)[2][2], ULONG frames)
    {
        BufferTableRecord table{};
        for (ULONG channel = 0; channel < 2; ++channel)
        {
            for (ULONG half = 0; half < 2; ++half)
            {
                table.Buffers[channel][half] = reinterpret_cast<ULONG_PTR>(buffers[half][channel].data());
            }
        }
        table.HalfBytes = frames * sizeof(LONG);
        return table;
    }

    // Maps both directions with halves of frames, sets the events and negotiates frames.
    void SetUp(ULONG frames)
    {
        MakeBuffers(frames);
        ASSERT_EQ(channel.SetBufferSize(frames), STATUS_SUCCESS);
        channel.SetOwnerFile(reinterpret_cast<PFILE_OBJECT>(this));
        ASSERT_EQ(channel.MapInputBuffers(Table(inputs, frames)), STATUS_SUCCESS);
        ASSERT_EQ(channel.MapOutputBuffers(Table(outputs, frames)), STATUS_SUCCESS);
        ASSERT_EQ(channel.SetEvents(events[0].Handle(), events[1].Handle()), STATUS_SUCCESS);
    }

    // One input period: channel 0 carries base + frame, channel 1 -(base + frame).
    LONG Period(LONG base, ULONG configId = 4)
    {
        for (ULONG i = 0; i < InputPeriodFrames; ++i)
        {
            input[2 * i] = base + static_cast<LONG>(i);
            input[2 * i + 1] = -(base + static_cast<LONG>(i));
        }
        PVOID buffers[1] = {input};
        return router.DistributePeriod(configId, buffers, InputPeriodFrames, RouterPosition, 0);
    }

    // The engine's output ring, channel c of the frame at position.
    LONG OutputAt(ULONG position, ULONG c)
    {
        if (ring == nullptr)
        {
            PVOID pointer = nullptr;
            engine.EngineProcessOutput(1, 48, 0, &pointer, 0, 0, 0);
            ring = static_cast<LONG*>(pointer);
        }
        return ring[(position % engine.RingLength()) * 2 + c];
    }

    StereoDeviceConfig config{4};
    DeviceConfigRecord& record = config.Record;
    DevicelessController controller;
    AudioEngine engine{&controller};
    StreamRouter router{&engine};
    TestDevice device{&engine, &router};
    AsioClientChannel channel{&device};
    std::vector<LONG> inputs[2][2];  // [half][channel]
    std::vector<LONG> outputs[2][2]; // [half][channel]
    UserEvent events[2];
    LONG input[2 * InputPeriodFrames] = {};
    LONG* ring = nullptr;
};

TEST_F(AsioClientChannelTest, BufferSizesAreNegotiatedOnTheGranularityGrid)
{
    struct Case
    {
        ULONG asked, answered;
    };
    for (const Case& c : {Case{100, 96}, Case{104, 112}, Case{3000, 2048}, Case{8, 16}, Case{16, 16},
                          Case{2048, 2048}, Case{23, 16}, Case{24, 32}, Case{0, 16}})
    {
        EXPECT_EQ(channel.NegotiateBufferSize(c.asked), c.answered) << c.asked;
    }
    // With both tables mapped the size cannot outgrow the halves.
    SetUp(256);
    EXPECT_EQ(channel.NegotiateBufferSize(3000), 256u);
    EXPECT_EQ(channel.NegotiateBufferSize(250), 256u);
    device.Open = false;
    EXPECT_EQ(channel.NegotiateBufferSize(256), 0u);
}

TEST_F(AsioClientChannelTest, BufferSizeBeforeSetUpIsDriverWideAndTellsEveryClient)
{
    CurrentAsioBufferSize.Set(512);
    EXPECT_EQ(channel.SetBufferSize(100), STATUS_UNSUCCESSFUL) << "not on the grid";
    EXPECT_EQ(CurrentAsioBufferSize.Get(), 512u);
    EXPECT_EQ(device.Changes, 0);

    ASSERT_EQ(channel.SetBufferSize(256), STATUS_SUCCESS);
    EXPECT_EQ(CurrentAsioBufferSize.Get(), 256u);
    EXPECT_EQ(channel.TakeStatusFlags(), AsioStatusFlags::BufferSizeChanged);
    EXPECT_EQ(device.Changes, 1);
    EXPECT_EQ(channel.ReportedBufferSize(), 256u) << "the driver-wide size before set-up";

    // Once set-up has begun the size is the client's own; the same size again changes nothing.
    channel.SetOwnerFile(reinterpret_cast<PFILE_OBJECT>(this));
    ASSERT_EQ(channel.SetBufferSize(128), STATUS_SUCCESS);
    EXPECT_EQ(CurrentAsioBufferSize.Get(), 256u);
    EXPECT_EQ(channel.ReportedBufferSize(), 128u);
    EXPECT_EQ(channel.TakeStatusFlags(), 0u);
    EXPECT_EQ(device.Changes, 2);
    ASSERT_EQ(channel.SetBufferSize(128), STATUS_SUCCESS);
    EXPECT_EQ(device.Changes, 2);
    CurrentAsioBufferSize.Set(512);
}

TEST_F(AsioClientChannelTest, AsioBufferTravelsThroughTheHalvesAndTheEngine)
{
    SetUp(InputPeriodFrames);
    for (ULONG i = 0; i < InputPeriodFrames; ++i)
    {
        for (ULONG half = 0; half < 2; ++half)
        {
            outputs[half][0][i] = static_cast<LONG>(1000 * (half + 1) + i);
            outputs[half][1][i] = -static_cast<LONG>(1000 * (half + 1) + i);
        }
    }
    EXPECT_EQ(channel.BufferDone(0), STATUS_UNSUCCESSFUL) << "not running";
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    EXPECT_TRUE(channel.IsRunning());
    EXPECT_EQ(controller.StreamingCodes(), (std::vector<ULONG>{1}));

    Period(0); // positions the node; no data yet
    EXPECT_FALSE(events[0].Take() || events[1].Take());
    EXPECT_EQ(channel.SamplePosition(), 0u);

    // Half 0 fills; the driver moves to half 1 and signals it, so the host processes half 0.
    Period(10);
    EXPECT_TRUE(events[1].Take());
    EXPECT_FALSE(events[0].Take());
    EXPECT_EQ(inputs[0][0][0], 10);
    EXPECT_EQ(inputs[0][1][47], -57);
    EXPECT_EQ(channel.SamplePosition(), InputPeriodFrames);
    // Output starts one period after the router's position, from the half the host filled before start.
    EXPECT_EQ(OutputAt(RouterPosition + InputPeriodFrames, 0), 2000);
    EXPECT_EQ(OutputAt(RouterPosition + 2 * InputPeriodFrames - 1, 1), -2047);

    ASSERT_EQ(channel.BufferDone(0), STATUS_SUCCESS);
    Period(500);
    EXPECT_TRUE(events[0].Take());
    EXPECT_EQ(inputs[1][0][5], 505);
    EXPECT_EQ(OutputAt(RouterPosition + 2 * InputPeriodFrames, 0), 1000);
    EXPECT_EQ(channel.SamplePosition(), 2 * InputPeriodFrames);

    ASSERT_EQ(channel.Stop(), STATUS_SUCCESS);
    EXPECT_FALSE(channel.IsRunning());
    EXPECT_EQ(channel.SamplePosition(), 0u);
    EXPECT_EQ(controller.StreamingCodes().back(), 0u);
}

TEST_F(AsioClientChannelTest, ALateHostLosesNoInput)
{
    SetUp(InputPeriodFrames);
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    Period(0);
    Period(100); // half 0 done, half 1 handed
    EXPECT_TRUE(events[1].Take());
    ASSERT_EQ(channel.BufferDone(0), STATUS_SUCCESS);
    Period(200); // half 1 done, half 0 handed
    EXPECT_TRUE(events[0].Take());
    Period(300); // half 0 done; half 1 still the host's: the node keeps this period
    EXPECT_TRUE(events[1].Take());
    Period(400); // waits in the node's ring
    EXPECT_FALSE(events[0].Take());
    EXPECT_EQ(inputs[1][0][0], 200) << "the host's half is untouched";

    // The host lets half 1 go: the waiting period lands in it at once and the driver moves on.
    ASSERT_EQ(channel.BufferDone(1), STATUS_SUCCESS);
    EXPECT_EQ(inputs[1][0][0], 400);
    EXPECT_TRUE(events[0].Take());
}

TEST_F(AsioClientChannelTest, LongBuffersSplitIntoPeriodsOfTheSafetySize)
{
    SetUp(2048); // four periods of 512 frames per half
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    Period(0);
    // The first period after start is the last of half 0; frame n of the stream carries n + 1.
    int periods = 0;
    while (!events[1].Take())
    {
        ASSERT_LT(periods, 100);
        Period(static_cast<LONG>(periods++ * InputPeriodFrames + 1));
    }
    EXPECT_EQ(periods, 11) << "512 frames in periods of 48";
    EXPECT_EQ(channel.SamplePosition(), 512u);
    EXPECT_EQ(inputs[0][0][1535], 0);
    EXPECT_EQ(inputs[0][0][1536], 1) << "the last period of half 0 begins at frame 1536";
    EXPECT_EQ(inputs[0][0][1536 + 511], 512);
}

TEST_F(AsioClientChannelTest, NewConfigurationsReachTheNodeWithoutDeadlock)
{
    SetUp(InputPeriodFrames);
    // A configuration applied while the node is detached: the start takes it.
    record.ConfigId = 5;
    ASSERT_EQ(engine.ConfigureEngine(record, 1), S_OK);
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    Period(0, 5);
    Period(7, 5);
    EXPECT_TRUE(channel.IsRunning());
    EXPECT_TRUE(events[1].Take());
    EXPECT_EQ(inputs[0][0][0], 7);

    // One applied while it runs detaches it inside the router, which the channel hears of.
    const int changes = device.Changes;
    record.ConfigId = 6;
    ASSERT_EQ(engine.ConfigureEngine(record, 1), S_OK);
    EXPECT_FALSE(channel.IsRunning());
    EXPECT_FALSE(router.IsActive());
    EXPECT_EQ(device.Changes, changes + 1);
    EXPECT_EQ(controller.StreamingCodes().back(), 0u);

    // The channel took it and streams again.
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    Period(0, 6);
    Period(9, 6);
    EXPECT_TRUE(events[1].Take());
    EXPECT_EQ(inputs[0][0][0], 9);
}

TEST_F(AsioClientChannelTest, StatusBitsTurnBufferDoneIntoAFailureUntilRead)
{
    SetUp(InputPeriodFrames);
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    Period(0);
    Period(1);
    channel.OnNotify(nullptr, 0x08);
    EXPECT_EQ(channel.BufferDone(0), STATUS_UNSUCCESSFUL) << "the half is taken all the same";
    EXPECT_EQ(channel.TakeStatusFlags(), 0x08u);
    device.ClockState = 0;
    EXPECT_EQ(channel.BufferDone(0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(channel.TakeStatusFlags(), AsioStatusFlags::NoClock);
    device.ClockState = 2;
    channel.BufferDone(0);
    EXPECT_EQ(channel.TakeStatusFlags(), AsioStatusFlags::ClockOtherRate);
    device.ClockState = 1;
    EXPECT_EQ(channel.BufferDone(2), STATUS_UNSUCCESSFUL);

    // A restart of the device's stream is news for the host, and the channel follows it at the next
    // BufferDone of half 1 without dropping what the host has not read yet.
    channel.OnNotify(nullptr, 0x100);
    channel.OnNotify(nullptr, AsioStatusFlags::OutputFailed);
    Period(2);
    const ULONGLONG position = channel.SamplePosition();
    EXPECT_GT(position, 0u);
    EXPECT_EQ(channel.BufferDone(1), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(channel.IsRunning());
    EXPECT_EQ(channel.SamplePosition(), position) << "the host's position goes on";
    EXPECT_EQ(channel.TakeStatusFlags(), AsioStatusFlags::StreamRestarted | AsioStatusFlags::OutputFailed);

    // The host's own start begins with a clear word.
    channel.OnNotify(nullptr, AsioStatusFlags::InputFailed);
    ASSERT_EQ(channel.Stop(), STATUS_SUCCESS);
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    EXPECT_EQ(channel.TakeStatusFlags(), 0u);
}

TEST_F(AsioClientChannelTest, AStartTheDeviceRefusesAsksTheHostToSetUpAgain)
{
    SetUp(InputPeriodFrames);
    device.DeviceStream = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(channel.Start(), STATUS_DEVICE_NOT_READY);
    EXPECT_FALSE(channel.IsRunning());
    EXPECT_EQ(channel.TakeStatusFlags(), AsioStatusFlags::ResetRequest);
    Period(0);
    Period(1);
    EXPECT_FALSE(events[0].Take() || events[1].Take()) << "the node left the router";

    // Once the device streams again the host's next start runs, with a clear word.
    device.DeviceStream = STATUS_SUCCESS;
    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    EXPECT_TRUE(channel.IsRunning());
    EXPECT_EQ(channel.TakeStatusFlags(), 0u);
    ASSERT_EQ(channel.Stop(), STATUS_SUCCESS);
}

TEST_F(AsioClientChannelTest, BadBuffersStayUnmappedAndTheRestStreams)
{
    MakeBuffers(InputPeriodFrames);
    ASSERT_EQ(channel.SetBufferSize(InputPeriodFrames), STATUS_SUCCESS);
    EXPECT_EQ(channel.Start(), STATUS_UNSUCCESSFUL) << "no buffers";
    {
        km::usermem::ScopedMark unreadable(inputs[0][1].data(), InputPeriodFrames * sizeof(LONG),
                                           km::usermem::Access::ReadOnly);
        ASSERT_EQ(channel.MapInputBuffers(Table(inputs, InputPeriodFrames)), STATUS_SUCCESS);
    }
    EXPECT_EQ(channel.MapInputBuffers(Table(inputs, InputPeriodFrames)), STATUS_UNSUCCESSFUL)
        << "input buffers are mapped already";
    EXPECT_EQ(channel.Start(), STATUS_UNSUCCESSFUL) << "no output buffers";
    ASSERT_EQ(channel.MapOutputBuffers(Table(outputs, InputPeriodFrames)), STATUS_SUCCESS);
    EXPECT_EQ(channel.MapOutputBuffers(Table(outputs, InputPeriodFrames)), STATUS_SUCCESS);
    // Handles that are no events are taken and never signalled.
    ASSERT_EQ(channel.SetEvents(reinterpret_cast<HANDLE>(0x7770), nullptr), STATUS_SUCCESS);

    ASSERT_EQ(channel.Start(), STATUS_SUCCESS);
    Period(0);
    Period(30);
    EXPECT_EQ(inputs[0][0][0], 30);
    EXPECT_EQ(inputs[0][1][0], 0) << "the buffer that failed its probe was never written";
    channel.ReleaseEvents();
    channel.UnmapOutputBuffers();
    EXPECT_FALSE(channel.IsRunning()) << "the node went with the output buffers";
    EXPECT_FALSE(router.IsActive());
    channel.UnmapInputBuffers();
    EXPECT_EQ(channel.MapInputBuffers(Table(inputs, InputPeriodFrames)), STATUS_SUCCESS);
}

} // namespace
