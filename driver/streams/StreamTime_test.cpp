/*
 * Checks the counter conversions against 128-bit arithmetic, and the MIDI frame readers and
 * writers against frames laid out by hand. The reader tests walk a frame as a render path would:
 * each event's NextOffset is the offset of the next read, and for KSMUSICFORMAT the running time
 * carries over too. The writer test runs one table of cases through both formats and compares
 * header, bytes, zero fill and DataUsed. Unused frame bytes hold 0xEE, so a misplaced read or a
 * missing write shows up.
 */
#include "streams/MidiFrameFormats.h"
#include "streams/PerfCounterTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using Bytes = std::vector<UCHAR>;

TEST(PerfCounterTime, ScalesWithoutOverflow)
{
    const ULONGLONG frequencies[] = {24000000, 10000000, 3579545, 1000};
    const ULONGLONG counters[] = {0,
                                  1,
                                  23999999,
                                  24000000,
                                  0xFFFFFFFF,
                                  0x100000000ULL,
                                  0x123456789ABCULL,
                                  0x7FFFFFFFFFFFFFFFULL / 1000};
    for (ULONGLONG frequency : frequencies)
    {
        for (ULONGLONG counter : counters)
        {
            // The product needs more than 64 bits for the larger counters. Integer division rounds
            // down here as it does in the conversion, so the results must be equal, not just
            // close.
            const unsigned __int128 exact100 = static_cast<unsigned __int128>(counter) * 10000000 / frequency;
            const unsigned __int128 exactNs =
                static_cast<unsigned __int128>(counter) * 1000000000 / frequency;
            // At 1000 Hz the largest counter comes to about 9.2e19 units, beyond 64 bits. The cast
            // keeps the low 64 bits, and the conversion's final shift and sum wrap the same way,
            // so equality still holds.
            EXPECT_EQ(PerfCounterTo100ns(frequency, counter), static_cast<ULONGLONG>(exact100)) << counter;
            // Nanoseconds are compared only where they fit: at 1000 Hz the two largest counters
            // exceed 64 bits and are skipped.
            if (exactNs <= 0xFFFFFFFFFFFFFFFFULL)
            {
                EXPECT_EQ(PerfCounterToNanoseconds(frequency, counter), static_cast<ULONGLONG>(exactNs))
                    << counter;
            }
        }
    }
}

// Builds a header followed by the bytes. byteCount goes into the header as given and need not
// match bytes.size(), which lets a test claim too much. The padding rounds up the whole frame,
// header included: 8 + 3 bytes become 12, while padTo 1 leaves 11.
Bytes MusicFormatEvent(ULONG deltaMs, const Bytes& bytes, ULONG byteCount, ULONG padTo = 4)
{
    Bytes frame(sizeof(KSMUSICFORMAT));
    const KSMUSICFORMAT header = {deltaMs, byteCount};
    std::memcpy(frame.data(), &header, sizeof(header));
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    while (frame.size() % padTo != 0)
    {
        frame.push_back(0xEE); // padding that must never be read as a header
    }
    return frame;
}

