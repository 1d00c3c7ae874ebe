/*
 * Pins down how enabled channels are found, paired between two group lists and converted, using
 * small groups whose results can be checked by hand. A set bit in a group's last field disables
 * that channel. The run and pairing tests drive their functions as cursors: each result gives the
 * position for the next call until the call returns false. The delivery tests use real sample
 * buffers and compare the whole output, so a write to a disabled channel or a skipped frame shows
 * up as well as a wrong sample.
 */
#include "engine/ChannelRuns.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// Collects the runs by restarting the search just past the last one. A run that ends on the last
// channel makes the next start equal to the channel count, so NextChannelRun has to answer false
// there for the loop to end.
std::vector<std::pair<ULONG, ULONG>> RunsOf(const ChannelGroup& group)
{
    std::vector<std::pair<ULONG, ULONG>> runs;
    ULONG first = 0;
    ULONG count = 0;
    for (ULONG from = 0; NextChannelRun(group, from, &first, &count); from = first + count)
    {
        runs.emplace_back(first, count);
    }
    return runs;
}

using Runs = std::vector<std::pair<ULONG, ULONG>>;

} // namespace

TEST(ChannelRunsTest, RunsAreTheStretchesOfEnabledChannels)
{
    // Bits 1 and 2 are set, which leaves channels 0 and 3 as two separate runs of one.
    EXPECT_EQ(RunsOf({SAMPLE_FORMAT_INT16_LE, 4, 0, 0b0110}), (Runs{{0, 1}, {3, 1}}));
    EXPECT_EQ(RunsOf({SAMPLE_FORMAT_INT16_LE, 3, 0, 0}), (Runs{{0, 3}}));
    // Mask bits beyond the channel count do not matter; a fully disabled group has no run.
    EXPECT_EQ(RunsOf({SAMPLE_FORMAT_INT16_LE, 3, 0, 0xFFFFFFF8}), (Runs{{0, 3}}));
    EXPECT_EQ(RunsOf({SAMPLE_FORMAT_INT16_LE, 2, 0, 0b11}), Runs{});
    EXPECT_EQ(RunsOf({SAMPLE_FORMAT_INT32_LE, 32, 0, 0}), (Runs{{0, 32}}));
    // Bits 0 to 30 are disabled, so the single run sits on bit 31, the highest the mask can
    // express.
    EXPECT_EQ(RunsOf({SAMPLE_FORMAT_INT32_LE, 32, 0, 0x7FFFFFFF}), (Runs{{31, 1}}));
    EXPECT_EQ(RunsOf({SAMPLE_FORMAT_INT32_LE, 0, 0, 0}), Runs{});

    ULONG first = 7;
    ULONG count = 7;
    // A start of 32 is past every mask bit and must be answered from the channel count.
    EXPECT_FALSE(NextChannelRun({SAMPLE_FORMAT_INT32_LE, 32, 0, 0}, 32, &first, &count));
    // Channels 0 and 1 form one run, but a search from 1 starts in the middle of it: it reports
    // the rest, one channel, and stops at disabled channel 2.
    EXPECT_TRUE(NextChannelRun({SAMPLE_FORMAT_INT32_LE, 8, 0, 0b100}, 1, &first, &count));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, 1u);
}

TEST(ChannelRunsTest, PairingCrossesGroupBoundariesOnBothSides)
{
    // Source: mono, empty, stereo. Destination: 4 channels with 1 and 2 disabled, then mono.
    const ChannelGroup source[] = {{SAMPLE_FORMAT_INT32_LE, 1, 0, 0},
                                   {SAMPLE_FORMAT_INT32_LE, 0, 0, 0},
                                   {SAMPLE_FORMAT_INT32_LE, 2, 0, 0}};
    const ChannelGroup destination[] = {{SAMPLE_FORMAT_INT16_LE, 4, 0, 0b0110},
                                        {SAMPLE_FORMAT_INT16_LE, 1, 0, 0}};
    const ChannelGroupList sourceList = {3, source};
    const ChannelGroupList destinationList = {2, destination};

    struct Pair
    {
        ULONG SourceGroup, SourceChannel, DestinationGroup, DestinationChannel, Count;
        bool operator==(const Pair&) const = default;
    };
    std::vector<Pair> pairs;
    ULONG sg = 0, sc = 0, dg = 0, dc = 0, count = 0;
    // The first pair joins the mono source to destination channel 0. Source channel 1 is then past
    // its group, so the search crosses the empty group to group 2, while the destination skips to
    // channel 3. That run holds one channel, so the stereo run is split and its second half goes
    // to destination group 1.
    while (PairChannelRuns(sourceList, destinationList, &sg, &sc, &dg, &dc, &count))
    {
        pairs.push_back({sg, sc, dg, dc, count});
        // The positions returned are the start of the pair, so the caller steps both sides past it
        // before asking again.
        sc += count;
        dc += count;
    }
    const std::vector<Pair> expected = {{0, 0, 0, 0, 1}, {2, 0, 0, 3, 1}, {2, 1, 1, 0, 1}};
    EXPECT_EQ(pairs, expected);
}

