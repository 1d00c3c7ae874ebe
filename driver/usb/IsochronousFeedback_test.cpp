/*
 * Checks the arithmetic that paces a USB audio stream, with plain numbers in place of a device.
 * FeedbackHistory takes the frame counts of input packets, and PacketSizer reads them to size
 * output slots and to measure the rate. The order of calls matters: SizeSlot, Record and Observe
 * carry state on to the next call, so several tests check a whole sequence of results.
 */
#include "usb/IsochronousFeedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

TEST(IsochronousFeedbackTest, TransfersAndStartupRounds)
{
    // The expected counts follow delay + 7, held between 7 and 15: -4 counts as 0, and 8 already
    // reaches the upper end.
    EXPECT_EQ(TransfersInFlight(-4), 7u);
    EXPECT_EQ(TransfersInFlight(3), 10u);
    EXPECT_EQ(TransfersInFlight(4), 11u);
    EXPECT_EQ(TransfersInFlight(8), 15u);
    EXPECT_EQ(TransfersInFlight(40), 15u);
    // A hold-back of 25 with 10 transfers needs 2.5 rounds, rounded up to 3; a hold-back of 0
    // still leaves one round.
    EXPECT_EQ(StartupRounds(10, 25), 3u);
    EXPECT_EQ(StartupRounds(10, 0), 1u);
    EXPECT_EQ(StartupRounds(15, 25), 2u);
}

TEST(IsochronousFeedbackTest, FractionalStepWithoutHistory)
{
    FeedbackHistory history;
    PacketSizer sizer;
    USHORT sizes[MaxSlotPackets];
    ULONG total = 0;

    // Full speed at 44100 Hz: nine packets of 44 and one of 45 in every ten.
    sizer.Start(44100, false, 0);
    // 44100 is 44 per frame with 100 left over, so ten packets gather the 1000 that make one extra
    // sample frame.
    EXPECT_EQ(sizer.Fraction(), 100u);
    std::vector<ULONG> fullSpeed;
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_EQ(sizer.SizeSlot(false, history, sizes, &total), 1u);
        fullSpeed.push_back(sizes[0]);
    }
    EXPECT_EQ(std::count(fullSpeed.begin(), fullSpeed.end(), 44u), 9);
    EXPECT_EQ(std::count(fullSpeed.begin(), fullSpeed.end(), 45u), 1);

    // High speed: 5 or 6 per microframe, 44.1 per frame on average.
    sizer.Start(44100, true, 0);
    // 44100 over 8000 microframes is 5 with 4100 left; 80 packets gather 328000, which is 41 extra
    // on top of 400.
    EXPECT_EQ(sizer.Fraction(), 4100u);
    ULONG sum = 0;
    for (int frame = 0; frame < 10; ++frame)
    {
        ASSERT_EQ(sizer.SizeSlot(false, history, sizes, &total), 8u);
        for (ULONG i = 0; i < 8; ++i)
        {
            EXPECT_TRUE(sizes[i] == 5 || sizes[i] == 6);
        }
        sum += total;
    }
    EXPECT_EQ(sum, 441u);
}

TEST(IsochronousFeedbackTest, HistoryEntriesAreRepeatedWithinBounds)
{
    FeedbackHistory history;
    PacketSizer sizer;
    USHORT sizes[MaxSlotPackets];
    ULONG total = 0;

    sizer.Start(48000, true, 0); // base 6
    for (SHORT entry : {9, 6, 7, 4, 3, 0, 8, 5})
    {
        history.Record(entry);
    }
    // At high speed an entry outside 4 to 8 (base 6, give or take 2) becomes the base, so 9, 3 and
    // 0 turn into 6.
    sizer.SizeSlot(true, history, sizes, &total);
    EXPECT_EQ(std::vector<USHORT>(sizes, sizes + 8), (std::vector<USHORT>{6, 6, 7, 4, 6, 6, 8, 5}));

    // Full speed repeats entries, 0 meaning the base, but never beyond base + 2 or the pipe's packet.
    sizer.Start(48000, false, 49);
    // The base is 48: 51 exceeds base + 2 and 50 exceeds the limit of 49 given to Start, while a
    // value as low as 30 is passed on.
    for (SHORT entry : {47, 0, 51, 50, 30})
    {
        history.Record(entry);
    }
    std::vector<USHORT> sent;
    for (int i = 0; i < 5; ++i)
    {
        sizer.SizeSlot(true, history, sizes, &total);
        sent.push_back(sizes[0]);
    }
    EXPECT_EQ(sent, (std::vector<USHORT>{47, 48, 48, 48, 30}));
    // Without unread entries the fractional step takes over.
    sizer.SizeSlot(true, history, sizes, &total);
    EXPECT_EQ(sizes[0], 48u);
}

