// The isochronous transfers against the simulated Tessel on the simulated bus, in virtual time, with the
// controller's callbacks recorded: packet sizing on the wire, start-up rounds, lateness and schedule
// breaks, packet errors and removal.
#include "testing/DeviceRig.h"
#include "usb/IsochronousTransfers.h"

#include <TesselDescriptors.h>
#include <gtest/gtest.h>
#include <km/standin/Pool.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
// A USB frame lasts one millisecond, so advancing by N * Ms carries the stream through N frames.
// The expectations below convert between time and frame counts on that basis.
constexpr core::Time Ms = core::kTimePerMillisecond;
constexpr core::Time Seconds = core::kTimePerSecond;

// One delivery of input as the controller would get it, kept by value so a test can examine it
// after the stream has moved on or stopped.
struct InputCall
{
    ULONG StartFrame;
    ULONG Frames;
    ULONG Flags;
    ULONG OutputFrames;
    // Interleaved, two values per sample frame: the values of frame f are at 2 * f and 2 * f + 1.
    std::vector<LONG> Samples;
};

// The controller's side of the callbacks, recording what the transfers hand it.
class Recorder
{
public:
    // The structure carries this object as the context of each static callback, so the recorder
    // has to stay in place until the stream is stopped. The initialisers follow the member order
    // of UsbStreamCallbacks.
    UsbStreamCallbacks Callbacks()
    {
        return {OnOutputFrame, OnOutputBufferDone, OnInputFrame, OnFailure, this};
    }

    // The lists and counters add up over all starts of a test and are not reset between them. A
    // test that restarts the stream compares with an earlier count or expects the running total.
    std::vector<InputCall> inputs;
    std::vector<ULONG> outputStartFrames;
    int buffersReturned = 0;
    int failures = 0;

private:
    static void OnOutputFrame(PVOID context, ULONG startFrame, ULONG, ULONG, PVOID*, ULONG, ULONG, ULONG)
    {
        // Only the start frame is kept and the output buffers are left unwritten, so these tests
        // judge output by packet sizes and timing, not by content.
        static_cast<Recorder*>(context)->outputStartFrames.push_back(startFrame);
    }
    static void OnOutputBufferDone(PVOID context, ULONG, ULONG, ULONG, PVOID)
    {
        ++static_cast<Recorder*>(context)->buffersReturned;
    }
    static void OnInputFrame(PVOID context, ULONG startFrame, ULONG frames, ULONG, PVOID data, ULONG flags,
                             ULONG outputFrames, LONG)
    {
        // The samples are copied during the call, because the pointer belongs to a transfer whose
        // buffer takes new data when it is resubmitted.
        const auto* samples = static_cast<const LONG*>(data);
        static_cast<Recorder*>(context)->inputs.push_back(
            {startFrame, frames, flags, outputFrames, std::vector<LONG>(samples, samples + 2 * frames)});
    }
    static void OnFailure(PVOID context) { ++static_cast<Recorder*>(context)->failures; }
};

