// The MIDI filter end to end in kernel streaming: a test device serves the filter from the driver's
// MIDI code, a user-mode MIDI client opens its pins through SetupDi, CreateFile and KsCreatePin and
// streams MIDI byte-stream and DirectMusic frames; the test program stands in for the USB device
// controller, taking the USB-MIDI events the device would receive and handing it events it sent.
#include <windows.h>

#include <dmusicks.h>
#include <dmusprop.h>
#include <ks.h>
#include <ksmedia.h>
#include <ntstatus.h>
#include <setupapi.h>

#include "TestBus.h"
#include "midi/test/MidiKsClient.h"
#include "midi/test/MidiTestDriver.h"

#include <registry/TemporaryRegistry.h>
#include <WaitFor.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// Guards the hooks, which MidiTestDriverAttach replaces and the tests call. It is held during the
// calls too, so the hooks cannot be exchanged halfway through one.
std::mutex g_hooksLock;
MidiTestHooks g_hooks{};

} // namespace

// Exported under its plain C name so that a separately loaded module can find it. A null argument
// resets all hooks, after which SetUp's check for a device would fail.
extern "C" __attribute__((visibility("default"))) void MidiTestDriverAttach(const MidiTestHooks* hooks)
{
    std::lock_guard guard(g_hooksLock);
    g_hooks = hooks != nullptr ? *hooks : MidiTestHooks{};
}

namespace
{

using namespace midi_client;
using Packet = std::array<unsigned char, 4>;

using tessel::WaitFor;

// A frame written to a pin on a thread of its own, since the write may wait for the device.
struct FrameWrite
{
    FrameWrite(HANDLE pin, Bytes bytes) : Frame(std::move(bytes))
    {
        const auto size = static_cast<ULONG>(Frame.size());
        // The header points into Frame, and a write declares the whole extent as used data, so
        // both sizes are the same.
        Header = {sizeof(KSSTREAM_HEADER), 0, {}, 0, size, size, Frame.data(), 0, 0};
        Done = std::async(std::launch::async,
                          [this, pin]
                          {
                              DWORD bytes = 0;
                              return DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &Header,
                                                     sizeof(Header), &bytes, nullptr);
                          });
    }
    // The running write holds this object's address and the header points to its bytes, so the
    // object must stay where it was built.
    FrameWrite(const FrameWrite&) = delete;
    FrameWrite& operator=(const FrameWrite&) = delete;

    Bytes Frame;
    KSSTREAM_HEADER Header{};
    // Declared last, so that it waits for the write before the frame and header go.
    std::future<BOOL> Done;
};

