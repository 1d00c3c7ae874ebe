/*
 * Checks the simulated bus from a driver's side, with a simulated Tessel device on a port and test
 * clients that send IRPs and URBs to its PDO. Most tests run on virtual time: nothing on the wire
 * moves until the test advances the clock, so completion times and counts can be compared exactly.
 * They cover enumeration, the bus interface, control, isochronous and bulk transfers, injected
 * faults, surprise removal and port cycles. The last fixture lets the clock's own thread run the
 * bus in real time, so its tests accept timing that depends on the machine's load.
 */
#include "UsbBus.h"
#include "UsbTestClient.h"

#include "TesselDevice.h"

#include <core/Clock.h>
#include <km/standin/Pool.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace tessel::usb
{
namespace
{

using sim::TesselDevice;
using testing::BulkReader;
using testing::CompletedTransfer;
using testing::IsochStream;
using testing::UsbTestClient;

// One millisecond in the clock's 100-ns units, which is also the length of one USB frame.
constexpr LONGLONG kMs = 10000;

// Records PDOs in the order the bus reports them, without a lock. In the virtual-time tests the
// calls come from Plug, from Unplug or while the test advances the clock.
class Listener : public UsbBusListener
{
public:
    void DeviceArrived(PDEVICE_OBJECT pdo) override { arrived.push_back(pdo); }
    void DeviceRemoved(PDEVICE_OBJECT pdo) override { removed.push_back(pdo); }
    std::vector<PDEVICE_OBJECT> arrived, removed;
};

class UsbBusTest : public ::testing::Test
{
protected:
    UsbBusTest() { bus.SetListener(&listener); }

    // Everything the bus took from the pool (PDOs, configuration copies aside) is back once it is gone.
    void TearDown() override
    {
        // The bus has to go before the leak check, because its destructor is what deletes the PDOs
        // still on ports. The reference named bus dangles from here on.
        busStorage.reset();
        auto leaks = km::pool::LeaksSince(poolMark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    std::shared_ptr<TesselDevice> PlugTessel(unsigned port = 1, sim::TesselDescriptorOptions options = {})
    {
        // Each call overwrites pdo, so a test with two devices must save the first one. The check
        // is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        auto device = std::make_shared<TesselDevice>(options);
        pdo = bus.Plug(port, device);
        EXPECT_NE(pdo, nullptr);
        return device;
    }

    // Moves virtual time to the start of the next frame plus an offset.
    void ToNextFrame(LONGLONG offset = 0)
    {
        // Moves on even from an exact frame start: 25000 becomes 30000 plus the offset, and 30000
        // becomes 40000 plus the offset.
        LONGLONG now = time.Now();
        time.AdvanceTo((now / kMs + 1) * kMs + offset);
    }

    // Member order matters here. The virtual clock comes before the bus, so it exists when the bus
    // is built and outlives it, and the pool is marked before the bus allocates anything.
    core::VirtualTimeScope time;
    Listener listener;
    uint64_t poolMark = km::pool::Mark();
    std::unique_ptr<UsbBus> busStorage = std::make_unique<UsbBus>();
    UsbBus& bus = *busStorage;
    PDEVICE_OBJECT pdo = nullptr;
};

TEST_F(UsbBusTest, EnumeratesConfiguresAndSelectsAlternateSettings)
{
    auto device = PlugTessel();
    // Plug calls the listener before it returns, so the arrival is visible without moving the
    // clock.
    ASSERT_EQ(listener.arrived, std::vector<PDEVICE_OBJECT>{pdo});
    auto ids = bus.HardwareIds(1);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], L"USB\\VID_3E6D&PID_5C1B&REV_1234");
    EXPECT_EQ(ids[1], L"USB\\VID_3E6D&PID_5C1B");
    WCHAR property[128] = {};
    ULONG length = 0;
    ASSERT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, sizeof(property), property, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(std::wstring(property), ids[0]);

    UsbTestClient client(pdo);
    std::vector<uint8_t> d;
    ASSERT_EQ(client.ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, d), STATUS_SUCCESS);
    EXPECT_EQ(d, device->Descriptors().device);
    // Byte 15 of a device descriptor is the index of the product string, and the answer must match
    // the device's string 2.
    ASSERT_EQ(client.ReadDescriptor(USB_STRING_DESCRIPTOR_TYPE, d[15], 0x0409, 255, d), STATUS_SUCCESS);
    EXPECT_EQ(d, device->Descriptors().strings[2]);

    ASSERT_EQ(client.Configure(), STATUS_SUCCESS);
    EXPECT_EQ(device->Configuration(), 1);
    EXPECT_NE(client.ConfigurationHandle(), nullptr);
    USBD_PIPE_INFORMATION midiIn = client.Pipe(0x82);
    ASSERT_NE(midiIn.PipeHandle, nullptr);
    EXPECT_EQ(midiIn.PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(midiIn.MaximumPacketSize, 64);
    // The capture endpoint gets a pipe only once alternate setting 1 of interface 2 is selected,
    // so right after configuration the lookup finds none.
    EXPECT_EQ(client.Pipe(0x81).PipeHandle, nullptr);

    ASSERT_EQ(client.SelectAlternate(1, 1), STATUS_SUCCESS);
    ASSERT_EQ(client.SelectAlternate(2, 1), STATUS_SUCCESS);
    EXPECT_EQ(device->AlternateSetting(1), 1);
    EXPECT_EQ(device->AlternateSetting(2), 1);
    USBD_PIPE_INFORMATION capture = client.Pipe(0x81);
    ASSERT_NE(capture.PipeHandle, nullptr);
    EXPECT_EQ(capture.PipeType, UsbdPipeTypeIsochronous);
    EXPECT_EQ(capture.MaximumPacketSize, device->Descriptors().audioPacketBytes);
    EXPECT_EQ(capture.Interval, 1);

    // Selecting again makes the old pipe handle useless.
    ASSERT_EQ(client.SelectAlternate(2, 0), STATUS_SUCCESS);
    ASSERT_EQ(client.SelectAlternate(2, 1), STATUS_SUCCESS);
    // Handles are not reused, so the same endpoint gets a new value after it is selected again.
    // That is what lets the bus recognise the old handle as stale.
    EXPECT_NE(client.Pipe(0x81).PipeHandle, capture.PipeHandle);
    EXPECT_EQ(client.PipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, capture.PipeHandle),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(client.LastUrbStatus(), USBD_STATUS_INVALID_PIPE_HANDLE);
    EXPECT_EQ(client.PipeRequest(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, client.Pipe(0x81).PipeHandle),
              STATUS_SUCCESS);
    // Interface 2 has no alternate setting 2. The request fails with its own URB status and leaves
    // the current setting alone.
    EXPECT_EQ(client.SelectAlternate(2, 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(client.LastUrbStatus(), USBD_STATUS_INTERFACE_NOT_FOUND);

    // Deconfiguring invalidates every pipe.
    ASSERT_EQ(client.Deconfigure(), STATUS_SUCCESS);
    EXPECT_EQ(device->Configuration(), 0);
    EXPECT_EQ(client.PipeRequest(URB_FUNCTION_ABORT_PIPE, midiIn.PipeHandle), STATUS_INVALID_PARAMETER);
}

TEST_F(UsbBusTest, BusInterfaceTopologyAndTheirFailures)
{
    PlugTessel(1);
    // The next PlugTessel overwrites pdo, so the first device's PDO is saved here.
    PDEVICE_OBJECT high = pdo;
    sim::TesselDescriptorOptions full;
    full.speed = UsbSpeed::Full;
    PlugTessel(3, full);
    PDEVICE_OBJECT fullSpeed = pdo;

    UsbTestClient a(high), b(fullSpeed);
    USB_BUS_INTERFACE_USBDI_V3 bi{};
    ASSERT_EQ(a.QueryInterface(bi), STATUS_SUCCESS);
    // With 8-byte pointers this is 8 bytes for the two USHORT fields and their padding plus 11
    // pointers, 8 + 88 = 96 or 0x60.
    EXPECT_EQ(bi.Size, 0x60);
    EXPECT_EQ(bi.Version, 3);
    EXPECT_TRUE(bi.IsDeviceHighSpeed(bi.BusContext));
    // Three microframes and a bit into a frame.
    time.Advance(37 * kMs);
    ToNextFrame(3 * kMs / 8 + 500);
    ULONG frame = 0;
    ASSERT_EQ(bi.QueryBusTime(bi.BusContext, &frame), STATUS_SUCCESS);
    EXPECT_EQ(frame, ULONG(time.Now() / kMs));
    EXPECT_EQ(a.CurrentFrame(), frame);
    ULONG microframe = 0;
    ASSERT_EQ(bi.QueryBusTimeEx(bi.BusContext, &microframe), STATUS_SUCCESS);
    // The offset into the frame is 3750 + 500 = 4250 units, and 4250 / 1250 rounds down to
    // microframe 3.
    EXPECT_EQ(microframe, frame * 8 + 3);
    EXPECT_EQ(bi.QueryBusTimeEx(bi.BusContext, nullptr), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(b.QueryInterface(bi), STATUS_SUCCESS);
    EXPECT_FALSE(bi.IsDeviceHighSpeed(bi.BusContext));
    // An older version gets its own size and no newer functions.
    for (USHORT version : {USB_BUSIF_USBDI_VERSION_0, USB_BUSIF_USBDI_VERSION_1})
    {
        // A zeroed structure shows how far the bus writes: pointers beyond the requested version's
        // size must still be null afterwards.
        USB_BUS_INTERFACE_USBDI_V3 older{};
        ASSERT_EQ(b.QueryInterface(older, version), STATUS_SUCCESS);
        EXPECT_EQ(older.Size,
                  version == 0 ? sizeof(USB_BUS_INTERFACE_USBDI_V0) : sizeof(USB_BUS_INTERFACE_USBDI_V1));
        EXPECT_EQ(older.IsDeviceHighSpeed != nullptr, version == 1);
        EXPECT_EQ(older.QueryBusTimeEx, nullptr);
    }
    USB_BUS_INTERFACE_USBDI_V3 unknown{};
    // Version 4 is past the last one the bus knows, so the IRP comes back with the status it was
    // sent with.
    EXPECT_EQ(b.QueryInterface(unknown, 4), STATUS_NOT_SUPPORTED);

    USB_TOPOLOGY_ADDRESS ta{}, tb{};
    ASSERT_EQ(a.Call(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, &ta), STATUS_SUCCESS);
    ASSERT_EQ(b.Call(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, &tb), STATUS_SUCCESS);
    EXPECT_EQ(ta.RootHubPortNumber, 1);
    EXPECT_EQ(tb.RootHubPortNumber, 3);
    // Both ports belong to one simulated controller, so the PCI address matches and just the port
    // number differs.
    EXPECT_EQ(ta.PciDeviceNumber, tb.PciDeviceNumber);

    DEVICE_CAPABILITIES caps{};
    caps.Size = sizeof(caps);
    caps.Version = 1;
    ASSERT_EQ(b.QueryCapabilities(caps), STATUS_SUCCESS);
    EXPECT_TRUE(caps.Removable);
    EXPECT_EQ(caps.Address, 3u);
    EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);

    // These switches belong to the bus, not to a port, and stay on until they are turned off. They
    // come last so that they cannot disturb the checks above.
    bus.SetQueryInterfaceFails(true);
    EXPECT_EQ(a.QueryInterface(bi), STATUS_NOT_SUPPORTED);
    bus.SetTopologyQueryFails(true);
    EXPECT_EQ(a.Call(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, &ta), STATUS_UNSUCCESSFUL);
}

TEST_F(UsbBusTest, ControlRequestsStallsAndARequestThatNeverCompletes)
{
    auto device = PlugTessel();
    UsbTestClient client(pdo);
    ASSERT_EQ(client.Configure(), STATUS_SUCCESS);
    for (ULONG rate : sim::kTesselRates)
    {
        ASSERT_EQ(client.SetSampleRate(rate), STATUS_SUCCESS) << rate;
        uint8_t data[4] = {};
        ULONG got = 0;
        ASSERT_EQ(client.ClassRequest(true, 0x01, 0x0100, 0x29 << 8 | 1, data, &got), STATUS_SUCCESS);
        EXPECT_EQ(got, 4u);
        ULONG read;
        std::memcpy(&read, data, 4);
        EXPECT_EQ(read, rate);
    }
    // A rate the device does not support is answered with a stall. The device keeps 192000, the
    // last rate the loop set.
    EXPECT_EQ(client.SetSampleRate(32000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client.LastUrbStatus(), USBD_STATUS_STALL_PID);
    EXPECT_EQ(device->SampleRate(), 192000u);

    // A short answer is an error unless the request allows it.
    uint8_t big[8] = {};
    ULONG got = 0;
    // The buffer holds 8 bytes but the device answers with 4. The last argument decides whether
    // that counts as success or as a short-transfer error.
    EXPECT_EQ(client.ClassRequest(true, 0x01, 0x0100, 0x29 << 8, big, &got, true), STATUS_SUCCESS);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(client.ClassRequest(true, 0x01, 0x0100, 0x29 << 8, big, &got, false), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client.LastUrbStatus(), USBD_STATUS_ERROR_SHORT_TRANSFER);

    // The driver's 5 s time-out, then the cancel.
    device->AddControlFault({0x01, 0x21, 0x0100, Handshake::NoResponse, 1});
    LONGLONG before = time.Now();
    bool timedOut = false;
    // The rate is sent low byte first: 0x80, 0xBB, 0, 0 is 0xBB80, which is 48000.
    uint8_t rate[4] = {0x80, 0xBB, 0, 0};
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE,
                          sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, 0x01, 0x0100, 0x29 << 8,
                          rate, nullptr, 4, nullptr);
    EXPECT_EQ(client.Submit(&urb, 5 * testing::kSecond, &timedOut), STATUS_CANCELLED);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_CANCELED);
    // Virtual time makes this exact: the cancelled request completes at the moment of the
    // time-out, with no further delay.
    EXPECT_EQ(time.Now() - before, 5 * testing::kSecond);
    // The injected fault is used up by the request that hung, so the same rate can now be set.
    EXPECT_EQ(client.SetSampleRate(48000), STATUS_SUCCESS);

    device->SetStringRequestsFail(true);
    std::vector<uint8_t> s;
    EXPECT_EQ(client.ReadDescriptor(USB_STRING_DESCRIPTOR_TYPE, 2, 0x0409, 4, s), STATUS_UNSUCCESSFUL);
}

// Runs capture and playback the way a streaming driver does: a few one-frame transfers in flight on each
// pipe, the playback packets repeating the sizes the capture packets had (implicit feedback).
struct StreamRun
{
    std::vector<CompletedTransfer> in, out;
};

// The parameters are the device's speed, its sample rate and the offset of its clock from the bus
// clock in parts per million.
class IsochTest : public UsbBusTest,
                  public ::testing::WithParamInterface<std::tuple<UsbSpeed, ULONG, int32_t>>
{
};

TEST_P(IsochTest, PacketsFollowTheDeviceClockAndCompleteAtTheEndOfTheirFrame)
{
    auto [speed, rate, ppm] = GetParam();
    sim::TesselDescriptorOptions options;
    options.speed = speed;
    auto device = PlugTessel(1, options);
    device->SetClockOffsetPpm(ppm);
    device->SetInputSignal(sim::InputSignal::Counter);
    UsbTestClient client(pdo);
    ASSERT_EQ(client.Configure(), STATUS_SUCCESS);
    ASSERT_EQ(client.SetSampleRate(rate), STATUS_SUCCESS);
    ASSERT_EQ(client.SelectAlternate(1, 1), STATUS_SUCCESS);
    ASSERT_EQ(client.SelectAlternate(2, 1), STATUS_SUCCESS);
    bool high = speed == UsbSpeed::High;
    // A transfer covers one frame. That is eight packets at high speed, one per microframe, and a
    // single packet at full speed.
    ULONG packets = high ? 8 : 1;
    LONGLONG delay = 2 * kMs;
    bus.SetCompletionDelay(delay);

    IsochStream in(pdo, client.Pipe(0x81), high, packets, 6);
    IsochStream out(pdo, client.Pipe(0x01), high, packets, 6);
    // Links the two streams: each capture packet adds its size at the back and each playback
    // packet takes one from the front, so playback follows the device's clock.
    std::deque<ULONG> sizes; // frames of the capture packets, in order
    in.onComplete = [&](const CompletedTransfer& c)
    {
        // An audio frame is 8 bytes here, two samples of 4 bytes.
        for (const auto& p : c.packets)
            sizes.push_back(p.Length / 8);
    };
    out.SetFiller(
        [&](ULONG, std::span<USBD_ISO_PACKET_DESCRIPTOR> p, std::span<uint8_t> buffer)
        {
            ULONG offset = 0;
            for (auto& packet : p)
            {
                // Before the first capture packets arrive, the nominal size.
                ULONG frames = rate / (high ? 8000 : 1000);
                // The nominal size is rounded down: 44100 Hz gives 5 frames per microframe at high
                // speed and 44 per frame at full speed.
                if (!sizes.empty())
                {
                    frames = sizes.front();
                    sizes.pop_front();
                }
                packet.Offset = offset;
                packet.Length = frames * 8;
                std::memset(buffer.data() + offset, 0x11, packet.Length);
                // Packet sizes vary, so the packets are laid end to end instead of at a fixed
                // stride.
                offset += packet.Length;
            }
        });
    ULONG start = client.CurrentFrame() + 3;
    in.Start(start);
    out.Start(start);
    time.Advance(300 * kMs);
    in.Stop(false);
    out.Stop(false);
    // After resubmission stops, up to six one-frame transfers are still in flight, each with a
    // completion delay of 2 ms. 20 ms is more than they need.
    time.Advance(20 * kMs);
    ASSERT_EQ(in.Outstanding(), 0u);
    ASSERT_EQ(out.Outstanding(), 0u);

    auto captured = in.Completed();
    // One transfer per frame over 300 ms gives about 300. The lower bound leaves room for the
    // frames before the stream starts.
    ASSERT_GE(captured.size(), 290u);
    uint64_t frames = 0;
    for (size_t i = 0; i < captured.size(); ++i)
    {
        const CompletedTransfer& c = captured[i];
        ASSERT_EQ(c.irpStatus, STATUS_SUCCESS);
        ASSERT_EQ(c.urbStatus, USBD_STATUS_SUCCESS);
        ASSERT_FALSE(c.insideCall);
        ASSERT_EQ(c.startFrame, start + i);
        // A transfer for frame 10 ends where frame 11 begins, at 110000, and completes 20000 units
        // later at 130000.
        ASSERT_EQ(c.completedAt, LONGLONG(c.startFrame + 1) * kMs + delay);
        for (ULONG k = 0; k < packets; ++k)
        {
            // Packet 3 of frame 10 is microframe 83 at high speed. At full speed the single packet
            // is looked up under the frame's first microframe, 80.
            Microframe m = Microframe(c.startFrame) * 8 + (high ? k : 0);
            ASSERT_EQ(c.packets[k].Length, device->FramesInInterval(m) * 8)
                << "transfer " << i << " packet " << k;
            ASSERT_EQ(c.packets[k].Status, USBD_STATUS_SUCCESS);
            frames += c.packets[k].Length / 8;
        }
    }
    // The counter pattern is continuous across packets and transfers.
    std::vector<uint8_t> all;
    for (const auto& c : captured)
        all.insert(all.end(), c.data.begin(), c.data.end());
    ASSERT_EQ(all.size(), frames * 8);
    int32_t first;
    std::memcpy(&first, all.data(), 4);
    // There are two samples per audio frame. The counter sits in the upper 24 bits of each, so it
    // is shifted down as unsigned and compared modulo 2^24.
    for (size_t i = 1; i < frames * 2; ++i)
    {
        int32_t v;
        std::memcpy(&v, all.data() + 4 * i, 4);
        ASSERT_EQ(uint32_t(v) >> 8, ((uint32_t(first) >> 8) + i) & 0xFFFFFF) << i;
    }
    // Playback repeated the capture sizes, so the device's buffer never drifted.
    EXPECT_EQ(device->OutAnomalyCount(), 0u);
    EXPECT_GT(device->OutPacketFrames().size(), 290u * packets);
}

// The cases mix both speeds with device clocks that run fast, slow and true. A rate such as 44100
// Hz needs 5.5125 frames per microframe, so packet sizes have to vary even without drift.
INSTANTIATE_TEST_SUITE_P(RatesAndDrift, IsochTest,
                         ::testing::Values(std::make_tuple(UsbSpeed::High, 44100u, 0),
                                           std::make_tuple(UsbSpeed::High, 44100u, 120),
                                           std::make_tuple(UsbSpeed::High, 48000u, -80),
                                           std::make_tuple(UsbSpeed::High, 88200u, 50),
                                           std::make_tuple(UsbSpeed::High, 96000u, 0),
                                           std::make_tuple(UsbSpeed::High, 176400u, -200),
                                           std::make_tuple(UsbSpeed::High, 192000u, 300),
                                           std::make_tuple(UsbSpeed::Full, 44100u, 100),
                                           std::make_tuple(UsbSpeed::Full, 96000u, -100)));

class StreamingTest : public UsbBusTest
{
protected:
    std::shared_ptr<TesselDevice> StartDevice()
    {
        auto device = PlugTessel();
        client = std::make_unique<UsbTestClient>(pdo);
        EXPECT_EQ(client->Configure(), STATUS_SUCCESS);
        EXPECT_EQ(client->SelectAlternate(1, 1), STATUS_SUCCESS);
        EXPECT_EQ(client->SelectAlternate(2, 1), STATUS_SUCCESS);
        return device;
    }
    // Submits the stream's transfers once, from startFrame or ASAP, lets the bus run for wait and answers
    // what completed.
    std::vector<CompletedTransfer> RunOnce(IsochStream& stream, ULONG startFrame, LONGLONG wait,
                                           bool asap = false)
    {
        // Stopping straight after the start leaves the submitted transfers queued but keeps their
        // completions from submitting them again, so each one runs once.
        stream.Start(startFrame, asap);
        stream.Stop(false);
        time.Advance(wait);
        return stream.Completed();
    }
    std::unique_ptr<UsbTestClient> client;
};

TEST_F(StreamingTest, PlaybackDataIsReadWhenItsMicroframeIsOnTheWire)
{
    auto device = StartDevice();
    IsochStream out(pdo, client->Pipe(0x01), true, 8, 1);
    out.SetFiller(
        [](ULONG, std::span<USBD_ISO_PACKET_DESCRIPTOR> p, std::span<uint8_t> buffer)
        {
            for (ULONG i = 0; i < p.size(); ++i)
            {
                p[i].Offset = i * 48;
                // 48 bytes are 6 audio frames of 8 bytes, one microframe's worth at 48 kHz.
                p[i].Length = 48;
            }
            std::memset(buffer.data(), 0xAA, 8 * 48);
        });
    ToNextFrame(100);
    ULONG start = client->CurrentFrame() + 2;
    out.Start(start);
    out.Stop(false);
    // The driver refreshes the buffer after submission; the device gets what is there when the frame comes.
    time.AdvanceTo(LONGLONG(start) * kMs + 4 * 1250 + 1); // the first 5 microframes are on the wire
    // Rewrites the whole buffer, including the five packets already sent. Those must keep the old
    // data, because the bus has read them.
    std::memset(out.Buffer(0).data(), 0x55, 8 * 48);
    time.Advance(5 * kMs);
    auto recorded = device->RecordedOutput();
    // Eight packets of 48 bytes are 96 words, 12 per packet.
    ASSERT_EQ(recorded.size(), 8u * 12);
    EXPECT_EQ(uint32_t(recorded[0]), 0xAAAAAAAAu);
    // Word 59 is the last of packet 4, which was on the wire before the rewrite; word 60 is the
    // first of packet 5, which was not.
    EXPECT_EQ(uint32_t(recorded[5 * 12 - 1]), 0xAAAAAAAAu);
    EXPECT_EQ(uint32_t(recorded[5 * 12]), 0x55555555u);
}

TEST_F(StreamingTest, LateTransfersFailAndAsapReportsItsStartFrame)
{
    StartDevice();
    ToNextFrame(3000); // inside a frame: that frame can no longer be scheduled
    ULONG current = client->CurrentFrame();
    IsochStream late(pdo, client->Pipe(0x81), true, 8, 1);
    late.Start(current);
    // Even a transfer that is too late stays pending at submission. It fails from the bus's
    // schedule once the clock moves on.
    EXPECT_EQ(late.Outstanding(), 1u); // not completed inside the call
    time.Advance(kMs);
    auto done = late.Completed();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].insideCall);
    EXPECT_EQ(done[0].urbStatus, USBD_STATUS_BAD_START_FRAME);
    EXPECT_EQ(ULONG(done[0].urbStatus), 0xC0000A00u);
    EXPECT_FALSE(NT_SUCCESS(done[0].irpStatus));
    for (const auto& p : done[0].packets)
        EXPECT_EQ(p.Status, USBD_STATUS_BAD_START_FRAME);

    // ASAP: the bus picks the first frame it can still serve and reports it; the next ASAP transfer follows
    // on.
    IsochStream asap(pdo, client->Pipe(0x81), true, 8, 2);
    ToNextFrame(3000);
    ULONG now = client->CurrentFrame();
    auto two = RunOnce(asap, 0, 5 * kMs, true);
    ASSERT_EQ(two.size(), 2u);
    // At 3000 units into a frame, its first microframes have passed, so the next whole frame is
    // the earliest choice. The second transfer queues right behind it.
    EXPECT_EQ(two[0].startFrame, now + 1);
    EXPECT_EQ(two[1].startFrame, now + 2);
    EXPECT_EQ(two[0].urbStatus, USBD_STATUS_SUCCESS);
}

TEST_F(StreamingTest, CapturePacketErrorsReachThePacketDescriptors)
{
    auto device = StartDevice();
    IsochStream in(pdo, client->Pipe(0x81), true, 8, 1);
    ULONG start = client->CurrentFrame() + 2;
    device->InjectCapturePacketErrors(3, USBD_STATUS_CRC);
    auto done = RunOnce(in, start, 5 * kMs);
    ASSERT_EQ(done.size(), 1u);
    const CompletedTransfer some = done[0];
    // Some packets failed: the transfer as a whole succeeds and the packets tell.
    EXPECT_EQ(some.urbStatus, USBD_STATUS_SUCCESS);
    EXPECT_EQ(some.irpStatus, STATUS_SUCCESS);
    for (ULONG k = 0; k < 8; ++k)
    {
        EXPECT_EQ(some.packets[k].Status, k < 3 ? USBD_STATUS_CRC : USBD_STATUS_SUCCESS) << k;
        // A failed packet carries no data and reports length 0, while the other five have the
        // usual 48 bytes.
        EXPECT_EQ(some.packets[k].Length, k < 3 ? 0u : 48u) << k;
    }

    IsochStream all(pdo, client->Pipe(0x81), true, 8, 1);
    // Injecting a success status makes the eight packets empty without marking them as failed.
    device->InjectCapturePacketErrors(8, USBD_STATUS_SUCCESS); // empty packets are no errors
    done = RunOnce(all, client->CurrentFrame() + 2, 5 * kMs);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].urbStatus, USBD_STATUS_SUCCESS);
    EXPECT_TRUE(done[0].data.empty());

    IsochStream failed(pdo, client->Pipe(0x81), true, 8, 1);
    device->InjectCapturePacketErrors(8, USBD_STATUS_DEV_NOT_RESPONDING);
    done = RunOnce(failed, client->CurrentFrame() + 2, 5 * kMs);
    ASSERT_EQ(done.size(), 1u);
    // With all eight packets failed, the URB and the IRP fail too, unlike the first case where
    // three of eight failed.
    EXPECT_EQ(done[0].urbStatus, USBD_STATUS_ISOCH_REQUEST_FAILED);
    EXPECT_EQ(done[0].irpStatus, STATUS_UNSUCCESSFUL);
}