class IsochronousTransfersTest : public testing::Test
{
protected:
    // The pool mark is taken before Open creates the rig, so the leak check in TearDown covers the
    // device, the transport and the transfers.
    void SetUp() override { m_mark = km::pool::Mark(); }
    void TearDown() override
    {
        // Order matters: the transfers hold a plain pointer to the rig's transport, so they are
        // stopped and destroyed while the rig exists. Leaks are counted last, once both have
        // released their allocations. The stop also runs after tests that stopped the stream
        // themselves, so a repeated stop has to be harmless.
        if (m_transfers)
        {
            m_transfers->StopTransfers();
            m_transfers.reset();
        }
        m_rig.reset();
        const auto leaks = km::pool::LeaksSince(m_mark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    // An opened device at the rate, with the transfers of its transport (the controller itself does not
    // stream).
    IsochronousTransfers& Open(ULONG rate, sim::TesselDescriptorOptions options = {})
    {
        // The checks in here are EXPECT because gtest's ASSERT macros return without a value,
        // which a function returning a reference cannot do.
        m_rig = std::make_unique<DeviceRig>(options);
        EXPECT_TRUE(m_rig->CreateModel());
        EXPECT_EQ(m_rig->Start(), STATUS_SUCCESS);
        ULONG configId = 0;
        ULONG index = 0;
        m_rig->Engine().GetRateInfo(&configId, &index);
        for (ULONG i = 0; i < MaxSampleRates; ++i)
        {
            // The engine takes an index into the product's rate table, so the rate is looked up
            // first. A rate outside the table requests nothing, so callers pass one the product
            // lists.
            if (Product::SampleRates[i] == rate)
            {
                EXPECT_EQ(m_rig->Engine().RequestSampleRate(&configId, i), rate);
            }
        }
        // A counting signal lets a test tell delivered samples from the zeros that replace a
        // failed packet.
        m_rig->Device().SetInputSignal(sim::InputSignal::Counter);
        m_transfers = std::make_unique<IsochronousTransfers>(&m_rig->Controller().Transport());
        // A delay of 3 gives 10 transfers in flight at the next start. The lateness tests are
        // built on that number, so changing it here changes what they prove.
        m_transfers->SetCallbackDelay(3);
        return *m_transfers;
    }

    Recorder m_recorder;
    std::unique_ptr<DeviceRig> m_rig;
    std::unique_ptr<IsochronousTransfers> m_transfers;
    uint64_t m_mark = 0;
};

TEST_F(IsochronousTransfersTest, OutputPacketsFollowTheDeviceAt441kHzFullSpeed)
{
    // At full speed a frame holds a single packet, so the 44.1 frames per millisecond show up
    // directly as packets of 44 and 45.
    IsochronousTransfers& transfers = Open(44100, {.speed = usb::UsbSpeed::Full});
    // The transport reads the clock entities at high speed only; set the device's clock here.
    UCHAR rate[4] = {0x44, 0xAC, 0x00, 0x00};
    // The four bytes are the rate in little-endian order: 0x0000AC44 is 44100.
    ASSERT_EQ(
        m_rig->Controller().Transport().AudioControlRequest(0x0100, sim::kClockSourceId << 8, rate, 4, true),
        STATUS_SUCCESS);
    ASSERT_EQ(m_rig->Device().SampleRate(), 44100u);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    m_rig->Advance(2 * Seconds);
    const std::vector<uint32_t> sizes = m_rig->Device().OutPacketFrames();
    // Two seconds at one packet per frame is about 2000 packets. The lower bound keeps the loop
    // below from passing on an empty or very short list.
    ASSERT_GT(sizes.size(), 1000u);
    // One packet per frame: 9 of 44 and 1 of 45 in every 10, as the device's clock has them. A frame sized
    // before its input arrived takes the fractional step, and may be one off.
    for (size_t i = 0; i + 10 <= sizes.size(); i += 10)
    {
        // Ten packets should carry 441 frames, for example 9 * 44 + 45. The tolerance of one
        // admits 440, all packets of 44, and 442, two packets of 45, which is also why at most two
        // may be 45. A remainder shorter than ten packets is not checked.
        const uint32_t sum = std::accumulate(sizes.begin() + i, sizes.begin() + i + 10, 0u);
        EXPECT_TRUE(sum >= 440 && sum <= 442) << i << ": " << sum;
        EXPECT_LE(std::count(sizes.begin() + i, sizes.begin() + i + 10, 45u), 2) << i;
    }
    EXPECT_TRUE(
        std::all_of(sizes.begin(), sizes.end(), [](uint32_t size) { return size == 44 || size == 45; }));
    EXPECT_EQ(m_rig->Device().OutAnomalyCount(), 0u);
    EXPECT_EQ(m_recorder.failures, 0);
}

TEST_F(IsochronousTransfersTest, OutputPacketsFollowTheDeviceAt441kHzHighSpeed)
{
    // At high speed a frame is split into eight packets, so 44.1 frames per millisecond become
    // 5.5125 per packet and sizes alternate between 5 and 6.
    IsochronousTransfers& transfers = Open(44100);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    m_rig->Advance(2 * Seconds);
    const std::vector<uint32_t> sizes = m_rig->Device().OutPacketFrames();
    ASSERT_GT(sizes.size(), 8000u);
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        // ASSERT ends the test at the first wrong size instead of reporting thousands of packets.
        ASSERT_TRUE(sizes[i] == 5 || sizes[i] == 6) << i << ": " << sizes[i];
    }
    // 44.1 per frame: 441 in every 10 frames, give or take a frame sized by the fractional step.
    for (size_t i = 0; i + 80 <= sizes.size(); i += 80)
    {
        // Eighty packets are ten frames of eight, so the same 441 applies as at full speed.
        const uint32_t sum = std::accumulate(sizes.begin() + i, sizes.begin() + i + 80, 0u);
        EXPECT_TRUE(sum >= 440 && sum <= 442) << i << ": " << sum;
    }
    EXPECT_EQ(m_rig->Device().OutAnomalyCount(), 0u);
}

// The first two fields are what a start is given; the last two are the transfers in flight and
// start-up rounds it must choose from them.
struct StartCase
{
    LONG delay;
    ULONG holdBack;
    ULONG inFlight;
    ULONG rounds;
};

class IsochronousStartup : public IsochronousTransfersTest, public testing::WithParamInterface<StartCase>
{
};

TEST_P(IsochronousStartup, DelayAndHoldBackShapeTheStart)
{
    const StartCase c = GetParam();
    IsochronousTransfers& transfers = Open(48000);
    // This replaces the delay set by Open and has to precede the start, which fixes the number of
    // transfers for the whole stream.
    transfers.SetCallbackDelay(c.delay);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), c.holdBack), STATUS_SUCCESS);
    EXPECT_EQ(transfers.TransfersInFlightCount(), c.inFlight);
    EXPECT_EQ(transfers.StartupRoundCount(), c.rounds);
    const ULONG start = transfers.StreamStartFrame();
    // The longest start-up in the table takes 30 frames, so 200 ms leaves well over 100 delivered
    // frames to check.
    m_rig->Advance(200 * Ms);
    // Start-up rounds run the input alone and deliver nothing; the output joins for the last of them.
    ASSERT_FALSE(m_recorder.inputs.empty());
    ASSERT_FALSE(m_recorder.outputStartFrames.empty());
    // A round passes once through all slots, one frame each. With 10 in flight and 3 rounds the
    // first delivery starts 30 frames after the stream's first frame.
    EXPECT_EQ(m_recorder.inputs.front().StartFrame, start + c.rounds * c.inFlight);
    EXPECT_EQ(m_recorder.outputStartFrames.front(), start + c.rounds * c.inFlight);
    // Then every frame is delivered once, in order, with as many frames out as in.
    for (size_t i = 1; i < m_recorder.inputs.size(); ++i)
    {
        ASSERT_EQ(m_recorder.inputs[i].StartFrame, m_recorder.inputs[i - 1].StartFrame + 1) << i;
        EXPECT_EQ(m_recorder.inputs[i].Flags, 0u);
    }
    EXPECT_EQ(m_recorder.failures, 0);
    // The two sides agree only if start-up rounds, which deliver nothing, add nothing to the
    // count. The 0ull seed keeps the sum in 64 bits.
    EXPECT_EQ(transfers.FramesTransferred(),
              std::accumulate(m_recorder.inputs.begin(), m_recorder.inputs.end(), 0ull,
                              [](ULONGLONG sum, const InputCall& call) { return sum + call.Frames; }));
}

