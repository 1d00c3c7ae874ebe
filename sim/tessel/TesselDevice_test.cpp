/*
 * Drives the simulated device as a host would, with raw setup packets and packet-by-packet
 * isochronous and bulk transfers, and checks the answers and the device's own records. The
 * fixture's helpers build the requests, bring a device to its streaming state and run the stream;
 * each test makes its own devices, so nothing carries over between tests. Time is the microframe
 * number passed in, so no test waits. Audio frames are two interleaved 4-byte samples, 8 bytes,
 * and at 48 kHz a high-speed microframe carries 6 of them.
 */
#include "TesselDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tessel::sim
{
namespace
{

using usb::Handshake;
using usb::SetupPacket;

class TesselDeviceTest : public testing::Test
{
protected:
    // The vector is both the payload for a write and the buffer for a read, and its size becomes
    // wLength. It is not shrunk to the answer; the result's length tells how much was filled.
    usb::TransferResult Request(TesselDevice& d, uint8_t type, uint8_t request, uint16_t value,
                                uint16_t index, std::vector<uint8_t>& data)
    {
        SetupPacket s{type, request, value, index, static_cast<uint16_t>(data.size())};
        return d.Control(s, data);
    }

    // Type 0x21 is a class request to an interface, host to device. Copying the integer's bytes as
    // they lie relies on a little-endian machine, as the wire order is little-endian.
    usb::TransferResult SetRate(TesselDevice& d, uint32_t rate)
    {
        std::vector<uint8_t> data(4);
        std::memcpy(data.data(), &rate, 4);
        return Request(d, 0x21, 0x01, 0x0100, kClockSourceId << 8, data);
    }

    // The samples the device captures in microframes 0 to 7.
    std::vector<int32_t> CaptureFirstMillisecond(TesselDevice& d)
    {
        std::vector<uint8_t> packet(d.Descriptors().audioPacketBytes);
        std::vector<int32_t> samples;
        // Eight microframes make one millisecond: at 48 kHz that is 48 frames, or 96 samples.
        for (usb::Microframe m = 0; m < 8; ++m)
        {
            auto in = d.IsochIn(kCaptureEndpoint, m, packet);
            for (size_t i = 0; i + 4 <= in.length; i += 4)
            {
                int32_t v;
                std::memcpy(&v, &packet[i], 4);
                samples.push_back(v);
            }
        }
        return samples;
    }

    // The low byte of wIndex is 1 here and 0 in SetRate; both reach the clock because only the
    // entity number in the high byte is matched.
    uint32_t GetRate(TesselDevice& d)
    {
        std::vector<uint8_t> data(4);
        EXPECT_EQ(Request(d, 0xA1, 0x01, 0x0100, kClockSourceId << 8 | 1, data).handshake, Handshake::Ack);
        uint32_t rate;
        std::memcpy(&rate, data.data(), 4);
        return rate;
    }

    // The configuration must come first: SET_INTERFACE (0x0B) stalls without one, and
    // SET_CONFIGURATION (0x09) would put the alternates back to 0. A failed ASSERT leaves only
    // this helper, not the calling test.
    void Configure(TesselDevice& d)
    {
        std::vector<uint8_t> none;
        ASSERT_EQ(Request(d, 0x00, 0x09, 1, 0, none).handshake, Handshake::Ack);
        ASSERT_EQ(Request(d, 0x01, 0x0B, 1, kPlaybackInterface, none).handshake, Handshake::Ack);
        ASSERT_EQ(Request(d, 0x01, 0x0B, 1, kCaptureInterface, none).handshake, Handshake::Ack);
    }

    // Runs capture and playback for a number of packet intervals, the host mirroring each IN packet's size on
    // OUT the way implicit feedback does; returns the IN frame counts.
    std::vector<uint32_t> Stream(TesselDevice& d, usb::Microframe from, usb::Microframe count,
                                 uint32_t step = 1, bool mirror = true, uint32_t fixedOutFrames = 0)
    {
        std::vector<uint32_t> sizes;
        std::vector<uint8_t> packet(d.Descriptors().audioPacketBytes);
        uint32_t counter = 0;
        // Count is in packets and step in microframes: 1000 packets with step 8 cover 8000
        // microframes, the one packet per millisecond of full speed.
        for (usb::Microframe m = from; m < from + count * step; m += step)
        {
            // IN goes before OUT because the mirrored OUT size is taken from the packet just
            // received.
            auto in = d.IsochIn(kCaptureEndpoint, m, packet);
            EXPECT_EQ(in.status, USBD_STATUS_SUCCESS);
            sizes.push_back(static_cast<uint32_t>(in.length / 8));
            uint32_t frames = mirror ? sizes.back() : fixedOutFrames;
            std::vector<uint8_t> out(frames * 8);
            for (uint32_t i = 0; i < frames * 2; ++i)
            {
                // A rising 24-bit value in the upper bytes of a 32-bit sample. The longest run
                // here sends about 384000 samples, well inside the positive 24-bit range.
                int32_t v = static_cast<int32_t>(++counter << 8);
                std::memcpy(out.data() + i * 4, &v, 4);
            }
            d.IsochOut(kPlaybackEndpoint, m, out);
        }
        return sizes;
    }
};

TEST_F(TesselDeviceTest, AcceptsTheSixRatesOnItsClockAndStallsOthers)
{
    TesselDevice d;
    for (uint32_t rate : kTesselRates)
    {
        EXPECT_EQ(SetRate(d, rate).handshake, Handshake::Ack) << rate;
        EXPECT_EQ(GetRate(d), rate);
    }
    // 44099 is one off a real rate, so this also shows that the device does not round to the
    // nearest one.
    for (uint32_t rate : {0u, 32000u, 44099u, 384000u})
        EXPECT_EQ(SetRate(d, rate).handshake, Handshake::Stall) << rate;
    // The stalled requests left both the last accepted rate and the count of six alone.
    EXPECT_EQ(d.SampleRate(), 192000u);
    EXPECT_EQ(d.RateChanges(), 6u);

    std::vector<uint8_t> valid(1);
    EXPECT_EQ(Request(d, 0xA1, 0x01, 0x0200, kClockSourceId << 8 | 1, valid).handshake, Handshake::Ack);
    EXPECT_EQ(valid[0], 1);
    // Another entity, or a request the device does not know, goes to the (absent) pass-through responder.
    std::vector<uint8_t> four(4);
    // Entity 0x0A is not the clock; the next request has no entity in its high byte. Both fall
    // through to the responder.
    EXPECT_EQ(Request(d, 0xA1, 0x01, 0x0100, 0x0A00, four).handshake, Handshake::Stall);
    EXPECT_EQ(Request(d, 0x21, 0xF2, 0x0000, 4, four).handshake, Handshake::Stall);

    TesselDescriptorOptions full;
    full.speed = usb::UsbSpeed::Full;
    TesselDevice fs(full);
    // 96000 is the highest table rate that full speed accepts here; 176400 is in the table but
    // over the limit.
    EXPECT_EQ(SetRate(fs, 96000).handshake, Handshake::Ack);
    EXPECT_EQ(SetRate(fs, 176400).handshake, Handshake::Stall);
}

TEST_F(TesselDeviceTest, StandardRequestsAndDescriptors)
{
    TesselDevice d;
    std::vector<uint8_t> none;
    EXPECT_EQ(Request(d, 0x01, 0x0B, 1, 1, none).handshake, Handshake::Stall); // not configured yet
    EXPECT_EQ(Request(d, 0x00, 0x09, 2, 0, none).handshake, Handshake::Stall);
    EXPECT_EQ(Request(d, 0x00, 0x09, 1, 0, none).handshake, Handshake::Ack);
    EXPECT_EQ(Request(d, 0x01, 0x0B, 1, 1, none).handshake, Handshake::Ack);
    EXPECT_EQ(d.AlternateSetting(1), 1);
    // Interface 1 stops at alternate 1, and interface 3 has alternate 0 only.
    EXPECT_EQ(Request(d, 0x01, 0x0B, 2, 1, none).handshake, Handshake::Stall);
    EXPECT_EQ(Request(d, 0x01, 0x0B, 1, 3, none).handshake, Handshake::Stall);
    // Type 0x02 addresses an endpoint, wValue 0 is the halt feature and wIndex holds the address
    // with its direction bit. There is no endpoint 0x85.
    EXPECT_EQ(Request(d, 0x02, 0x01, 0, 0x81, none).handshake, Handshake::Ack);
    EXPECT_EQ(Request(d, 0x02, 0x01, 0, 0x85, none).handshake, Handshake::Stall);
    d.BusReset();
    EXPECT_EQ(d.Configuration(), 0);
    EXPECT_EQ(d.AlternateSetting(1), 0);

    // Reads the configuration in two steps, as hosts do: bytes 2 and 3 of the 9-byte header hold
    // the total length, which sizes the second read.
    std::vector<uint8_t> header(9);
    ASSERT_EQ(Request(d, 0x80, 0x06, 0x0200, 0, header).handshake, Handshake::Ack);
    std::vector<uint8_t> whole(header[2] | header[3] << 8);
    auto r = Request(d, 0x80, 0x06, 0x0200, 0, whole);
    EXPECT_EQ(r.length, whole.size());
    EXPECT_EQ(whole, d.Descriptors().configuration);

    std::vector<uint8_t> str(4);
    ASSERT_EQ(Request(d, 0x80, 0x06, 0x0302, 0x0409, str).handshake, Handshake::Ack);
    // The length byte describes the whole string descriptor although only 4 bytes were read: 2
    // header bytes and 13 UTF-16 units make 28.
    EXPECT_EQ(str[0], 2 + 2 * 13);
    EXPECT_EQ(Request(d, 0x80, 0x06, 0x0309, 0x0409, str).handshake, Handshake::Stall);
}

TEST_F(TesselDeviceTest, ControlFaults)
{
    TesselDevice d;
    std::vector<uint8_t> dev(18);

    d.SetWrongDescriptorTypeAnswers(2);
    // The device type 0x01 arrives as 0x11 twice, then the counter is used up and the true type
    // returns.
    for (uint8_t expectedType : {0x11, 0x11, 0x01})
    {
        ASSERT_EQ(Request(d, 0x80, 0x06, 0x0100, 0, dev).handshake, Handshake::Ack);
        EXPECT_EQ(dev[1], expectedType);
    }

    d.SetStringRequestsFail(true);
    std::vector<uint8_t> str(4);
    EXPECT_EQ(Request(d, 0x80, 0x06, 0x0302, 0x0409, str).handshake, Handshake::Stall);
    // The string fault leaves other descriptors readable.
    EXPECT_EQ(Request(d, 0x80, 0x06, 0x0100, 0, dev).handshake, Handshake::Ack);
    d.SetStringRequestsFail(false);

    // With a count of 1 the fault hits the first request and is gone for the identical second one.
    d.AddControlFault({0x01, 0x21, 0x0100, Handshake::NoResponse, 1});
    EXPECT_EQ(SetRate(d, 96000).handshake, Handshake::NoResponse);
    EXPECT_EQ(SetRate(d, 96000).handshake, Handshake::Ack);
    // Only bRequest is given, so this matches each request with code 0x01 for the rest of the
    // test.
    d.AddControlFault({0x01, std::nullopt, std::nullopt, Handshake::Stall, -1});
    EXPECT_EQ(SetRate(d, 48000).handshake, Handshake::Stall);
    EXPECT_EQ(SetRate(d, 48000).handshake, Handshake::Stall);
    // Faults answer before the clock sees the request, so 48000 was never set.
    EXPECT_EQ(d.SampleRate(), 96000u);

    // The pass-through responder answers what the device does not handle itself.
    d.SetClassRequestResponder(
        [](const SetupPacket& s, std::span<uint8_t> data)
        {
            if (s.bRequest != 0x20 || data.size() < 2)
                return usb::TransferResult::Stall();
            data[0] = 0xAB;
            data[1] = 0xCD;
            return usb::TransferResult::Ack(2);
        });
    std::vector<uint8_t> two(2);
    // Request 0x20 does not match the standing fault on 0x01, and entity 5 is not the clock, so
    // the responder gets it.
    EXPECT_EQ(Request(d, 0xA1, 0x20, 0, 0x0500, two).length, 2u);
    EXPECT_EQ(two[0], 0xAB);
}

TEST_F(TesselDeviceTest, CapturePacketsFollowTheDeviceClock)
{
    // The packet limits are the rounded-down and rounded-up frames per interval, and the total is
    // one second of the shifted clock, rounded down. For 44100 Hz at 100 ppm: 44104.41 frames a
    // second over 8000 microframes is 5.51 each, hence 5 or 6 and a total of 44104.
    struct Case
    {
        uint32_t rate;
        int32_t ppm;
        usb::UsbSpeed speed;
        uint32_t minFrames, maxFrames;
        uint64_t framesPerSecond;
    } cases[] = {
        {44100, 0, usb::UsbSpeed::High, 5, 6, 44100},     {48000, 0, usb::UsbSpeed::High, 6, 6, 48000},
        {44100, 100, usb::UsbSpeed::High, 5, 6, 44104},   {192000, -50, usb::UsbSpeed::High, 23, 24, 191990},
        {96000, 250, usb::UsbSpeed::High, 12, 13, 96024}, {44100, 0, usb::UsbSpeed::Full, 44, 45, 44100},
        {88200, 0, usb::UsbSpeed::Full, 88, 89, 88200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.ppm << " ppm");
        TesselDescriptorOptions o;
        o.speed = c.speed;
        TesselDevice d(o);
        Configure(d);
        ASSERT_EQ(SetRate(d, c.rate).handshake, Handshake::Ack);
        d.SetClockOffsetPpm(c.ppm);
        bool high = c.speed == usb::UsbSpeed::High;
        // 8000 microframes or 1000 full-speed frames, one second either way.
        auto sizes = Stream(d, 0, high ? 8000 : 1000, high ? 1 : 8);
        EXPECT_EQ(*std::min_element(sizes.begin(), sizes.end()), c.minFrames);
        EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), c.maxFrames);
        // The exact sum shows that the fraction of a frame left over in one interval is carried
        // into the next; rounding each packet alone would drift.
        EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), uint64_t(0)), c.framesPerSecond);
        // The host mirrored the sizes, so the device's buffer never drifted.
        EXPECT_EQ(d.OutAnomalyCount(), 0u);
    }
}

