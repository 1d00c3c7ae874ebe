// The buffer-size ladder from the device's [minimum, maximum, granularity]: positions and sizes both ways,
// and the values that are refused because their ladder would never end or has more positions than 32-bit
// indices hold.
#include "panel/ui/SizeLadder.h"

#include "testing/ParamLiterals.h"

#include "foundation/VoskResult.h"

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <vector>

namespace Vosk
{
namespace
{

// Feeds ladders with device values built as three-element lists and compares counts, steps and
// both conversions with numbers worked out by hand. Accepted values are checked from position to
// size and back, refused ones against a ladder that already holds a good value. The bounds are
// passed signed but read unsigned, so -1 as a maximum is 4294967295, while -1 as the granularity
// asks for doubling.
Variant Sizes(std::int32_t minimum, std::int32_t maximum, std::int32_t granularity)
{
    return List({Int32(minimum), Int32(maximum), Int32(granularity)});
}

// Stores every position, so it suits short ladders only; one in the table below has 2^31 - 1 of
// them.
std::vector<std::uint32_t> AllSizes(const SizeLadder& ladder)
{
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < ladder.GetCount(); ++i)
    {
        sizes.push_back(ladder.IndexToSize(i));
    }
    return sizes;
}

TEST(SizeLadder, BuildsLinearAndDoublingLadders)
{
    const struct
    {
        Variant sizes;
        // A linear count is the range divided by the step, rounded up, plus one: 64 to 4096 by 32
        // gives 4032 / 32 + 1 = 127, and 64 to 100 gives 2 + 1 = 3.
        std::uint32_t count;
        bool linear;
        // Stays 0 for doubling ladders and for a single position, even when the value's
        // granularity was 32.
        std::uint32_t step;
        std::uint32_t last;
    } cases[] = {
        {Sizes(64, 4096, 32), 127, true, 32, 4096},
        {Sizes(64, 4096, -1), 7, false, 0, 4096},
        {Sizes(64, 100, 32), 3, true, 32, 100},
        {Sizes(64, 64, 32), 1, false, 0, 64},
        {Sizes(64, 4000, -1), 7, false, 0, 4000},
        {Sizes(0, 0, 0), 1, false, 0, 0},
        // Sizes near 2^32, unsigned: the last step is cut to the maximum instead of wrapping.
        {Sizes(-256, -1, 64), 5, true, 64, 0xFFFFFFFFu},
        {Sizes(1, -1, -1), 33, false, 0, 0xFFFFFFFFu},
        {Sizes(1, 4096, 1), 4096, true, 1, 4096},
        // Long ladders are as good as short ones.
        {Sizes(1, 8192, 1), 8192, true, 1, 8192},
        {Sizes(16, 65536, 8), 8191, true, 8, 65536},
        {Sizes(1, 0x7FFFFFFF, 1), 0x7FFFFFFF, true, 1, 0x7FFFFFFF},
    };
    for (const auto& c : cases)
    {
        SizeLadder ladder;
        ASSERT_EQ(ladder.Assign(c.sizes), 0);
        SCOPED_TRACE(ladder.GetMaximum());
        EXPECT_EQ(ladder.GetCount(), c.count);
        EXPECT_EQ(ladder.IsLinear(), c.linear);
        EXPECT_EQ(ladder.GetStep(), c.step);
        EXPECT_EQ(ladder.IndexToSize(c.count - 1), c.last);
        // For the longest ladder this index is 0x80000004, which a signed 32-bit parameter would
        // turn negative.
        EXPECT_EQ(ladder.IndexToSize(c.count + 5), c.last) << "beyond the end: the maximum";
        EXPECT_EQ(ladder.SizeToIndex(c.last), static_cast<std::int32_t>(c.count - 1));
        EXPECT_TRUE(ladder.Matches(c.sizes) || c.count == 1) << "one position keeps no step";
    }

    SizeLadder ladder;
    ASSERT_EQ(ladder.Assign(Sizes(64, 100, 32)), 0);
    // The next step after 96 would be 128, so the last position is cut to 100.
    EXPECT_EQ(AllSizes(ladder), (std::vector<std::uint32_t>{64, 96, 100}));
    ASSERT_EQ(ladder.Assign(Sizes(64, 4096, -1)), 0);
    EXPECT_EQ(AllSizes(ladder), (std::vector<std::uint32_t>{64, 128, 256, 512, 1024, 2048, 4096}));
}

TEST(SizeLadder, FindsTheFirstPositionThatReachesASize)
{
    SizeLadder doubling;
    ASSERT_EQ(doubling.Assign(Sizes(64, 4096, -1)), 0);
    SizeLadder linear;
    ASSERT_EQ(linear.Assign(Sizes(64, 4096, 32)), 0);
    const struct
    {
        // A reference, so both ladders must outlive the table.
        const SizeLadder& ladder;
        std::uint32_t size;
        std::int32_t index;
    } cases[] = {
        {doubling, 256, 2}, {doubling, 300, 3}, {doubling, 0, 0}, {doubling, 0xFFFFFFFFu, 6},
        {linear, 96, 1},    {linear, 97, 2},    {linear, 63, 0},  {linear, 0xFFFFFFFFu, 126},
    };
    // 300 lies between 256 at position 2 and 512 at position 3, so it rounds up to 3.
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.ladder.SizeToIndex(c.size), c.index) << c.size;
    }
}

