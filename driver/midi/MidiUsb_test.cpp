// MIDI end to end through the device's bulk pipes: the Plug and Play manager loads the driver for the
// simulated Tessel, a user-mode client writes to the MIDI filter's render pin and the device receives
// USB-MIDI event packets on its MIDI OUT endpoint; what the device sends on its MIDI IN endpoint is read
// from the capture pin with its time stamps. Virtual time: the client's waits move it.
#include "midi/test/MidiKsClient.h"
#include "midi/test/MidiUsbTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace midi_client;
using namespace tessel::midi_test;

namespace
{
// A stream header together with the buffer it describes. Read stores the address of data in the
// header, and Message reads data directly. The 256 bytes also have to hold the KSMUSICFORMAT
// header in front of the message.
struct CaptureFrame
{
    KSSTREAM_HEADER header;
    unsigned char data[256];
};

class MidiUsbTest : public ::testing::Test
{
protected:
    // The device must have arrived before its filter interface can be found. When an assertion
    // fails here the test body is skipped but TearDown still runs, so m_filter keeps
    // INVALID_HANDLE_VALUE until the open.
    void SetUp() override
    {
        ASSERT_TRUE(m_rig.Image().Arrived());
        const std::wstring path = FilterPath();
        ASSERT_FALSE(path.empty());
        m_filter = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(m_filter, INVALID_HANDLE_VALUE);
    }

    // Closes the pins before the filter they were created on, and calls Finish only when those
    // handles are gone; a non-empty string from it fails the test.
    void TearDown() override
    {
        for (HANDLE pin : m_pins)
            CloseHandle(pin);
        if (m_filter != INVALID_HANDLE_VALUE)
            CloseHandle(m_filter);
        EXPECT_EQ(m_rig.Image().Finish(), "");
    }

    // Remembers the running pin for TearDown, so tests must not close it themselves. A pin that
    // can't be connected or run comes back as null.
    HANDLE Pin(ULONG pinId)
    {
        HANDLE pin = RunningPin(m_filter, pinId, KSDATAFORMAT_SUBTYPE_MIDI);
        if (pin != nullptr)
            m_pins.push_back(pin);
        return pin;
    }

    // Writes one KSMUSICFORMAT frame; returns once the driver has completed it.
    static bool Write(HANDLE pin, Bytes frame)
    {
        // Extent and used size are both the frame size, since the whole buffer is data. The frame
        // is taken by value, which gives the header a writable buffer that lives until the
        // synchronous call returns.
        KSSTREAM_HEADER header{sizeof(KSSTREAM_HEADER),
                               0,
                               {},
                               0,
                               static_cast<ULONG>(frame.size()),
                               static_cast<ULONG>(frame.size()),
                               frame.data(),
                               0,
                               0};
        DWORD bytes = 0;
        return DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof(header), &bytes,
                               nullptr);
    }

    // Reads one capture frame; waits (moving virtual time) until the driver fills it.
    static bool Read(HANDLE pin, CaptureFrame* frame)
    {
        // For a read the used size starts at 0 and the extent offers the whole buffer.
        frame->header = {sizeof(KSSTREAM_HEADER), 0, {}, 0, sizeof(frame->data), 0, frame->data, 0, 0};
        DWORD bytes = 0;
        return DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &frame->header, sizeof(frame->header),
                               &bytes, nullptr);
    }

    // The message in a KSMUSICFORMAT capture frame, with its time in milliseconds since the pin ran.
    static Bytes Message(const CaptureFrame& frame, ULONG* deltaMs = nullptr)
    {
        // Copied out because a byte array promises no alignment for the structure. ByteCount then
        // sets the end of the message, so padding after it is left out.
        KSMUSICFORMAT format;
        std::memcpy(&format, frame.data, sizeof(format));
        if (deltaMs != nullptr)
            *deltaMs = format.TimeDeltaMs;
        return Bytes(frame.data + sizeof(format), frame.data + sizeof(format) + format.ByteCount);
    }

    // Cuts each transfer into packets of 4 bytes; a shorter rest is skipped. The result no longer
    // shows where a transfer ended, so tests that check grouping or times use the transfers
    // themselves.
    static std::vector<UsbMidiPacket> Packets(const std::vector<MidiOutTransfer>& transfers)
    {
        std::vector<UsbMidiPacket> packets;
        for (const auto& transfer : transfers)
            for (size_t at = 0; at + 4 <= transfer.bytes.size(); at += 4)
                packets.push_back({transfer.bytes[at], transfer.bytes[at + 1], transfer.bytes[at + 2],
                                   transfer.bytes[at + 3]});
        return packets;
    }

    MidiUsbTestRig m_rig;
    HANDLE m_filter = INVALID_HANDLE_VALUE;
    std::vector<HANDLE> m_pins;
};