class MidiFilterTest : public ::testing::Test
{
protected:
    // The order matters: the driver must be installed before the bus reports a device, and the
    // filter's path exists only after that. A failed assertion leaves m_filter invalid, which
    // TearDown accepts.
    void SetUp() override
    {
        kstest::InstallTestDriver(MIDI_TEST_DRIVER_PATH);
        ASSERT_EQ(m_bus.Plug(), STATUS_SUCCESS);
        const std::wstring path = FilterPath();
        ASSERT_FALSE(path.empty());
        m_filter = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_filter, INVALID_HANDLE_VALUE);
        std::lock_guard guard(g_hooksLock);
        // The tests call the hooks without checking them, so an unattached driver has to stop the
        // test here.
        ASSERT_NE(g_hooks.Device, nullptr);
    }

    void TearDown() override
    {
        // Runs before the members are destroyed, so the filter is closed while the test bus still
        // exists. A test that closes the handle itself must reset it to INVALID_HANDLE_VALUE.
        if (m_filter != INVALID_HANDLE_VALUE)
            CloseHandle(m_filter);
    }

    static HANDLE RunningPin(HANDLE filter, ULONG pinId, const GUID& subFormat)
    {
        HANDLE pin = midi_client::RunningPin(filter, pinId, subFormat);
        // An ASSERT cannot be used in a function that returns a value, so the failure is only
        // recorded and the callers assert on the result again to stop.
        EXPECT_NE(pin, nullptr);
        return pin;
    }

    // Node property: the request is a KSNODEPROPERTY followed by extra.
    DWORD NodeProperty(ULONG nodeId, ULONG id, ULONG flags, const void* extra, DWORD extraSize, void* value,
                       DWORD size, DWORD* returned = nullptr)
    {
        std::vector<unsigned char> request(sizeof(KSNODEPROPERTY) + extraSize);
        KSNODEPROPERTY head{};
        // The topology flag marks the request as one for a node, so that KS looks the property up
        // in that node's automation table.
        head.Property = {KSPROPSETID_Synth, id, flags | KSPROPERTY_TYPE_TOPOLOGY};
        head.NodeId = nodeId;
        std::memcpy(request.data(), &head, sizeof(head));
        if (extraSize != 0)
            std::memcpy(request.data() + sizeof(head), extra, extraSize);
        DWORD bytes = 0;
        const BOOL ok = DeviceIoControl(m_filter, IOCTL_KS_PROPERTY, request.data(),
                                        static_cast<DWORD>(request.size()), value, size, &bytes, nullptr);
        if (returned != nullptr)
            *returned = bytes;
        return ok ? ERROR_SUCCESS : GetLastError();
    }

    // Empties the driver's queue: NextPacket returns 1 for each packet it fills in, and any other
    // result ends the loop. An empty vector means nothing was waiting.
    static std::vector<Packet> TakePackets()
    {
        std::lock_guard guard(g_hooksLock);
        std::vector<Packet> packets;
        Packet packet;
        while (g_hooks.NextPacket(g_hooks.Device, packet.data()) == 1)
            packets.push_back(packet);
        return packets;
    }

    static int Deliver(Packet packet)
    {
        std::lock_guard guard(g_hooksLock);
        return g_hooks.Deliver(g_hooks.Device, packet.data());
    }

    // Members are destroyed in reverse order, so the bus with its device goes before the registry
    // the driver was using.
    tessel::registry::TemporaryRegistry m_registry;
    kstest::TestBus m_bus;
    HANDLE m_filter = INVALID_HANDLE_VALUE;
};

TEST_F(MidiFilterTest, AByteStreamWrittenToTheRenderPinReachesTheDeviceAsUsbMidiEvents)
{
    HANDLE pin = RunningPin(m_filter, PinMidiRender, KSDATAFORMAT_SUBTYPE_MIDI);
    ASSERT_NE(pin, nullptr);
    Bytes frame;
    AppendMusicEvent(&frame, 0, {0xF8});
    AppendMusicEvent(&frame, 0, {0x90, 0x3C, 0x40});
    // The event has no status byte and relies on the 0x90 of the one before. USB-MIDI has no
    // running status, so the expected packet carries 0x90 again.
    AppendMusicEvent(&frame, 1, {0x3E, 0x41}); // running status
    AppendMusicEvent(&frame, 1, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    FrameWrite write(pin, std::move(frame));
    std::vector<Packet> packets;
    // The writer may hand its packets over in several portions, so each poll adds what has come to
    // those already taken.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const auto more = TakePackets();
            packets.insert(packets.end(), more.begin(), more.end());
            return packets.size() >= 5;
        }));
    // The first byte of a packet holds cable 0 and the code index: 15 for a single byte, 9 for
    // note on, 4 for three bytes of a system exclusive that goes on and 7 for one ending with
    // three bytes. The six-byte message is thus split into 4 and 7.
    EXPECT_EQ(packets, (std::vector<Packet>{{15, 0xF8, 0, 0},
                                            {9, 0x90, 0x3C, 0x40},
                                            {9, 0x90, 0x3E, 0x41},
                                            {4, 0xF0, 0x7E, 0x7F},
                                            {7, 0x09, 0x01, 0xF7}}));
    // The frame completes once the system exclusive it holds has been sent.
    EXPECT_TRUE(write.Done.get());
    {
        std::lock_guard guard(g_hooksLock);
        EXPECT_EQ(g_hooks.EnsureCalls(g_hooks.Device), 1);
    }
    CloseHandle(pin);
}

