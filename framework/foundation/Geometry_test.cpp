/*
 * Checks the conversions from double to 32-bit integers at halves, at both ends of the range and
 * for values that no integer can hold, first on single numbers and then through the point and
 * rectangle types.
 */
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Vosk
{
namespace
{

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(Geometry, DoubleToInt32RoundsExactlyAtHalvesAndAtTheLimits)
{
    const struct
    {
        double value;
        std::int32_t expected;
    } cases[] = {
        {0.5, 1},
        {-0.5, -1},
        {2.5, 3},
        {-2.5, -3},
        {1.4999999999999998, 1},
        // The largest double below one half: adding 0.5 would round the sum up to 1.
        {0.49999999999999994, 0},
        {-0.49999999999999994, 0},
        {2147483647.0, INT32_MAX},
        {2147483647.4, INT32_MAX},
        {2147483647.5, INT32_MAX},
        {3e9, INT32_MAX},
        {Inf, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483648.4, INT32_MIN},
        {-2147483648.5, INT32_MIN},
        {-3e9, INT32_MIN},
        {-Inf, INT32_MIN},
        {NaN, INT32_MIN},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, ToLongCoordinate(c.value)) << c.value;
    }
    const LongPoint point = DoublePoint{-1e300, 1e300}.ToLongPoint();
    EXPECT_EQ(INT32_MIN, point.x);
    EXPECT_EQ(INT32_MAX, point.y);
    // Each field is converted on its own, so NaN in the width does not disturb its neighbours.
    const LongRect rect = DoubleRect{10.5, -10.5, NaN, 4e9}.ToLongRect();
    EXPECT_EQ(11, rect.x);
    EXPECT_EQ(-11, rect.y);
    EXPECT_EQ(INT32_MIN, rect.width);
    EXPECT_EQ(INT32_MAX, rect.height);
}

TEST(Geometry, TruncationGoesTowardsZeroAndClampsTheSameWay)
{
    // 1.9 and -1.9 tell truncation from rounding, which would give 2 and -2, and the negative one
    // also from flooring.
    EXPECT_EQ(1, TruncateToLong(1.9));
    EXPECT_EQ(-1, TruncateToLong(-1.9));
    // Not yet clamped: 2147483647.9 is below 2^31 and reaches the limit by losing its fraction,
    // whereas 1e20 below is cut by the range test.
    EXPECT_EQ(INT32_MAX, TruncateToLong(2147483647.9));
    EXPECT_EQ(INT32_MIN, TruncateToLong(-2147483648.9));
    EXPECT_EQ(INT32_MAX, TruncateToLong(1e20));
    EXPECT_EQ(INT32_MIN, TruncateToLong(-1e20));
    EXPECT_EQ(INT32_MIN, TruncateToLong(NaN));
}

} // namespace
} // namespace Vosk