TEST_F(StreamingTest, CancelAndAbortCompletePendingTransfers)
{
    StartDevice();
    IsochStream in(pdo, client->Pipe(0x81), true, 8, 3);
    // Starting ten frames ahead keeps the transfers queued, and the clock stands still while they
    // are cancelled and aborted.
    in.Start(client->CurrentFrame() + 10);
    in.Stop(false);
    ASSERT_EQ(in.Outstanding(), 3u);
    EXPECT_TRUE(IoCancelIrp(in.Irp(0)));
    // One cancel takes out one transfer, already completed when IoCancelIrp returns. The other two
    // stay queued for the abort below.
    ASSERT_EQ(in.Outstanding(), 2u);
    auto done = in.Completed();
    EXPECT_EQ(done[0].irpStatus, STATUS_CANCELLED);
    EXPECT_EQ(done[0].urbStatus, USBD_STATUS_CANCELED);

    EXPECT_EQ(client->PipeRequest(URB_FUNCTION_ABORT_PIPE, client->Pipe(0x81).PipeHandle), STATUS_SUCCESS);
    EXPECT_EQ(in.Outstanding(), 0u);
    for (const auto& c : in.Completed())
        EXPECT_EQ(c.irpStatus, STATUS_CANCELLED);
}

TEST_F(StreamingTest, SurpriseRemovalFromACompletionRoutineEndsEverything)
{
    auto device = StartDevice();
    IsochStream in(pdo, client->Pipe(0x81), true, 8, 4);
    // The device has no MIDI data queued, so both reads stay pending until the removal ends them.
    BulkReader midi(pdo, client->Pipe(0x82), 2);
    midi.Start();
    int completions = 0;
    in.onComplete = [&](const CompletedTransfer&)
    {
        EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
        // Tests for exactly ten, because the unplug completes the three transfers in flight from
        // inside this call and the count goes on to rise.
        if (++completions == 10)
            bus.Unplug(1);
    };
    in.Start(client->CurrentFrame() + 2);
    time.Advance(30 * kMs);
    EXPECT_EQ(in.Outstanding(), 0u);
    EXPECT_EQ(midi.Outstanding(), 0u);
    // Ten transfers completed normally; the three in flight and the one resubmitted after the removal failed.
    int ok = 0, gone = 0;
    for (const auto& c : in.Completed())
    {
        if (c.irpStatus == STATUS_SUCCESS)
            ++ok;
        else if (c.irpStatus == STATUS_NO_SUCH_DEVICE && c.urbStatus == USBD_STATUS_DEVICE_GONE)
            ++gone;
    }
    EXPECT_EQ(ok, 10);
    EXPECT_EQ(gone, 4);
    for (NTSTATUS s : midi.Statuses())
        EXPECT_EQ(s, STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(listener.removed, std::vector<PDEVICE_OBJECT>{pdo});
    // The port reads as empty, yet the old PDO still exists, so the client can keep sending
    // requests to it below.
    EXPECT_EQ(bus.Pdo(1), nullptr);

    // Later requests fail at once.
    EXPECT_EQ(client->SetSampleRate(48000), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(client->LastUrbStatus(), USBD_STATUS_DEVICE_GONE);
}

TEST_F(StreamingTest, SurpriseRemovalFromADpc)
{
    StartDevice();
    IsochStream in(pdo, client->Pipe(0x81), true, 8, 4);
    BulkReader midi(pdo, client->Pipe(0x82), 2);
    in.Start(client->CurrentFrame() + 2);
    midi.Start();
    time.Advance(5 * kMs);
    // Carries the bus into the DPC and the observed IRQL back out. The DPC routine is a plain
    // function pointer, so its lambda cannot capture anything.
    struct Context
    {
        UsbBus* bus;
        KIRQL irql;
    } context{&bus, PASSIVE_LEVEL};
    KDPC dpc;
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID c, PVOID, PVOID)
        {
            auto ctx = static_cast<Context*>(c);
            ctx->irql = KeGetCurrentIrql();
            ctx->bus->Unplug(1);
        },
        &context);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    time.Advance(kMs);
    EXPECT_EQ(context.irql, DISPATCH_LEVEL);
    EXPECT_EQ(in.Outstanding(), 0u);
    EXPECT_EQ(midi.Outstanding(), 0u);
    // The newest completion is the interesting one: transfers that finished in the first 5 ms
    // succeeded, and the removal ended the rest.
    EXPECT_EQ(in.Completed().back().irpStatus, STATUS_NO_SUCH_DEVICE);
    ASSERT_FALSE(midi.Statuses().empty());
    EXPECT_EQ(midi.Statuses().back(), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(listener.removed.size(), 1u);
}

TEST_F(StreamingTest, TimingFaults)
{
    StartDevice();
    IsochStream in(pdo, client->Pipe(0x81), true, 8, 3);
    ULONG start = client->CurrentFrame() + 2;
    // The fault applies to one completion. With start at 10, the first transfer moves from frame
    // 11 to frame 14, behind the others at 12 and 13.
    bus.DelayNextCompletion(1, 0x81, 3);
    auto done = RunOnce(in, start, 10 * kMs);
    ASSERT_EQ(done.size(), 3u);
    // The delayed completion of the first transfer comes after the two that follow it.
    EXPECT_EQ(done[0].startFrame, start + 1);
    EXPECT_EQ(done[1].startFrame, start + 2);
    EXPECT_EQ(done[2].startFrame, start);
    EXPECT_EQ(done[2].completedAt, LONGLONG(start + 1 + 3) * kMs);

    // Both faults are set before the streams start, because the inline one takes effect during
    // submission.
    bus.CompleteNextInline(1, 0x81);
    bus.FailNextTransfer(1, 0x01, USBD_STATUS_ERROR_BUSY, STATUS_UNSUCCESSFUL);
    IsochStream inlineOne(pdo, client->Pipe(0x81), true, 8, 1);
    IsochStream busy(pdo, client->Pipe(0x01), true, 8, 1);
    busy.SetFiller(
        [](ULONG, std::span<USBD_ISO_PACKET_DESCRIPTOR> p, std::span<uint8_t>)
        {
            for (ULONG i = 0; i < p.size(); ++i)
            {
                p[i].Offset = i * 48;
                p[i].Length = 48;
            }
        });
    ULONG next = client->CurrentFrame() + 2;
    inlineOne.Start(next);
    inlineOne.Stop(false);
    busy.Start(next);
    busy.Stop(false);
    // The clock has not moved since the submission, so this completion can only have come from
    // inside the call.
    ASSERT_EQ(inlineOne.Completed().size(), 1u);
    EXPECT_TRUE(inlineOne.Completed()[0].insideCall);
    time.Advance(5 * kMs);
    ASSERT_EQ(busy.Completed().size(), 1u);
    EXPECT_EQ(busy.Completed()[0].urbStatus, USBD_STATUS_ERROR_BUSY);
    // A transfer made to fail keeps its normal time: the end of its frame, with no completion
    // delay set in this test.
    EXPECT_EQ(busy.Completed()[0].completedAt, LONGLONG(next + 1) * kMs);
}

TEST_F(UsbBusTest, PortCycleDropsTheDeviceAndEnumeratesItAgain)
{
    auto device = PlugTessel(2);
    PDEVICE_OBJECT first = pdo;
    UsbTestClient client(first);
    ASSERT_EQ(client.Configure(), STATUS_SUCCESS);
    // Asks twice before the clock moves. The second request joins the pending cycle, so the checks
    // below expect a single removal.
    ASSERT_EQ(client.Call(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(client.Call(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_SUCCESS);
    time.Advance(kMs);
    EXPECT_EQ(listener.removed, std::vector<PDEVICE_OBJECT>{first});
    EXPECT_EQ(client.Call(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr), STATUS_NO_SUCH_DEVICE);
    // The port drops as soon as the clock moves, and the device returns 100 ms later. With the
    // millisecond above, 101 ms have passed by now.
    time.Advance(100 * kMs);
    ASSERT_EQ(listener.arrived.size(), 2u);
    PDEVICE_OBJECT second = listener.arrived[1];
    EXPECT_EQ(bus.Pdo(2), second);
    // The same device object returns but has lost its configuration, because enumeration starts
    // with a bus reset.
    EXPECT_EQ(device->Configuration(), 0);

    // The PnP manager removes the old PDO; the new one works.
    UsbTestClient again(second);
    EXPECT_EQ(again.Configure(), STATUS_SUCCESS);
}

TEST_F(StreamingTest, MidiBulkTraffic)
{
    auto device = StartDevice();
    BulkReader reader(pdo, client->Pipe(0x82), 2);
    reader.Start();
    std::vector<sim::MidiEventPacket> packets;
    for (uint8_t i = 0; i < 20; ++i)
        packets.push_back({0x09, 0x90, i, 0x7F});
    device->QueueMidiIn(packets);
    time.Advance(3 * kMs);
    auto received = reader.Received();
    ASSERT_EQ(received.size(), 2u);
    // Twenty events of 4 bytes are 80 bytes. They are split at the endpoint's 64-byte packet size
    // into 64 and 16.
    EXPECT_EQ(received[0].size(), 64u);
    EXPECT_EQ(received[1].size(), 16u);
    // The first transfer holds events 0 to 15, so the second starts with event 16, whose number is
    // in byte 2.
    EXPECT_EQ(received[1][2], 16);
    EXPECT_EQ(reader.Outstanding(), 2u);

    // Output: a NAKing device holds the transfer until it takes data again.
    device->SetMidiOutNak(true);
    std::vector<uint8_t> data = {0x09, 0x90, 0x3C, 0x40};
    URB urb{};
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER),
                                           client->Pipe(0x02).PipeHandle, data.data(), nullptr, 4, 0,
                                           nullptr);
    bool timedOut = false;
    EXPECT_EQ(client->Submit(&urb, 20 * kMs, &timedOut), STATUS_CANCELLED);
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(device->MidiOutRecords().empty());
    device->SetMidiOutNak(false);
    device->SetMidiLoopback(true);
    // The URB has already been through one cancelled request, so it is cleared before it is built
    // again.
    urb = {};
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER),
                                           client->Pipe(0x02).PipeHandle, data.data(), nullptr, 4, 0,
                                           nullptr);
    EXPECT_EQ(client->Submit(&urb), STATUS_SUCCESS);
    ASSERT_EQ(device->MidiOutRecords().size(), 1u);
    EXPECT_EQ(device->MidiOutRecords()[0].bytes, data);
    time.Advance(2 * kMs);
    received = reader.Received();
    ASSERT_EQ(received.size(), 3u);
    // With loopback on, the bytes sent to the output endpoint come back through the reader as its
    // third transfer.
    EXPECT_EQ(received[2], data);
    reader.Stop();
    EXPECT_EQ(reader.Outstanding(), 0u);
}