TEST_F(TesselDeviceTest, CaptureSignals)
{
    TesselDevice d;
    Configure(d);
    std::vector<uint8_t> packet(d.Descriptors().audioPacketBytes);

    d.SetInputSignal(InputSignal::Counter);
    // The position follows from the microframe number, so starting at 10 without reading 0 to 9
    // still gives frame 60. The counter runs over samples, two per frame, so it starts at 120.
    auto in = d.IsochIn(kCaptureEndpoint, 10, packet); // 48 kHz: frames 60 to 65
    ASSERT_EQ(in.length, 6u * 8);
    int32_t s[4];
    std::memcpy(s, packet.data(), sizeof s);
    EXPECT_EQ(s[0], 120 << 8);
    EXPECT_EQ(s[1], 121 << 8);
    EXPECT_EQ(s[2], 122 << 8);

    d.SetInputSignal(InputSignal::Impulse);
    // The period equals the 48 frames captured, so the next impulse would fall just past the end.
    d.SetImpulsePeriod(48);
    std::vector<int32_t> samples = CaptureFirstMillisecond(d);
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](int32_t v) { return v != 0; }), 2)
        << "one per channel at frame 0";

    d.SetInputSignal(InputSignal::Sine);
    // 1000 Hz fits one full cycle into the captured millisecond, so the peak is in it. The
    // threshold is a little under half of full scale.
    d.SetSineFrequency(1000);
    samples = CaptureFirstMillisecond(d);
    EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 0x3F0000 * 256);

    // Two reads fail and the third is a normal packet of 6 frames again, which shows the count
    // runs out.
    d.InjectCapturePacketErrors(2, USBD_STATUS_CRC);
    EXPECT_EQ(d.IsochIn(kCaptureEndpoint, 20, packet).status, USBD_STATUS_CRC);
    EXPECT_EQ(d.IsochIn(kCaptureEndpoint, 21, packet).status, USBD_STATUS_CRC);
    EXPECT_EQ(d.IsochIn(kCaptureEndpoint, 22, packet).length, 48u);
    // A success status makes an empty packet, which a host must tell apart from a failed one.
    d.InjectCapturePacketErrors(1, USBD_STATUS_SUCCESS);
    auto empty = d.IsochIn(kCaptureEndpoint, 23, packet);
    EXPECT_EQ(empty.status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(empty.length, 0u);

    // Leaving the alternate setting stops the stream.
    std::vector<uint8_t> none;
    Request(d, 0x01, 0x0B, 0, kCaptureInterface, none);
    EXPECT_EQ(d.IsochIn(kCaptureEndpoint, 24, packet).length, 0u);
}