TEST_F(MidiFilterTest, DirectMusicFramesAreRenderedToo)
{
    HANDLE pin = RunningPin(m_filter, PinDirectMusicRender, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    ASSERT_NE(pin, nullptr);
    // Each event is a 20-byte header and its data, padded to a multiple of 8. The first takes 20 +
    // 2 = 22 bytes, so the second starts at 24; its data lies at 44 and ends at 47, which makes 48
    // in all.
    Bytes frame(48, 0);
    DMUS_EVENTHEADER event{2, 1, 0, 0};
    std::memcpy(frame.data(), &event, sizeof(event));
    std::memcpy(frame.data() + 20, "\xC0\x05", 2);
    event = {3, 1, 10, 0};
    std::memcpy(frame.data() + 24, &event, sizeof(event));
    std::memcpy(frame.data() + 44, "\x80\x3C\x00", 3);
    KSSTREAM_HEADER header{sizeof(KSSTREAM_HEADER), 0, {}, 0, 48, 48, frame.data(), 0, 0};
    DWORD bytes = 0;
    ASSERT_TRUE(
        DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof(header), &bytes, nullptr));
    // No polling is needed, since these short messages have been queued by the time the
    // synchronous write returns. Program change carries one data byte, so its last packet byte is
    // 0.
    EXPECT_EQ(TakePackets(), (std::vector<Packet>{{12, 0xC0, 0x05, 0}, {8, 0x80, 0x3C, 0x00}}));
    CloseHandle(pin);
}