TEST_F(UsbBusTest, BrokenDescriptorsAreServedAsBuilt)
{
    using sim::DescriptorDefect;
    for (DescriptorDefect defect :
         {DescriptorDefect::ZeroLengthDescriptor, DescriptorDefect::PastTotalLength,
          DescriptorDefect::ZeroChannels, DescriptorDefect::ZeroSubslot, DescriptorDefect::MidiPacketTooSmall,
          DescriptorDefect::WrongDescriptorType})
    {
        SCOPED_TRACE(static_cast<int>(defect));
        sim::TesselDescriptorOptions o;
        o.defect = defect;
        auto device = PlugTessel(4, o);
        UsbTestClient client(pdo);
        std::vector<uint8_t> header, whole;
        ASSERT_EQ(client.ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 9, header), STATUS_SUCCESS);
        // Bytes 2 and 3 of the configuration header give the total length, low byte first: 0x20
        // and 0x01 would be 0x120. The second read then fetches the whole set.
        ASSERT_EQ(
            client.ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, header[2] | header[3] << 8, whole),
            STATUS_SUCCESS);
        EXPECT_EQ(whole, device->Descriptors().configuration);
        // Frees port 4 so that the next pass of the loop can plug into it.
        bus.Unplug(4);
    }

    // A device that answers with the wrong type a few times answers correctly afterwards.
    auto device = PlugTessel(4);
    // Set after plugging, because enumeration reads the device descriptor too and would use up one
    // of the ten wrong answers.
    device->SetWrongDescriptorTypeAnswers(10);
    UsbTestClient client(pdo);
    std::vector<uint8_t> d;
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_EQ(client.ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, d), STATUS_SUCCESS);
        EXPECT_NE(d[1], USB_DEVICE_DESCRIPTOR_TYPE);
    }
    ASSERT_EQ(client.ReadDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 18, d), STATUS_SUCCESS);
    EXPECT_EQ(d[1], USB_DEVICE_DESCRIPTOR_TYPE);
}