TEST_F(TesselDeviceTest, LoopbackReturnsPlaybackDelayed)
{
    TesselDevice d;
    Configure(d);
    d.SetInputSignal(InputSignal::Loopback);
    d.SetLoopbackDelay(10);
    // Back after the analogue loop and both converter paths.
    const ConverterPaths paths = ConverterPathsAt(48000);
    // In frames. The loops below use twice this as a sample index, so it has to stay under the 384
    // frames captured.
    const size_t delay = 10 + paths.inputFrames + paths.outputFrames;
    std::vector<uint8_t> packet(d.Descriptors().audioPacketBytes);
    std::vector<int32_t> captured;
    uint32_t counter = 0;
    for (usb::Microframe m = 0; m < 64; ++m)
    {
        std::vector<uint8_t> out(6 * 8);
        for (uint32_t i = 0; i < 12; ++i)
        {
            // The counter is raised before use, so the first sample is 1 and cannot be mistaken
            // for the silence ahead of it.
            int32_t v = static_cast<int32_t>(++counter << 8);
            std::memcpy(out.data() + i * 4, &v, 4);
        }
        d.IsochOut(kPlaybackEndpoint, m, out);
        auto in = d.IsochIn(kCaptureEndpoint, m, packet);
        for (size_t i = 0; i < in.length; i += 4)
        {
            int32_t v;
            std::memcpy(&v, &packet[i], 4);
            captured.push_back(v);
        }
    }
    ASSERT_EQ(captured.size(), 64u * 12);
    for (size_t i = 0; i < 2 * delay; ++i)
        EXPECT_EQ(captured[i], 0) << i;
    // The first looped sample sits at index 2 * delay and must be 1 << 8; from there each captured
    // sample is one higher, so a lost or repeated sample fails the comparison.
    for (size_t i = 2 * delay; i < captured.size(); ++i)
        EXPECT_EQ(captured[i], static_cast<int32_t>((i - 2 * delay + 1) << 8)) << i;
    EXPECT_EQ(d.RecordedOutput().size(), 64u * 12);
    EXPECT_EQ(d.OutPacketFrames(), std::vector<uint32_t>(64, 6));
}