TEST(SizeLadder, TheDoublingTextsAreNotLimitedByTheMaximum)
{
    SizeLadder ladder;
    ASSERT_EQ(ladder.Assign(Sizes(64, 4000, -1)), 0);
    EXPECT_EQ(ladder.DoubledSize(6), 4096u);
    EXPECT_EQ(ladder.IndexToSize(6), 4000u);
    ASSERT_EQ(ladder.Assign(Sizes(1, -1, -1)), 0);
    // 1 doubled 32 times needs 33 bits; a 32-bit result would be 0.
    EXPECT_EQ(ladder.DoubledSize(32), 0x100000000u);
}

TEST(SizeLadder, RefusesValuesWhoseLadderNeverEndsOrOutgrowsItsIndices)
{
    Variant twoElements = List({Int32(64), Int32(4096)});
    Variant fourElements = List({Int32(64), Int32(4096), Int32(32), Int32(0)});
    const Variant refused[] = {
        Sizes(128, 64, 32),      Sizes(64, 4096, -2), twoElements, fourElements, Int32(64), Variant(),
        Sizes(0, 4096, -1),      // doubling from 0
        Sizes(64, 4096, 0),      // no step
        Sizes(0, 0x7FFFFFFF, 1), // 2^31 positions
        Sizes(0, -1, 2),         // 2^31 + 1 positions
    };
    // Shared by all the refused values, so a partial change made by one would show in the checks.
    SizeLadder ladder;
    ASSERT_EQ(ladder.Assign(Sizes(64, 4096, 32)), 0);
    for (const Variant& sizes : refused)
    {
        EXPECT_EQ(ladder.Assign(sizes), VOSK_E_INVALIDARG);
        EXPECT_EQ(ladder.GetCount(), 127u) << "the ladder stays";
        EXPECT_TRUE(ladder.Matches(Sizes(64, 4096, 32)));
    }
}

TEST(SizeLadder, SaysWhyItRefusesALadderTooLongForItsIndices)
{
    tessel::um::CaptureDebugOutput(true);
    SizeLadder ladder;
    // EXPECT lets the test go on after a failure, so the capture is still switched off at the end.
    EXPECT_EQ(ladder.Assign(Sizes(0, -1, 1)), VOSK_E_INVALIDARG);
    EXPECT_EQ(tessel::um::TakeDebugOutput(),
              "Buffer sizes [0, 4294967295, 1] refused: 4294967296 positions, more than 2147483647\n");
    tessel::um::CaptureDebugOutput(false);
}

} // namespace
} // namespace Vosk