TEST_F(UsbBusTest, ManyEndpointsGetAPipeEach)
{
    sim::TesselDescriptorOptions o;
    o.vendorEndpoints = 31;
    PlugTessel(1, o);
    UsbTestClient client(pdo);
    ASSERT_EQ(client.Configure(), STATUS_SUCCESS);
    // 0x8F is IN endpoint 15, the highest endpoint number USB allows.
    EXPECT_NE(client.Pipe(0x8F).PipeHandle, nullptr);
}

// The bus in real time with a configured Tessel on port 1: the clock's thread runs the schedule while the
// test thread waits.
class UsbBusRealTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pdo = bus.Plug(1, device);
        ASSERT_NE(pdo, nullptr);
        client = std::make_unique<UsbTestClient>(pdo);
        ASSERT_EQ(client->Configure(), STATUS_SUCCESS);
    }

    static void Wait(LONGLONG duration)
    {
        LARGE_INTEGER wait;
        // A negative value makes the delay relative to now, in 100-ns units; a positive one would
        // be an absolute time.
        wait.QuadPart = -duration;
        KeDelayExecutionThread(KernelMode, FALSE, &wait);
    }
    // Stops resubmitting and gives the transfers in flight two seconds to complete.
    static void StopAndDrain(IsochStream& stream)
    {
        stream.Stop(false);
        for (int i = 0; i < 100 && stream.Outstanding(); ++i)
            Wait(20 * kMs);
        EXPECT_EQ(stream.Outstanding(), 0u);
    }

    // Declared first and so destroyed last: the client goes before the bus it talks to.
    UsbBus bus;
    std::shared_ptr<TesselDevice> device = std::make_shared<TesselDevice>();
    PDEVICE_OBJECT pdo = nullptr;
    std::unique_ptr<UsbTestClient> client;
};