TEST_F(MidiFilterTest, DeviceEventsAreReadFromTheCapturePinWithTimeStamps)
{
    HANDLE pin = RunningPin(m_filter, PinCapture, KSDATAFORMAT_SUBTYPE_MIDI);
    ASSERT_NE(pin, nullptr);
    struct Read
    {
        KSSTREAM_HEADER header;
        unsigned char data[4096];
    };
    auto read = [&](Read* target)
    {
        target->header = {sizeof(KSSTREAM_HEADER), 0, {}, 0, sizeof(target->data), 0, target->data, 0, 0};
        // The lambda copies the pointer and not the structure, so the Read must outlive the future
        // returned for it.
        return std::async(std::launch::async,
                          [=]
                          {
                              DWORD done = 0;
                              return DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &target->header,
                                                     sizeof(target->header), &done, nullptr);
                          });
    };
    Read note;
    auto first = read(&note);
    // The frame waits with the device until an event arrives.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // Delivery is tried again until the hook returns 0, the result for an event that was taken.
    ASSERT_TRUE(WaitFor([&] { return Deliver({9, 0x90, 0x3C, 0x40}) == 0; }));
    ASSERT_TRUE(first.get());
    // The 8-byte KSMUSICFORMAT header and 12 bytes of message data make 20.
    EXPECT_EQ(note.header.DataUsed, 20u);
    KSMUSICFORMAT format;
    std::memcpy(&format, note.data, sizeof(format));
    EXPECT_EQ(format.ByteCount, 12u) << "every short message is reported with 12 bytes";
    EXPECT_EQ(Bytes(note.data + 8, note.data + 20), (Bytes{0x90, 0x3C, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // System exclusive sent while no frame waits is queued and read out in the next frames.
    Deliver({4, 0xF0, 0x01, 0x02});
    Deliver({7, 0x03, 0x04, 0xF7});
    Read sysEx;
    ASSERT_TRUE(read(&sysEx).get());
    std::memcpy(&format, sysEx.data, sizeof(format));
    // The two packets are joined into one message of 3 + 3 bytes. Unlike a short message it is
    // reported with its true length, so the frame holds 8 + 6 = 14 bytes.
    EXPECT_EQ(format.ByteCount, 6u);
    EXPECT_EQ(sysEx.header.DataUsed, 14u);
    EXPECT_EQ(Bytes(sysEx.data + 8, sysEx.data + 14), (Bytes{0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}));
    CloseHandle(pin);
}

TEST_F(MidiFilterTest, SynthesizerNodesDescribeThePorts)
{
    SYNTHCAPS caps{};
    ASSERT_EQ(NodeProperty(0, KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET, nullptr, 0, &caps, sizeof(caps)),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(caps.Description), u"MIDI Out ");
    EXPECT_EQ(caps.dwFlags, static_cast<ULONG>(SYNTH_PC_EXTERNAL));
    EXPECT_EQ(caps.dwMaxChannelGroups, 1u);
    ASSERT_EQ(NodeProperty(1, KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET, nullptr, 0, &caps, sizeof(caps)),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(caps.Description), u"MIDI In ");

    // Asks for 16 channel groups and marks one further parameter as valid. The answer must come
    // down to 1 group with only the channel group bit left.
    SYNTH_PORTPARAMS asked{SYNTH_PORTPARAMS_CHANNELGROUPS | 1, 32, 16, 2, 44100, 0, 0};
    SYNTH_PORTPARAMS answer{};
    NodeProperty(0, KSPROPERTY_SYNTH_PORTPARAMETERS, KSPROPERTY_TYPE_GET, &asked, sizeof(asked), &answer,
                 sizeof(answer));
    EXPECT_EQ(answer.ChannelGroups, 1u);
    EXPECT_EQ(answer.ValidParams, static_cast<ULONG>(SYNTH_PORTPARAMS_CHANNELGROUPS));

    // Starts at a value the driver does not support: setting 4 must succeed, and reading
    // afterwards must still give 1.
    ULONG groups = 4;
    EXPECT_EQ(NodeProperty(0, KSPROPERTY_SYNTH_CHANNELGROUPS, KSPROPERTY_TYPE_SET, nullptr, 0, &groups,
                           sizeof(groups)),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(NodeProperty(0, KSPROPERTY_SYNTH_CHANNELGROUPS, KSPROPERTY_TYPE_GET, nullptr, 0, &groups,
                           sizeof(groups)),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(groups, 1u);
}

TEST_F(MidiFilterTest, ClosingAPinCompletesWhatItStillHoldsAndTheDriverUnloadsClean)
{
    HANDLE pin = RunningPin(m_filter, PinMidiRender, KSDATAFORMAT_SUBTYPE_MIDI);
    ASSERT_NE(pin, nullptr);
    Bytes frame;
    AppendMusicEvent(&frame, 0, {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7});
    FrameWrite write(pin, std::move(frame));
    // Nothing is taken by the device: the frame stays referenced until the pin stops.
    EXPECT_EQ(write.Done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Stopping the pin is what releases the frame. The write then completes successfully although
    // none of its data was sent.
    ASSERT_EQ(SetState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(write.Done.get());
    EXPECT_TRUE(TakePackets().empty()) << "the stopped writer's system exclusive was dropped";
    CloseHandle(pin);
    // Every handle has to be closed before the device is unplugged, or the driver could not unload
    // and the leak report would not be empty.
    CloseHandle(m_filter);
    m_filter = INVALID_HANDLE_VALUE;
    m_bus.Unplug();
    EXPECT_FALSE(kstest::AnyDriverLoaded());
    EXPECT_EQ(kstest::TestDriverLeakReport(), "");
}

TEST_F(MidiFilterTest, OnlyMidiAndDirectMusicFormatsConnect)
{
    // The MIDI render pin offers the byte-stream range alone; DirectMusic has a render pin of its
    // own.
    EXPECT_EQ(CreatePin(m_filter, PinMidiRender, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC), nullptr);
    EXPECT_EQ(CreatePin(m_filter, 2, KSDATAFORMAT_SUBTYPE_MIDI_BUS), nullptr)
        << "bridge pins are not instantiated";
    // The capture pin lists both ranges, so the format refused by the render pin above connects
    // here.
    HANDLE directMusic = CreatePin(m_filter, PinCapture, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    EXPECT_NE(directMusic, nullptr);
    CloseHandle(directMusic);
}

} // namespace