// The rows fit a count of delay plus 7, held between 7 and 15: 3 gives 10, while -1 stays at 7 and
// 20 at 15. Rounds are the hold-back divided by that count, rounded up, and at least one: 25 over
// 10 gives 3, 25 over 15 gives 2.
INSTANTIATE_TEST_SUITE_P(Cases, IsochronousStartup,
                         testing::Values(StartCase{-1, 0, 7, 1}, StartCase{3, 0, 10, 1},
                                         StartCase{4, 0, 11, 1}, StartCase{8, 0, 15, 1},
                                         StartCase{20, 0, 15, 1}, StartCase{3, 25, 10, 3},
                                         StartCase{8, 25, 15, 2}));

TEST_F(IsochronousTransfersTest, FailedCapturePacketsBecomeSilenceOfNominalSize)
{
    IsochronousTransfers& transfers = Open(48000);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    m_rig->Advance(100 * Ms);
    // Deliveries from this index on are the ones the injected errors can touch.
    const size_t before = m_recorder.inputs.size();
    m_rig->Device().InjectCapturePacketErrors(3, USBD_STATUS_CRC);
    m_rig->Advance(100 * Ms);
    EXPECT_TRUE(transfers.IsRunning());
    EXPECT_EQ(m_recorder.failures, 0);

    int flagged = 0;
    ULONG zeros = 0;
    for (size_t i = before; i < m_recorder.inputs.size(); ++i)
    {
        const InputCall& call = m_recorder.inputs[i];
        // 48 kHz: 6 frames per microframe, with or without the failed packets.
        EXPECT_EQ(call.Frames, 48u) << i;
        if ((call.Flags & StreamErrorInput) == 0)
        {
            continue;
        }
        ++flagged;
        // The counter runs on through the transfer except where silence stands in for a packet.
        for (ULONG f = 0; f < call.Frames; ++f)
        {
            // One value of each pair is enough to recognise a silent frame. The exact total
            // expected below also requires that the running counter contributes no zero of its
            // own.
            zeros += call.Samples[2 * f + 1] == 0 ? 1 : 0;
        }
    }
    // Three packets of 6 frames each, in one transfer or two.
    EXPECT_EQ(zeros, 18u);
    EXPECT_TRUE(flagged == 1 || flagged == 2) << flagged;
    // The stream goes on with the device's sizes.
    EXPECT_EQ(m_rig->Device().OutAnomalyCount(), 0u);
}