TEST_F(UsbBusRealTime, StreamsOnTheClockThread)
{
    ASSERT_EQ(client->SelectAlternate(2, 1), STATUS_SUCCESS);
    IsochStream in(pdo, client->Pipe(0x81), true, 8, 8);
    // Ten frames of lead give this thread time to queue all eight transfers before the clock's
    // thread reaches the first one.
    in.Start(client->CurrentFrame() + 10);
    Wait(60 * kMs);
    StopAndDrain(in);
    size_t ok = 0;
    for (const auto& c : in.Completed())
    {
        // A loaded machine may make a resubmission miss its frame; nothing else may go wrong.
        EXPECT_TRUE(c.irpStatus == STATUS_SUCCESS || c.urbStatus == USBD_STATUS_BAD_START_FRAME);
        ok += c.irpStatus == STATUS_SUCCESS;
    }
    EXPECT_GT(ok, 0u);
}

// A driver keeps writing OUT data into packets it has submitted until the bus comes near their frame. Here a
// thread rewrites every queued transfer whose frame is two or more frames away, under the lock its submitter
// takes, while the clock's thread puts packets on the wire. The controller reads each packet by DMA at its
// microframe: the device gets whole 32-bit words, each as submitted or as rewritten.
TEST_F(UsbBusRealTime, PlaybackPacketsAreReadWhileTheDriverWritesAhead)
{
    constexpr ULONG kSlots = 16;
    constexpr ULONG kPacketBytes = 48;
    ASSERT_EQ(client->SelectAlternate(1, 1), STATUS_SUCCESS);
    // Room for 200 frames of output: 200 * 8 packets of 12 words each is 19200 words.
    device->SetOutRecordLimit(200 * 8 * kPacketBytes / 4);

    std::mutex lock; // the driver's lock over its transfers' buffers
    std::array<ULONG, kSlots> starts{};
    std::array<uint32_t*, kSlots> words{};
    auto fill = [](uint32_t* to, uint32_t value)
    {
        for (ULONG i = 0; i < 8 * kPacketBytes / 4; ++i)
            to[i] = value;
    };
    IsochStream out(pdo, client->Pipe(0x01), true, 8, kSlots);
    out.SetFiller(
        [&](ULONG start, std::span<USBD_ISO_PACKET_DESCRIPTOR> p, std::span<uint8_t> buffer)
        {
            for (ULONG i = 0; i < p.size(); ++i)
            {
                p[i].Offset = i * kPacketBytes;
                p[i].Length = kPacketBytes;
            }
            std::lock_guard guard(lock);
            auto* to = reinterpret_cast<uint32_t*>(buffer.data());
            // Finds the slot for this buffer. A buffer seen before matches its own slot, and a new
            // one takes the first empty slot; there are as many slots as transfers, so one is
            // found.
            for (ULONG slot = 0; slot < kSlots; ++slot)
                if (words[slot] == nullptr || words[slot] == to)
                {
                    words[slot] = to;
                    starts[slot] = start;
                    break;
                }
            // Filled while the lock is still held, so the writer cannot overwrite a buffer whose
            // start frame is only half recorded.
            fill(to, start);
        });
    out.Start(client->CurrentFrame() + 10);

    std::atomic<bool> writing{true};
    std::thread writer(
        [&]
        {
            while (writing)
            {
                std::lock_guard guard(lock);
                const ULONG current = bus.CurrentFrame();
                // The signed difference also rules out frames already past: start 100 at current
                // frame 103 gives -3. Writing the complement again on later passes changes
                // nothing.
                for (ULONG slot = 0; slot < kSlots; ++slot)
                    if (words[slot] != nullptr && LONG(starts[slot] - current) >= 2)
                        fill(words[slot], ~starts[slot]);
            }
        });
    Wait(100 * kMs);
    writing = false;
    // The writer is joined before the stream drains, so nothing rewrites the buffers while the
    // last transfers finish.
    writer.join();
    StopAndDrain(out);

    // How much was rewritten in time depends on the machine's load; no word is ever torn.
    const std::vector<int32_t> recorded = device->RecordedOutput();
    ASSERT_GT(recorded.size(), 0u);
    for (size_t i = 0; i < recorded.size(); ++i)
    {
        // A word submitted for frame 100 is 100, and the rewritten one is 0xFFFFFF9B, whose
        // complement is 100 again. Both forms lead back to the same frame number.
        const uint32_t word = uint32_t(recorded[i]);
        // A frame number is far below 2^31; its complement is far above.
        const uint32_t frame = word < 0x80000000u ? word : ~word;
        ASSERT_LT(frame, 0x10000000u) << "a torn word at " << i;
    }
}

} // namespace
} // namespace tessel::usb
