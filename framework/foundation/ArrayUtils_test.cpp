/*
 * Checks in-place sorting of array stretches and index arrays, then the rounding, clamping,
 * snapping and intersecting of points and rectangles. Make builds an array from literals and
 * Values copies one into a std::vector, so whole contents compare in one expectation. After the
 * rejected ranges the sorting tests look at the array again, since an error must leave it
 * unchanged.
 */
#include "foundation/ArrayUtils.h"
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Vosk
{
namespace
{

Array<int> Make(std::initializer_list<int> values)
{
    Array<int> array;
    for (const int value : values)
    {
        array.Add(value);
    }
    return array;
}

std::vector<int> Values(const IArray<int>& array)
{
    return std::vector<int>(array.GetData(), array.GetData() + array.GetCount());
}

const auto Less = [](int a, int b) { return a < b; };

TEST(ArrayUtils, SortsAStretchInPlace)
{
    Array<int> array = Make({9, 8, 7, 1, 6});
    // Elements 2 to 4 are 7, 1, 6 and become 1, 6, 7; the 9 and 8 before them stay.
    ArrayUtils::Sort(array, 2, 3, Less);
    EXPECT_EQ(Values(array), (std::vector<int>{9, 8, 1, 6, 7}));
    ArrayUtils::Sort(array, 7, 1, Less); // below two elements: no range check
    ArrayUtils::Sort(array, 0xFFFFFFFF, 0, Less);
    try
    {
        // From start 2 only 5 - 2 = 3 elements remain, so a count of 4 is refused.
        ArrayUtils::Sort(array, 2, 4, Less);
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& error)
    {
        EXPECT_EQ(std::string(error.what())
                      .rfind("Out of Range : Vosk::ArrayUtils::Sort : "
                             "framework\\foundation\\ArrayUtils : Line ",
                             0),
                  0u);
    }
    // A start near the top of the 32-bit range must not wrap around into a check that passes.
    EXPECT_THROW(ArrayUtils::Sort(array, 0xFFFFFFFE, 3, Less), std::out_of_range);
    EXPECT_EQ(Values(array), (std::vector<int>{9, 8, 1, 6, 7}));
}

TEST(ArrayUtils, SortsIndicesOverASource)
{
    const Array<int> keys = Make({5, 1, 5});
    ArrayBuffer<unsigned, 4, 4> indices;
    // The comparator gets indices, not keys. Keys 5, 1, 5 put index 1 first; 0 and 2 tie, and only
    // the index comparison fixes their order, as the sort is not stable.
    const auto byKeyThenIndex = [&](unsigned a, unsigned b)
    { return keys.GetAt(a) != keys.GetAt(b) ? keys.GetAt(a) < keys.GetAt(b) : a < b; };
    ArrayUtils::SortIndecies(indices, keys, 0, 3, byKeyThenIndex);
    EXPECT_EQ(std::vector<unsigned>(indices.GetData(), indices.GetData() + 3),
              (std::vector<unsigned>{1, 0, 2}));

    const Array<int> empty;
    ArrayUtils::SortIndecies(indices, empty, 0, 0, byKeyThenIndex);
    EXPECT_EQ(indices.GetCount(), 0);
    indices.Add(7);
    // Start 3 equals the size and passes the first half of the check; the count of 1 then exceeds
    // the 0 elements left.
    EXPECT_THROW(ArrayUtils::SortIndecies(indices, keys, 3, 1, byKeyThenIndex), std::out_of_range);
    EXPECT_THROW(ArrayUtils::SortIndecies(indices, keys, 0xFFFFFFFF, 2, byKeyThenIndex), std::out_of_range);
    EXPECT_EQ(indices.GetCount(), 1);
}

TEST(Geometry, RoundsHalfAwayFromZeroAndClamps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double x, y;
        std::int32_t expectedX, expectedY;
    };
    for (const Case& c : {Case{2.5, -2.5, 3, -3}, Case{2.4999, -0.4, 2, 0},
                          Case{1e10, -1e10, INT32_MAX, INT32_MIN}, Case{nan, 0.5, INT32_MIN, 1}})
    {
        const LongPoint point = DoublePoint{c.x, c.y}.ToLongPoint();
        EXPECT_EQ(point.x, c.expectedX) << c.x;
        EXPECT_EQ(point.y, c.expectedY) << c.y;
    }
    // The height rounds to -2147483649, one below the 32-bit range, and is clamped to INT32_MIN.
    const LongRect rect = DoubleRect{0.5, -0.5, 2147483647.4, -2147483648.6}.ToLongRect();
    EXPECT_EQ(rect.x, 1);
    EXPECT_EQ(rect.y, -1);
    EXPECT_EQ(rect.width, INT32_MAX);
    EXPECT_EQ(rect.height, INT32_MIN);
    const DoublePoint back = LongPoint{INT32_MIN, INT32_MAX}.ToDoublePoint();
    EXPECT_EQ(back.x, -2147483648.0);
    EXPECT_EQ(back.y, 2147483647.0);
}

TEST(Geometry, SnapsToPixelsAndIntersects)
{
    // Negative sizes reach back from the corner: this spans 6.5 to 10.5 and 19.5 to 20, and the
    // starts come out rounded down.
    DoubleRect flipped{10.5, 20.0, -4.0, -0.5};
    flipped.SnapToPixels();
    EXPECT_EQ(flipped.x, 6.0);
    EXPECT_EQ(flipped.y, 19.0);
    EXPECT_EQ(flipped.width, 4.0);
    EXPECT_EQ(flipped.height, 1.0);
    DoubleRect nearly{0.1 + 0.2, 3.0 - 1e-15, 0.7, 1.0};
    nearly.SnapToPixels();
    EXPECT_EQ(nearly.x, 0.0);
    EXPECT_EQ(nearly.y, 2.0) << "1e-15 below 3 is more than the relative tolerance";
    // This is the double next below 3, close enough to count as 3 instead of dropping to 2.
    DoubleRect tolerated{2.9999999999999996, 0, 1, 1};
    tolerated.SnapToPixels();
    EXPECT_EQ(tolerated.x, 3.0);

    LongRect a{0, 0, 10, 10};
    EXPECT_TRUE(a.Intersect(LongRect{5, 5, 10, 10}));
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.width, 5);
    LongRect touching{0, 0, 10, 10};
    EXPECT_FALSE(touching.Intersect(LongRect{10, 0, 5, 5}));
    // The right edge, INT32_MAX - 1 + INT32_MAX, does not fit in 32 bits, yet the overlap must be
    // found.
    LongRect huge{INT32_MAX - 1, 0, INT32_MAX, 1};
    EXPECT_TRUE(huge.Intersect(LongRect{INT32_MAX - 1, 0, 1, 1}));
    // In double arithmetic 0.5 + 1e-17 is 0.5 again, so the overlap has no width.
    DoubleRect thin{0, 0, 1, 1};
    EXPECT_FALSE(thin.Intersect(DoubleRect{0.5, 0, 1e-17, 1}));
}

} // namespace
} // namespace Vosk