TEST(MidiFrameFormats, MusicFormatEventsAreReadWithTheirPadding)
{
    Bytes frame = MusicFormatEvent(0, {0x90, 0x3C, 0x40}, 3);
    const Bytes second = MusicFormatEvent(5, {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}, 6);
    frame.insert(frame.end(), second.begin(), second.end());

    // The running time starts at the frame's presentation time and is passed to each read, so the
    // deltas add up.
    LONGLONG time = 1000;
    MidiFrameEvent event;
    ASSERT_TRUE(ReadMusicFormatEvent(frame.data(), static_cast<ULONG>(frame.size()), 0, &time, &event));
    EXPECT_EQ(event.Time, 1000);
    EXPECT_EQ(Bytes(event.Bytes, event.Bytes + event.ByteCount), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(event.NextOffset, 12u) << "3 bytes padded to 4";
    ASSERT_TRUE(ReadMusicFormatEvent(frame.data(), static_cast<ULONG>(frame.size()), event.NextOffset, &time,
                                     &event));
    // The delta of 5 ms is 50000 units of 100 ns, added to the 1000 left by the first event.
    EXPECT_EQ(event.Time, 1000 + 50000);
    EXPECT_EQ(event.ByteCount, 6u);
    // The second event starts at 12 and takes 8 + 6 = 14 bytes, padded to 16, which ends at the
    // frame size of 28.
    EXPECT_EQ(event.NextOffset, frame.size());
    // An offset at the end of the frame leaves no room for a header; this is how a loop over the
    // events ends.
    EXPECT_FALSE(ReadMusicFormatEvent(frame.data(), static_cast<ULONG>(frame.size()), event.NextOffset, &time,
                                      &event));
}

TEST(MidiFrameFormats, AMusicFormatEventLongerThanItsFrameIsRefused)
{
    const Bytes frame = MusicFormatEvent(0, {0x90, 0x3C, 0x40}, 400);
    LONGLONG time = 0;
    MidiFrameEvent event;
    // The header claims 400 bytes where only 4 follow it.
    EXPECT_FALSE(ReadMusicFormatEvent(frame.data(), static_cast<ULONG>(frame.size()), 0, &time, &event));
    EXPECT_FALSE(ReadMusicFormatEvent(frame.data(), 7, 0, &time, &event)) << "no whole header";
    // The last event's padding may be missing.
    const Bytes unpadded = MusicFormatEvent(0, {0x90, 0x3C, 0x40}, 3, 1);
    ASSERT_TRUE(ReadMusicFormatEvent(unpadded.data(), static_cast<ULONG>(unpadded.size()), 0, &time, &event));
    // NextOffset stops at the frame's 11 bytes instead of being rounded up to 12, so it never
    // points past the end.
    EXPECT_EQ(event.NextOffset, unpadded.size());
}

TEST(MidiFrameFormats, DirectMusicEventsAreEightByteAligned)
{
    Bytes frame(48, 0xEE);
    DMUS_EVENTHEADER header{3, 1, 250, 0};
    std::memcpy(frame.data(), &header, sizeof(header));
    // The header takes 20 bytes, so the data starts at 20 and ends at 23; rounding up to a
    // multiple of 8 puts the next header at 24.
    std::memcpy(frame.data() + 20, "\x90\x3C\x40", 3);
    header = {4, 1, 500, 1};
    std::memcpy(frame.data() + 24, &header, sizeof(header));
    // The second event's data starts at 24 + 20 = 44, and its 4 bytes end exactly at 48.
    std::memcpy(frame.data() + 44, "\xF0\x01\x02\x03", 4);

    MidiFrameEvent event;
    ASSERT_TRUE(ReadDirectMusicEvent(frame.data(), 48, 0, 10000, &event));
    EXPECT_EQ(event.Time, 10250);
    EXPECT_EQ(Bytes(event.Bytes, event.Bytes + event.ByteCount), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(event.NextOffset, 24u);
    ASSERT_TRUE(ReadDirectMusicEvent(frame.data(), 48, 24, 10000, &event));
    EXPECT_EQ(event.Time, 10500);
    EXPECT_EQ(event.ByteCount, 4u);
    EXPECT_EQ(event.NextOffset, 48u);
    // With 47 bytes the header at 24 still fits whole, but only 3 of the 4 claimed bytes remain.
    EXPECT_FALSE(ReadDirectMusicEvent(frame.data(), 47, 24, 0, &event)) << "cbEvent beyond the frame";
}

TEST(MidiFrameFormats, CapturedEventsFillTheFrame)
{
    struct Case
    {
        const char* name;
        MidiDataMode mode;
        Bytes bytes;
        bool isShort;
        bool beforeVista;
        ULONG dataUsed;
        ULONG byteCount; // ByteCount or cbEvent
    };
    // A short byte-stream message uses 8 + 12 = 20 bytes whatever its length. System exclusive
    // uses 8 + 100 = 108, but before Vista a 4-byte piece still fills 20 while ByteCount stays 4.
    // DirectMusic rounds 20 + 3 up to 24, and 20 + 44 = 64 is already aligned.
    const Case cases[] = {
        {"note, byte stream", MidiDataMode::MusicFormat, {0x90, 0x3C, 0x40}, true, false, 20, 12},
        {"program change, byte stream", MidiDataMode::MusicFormat, {0xC0, 0x05}, true, false, 20, 12},
        {"system exclusive part, byte stream", MidiDataMode::MusicFormat, Bytes(100, 0x11), false, false, 108,
         100},
        {"system exclusive part before Vista",
         MidiDataMode::MusicFormat,
         {0xF0, 0x01, 0x02, 0x03},
         false,
         true,
         20,
         4},
        {"note, DirectMusic", MidiDataMode::DirectMusic, {0x90, 0x3C, 0x40}, true, false, 24, 3},
        {"system exclusive part, DirectMusic", MidiDataMode::DirectMusic, Bytes(44, 0x11), false, false, 64,
         44},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes frame(4096, 0xEE);
        ULONG dataUsed;
        ULONG headerBytes = MidiCaptureHeaderBytes(c.mode);
        if (c.mode == MidiDataMode::MusicFormat)
        {
            dataUsed = FillMusicFormatFrame(frame.data(), 4096, 7, c.bytes.data(),
                                            static_cast<ULONG>(c.bytes.size()), c.isShort, c.beforeVista);
            KSMUSICFORMAT header;
            std::memcpy(&header, frame.data(), sizeof(header));
            EXPECT_EQ(header.TimeDeltaMs, 7u);
            EXPECT_EQ(header.ByteCount, c.byteCount);
        }
        else
        {
            dataUsed = FillDirectMusicFrame(frame.data(), 4096, c.bytes.data(),
                                            static_cast<ULONG>(c.bytes.size()), c.isShort);
            DMUS_EVENTHEADER header;
            std::memcpy(&header, frame.data(), sizeof(header));
            EXPECT_EQ(header.cbEvent, c.byteCount);
            EXPECT_EQ(header.dwChannelGroup, 0u);
            EXPECT_EQ(header.rtDelta, 0);
            EXPECT_EQ(header.dwFlags, c.isShort ? 0u : 1u);
        }
        EXPECT_EQ(dataUsed, c.dataUsed);
        EXPECT_EQ(Bytes(frame.begin() + headerBytes, frame.begin() + headerBytes + c.bytes.size()), c.bytes);
        // Only short byte-stream messages enter this loop: a 3-byte note has 9 zeros to check, at
        // 11 to 19. In the other cases byteCount equals the data size.
        for (ULONG i = headerBytes + static_cast<ULONG>(c.bytes.size()); i < headerBytes + c.byteCount; ++i)
        {
            EXPECT_EQ(frame[i], 0) << "a short message is followed by zeros";
        }
    }
    // 16 bytes hold neither the 20 of a short KSMUSICFORMAT event nor the 24 of a DirectMusic one.
    UCHAR small[16];
    const UCHAR note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(FillMusicFormatFrame(small, sizeof(small), 0, note, 3, true, false), 0u);
    EXPECT_EQ(FillDirectMusicFrame(small, sizeof(small), note, 3, true), 0u);
}

} // namespace