TEST_F(TesselDeviceTest, PlaybackNotFollowingTheClockIsReported)
{
    TesselDevice d;
    Configure(d);
    ASSERT_EQ(SetRate(d, 44100).handshake, Handshake::Ack);
    d.SetClockOffsetPpm(500);
    // Nominal sizes without feedback: 5 frames every microframe fall behind a clock running at 44122 Hz.
    Stream(d, 0, 800, 1, false, 5);
    // The clock uses about 5.515 frames per microframe and gets 5, so after 800 microframes the
    // host is some 412 frames short.
    auto anomalies = d.OutAnomalies();
    ASSERT_FALSE(anomalies.empty());
    EXPECT_EQ(anomalies.front().kind, OutAnomaly::Kind::Underrun);

    TesselDevice sizes;
    Configure(sizes);
    // Six frames and one extra sample, 52 bytes, which does not divide by 8.
    std::vector<uint8_t> odd(6 * 8 + 4);
    sizes.IsochOut(kPlaybackEndpoint, 0, odd);
    // Nine whole frames where the 48 kHz clock calls for six.
    std::vector<uint8_t> big(9 * 8);
    sizes.IsochOut(kPlaybackEndpoint, 1, big);
    auto a = sizes.OutAnomalies();
    // Only the first two entries are checked, as the odd sizes may cause further anomalies.
    ASSERT_GE(a.size(), 2u);
    EXPECT_EQ(a[0].kind, OutAnomaly::Kind::NotWholeFrames);
    EXPECT_EQ(a[1].kind, OutAnomaly::Kind::SizeOffClock);
    EXPECT_EQ(a[1].expected, 6);
    EXPECT_EQ(a[1].actual, 9);

    // Skipped intervals drain the device's buffer.
    TesselDevice gap;
    Configure(gap);
    std::vector<uint8_t> six(6 * 8);
    gap.IsochOut(kPlaybackEndpoint, 0, six);
    // Twenty microframes use 120 frames, while the host delivered 6 before the gap.
    gap.IsochOut(kPlaybackEndpoint, 20, six);
    ASSERT_FALSE(gap.OutAnomalies().empty());
    EXPECT_EQ(gap.OutAnomalies()[0].kind, OutAnomaly::Kind::Underrun);
}

