#include "foundation/Geometry.h"

#include <algorithm>

namespace Vosk
{

std::int32_t ToLongCoordinate(double value)
{
    if (!(value >= -2147483648.0))
    {
        return INT32_MIN;
    }
    if (value > 2147483647.0)
    {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(value < 0 ? value - 0.5 : value + 0.5);
}

double ToDoubleCoordinate(std::int32_t value)
{
    constexpr double limit = 4503599627370496.0;
    return std::clamp(static_cast<double>(value), -limit, limit);
}

} // namespace Vosk
