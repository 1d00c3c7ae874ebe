/*
 * Converts doubles to 32-bit coordinates without overflow, and snaps and intersects rectangles.
 * ToLongCoordinate only rounds and leaves the range to TruncateToLong; SnapToPixels sends each
 * edge through FloorToPixel. Snapping and intersecting overwrite the rectangle they are called on.
 */
#include "foundation/Geometry.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{

namespace
{

constexpr double Epsilon = 2.220446049250313e-16; // 2^-52

} // namespace

std::int32_t ToLongCoordinate(double value)
{
    // Rounded before the range test: 2147483647.4 still rounds into the range. std::round, not value + 0.5:
    // the sum itself rounds, so 0.49999999999999994 would become 1.
    return TruncateToLong(std::round(value));
}

std::int32_t TruncateToLong(double value)
{
    // Negated because each comparison with NaN is false, which sends NaN here and keeps it from
    // the cast, undefined for it. The limit lies one below INT32_MIN since -2147483648.9 still
    // truncates into the range.
    if (!(value > -2147483649.0))
    {
        return INT32_MIN;
    }
    if (!(value < 2147483648.0))
    {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(value);
}

double ToDoubleCoordinate(std::int32_t value)
{
    constexpr double limit = 4503599627370496.0;
    return std::clamp(static_cast<double>(value), -limit, limit);
}

double FloorToPixel(double value)
{
    const double floored = std::floor(value);
    const double next = floored + 1.0;
    // For 2.9999999999999996 the gap to 3 is about 4.4e-16 and the tolerance about 6.7e-16, so the
    // result is 3; 2.9 stays at 2.
    return next - value <= std::fabs(value) * Epsilon ? next : floored;
}

bool RectT<std::int32_t>::Intersect(const RectT& other)
{
    // 64-bit edges: a rectangle reaching past the 32-bit range does not overflow.
    const std::int64_t left = std::max<std::int64_t>(x, other.x);
    const std::int64_t top = std::max<std::int64_t>(y, other.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{x} + width, std::int64_t{other.x} + other.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{y} + height, std::int64_t{other.y} + other.height);
    x = static_cast<std::int32_t>(left);
    y = static_cast<std::int32_t>(top);
    // Spans 0 to 10 and 20 to 25 give left 20 and right 10; the clamp makes -10 a width of 0,
    // while x stays 20.
    width = static_cast<std::int32_t>(std::clamp<std::int64_t>(right - left, 0, INT32_MAX));
    height = static_cast<std::int32_t>(std::clamp<std::int64_t>(bottom - top, 0, INT32_MAX));
    return width >= 1 && height >= 1;
}

void RectT<double>::SnapToPixels()
{
    if (width < 0)
    {
        x += width;
        width = -width;
    }
    if (height < 0)
    {
        y += height;
        height = -height;
    }
    const double left = FloorToPixel(x);
    const double top = FloorToPixel(y);
    // Edges are snapped, not the width: x 0.6 and width 1.5 give edges 0 and 2, so the width
    // becomes 2 and rectangles sharing an edge still meet.
    const double right = FloorToPixel(x + width);
    const double bottom = FloorToPixel(y + height);
    x = left;
    y = top;
    width = right - left;
    height = bottom - top;
}

bool RectT<double>::Intersect(const RectT& other)
{
    const double left = std::max(x, other.x);
    const double top = std::max(y, other.y);
    const double right = std::min(x + width, other.x + other.width);
    const double bottom = std::min(y + height, other.y + other.height);
    x = left;
    y = top;
    width = std::max(0.0, right - left);
    height = std::max(0.0, bottom - top);
    return width > Epsilon && height > Epsilon;
}

} // namespace Vosk
