// The device model, USB device controller and transport against the simulated Tessel, in virtual time.
#include "testing/DeviceRig.h"
#include "PoolTags.h"

#include <gtest/gtest.h>
#include <km/standin/Pool.h>
#include <km/standin/TimerResolution.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
// Test durations are compared directly with differences of KeQueryInterruptTime, so this unit has
// to match that clock's 100-ns ticks.
constexpr core::Time Ms = core::kTimePerMillisecond;

// Holds at most one shared rig, built on first use. Tests that loop over cases build local rigs
// instead, which are gone by the end of each round, so the leak check in TearDown covers both
// kinds.
class ControllerTest : public testing::Test
{
protected:
    // The mark comes before a rig exists, so what the rig allocates falls after it and is counted
    // by the leak check.
    void SetUp() override { m_mark = km::pool::Mark(); }
    void TearDown() override
    {
        // The rig has to go first: what it still owned would otherwise be listed as leaked.
        // Injected failures are cleared as well, since the pool's state outlives the fixture and
        // would reach the next test.
        m_rig.reset();
        km::pool::ClearFailures();
        const auto leaks = km::pool::LeaksSince(m_mark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    // The options count only on the call that builds the rig; a later call returns the existing
    // rig and ignores them.
    DeviceRig& Rig(sim::TesselDescriptorOptions options = {})
    {
        if (!m_rig)
        {
            m_rig = std::make_unique<DeviceRig>(options);
        }
        return *m_rig;
    }

    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns a reference. A failed start is therefore reported, but the calling
    // test goes on.
    DeviceRig& Started(sim::TesselDescriptorOptions options = {})
    {
        DeviceRig& rig = Rig(options);
        EXPECT_TRUE(rig.CreateModel());
        EXPECT_EQ(rig.Start(), STATUS_SUCCESS);
        return rig;
    }

    // Asks the engine for the id of its current configuration, which SetSampleRate needs to accept
    // a request. Reads m_rig directly, so Rig() or Started() must have run before.
    ULONG ConfigId()
    {
        ULONG id = 0, index = 0;
        m_rig->Engine().GetRateInfo(&id, &index);
        return id;
    }

    std::unique_ptr<DeviceRig> m_rig;
    uint64_t m_mark = 0;
};

// Builds the registry value name for a port from its topology address: port 2 gives
// "0.20.0.2.0.0.0.0.0".
std::wstring TopologyName(unsigned port)
{
    // The simulated bus reports PCI 0.20.0 and the root port; no hubs in between.
    return L"0.20.0." + std::to_wstring(port) + L".0.0.0.0.0";
}
} // namespace

TEST_F(ControllerTest, StartConfiguresTheDeviceAtItsFirstRate)
{
    DeviceRig& rig = Started();
    EXPECT_TRUE(rig.Model().IsOpen());
    EXPECT_EQ(rig.Device().Configuration(), 1);
    EXPECT_EQ(rig.Device().SampleRate(), 44100u);
    EXPECT_TRUE(rig.Controller().Transport().IsHighSpeed());
    EXPECT_EQ(rig.Controller().Transport().Clock().ClockSourceId, 0x29);
    EXPECT_EQ(rig.Controller().GetVendorId(), 0x3E6D);
    EXPECT_EQ(rig.Controller().GetProductId(), 0x5C1B);
    EXPECT_EQ(std::wstring(rig.Controller().Transport().SerialNumberString()), L"CT0000001");
    // This test stores no port setting, so the value is DefaultPortCallbackDelay.
    EXPECT_EQ(rig.Model().GetCallbackDelay(), 3);
    EXPECT_EQ(rig.Engine().startupWindow.load(), 15u);

    ULONG version[4];
    rig.Model().GetFirmwareVersion(version);
    EXPECT_EQ(version[0], 1u);
    EXPECT_EQ(version[1], 23u);
    EXPECT_EQ(version[2], 4u);

    // Latencies at 48 kHz with the default delay of 3.
    ULONG in = 0, out = 0;
    rig.Model().GetLatencies(48000, 512, &in, &out);
    EXPECT_EQ(in, 737u);
    EXPECT_EQ(out, 638u);

    // The MIDI endpoints got pipes at alternate setting 0.
    UsbPipe* pipe = nullptr;
    // The index is NextPipe's cursor: it starts at 0 and is handed back unchanged between calls
    // until NextPipe returns false.
    ULONG index = 0;
    int midiPipes = 0;
    while (rig.Controller().Transport().NextPipe(&pipe, &index))
    {
        midiPipes += pipe->Format.IsMidi ? 1 : 0;
    }
    EXPECT_EQ(midiPipes, 2);
}

TEST_F(ControllerTest, SetsEachRateAndRefusesStaleOrUnknownRequests)
{
    DeviceRig& rig = Started();
    for (ULONG i = 0; i < MaxSampleRates; ++i)
    {
        // The id is read anew in each round because RequestSampleRate takes it by address. After
        // the request the return value, the device and the model must all name the same rate.
        ULONG id = ConfigId();
        EXPECT_EQ(rig.Engine().RequestSampleRate(&id, i), Product::SampleRates[i]);
        EXPECT_EQ(rig.Device().SampleRate(), Product::SampleRates[i]);
        EXPECT_EQ(rig.Model().GetSampleRate(), Product::SampleRates[i]);
    }
    // Taken after the loop and before the three calls below, so the final comparison shows that
    // neither the two refused requests nor the repeated rate changed the device.
    const uint32_t changes = rig.Device().RateChanges();
    EXPECT_EQ(rig.Controller().SetSampleRate(ConfigId() + 1, 0), STATUS_UNSUCCESSFUL);
    // MaxSampleRates is one past the last valid index. A bad index and a stale configuration id
    // are told apart by their status codes.
    EXPECT_EQ(rig.Controller().SetSampleRate(ConfigId(), MaxSampleRates), STATUS_INVALID_PARAMETER);
    // The rate in effect again: nothing is sent.
    EXPECT_EQ(rig.Controller().SetSampleRate(ConfigId(), MaxSampleRates - 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.Device().RateChanges(), changes);
}

TEST_F(ControllerTest, StreamingSwitchesAtPassiveLevel)
{
    DeviceRig& rig = Started();
    // At PASSIVE_LEVEL the request runs within the call, so the results can be checked at once,
    // without RunDue.
    rig.Controller().SetStreaming(1);
    EXPECT_TRUE(rig.Controller().IsStreaming());
    EXPECT_EQ(rig.Device().AlternateSetting(1), 1);
    EXPECT_EQ(rig.Device().AlternateSetting(2), 1);
    EXPECT_EQ(rig.Controller().Transport().AudioOutputPipeCount(), 1u);
    EXPECT_EQ(rig.Controller().Transport().AudioInputPipeCount(), 1u);
    // The hold-back is 25 for a start that follows a rate set; the second start below has no rate
    // set before it and gets 0.
    EXPECT_EQ(rig.Streaming().lastHoldBack.load(), 25u); // the rate was set at open

    // A stop right after the start is refused; after 100 ms it goes through.
    EXPECT_EQ(rig.Controller().ChangeStreaming(StreamingAction::Stop, false), StreamingStopTooEarly);
    EXPECT_TRUE(rig.Controller().IsStreaming());
    rig.Advance(150 * Ms);
    // Changes the delay while the stream runs. The stop must then write 5 to the registry, which
    // shows that it stores the delay in use and not the default of 3 loaded at the start.
    rig.Streaming().delay = 5;
    rig.Controller().SetStreaming(0);
    EXPECT_FALSE(rig.Controller().IsStreaming());
    EXPECT_EQ(rig.Device().AlternateSetting(1), 0);
    EXPECT_EQ(ReadDword(TesselPortSettingsKey(), TopologyName(rig.Port())), 5u);

    // Restarting reuses the transfer buffers kept from the first start.
    const auto before = km::pool::StatsForTag(0);
    rig.Controller().SetStreaming(1);
    EXPECT_TRUE(rig.Controller().IsStreaming());
    EXPECT_EQ(km::pool::StatsForTag(0).allocations, before.allocations);
    EXPECT_EQ(rig.Streaming().lastHoldBack.load(), 0u);
}

TEST_F(ControllerTest, StreamingRequestsAtDispatchLevelRunInWorkItems)
{
    DeviceRig& rig = Started();
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    rig.Controller().SetStreaming(1);
    KeLowerIrql(old);
    // Nothing has run yet: the request only queued a work item, and RunDue below executes it.
    EXPECT_FALSE(rig.Controller().IsStreaming());
    rig.RunDue();
    EXPECT_TRUE(rig.Controller().IsStreaming());

    // Moves past the 100 ms in which a stop is refused, so that the deferred stop takes effect
    // when its work item runs.
    rig.Advance(200 * Ms);
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(rig.Controller().ChangeStreaming(StreamingAction::Stop, false), StreamingDeferred);
    // The first stop is still waiting in its work item, so the second is reported as pending and
    // not queued again.
    EXPECT_EQ(rig.Controller().ChangeStreaming(StreamingAction::Stop, false), StreamingAlreadyPending);
    KeLowerIrql(old);
    rig.RunDue();
    EXPECT_FALSE(rig.Controller().IsStreaming());
    EXPECT_EQ(rig.Device().AlternateSetting(2), 0);
}

// Queued requests carry the streaming epoch of their time, and each SetStreaming run at
// PASSIVE_LEVEL advances it. With a stop queued at epoch 1 and a direct start moving the count to
// 2, the work item finds 1 out of date and drops the stop.
TEST_F(ControllerTest, ARequestStillQueuedDoesNotUndoALaterOne)
{
    DeviceRig& rig = Started();
    const auto atDispatch = [&](ULONG code)
    {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        rig.Controller().SetStreaming(code);
        KeLowerIrql(old);
    };
    rig.Controller().SetStreaming(1);
    rig.Advance(200 * Ms);

    // The engine's stop waits in a work item; a start comes before it runs and finds the stream running.
    atDispatch(0);
    // The stream already runs, so this start changes nothing on the device, yet it must still
    // outdate the queued stop. The stop's work item gets its turn only in the Advance that
    // follows.
    rig.Controller().SetStreaming(1);
    rig.Advance(200 * Ms);
    EXPECT_TRUE(rig.Controller().IsStreaming()) << "the earlier stop ended the later stream";
    EXPECT_EQ(rig.Device().AlternateSetting(2), 1);

    // The other way round: a queued start does not bring back a stream stopped after it was asked for.
    rig.Controller().SetStreaming(0);
    // An ASSERT, because the steps below prove nothing about the queued start if the stream is
    // still running here.
    ASSERT_FALSE(rig.Controller().IsStreaming());
    atDispatch(1);
    rig.Controller().SetStreaming(0);
    rig.Advance(200 * Ms);
    EXPECT_FALSE(rig.Controller().IsStreaming()) << "the earlier start outlived the later stop";
    EXPECT_EQ(rig.Device().AlternateSetting(2), 0);

    // A completion's stop (the engine had no client for its input) waits in a work item as well.
    rig.Controller().SetStreaming(1);
    rig.Advance(200 * Ms);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // Calls ChangeStreaming directly and not through SetStreaming, so the rule is checked for the
    // other way into the work queue too.
    EXPECT_EQ(rig.Controller().ChangeStreaming(StreamingAction::Stop, false), StreamingDeferred);
    KeLowerIrql(old);
    rig.Controller().SetStreaming(1);
    rig.Advance(200 * Ms);
    EXPECT_TRUE(rig.Controller().IsStreaming()) << "the completion's stop ended the later stream";
}

TEST_F(ControllerTest, StartAtANewRateSetsTheRateFirstAndStartsInAWorkItem)
{
    DeviceRig& rig = Started();
    // A new configuration selects 96 kHz in the engine without telling the device yet.
    DeviceConfigRecord config;
    Product::FillDeviceConfig(1, &config);
    // Applying the same record a second time changes nothing and returns S_FALSE.
    ASSERT_EQ(rig.Model().ApplyDeviceConfig(config, 3), S_OK);
    EXPECT_EQ(rig.Model().ApplyDeviceConfig(config, 3), S_FALSE);
    EXPECT_EQ(rig.Device().SampleRate(), 44100u);

    // StreamingDone here does not mean that the stream runs. The call sets 96 kHz on the device
    // and leaves the start to a work item, so IsStreaming stays false until RunDue.
    EXPECT_EQ(rig.Controller().ChangeStreaming(StreamingAction::Start, false), StreamingDone);
    EXPECT_FALSE(rig.Controller().IsStreaming());
    EXPECT_EQ(rig.Device().SampleRate(), 96000u);
    EXPECT_EQ(rig.Controller().ChangeStreaming(StreamingAction::Start, false),
              StreamingFailed); // start pending
    rig.RunDue();
    EXPECT_TRUE(rig.Controller().IsStreaming());
    EXPECT_EQ(rig.Streaming().lastHoldBack.load(), 25u);
}

TEST_F(ControllerTest, CloseWithKeepStateResumesStreamingAtOpen)
{
    DeviceRig& rig = Started();
    rig.Controller().SetStreaming(1);
    ASSERT_TRUE(rig.Controller().IsStreaming());
    rig.Model().CloseHardware(CloseReason::PowerDown);
    // IsStreaming reports the kept flag, not live transfers. The check after Open therefore asks
    // the streaming side whether it is running, as this flag would be true even if nothing had
    // resumed.
    EXPECT_TRUE(rig.Controller().IsStreaming()); // kept for the next open
    EXPECT_EQ(rig.Device().Configuration(), 0);
    EXPECT_EQ(rig.Model().Open(), STATUS_SUCCESS);
    rig.RunDue(); // the rate goes out first, streaming starts in a work item
    EXPECT_TRUE(rig.Streaming().IsRunning());
    EXPECT_EQ(rig.Device().AlternateSetting(1), 1);
}

TEST_F(ControllerTest, PortSettingIsReadFromTheTopologyAddressValue)
{
    // Uses Rig() and not Started(), because the value must be in the registry before the start
    // reads it.
    DeviceRig& rig = Rig();
    const ULONG stored = 6;
    WriteValue(TesselPortSettingsKey(), TopologyName(rig.Port()), REG_DWORD, &stored, sizeof(stored));
    ASSERT_TRUE(rig.CreateModel());
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    EXPECT_EQ(rig.Model().GetCallbackDelay(), 6);
}

TEST_F(ControllerTest, PortSettingOutsideInputIsCheckedAndClamped)
{
    // The bytes are little-endian: E8 03 00 00 is 1000, limited to MaxPortCallbackDelay, and four
    // FF bytes are -1 as a LONG, raised to 0. Values of the wrong type or size are ignored in
    // favour of the default 3. The eight-byte case holds 7 in its first four bytes, so reading it
    // without a size check would give 7.
    const struct
    {
        ULONG type;
        std::vector<UCHAR> data;
        LONG expected;
    } cases[] = {
        {REG_DWORD, {0xE8, 0x03, 0, 0}, 64},      // 1000 is clamped
        {REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, 0}, // negative as a signed value
        {REG_BINARY, {7, 0, 0, 0}, 3},            // wrong type
        {REG_DWORD, {7, 0}, 3},                   // wrong size
        {REG_DWORD, {7, 0, 0, 0, 0, 0, 0, 0}, 3}, // wrong size
    };
    for (const auto& c : cases)
    {
        // Each case needs its own rig, since the setting is read while the device starts.
        DeviceRig rig;
        WriteValue(TesselPortSettingsKey(), TopologyName(rig.Port()), c.type, c.data.data(),
                   static_cast<ULONG>(c.data.size()));
        ASSERT_TRUE(rig.CreateModel());
        ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
        EXPECT_EQ(rig.Model().GetCallbackDelay(), c.expected) << c.type << "/" << c.data.size();
    }
}

TEST_F(ControllerTest, LegacyPortSettingIsMovedToThePortSettingsKey)
{
    DeviceRig& rig = Rig();
    // The legacy value lies under the driver's own key, and its name puts the hardware id, with
    // vendor, product and revision, before the topology address.
    const std::wstring legacyName = L"USB\\VID_3E6D&PID_5C1B&REV_1234." + TopologyName(rig.Port());
    const ULONG stored = 9;
    WriteValue(DriverBasePath(), legacyName, REG_DWORD, &stored, sizeof(stored));
    ASSERT_TRUE(rig.CreateModel());
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    EXPECT_EQ(rig.Model().GetCallbackDelay(), 9);
    EXPECT_EQ(ReadDword(TesselPortSettingsKey(), TopologyName(rig.Port())), 9u);
    // The setting is moved, not copied: it is in effect, stored under the new key, and gone from
    // the old one.
    EXPECT_FALSE(ValueExists(DriverBasePath(), legacyName));
}

TEST_F(ControllerTest, WithoutTopologyAddressTheSettingIsCalledCallbackDelay)
{
    DeviceRig& rig = Rig();
    rig.Bus().SetTopologyQueryFails(true);
    ASSERT_TRUE(rig.CreateModel());
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    EXPECT_EQ(rig.Model().GetCallbackDelay(), 3);
    rig.Controller().SetStreaming(1);
    // Without this wait the stop would be refused as too early, and the value whose name is
    // checked below would not be written.
    rig.Advance(200 * Ms);
    rig.Controller().SetStreaming(0);
    EXPECT_EQ(ReadDword(TesselPortSettingsKey(), L"CallbackDelay"), 3u);
}

TEST_F(ControllerTest, BrokenDescriptorsAreMendedOrFailTheStartCleanly)
{
    using sim::DescriptorDefect;
    const struct
    {
        DescriptorDefect defect;
        bool starts;
    } cases[] = {
        // A zero bLength hides the rest of the configuration: the interfaces cannot be listed.
        {DescriptorDefect::ZeroLengthDescriptor, false}, {DescriptorDefect::PastTotalLength, true},
        {DescriptorDefect::ZeroChannels, true},          {DescriptorDefect::ZeroSubslot, true},
        {DescriptorDefect::MidiPacketTooSmall, true},    {DescriptorDefect::WrongDescriptorType, false},
    };
    for (const auto& c : cases)
    {
        // The descriptors are fixed when a rig is constructed, so each defect gets a rig of its
        // own.
        sim::TesselDescriptorOptions options;
        options.defect = c.defect;
        DeviceRig rig(options);
        ASSERT_TRUE(rig.CreateModel());
        const NTSTATUS status = rig.Start();
        EXPECT_EQ(NT_SUCCESS(status), c.starts) << static_cast<int>(c.defect) << " " << std::hex << status;
        if (!c.starts)
        {
            continue;
        }
        // The audio pipes appear only with the streaming alternate settings, so the stream is
        // started before the pipes are listed.
        rig.Controller().SetStreaming(1);
        UsbPipe* pipe = nullptr;
        ULONG index = 0;
        while (rig.Controller().Transport().NextPipe(&pipe, &index))
        {
            if (pipe->Format.HasFormat)
            {
                // Channels times subslot size is the size of a frame, so a zero in either would
                // leave a pipe with empty frames.
                EXPECT_NE(pipe->Format.Channels, 0u);
                EXPECT_NE(pipe->Format.SubslotSize, 0u);
            }
            if (pipe->Format.IsMidi)
            {
                // A USB-MIDI event packet is four bytes; a smaller endpoint packet could not hold
                // one.
                EXPECT_GE(pipe->Info.MaximumPacketSize, 4);
            }
        }
    }
}

TEST_F(ControllerTest, DescriptorReadsAreRetried)
{
    DeviceRig& rig = Rig();
    // The start must keep asking through ten answers of the wrong descriptor type before it gets a
    // usable one.
    rig.Device().SetWrongDescriptorTypeAnswers(10);
    ASSERT_TRUE(rig.CreateModel());
    EXPECT_EQ(rig.Start(), STATUS_SUCCESS);
}

TEST_F(ControllerTest, MissingStringsBecomeEmpty)
{
    DeviceRig& rig = Rig();
    rig.Device().SetStringRequestsFail(true);
    ASSERT_TRUE(rig.CreateModel());
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    // The getters must return an empty string and not null, since building a std::wstring from a
    // null pointer is undefined.
    EXPECT_EQ(std::wstring(rig.Controller().Transport().ProductString()), L"");
    EXPECT_EQ(std::wstring(rig.Controller().Transport().SerialNumberString()), L"");
}

TEST_F(ControllerTest, ControlRequestThatNeverCompletesTimesOutAfterFiveSeconds)
{
    // The fault is added only after the start, because opening the device sets a rate and would
    // run into it too.
    DeviceRig& rig = Started();
    sim::ControlFault fault{};
    fault.bRequest = 1; // CUR
    fault.handshake = usb::Handshake::NoResponse;
    rig.Device().AddControlFault(fault);
    const LONGLONG before = static_cast<LONGLONG>(KeQueryInterruptTime());
    ULONG id = ConfigId();
    // Index 1 differs from the rate in effect, index 0. Asking for the current rate would send
    // nothing and succeed without meeting the fault.
    EXPECT_EQ(rig.Controller().SetSampleRate(id, 1), STATUS_IO_TIMEOUT);
    const LONGLONG waited = static_cast<LONGLONG>(KeQueryInterruptTime()) - before;
    EXPECT_GE(waited, 5000 * Ms);
    // The upper bound leaves room for one timeout only; a second attempt of the same length would
    // take the wait to 10 seconds.
    EXPECT_LT(waited, 5100 * Ms);
}

TEST_F(ControllerTest, AllocationFailureAtEachTagFailsCleanly)
{
    // Only the port setting's allocation may fail without failing the start, because the setting
    // has a default to fall back on.
    const struct
    {
        ULONG tag;
        bool startFails;
    } cases[] = {
        {TagObject, true}, {TagDescriptor, true},   {TagInterfaceList, true},
        {TagPipe, true},   {TagPortSetting, false},
    };
    for (const auto& c : cases)
    {
        DeviceRig rig;
        km::pool::FailTag(c.tag, true);
        // CreateModel and Start are judged together, so it does not matter in which of the two the
        // failed allocation is met.
        const bool started = rig.CreateModel() && NT_SUCCESS(rig.Start());
        km::pool::ClearFailures();
        EXPECT_EQ(started, !c.startFails) << km::pool::TagText(c.tag);
    }

    // Streaming needs the select-interface URB and the input transfer buffers.
    for (ULONG tag : {TagUrb, TagTransferData})
    {
        DeviceRig rig;
        ASSERT_TRUE(rig.CreateModel());
        ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
        // The failure is switched on only after a good start, so that it hits the allocations made
        // for streaming. SetStreaming returns nothing; the outcome is read from the pipe count,
        // which must show no input pipe left behind.
        km::pool::FailTag(tag, true);
        rig.Controller().SetStreaming(1);
        km::pool::ClearFailures();
        EXPECT_EQ(rig.Controller().Transport().AudioInputPipeCount(), 0u) << km::pool::TagText(tag);
    }
}

TEST_F(ControllerTest, MidiInputDeliversWholeEventPacketsAndDropsAPartialTail)
{
    DeviceRig& rig = Started();
    rig.Controller().EnsureMidiRunning(0);
    // An ASSERT, because the test calls through this pointer next, in the place of a transfer
    // completion.
    ASSERT_NE(rig.Streaming().midiInput, nullptr);
    // Cable 1: note on, then two bytes of a packet cut off by the end of the transfer.
    UCHAR transfer[] = {0x19, 0x90, 0x3C, 0x64, 0x19, 0x80};
    // Six bytes make one whole packet and two left over. In the first byte, 0x19, the high half is
    // cable 1 and the low half is code 9, so the packet arrives as 1, 0x09, 0x90, 0x3C, 0x64, and
    // the tail 0x19 0x80 is dropped.
    rig.Streaming().midiInput(rig.Streaming().midiInputContext, transfer, sizeof(transfer));
    ASSERT_EQ(rig.Midi().inputPackets.size(), 1u);
    EXPECT_EQ(rig.Midi().inputPackets[0], (std::array<ULONG, 5>{1, 0x09, 0x90, 0x3C, 0x64}));
    EXPECT_TRUE(rig.Controller().IsMidiRunning());
}

TEST_F(ControllerTest, TheTimerServesEachMidiConfigurationFromItsFirstPort)
{
    // A configuration of one output port and one of three are applied in turn on another thread
    // while the driving thread keeps the 1 ms timer firing: each pass of the timer sees one whole
    // configuration, whose position starts the pass at port 0.
    DeviceRig& rig = Started();
    rig.Midi().outputStreams = 3;
    const WCHAR* const names[] = {L"A", L"B", L"C"};
    const LONG ids[] = {0, 1, 2};
    MidiConfigRecord configs[2] = {};
    // Both records point at the same name and id arrays on this stack frame, which stay valid
    // until the changer thread has been joined.
    for (ULONG i = 0; i < 2; ++i)
    {
        configs[i].InputPortCount = 0;
        configs[i].OutputPortCount = i == 0 ? 1 : 3;
        configs[i].OutputPortNames = names;
        configs[i].OutputPortIds = ids;
    }
    std::atomic<bool> done{false};
    std::thread changer(
        [&]
        {
            for (ULONG round = 0; round < 200; ++round)
            {
                MidiConfigRecord record = configs[round % 2];
                record.ConfigId = 100 + round;
                rig.Controller().SetMidiConfig(record);
                // SetMidiConfig stops MIDI I/O, so each round has to start it again or the timer
                // would have no ports to serve.
                rig.Controller().EnsureMidiRunning(0);
            }
            done = true;
        });
    while (!done)
    {
        rig.Advance(Ms);
    }
    // The join comes before portsAsked is read, so the changer thread can no longer be at work on
    // the rig.
    changer.join();

    std::map<LONGLONG, std::vector<ULONG>> passes;
    // All ports asked at one timer deadline belong to one pass, and their order in the vector is
    // the order of asking. A position left over from the previous configuration would show as a
    // pass that begins at another port.
    for (const auto& [deadline, port] : rig.Midi().portsAsked)
    {
        passes[deadline].push_back(port);
    }
    // Without this check the loop below would succeed even if the timer had never asked for a
    // port.
    ASSERT_FALSE(passes.empty());
    for (const auto& [deadline, ports] : passes)
    {
        EXPECT_EQ(ports.front(), 0u) << "a pass at " << deadline << " began at port " << ports.front();
    }
}

TEST_F(ControllerTest, MidiIoRunsOnTheOneMillisecondTimerAndResumesAfterAKeepStateClose)
{
    DeviceRig& rig = Started();
    rig.Controller().EnsureMidiRunning(0);
    EXPECT_TRUE(rig.Controller().IsMidiRunning());
    // One timer resolution request is held while MIDI runs and none after the close or the new
    // configuration, so each request must be matched by a release.
    EXPECT_EQ(KmActiveTimerResolutionRequests(), 1u);
    EXPECT_EQ(rig.Streaming().midiReads.load(), 2);
    const int before = rig.Streaming().flushes;
    rig.Advance(10 * Ms);
    // Ten milliseconds should give about ten timer passes; nine are enough, which allows for where
    // the interval begins between two ticks.
    EXPECT_GE(rig.Streaming().flushes - before, 9);

    rig.Model().CloseHardware(CloseReason::PowerDown);
    EXPECT_EQ(KmActiveTimerResolutionRequests(), 0u);
    EXPECT_TRUE(rig.Controller().IsMidiRunning()); // kept for the next open
    const int stopped = rig.Streaming().flushes;
    rig.Advance(10 * Ms);
    // The run state still says running, but the timer must be silent while the device is closed.
    EXPECT_EQ(rig.Streaming().flushes, stopped);

    ASSERT_EQ(rig.Model().Open(), STATUS_SUCCESS);
    EXPECT_EQ(KmActiveTimerResolutionRequests(), 1u);
    rig.Advance(10 * Ms);
    EXPECT_GT(rig.Streaming().flushes, stopped);

    // A new MIDI configuration stops MIDI I/O for good.
    MidiConfigRecord midi;
    Product::FillMidiConfig(1, &midi);
    // Unlike the close above, this does not keep the run state, so IsMidiRunning turns false and
    // the timer resolution is released.
    rig.Controller().SetMidiConfig(midi);
    EXPECT_FALSE(rig.Controller().IsMidiRunning());
    EXPECT_EQ(KmActiveTimerResolutionRequests(), 0u);
}