TEST_F(IsochronousTransfersTest, ACompletionLateBeyondTheScheduleBreaksItAndRaisesTheDelay)
{
    IsochronousTransfers& transfers = Open(48000);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    m_rig->Advance(100 * Ms);
    ASSERT_EQ(transfers.TransfersInFlightCount(), 10u);
    // With 10 transfers in flight, a completion 8 frames late no longer leaves room to resubmit
    // its slot in time.
    m_rig->Bus().DelayNextCompletion(m_rig->Port(), sim::kCaptureEndpoint, 8);
    m_rig->Advance(100 * Ms);
    EXPECT_EQ(m_recorder.failures, 1);
    EXPECT_FALSE(transfers.IsRunning());
    // The restart needs enough transfers in flight for that lateness.
    EXPECT_EQ(transfers.GetCallbackDelay(), 9);

    // A broken stream is no longer running, but its transfers still wait to be collected, so the
    // stop comes before the next start.
    ASSERT_EQ(transfers.StopTransfers(), STATUS_SUCCESS);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    // A delay of 9 would ask for 16 transfers and is held at the maximum of 15. That is enough for
    // the same lateness of 8 to pass below, so the failure total stays at the 1 from the first
    // run.
    EXPECT_EQ(transfers.TransfersInFlightCount(), 15u);
    m_rig->Advance(100 * Ms);
    m_rig->Bus().DelayNextCompletion(m_rig->Port(), sim::kCaptureEndpoint, 8);
    m_rig->Advance(1 * Seconds);
    EXPECT_EQ(m_recorder.failures, 1);
    EXPECT_TRUE(transfers.IsRunning());
}

TEST_F(IsochronousTransfersTest, LatenessRaisesTheDelayOnlyAfterTheStartWindow)
{
    IsochronousTransfers& transfers = Open(48000);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    m_rig->Advance(1 * Seconds);
    // Four frames late is within what 10 transfers absorb, so the stream survives and only the
    // delay can react. About one second after the start it must not.
    m_rig->Bus().DelayNextCompletion(m_rig->Port(), sim::kCaptureEndpoint, 4);
    m_rig->Advance(1 * Seconds);
    EXPECT_EQ(transfers.GetCallbackDelay(), 3);
    m_rig->Advance(4 * Seconds);
    // The same lateness about six seconds into the stream now counts and gives 4 + 1. A schedule
    // break is different: the test above sees it raise the delay after only 100 ms.
    m_rig->Bus().DelayNextCompletion(m_rig->Port(), sim::kCaptureEndpoint, 4);
    m_rig->Advance(1 * Seconds);
    EXPECT_EQ(transfers.GetCallbackDelay(), 5);
    EXPECT_EQ(m_recorder.failures, 0);
    EXPECT_TRUE(transfers.IsRunning());
}