TEST(IsochronousFeedbackTest, WindowHoldsExactlyTheLast1023Entries)
{
    FeedbackHistory history;
    std::vector<SHORT> recorded;
    for (int i = 0; i < 3000; ++i)
    {
        // The entries repeat every 13 and 1023 is no multiple of 13, so the entry that leaves the
        // window differs from the one that enters, and a wrong eviction shows in the sum.
        const SHORT entry = static_cast<SHORT>(40 + (i * 7) % 13);
        history.Record(entry);
        recorded.push_back(entry);
        const size_t count = recorded.size() < HistoryWindow ? recorded.size() : HistoryWindow;
        ULONG expected = 0;
        for (size_t k = recorded.size() - count; k < recorded.size(); ++k)
        {
            expected += static_cast<ULONG>(recorded[k]);
        }
        ASSERT_EQ(history.WindowCount(), count) << i;
        ASSERT_EQ(history.WindowSum(), expected) << i;
    }
}

TEST(IsochronousFeedbackTest, MeasuredRateFollowsTheInputSizes)
{
    FeedbackHistory history;
    PacketSizer sizer;
    sizer.Start(48000, false, 0);
    history.Record(48);
    history.Record(48);
    history.Record(49);
    sizer.UpdateMeasuredRate(history);
    EXPECT_EQ(sizer.MeasuredRate(), 48000u) << "fewer than four frames of entries";
    for (int i = 0; i < 2000; ++i)
    {
        history.Record(i % 100 == 0 ? 49 : 48); // 48010 Hz
    }
    sizer.UpdateMeasuredRate(history);
    // The last 1023 entries hold ten of 49 (i = 1000 to 1900), about 48009.8 Hz, hence the
    // tolerance.
    EXPECT_NEAR(static_cast<double>(sizer.MeasuredRate()), 48010.0, 2.0);
    EXPECT_EQ(sizer.Fraction(), sizer.MeasuredRate() % 1000);
}

TEST(IsochronousFeedbackTest, CompactionStaysInsideTheBuffer)
{
    // Three 4-frame packets at offsets 0, 64, 128 of 8-byte frames; the middle one failed.
    std::vector<UCHAR> buffer(192, 0xEE);
    for (int i = 0; i < 32; ++i)
    {
        buffer[i] = 1;
        buffer[128 + i] = 3;
    }
    const InputPacket packets[3] = {{0, 32, 0}, {64, 0, -1}, {128, 32, 0}};
    ULONG frames[3] = {};
    bool failed = false;
    const ULONG used = CompactInputPackets(
        buffer.data(), static_cast<ULONG>(buffer.size()), packets, 3, 8, [] { return 6u; }, frames, &failed);
    EXPECT_TRUE(failed);
    // The six silent frames fill bytes 32 to 79, and the third packet slides from 128 down to 80.
    EXPECT_EQ(used, (4 + 6 + 4) * 8u);
    EXPECT_EQ(std::vector<ULONG>(frames, frames + 3), (std::vector<ULONG>{4, 6, 4}));
    EXPECT_EQ(buffer[31], 1);
    EXPECT_EQ(buffer[32], 0);
    EXPECT_EQ(buffer[79], 0);
    EXPECT_EQ(buffer[80], 3);

    // Silence larger than the buffer, and a packet that claims to lie outside it, are cut at its end.
    std::vector<UCHAR> small(64, 0xEE);
    // 50 frames of silence would take 400 bytes; the 64 there are hold 8, which leaves nothing for
    // the second packet.
    const InputPacket wild[2] = {{0, 0, -1}, {60, 32, 0}};
    const ULONG smallUsed = CompactInputPackets(
        small.data(), static_cast<ULONG>(small.size()), wild, 2, 8, [] { return 50u; }, frames, &failed);
    EXPECT_EQ(smallUsed, 64u);
    EXPECT_EQ(frames[0], 8u);
    EXPECT_EQ(frames[1], 0u);
}

TEST(IsochronousFeedbackTest, DelayRisesAtOnceAndFallsOncePerWindow)
{
    LatenessTracker tracker;
    LONG delay = 3;
    tracker.Start();
    tracker.Observe(9, 1000, &delay);
    EXPECT_EQ(delay, 3) << "the first 5000 frames of a start change nothing";
    for (int i = 0; i < 4; ++i)
    {
        tracker.Observe(2, 1000, &delay);
    }
    tracker.Observe(5, 1, &delay);
    EXPECT_EQ(delay, 5);
    // 299000 frames at the lower lateness are still short of a window; the next 1000 complete it.
    for (int i = 0; i < 299; ++i)
    {
        tracker.Observe(2, 1000, &delay);
    }
    EXPECT_EQ(delay, 5);
    tracker.Observe(2, 1000, &delay);
    EXPECT_EQ(delay, 2);
}

} // namespace