// The deltas add up, so the events are due at 0, 10, 20 and 25 ms. The second has no status byte
// and must go out with the 0x90 of the first.
TEST_F(MidiUsbTest, AByteStreamWrittenToTheRenderPinReachesTheDeviceAtItsTimes)
{
    HANDLE pin = Pin(PinMidiRender);
    ASSERT_NE(pin, nullptr);
    Bytes frame;
    AppendMusicEvent(&frame, 0, {0x90, 0x3C, 0x40});
    AppendMusicEvent(&frame, 10, {0x3E, 0x41}); // running status, 10 ms later
    AppendMusicEvent(&frame, 10, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    AppendMusicEvent(&frame, 5, {0xF8});
    ASSERT_TRUE(Write(pin, frame));
    // The last event is due at 25 ms, so 30 ms covers them all.
    m_rig.Image().AdvanceMilliseconds(30);

    const auto transfers = m_rig.MidiOut();
    // The six system-exclusive bytes take two packets: code 4 carries the first three, code 7 the
    // three that end the message. The one-byte 0xF8 is padded with zeros.
    EXPECT_EQ(Packets(transfers), (std::vector<UsbMidiPacket>{{0x09, 0x90, 0x3C, 0x40},
                                                              {0x09, 0x90, 0x3E, 0x41},
                                                              {0x04, 0xF0, 0x7E, 0x7F},
                                                              {0x07, 0x09, 0x01, 0xF7},
                                                              {0x0F, 0xF8, 0x00, 0x00}}));
    // Each event leaves with the first MIDI tick that sees it due within the next 2 ms.
    ASSERT_EQ(transfers.size(), 4u);
    // Five packets make four transfers because both system-exclusive packets share one. These two
    // gaps are nominally 10 ms and the last one 5 ms; the bounds leave room for the tick on which
    // each event leaves.
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_GE(transfers[i].timeMs - transfers[i - 1].timeMs, 7) << i;
        EXPECT_LE(transfers[i].timeMs - transfers[i - 1].timeMs, 11) << i;
    }
    EXPECT_GE(transfers[3].timeMs - transfers[2].timeMs, 3);
    EXPECT_LE(transfers[3].timeMs - transfers[2].timeMs, 6);
}