// The name becomes part of the gtest test name, so it must be unique and free of spaces. The
// injector is a plain function pointer, so its lambda cannot capture and gets the bus and port as
// arguments.
struct BreakCase
{
    const char* name;
    void (*inject)(usb::UsbBus& bus, unsigned port);
};

class IsochronousScheduleBreaks : public IsochronousTransfersTest,
                                  public testing::WithParamInterface<BreakCase>
{
};

TEST_P(IsochronousScheduleBreaks, SteadyStateFaultsAskForARestart)
{
    IsochronousTransfers& transfers = Open(96000);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    // Start-up takes a single round of 10 frames here, so the fault hits a stream that is already
    // delivering.
    m_rig->Advance(100 * Ms);
    GetParam().inject(m_rig->Bus(), m_rig->Port());
    m_rig->Advance(100 * Ms);
    // Exactly one request is expected, although the other transfers in flight also come back after
    // the break.
    EXPECT_EQ(m_recorder.failures, 1);
    EXPECT_FALSE(transfers.IsRunning());
    EXPECT_EQ(transfers.StopTransfers(), STATUS_SUCCESS);
    EXPECT_EQ(m_rig->Device().AlternateSetting(sim::kCaptureInterface), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IsochronousScheduleBreaks,
    testing::Values(BreakCase{"NotAccessedInItsFrame",
                              [](usb::UsbBus& bus, unsigned port)
                              {
                                  // 0xC0000A00: the transfer was not accessed in its frame.
                                  bus.FailNextTransfer(port, sim::kCaptureEndpoint,
                                                       USBD_STATUS_BAD_START_FRAME, STATUS_UNSUCCESSFUL);
                              }},
                    BreakCase{"CompletedInsideItsSubmission", [](usb::UsbBus& bus, unsigned port)
                              { bus.CompleteNextInline(port, sim::kCaptureEndpoint); }},
                    BreakCase{"OutputNotAccessedInItsFrame",
                              [](usb::UsbBus& bus, unsigned port) {
                                  // With input present the output pipe is a secondary one, so this
                                  // case shows that a fault outside the primary pipe also breaks
                                  // the schedule.
                                  bus.FailNextTransfer(port, sim::kPlaybackEndpoint,
                                                       USBD_STATUS_BAD_START_FRAME, STATUS_UNSUCCESSFUL);
                              }}),
    [](const testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

TEST_F(IsochronousTransfersTest, RemovalEndsTheStreamWithoutARestartRequest)
{
    IsochronousTransfers& transfers = Open(192000);
    ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
    m_rig->Advance(100 * Ms);
    m_rig->Bus().Unplug(m_rig->Port());
    m_rig->Advance(20 * Ms);
    EXPECT_FALSE(transfers.IsRunning());
    // A restart cannot help a device that is gone, so the stream ends without calling OnFailure.
    // The stop must still succeed, as it collects the transfers.
    EXPECT_EQ(m_recorder.failures, 0);
    const size_t delivered = m_recorder.inputs.size();
    EXPECT_EQ(transfers.StopTransfers(), STATUS_SUCCESS);
    m_rig->Advance(20 * Ms);
    EXPECT_EQ(m_recorder.inputs.size(), delivered);
}

TEST_F(IsochronousTransfersTest, StopTakesEveryTransferBackAndAStartReusesTheBuffers)
{
    IsochronousTransfers& transfers = Open(48000);
    for (int run = 0; run < 3; ++run)
    {
        ASSERT_EQ(transfers.StartTransfers(m_recorder.Callbacks(), 0), STATUS_SUCCESS);
        m_rig->Advance(50 * Ms);
        EXPECT_TRUE(transfers.IsRunning());
        EXPECT_EQ(transfers.StopTransfers(), STATUS_SUCCESS);
        EXPECT_FALSE(transfers.IsRunning());
        EXPECT_EQ(m_rig->Device().AlternateSetting(sim::kPlaybackInterface), 0);
        // The recorder keeps counting across the three runs, so silence after a stop is checked
        // against the total at that moment, not against zero.
        const size_t delivered = m_recorder.inputs.size();
        m_rig->Advance(50 * Ms);
        EXPECT_EQ(m_recorder.inputs.size(), delivered);
    }
    EXPECT_EQ(m_recorder.failures, 0);
}

} // namespace
