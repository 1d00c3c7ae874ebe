// Points, sizes and rectangles in double and 32-bit integer form, and the conversion of the double
// geometry of layout and drawing to the integer coordinates of windows and hit tests.
#pragma once

#include <cstdint>

namespace Vosk
{

// A double rounded half away from zero to 32 bits; below the range (and NaN) gives the smallest value,
// above it the largest.
std::int32_t ToLongCoordinate(double value);
// Exact, clamped to plus or minus 2^52.
double ToDoubleCoordinate(std::int32_t value);

template <class T> struct PointT;

template <> struct PointT<std::int32_t>;

// x, y (a size: width, height).
template <> struct PointT<double>
{
    double x = 0;
    double y = 0;

    PointT<std::int32_t> ToLongPoint() const;
};

// The integer form: 32-bit coordinates on every target.
template <> struct PointT<std::int32_t>
{
    std::int32_t x = 0;
    std::int32_t y = 0;

    PointT<double> ToDoublePoint() const { return {ToDoubleCoordinate(x), ToDoubleCoordinate(y)}; }
};

inline PointT<std::int32_t> PointT<double>::ToLongPoint() const
{
    return {ToLongCoordinate(x), ToLongCoordinate(y)};
}

template <class T> struct RectT
{
    T left = 0;
    T top = 0;
    T right = 0;
    T bottom = 0;
};

template <> struct RectT<double>
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    RectT<std::int32_t> ToLongRect() const
    {
        return {ToLongCoordinate(left), ToLongCoordinate(top), ToLongCoordinate(right),
                ToLongCoordinate(bottom)};
    }
};

using LongPoint = PointT<std::int32_t>;
using DoublePoint = PointT<double>;
using LongRect = RectT<std::int32_t>;
using DoubleRect = RectT<double>;

} // namespace Vosk