// runAt is taken before the pin runs, so sentAt can't be less than the time the pin itself has
// counted. The 20 ms wait keeps the expected stamp well away from 0.
TEST_F(MidiUsbTest, DeviceEventsAreReadFromTheCapturePinWithTheirTimes)
{
    const int64_t runAt = m_rig.NowMs();
    HANDLE pin = Pin(PinCapture);
    ASSERT_NE(pin, nullptr);
    m_rig.Image().AdvanceMilliseconds(20);
    const int64_t sentAt = m_rig.NowMs() - runAt;
    m_rig.QueueMidiIn({{0x09, 0x90, 0x3C, 0x40}});
    CaptureFrame note;
    ASSERT_TRUE(Read(pin, &note));
    ULONG delta = 0;
    // Every short message is reported with 12 bytes.
    EXPECT_EQ(Message(note, &delta), (Bytes{0x90, 0x3C, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Read in the next frame and stamped 2 ms before its read completed.
    EXPECT_GE(static_cast<int64_t>(delta), sentAt - 2);
    EXPECT_LE(static_cast<int64_t>(delta), sentAt + 1);

    // System exclusive across packets and transfers.
    m_rig.QueueMidiIn({{0x04, 0xF0, 0x01, 0x02}, {0x04, 0x03, 0x04, 0x05}});
    // Lets time pass between the two queue calls, so that the message's end arrives apart from its
    // start.
    m_rig.Image().AdvanceMilliseconds(3);
    // Code 6 carries two bytes, so the trailing zero must not show up in the message: 3 + 3 + 2
    // bytes make the eight expected below.
    m_rig.QueueMidiIn({{0x06, 0x06, 0xF7, 0x00}});
    CaptureFrame sysEx;
    Bytes received;
    // The test doesn't fix how many frames the message is spread over; it joins the pieces until
    // one ends with 0xF7.
    while (received.empty() || received.back() != 0xF7)
    {
        ASSERT_TRUE(Read(pin, &sysEx));
        const Bytes piece = Message(sysEx);
        received.insert(received.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(received, (Bytes{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7}));
}

TEST_F(MidiUsbTest, AShortTrailingPieceOfATransferIsIgnored)
{
    HANDLE pin = Pin(PinCapture);
    ASSERT_NE(pin, nullptr);
    // Six bytes: one whole packet and the first half of another.
    m_rig.QueueMidiInRaw({0x09, 0x90, 0x3C, 0x40, 0x09, 0x90});
    m_rig.Image().AdvanceMilliseconds(3);
    m_rig.QueueMidiIn({{0x08, 0x80, 0x3C, 0x00}});
    CaptureFrame first;
    CaptureFrame second;
    ASSERT_TRUE(Read(pin, &first));
    // The next frame must hold the note-off, which shows that the half packet was neither
    // delivered nor joined to the bytes of the following transfer.
    ASSERT_TRUE(Read(pin, &second));
    EXPECT_EQ(Message(first).front(), 0x90);
    EXPECT_EQ(Message(second), (Bytes{0x80, 0x3C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << "the two bytes of the piece made no event";
}

TEST_F(MidiUsbTest, TheDeviceLoopsBackWhatWasSentIncludingAFullTransfer)
{
    m_rig.SetMidiLoopback(true);
    // The capture pin runs before anything is written, so it is ready when the first packet comes
    // back.
    HANDLE capture = Pin(PinCapture);
    HANDLE render = Pin(PinMidiRender);
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(render, nullptr);
    Bytes frame;
    // Each message has its own pair of data bytes, so a lost, repeated or reordered one fails the
    // comparison below.
    for (unsigned char i = 0; i < 20; ++i)
        AppendMusicEvent(&frame, 0, {0xB0, i, static_cast<unsigned char>(0x7F - i)});
    ASSERT_TRUE(Write(render, frame));

    for (unsigned char i = 0; i < 20; ++i)
    {
        CaptureFrame back;
        ASSERT_TRUE(Read(capture, &back));
        const Bytes message = Message(back);
        // Guards the begin() + 3 below. Only three bytes are compared, because short messages are
        // reported with padding.
        ASSERT_GE(message.size(), 3u);
        EXPECT_EQ(Bytes(message.begin(), message.begin() + 3),
                  (Bytes{0xB0, i, static_cast<unsigned char>(0x7F - i)}));
    }
    const auto transfers = m_rig.MidiOut();
    // 20 packets of 4 bytes are 80 bytes: 64 in the first transfer and 16 in the second.
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].bytes.size(), 64u) << "16 packets fill a transfer, which goes out at once";
    EXPECT_EQ(transfers[1].bytes.size(), 16u);
}

TEST_F(MidiUsbTest, MidiRunsAfterStopAndStartWithOneFilterPerPortPair)
{
    // The handle is closed before the device stops, and reset so that TearDown doesn't close it
    // again if an assertion ends the test early.
    CloseHandle(m_filter);
    m_filter = INVALID_HANDLE_VALUE;
    const size_t factories = m_rig.Image().FilterFactoryCount();
    for (int restart = 0; restart < 3; ++restart)
    {
        ASSERT_TRUE(m_rig.Image().Stop());
        ASSERT_TRUE(m_rig.Image().Start());
        // The count must stay the same after each round; a start that added factories again would
        // raise it.
        EXPECT_EQ(m_rig.Image().FilterFactoryCount(), factories) << "restart " << restart;
    }

    // The path is looked up afresh, and a note sent round through the loopback shows that both
    // directions still work after the restarts.
    const std::wstring path = FilterPath();
    ASSERT_FALSE(path.empty());
    m_filter = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(m_filter, INVALID_HANDLE_VALUE);
    m_rig.SetMidiLoopback(true);
    HANDLE capture = Pin(PinCapture);
    HANDLE render = Pin(PinMidiRender);
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(render, nullptr);
    Bytes frame;
    AppendMusicEvent(&frame, 0, {0x90, 0x3C, 0x40});
    ASSERT_TRUE(Write(render, frame));
    CaptureFrame back;
    ASSERT_TRUE(Read(capture, &back));
    EXPECT_EQ(Message(back), (Bytes{0x90, 0x3C, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