TEST_F(TesselDeviceTest, MidiIn)
{
    TesselDevice d;
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(d.BulkIn(kMidiInEndpoint, 0, buffer).handshake, Handshake::Stall); // not configured
    Configure(d);
    // Once configured, an empty queue gives a NAK, meaning no data yet, instead of a STALL.
    EXPECT_EQ(d.BulkIn(kMidiInEndpoint, 0, buffer).handshake, Handshake::Nak);

    std::vector<MidiEventPacket> packets;
    // Twenty 4-byte packets are 80 bytes, so they take one full 64-byte transfer and one of 16.
    // The third byte numbers them, which shows the order is kept: 15 ends the first transfer and
    // 16 opens the second.
    for (uint8_t i = 0; i < 20; ++i)
        packets.push_back({0x09, 0x90, i, 0x40});
    d.QueueMidiIn(packets);
    auto r = d.BulkIn(kMidiInEndpoint, 0, buffer);
    ASSERT_EQ(r.length, 64u);
    EXPECT_EQ(buffer[4 * 15 + 2], 15);
    r = d.BulkIn(kMidiInEndpoint, 0, buffer);
    ASSERT_EQ(r.length, 16u);
    EXPECT_EQ(buffer[2], 16);

    // A short buffer gets whole packets only; a raw chunk arrives as it is.
    d.QueueMidiIn(packets);
    // Ten bytes hold two whole packets; the other two bytes stay unused and 18 packets remain
    // queued.
    std::vector<uint8_t> small(10);
    EXPECT_EQ(d.BulkIn(kMidiInEndpoint, 0, small).length, 8u);
    d.QueueMidiInRaw({0x09, 0x90, 0x3C, 0x40, 0x08, 0x80});
    // The 6-byte raw chunk counts as one entry whatever its length.
    EXPECT_EQ(d.QueuedMidiInPackets(), 18u + 1u);
    // The 18 packets are 72 bytes and leave as 64 and 8. The raw chunk is not joined to the 8-byte
    // transfer although there is room, so a malformed transfer reaches the host with its own
    // boundaries.
    EXPECT_EQ(d.BulkIn(kMidiInEndpoint, 0, buffer).length, 64u);
    EXPECT_EQ(d.BulkIn(kMidiInEndpoint, 0, buffer).length, 8u);
    EXPECT_EQ(d.BulkIn(kMidiInEndpoint, 0, buffer).length, 6u);

    d.SetEndlessSysEx(true);
    r = d.BulkIn(kMidiInEndpoint, 0, buffer);
    ASSERT_EQ(r.length, 64u);
    // 0x04 marks a packet in which a SysEx starts or continues, and 0xF0 is the SysEx start byte.
    EXPECT_EQ(buffer[0], 0x04);
    EXPECT_EQ(buffer[1], 0xF0);
    for (int round = 0; round < 100; ++round)
    {
        r = d.BulkIn(kMidiInEndpoint, 0, buffer);
        ASSERT_EQ(r.length, 64u);
        // 0xF7 would end the SysEx, so it must not appear in any of the 100 transfers.
        for (size_t i = 0; i < 64; ++i)
            ASSERT_NE(buffer[i], 0xF7);
    }
}