TEST(ChannelRunsTest, LocateChannelCountsAcrossGroups)
{
    const ChannelGroup groups[] = {{SAMPLE_FORMAT_INT32_LE, 2, 0, 0}, {SAMPLE_FORMAT_INT32_LE, 3, 0, 0}};
    const ChannelGroupList list = {2, groups};
    ULONG group = 0;
    ULONG channel = 0;
    // Group 0 takes channels 0 and 1, so channel 4 of the list is channel 4 - 2 = 2 of group 1.
    LocateChannel(list, 4, &group, &channel);
    EXPECT_EQ(group, 1u);
    EXPECT_EQ(channel, 2u);
    // Five channels exist, so index 5 is the first one beyond the list and yields the group count,
    // 2.
    LocateChannel(list, 5, &group, &channel);
    EXPECT_EQ(group, 2u);
}

TEST(DeliverGroupsTest, ConvertsEnabledChannelsInOrder)
{
    // A 2-channel 32-bit source into 4 channels of 16 bits with channels 1 and 2 disabled: source channel 1
    // lands on destination channel 3.
    const ChannelGroup source = {SAMPLE_FORMAT_INT32_LE, 2, 0, 0};
    const ChannelGroup destination = {SAMPLE_FORMAT_INT16_LE, 4, 0, 0b0110};
    // The values sit in the upper 16 bits, so narrowing to 16 bits gives exactly 1, 2, 3 and 4.
    const std::vector<LONG> samples = {0x00010000, 0x00020000, 0x00030000, 0x00040000};
    std::vector<SHORT> out(4 * 3, -1);
    const VOID* sourceBuffers[] = {samples.data()};
    VOID* destinationBuffers[] = {out.data()};
    EXPECT_EQ(DeliverGroups(2, 2, {1, &source}, sourceBuffers, 0, {1, &destination}, destinationBuffers, 1),
              S_OK);
    // The first four entries are the frame skipped by the offset of 1. In the two frames after it,
    // the disabled channels keep their -1 filler.
    const std::vector<SHORT> expected = {-1, -1, -1, -1, 1, -1, -1, 2, 3, -1, -1, 4};
    EXPECT_EQ(out, expected);
}

TEST(DeliverGroupsTest, StartsAtTheSourceChannelAndSkipsNullBuffers)
{
    const ChannelGroup source[] = {{SAMPLE_FORMAT_INT16_LE, 2, 0, 0}, {SAMPLE_FORMAT_INT16_LE, 1, 0, 0}};
    const ChannelGroup destination[] = {{SAMPLE_FORMAT_INT16_LE, 1, 0, 0}, {SAMPLE_FORMAT_INT16_LE, 1, 0, 0}};
    const std::vector<SHORT> stereo = {10, 11, 20, 21};
    const std::vector<SHORT> mono = {30, 40};
    std::vector<SHORT> first(2, 0);
    const VOID* sourceBuffers[] = {stereo.data(), mono.data()};
    VOID* destinationBuffers[] = {first.data(), nullptr};
    // Starting at source channel 1 pairs the second stereo channel with the first destination and
    // the mono group with the null buffer. The null side is passed over without an error, leaving
    // 11 and 21.
    EXPECT_EQ(DeliverGroups(2, 2, {2, source}, sourceBuffers, 1, {2, destination}, destinationBuffers, 0),
              S_OK);
    EXPECT_EQ(first, (std::vector<SHORT>{11, 21}));
}

TEST(DeliverGroupsTest, IdenticalGroupsAreCopiedAsBlocks)
{
    // A frame takes 2 * 3 = 6 bytes in the first group and 2 in the second, so the offset of one
    // frame below lands at bytes 6 and 2.
    const ChannelGroup groups[] = {{SAMPLE_FORMAT_INT24_LE, 2, 0, 0b10}, {SAMPLE_FORMAT_INT16_BE, 1, 0, 0}};
    std::vector<UCHAR> a(2 * 6), b(2 * 2);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = static_cast<UCHAR>(i + 1);
    }
    b = {0xA1, 0xA2, 0xA3, 0xA4};
    std::vector<UCHAR> outA(3 * 6, 0), outB(3 * 2, 0);
    const VOID* sourceBuffers[] = {a.data(), b.data()};
    VOID* destinationBuffers[] = {outA.data(), outB.data()};
    EXPECT_EQ(DeliverGroups(2, 3, {2, groups}, sourceBuffers, 0, {2, groups}, destinationBuffers, 1), S_OK);
    // The disabled channel travels with the block.
    EXPECT_EQ(std::vector<UCHAR>(outA.begin() + 6, outA.end()), a);
    EXPECT_EQ(std::vector<UCHAR>(outB.begin() + 2, outB.end()), b);
    EXPECT_EQ(outA[0], 0);

    std::vector<UCHAR> untouched(3 * 6, 0);
    VOID* zeroFrames[] = {untouched.data(), outB.data()};
    EXPECT_EQ(DeliverGroups(0, 3, {2, groups}, sourceBuffers, 0, {2, groups}, zeroFrames, 0), S_OK);
    EXPECT_EQ(untouched, std::vector<UCHAR>(3 * 6, 0));
}