TEST_F(TesselDeviceTest, MidiOut)
{
    TesselDevice d;
    Configure(d);
    // A note-on and a note-off event packet, sent as one transfer and therefore kept as one record
    // with its microframe.
    std::vector<uint8_t> data = {0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00};
    EXPECT_EQ(d.BulkOut(kMidiOutEndpoint, 40, data).length, 8u);
    ASSERT_EQ(d.MidiOutRecords().size(), 1u);
    EXPECT_EQ(d.MidiOutRecords()[0].when, 40u);
    EXPECT_EQ(d.MidiOutRecords()[0].bytes, data);

    d.SetMidiOutNak(true);
    EXPECT_EQ(d.BulkOut(kMidiOutEndpoint, 41, data).handshake, Handshake::Nak);
    d.SetMidiOutNak(false);

    // Switched on only now, so the first transfer does not come back and the read below returns
    // just the 8 bytes sent at microframe 42.
    d.SetMidiLoopback(true);
    d.BulkOut(kMidiOutEndpoint, 42, data);
    std::vector<uint8_t> buffer(64);
    auto r = d.BulkIn(kMidiInEndpoint, 42, buffer);
    ASSERT_EQ(r.length, 8u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    // Three transfers were sent but two recorded: a NAKed one leaves no record, and a looped one
    // is still recorded.
    EXPECT_EQ(d.MidiOutRecords().size(), 2u);
}

} // namespace
} // namespace tessel::sim
