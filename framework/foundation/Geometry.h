// Points and rectangles in double, float and 32-bit integer form, and the conversion of the double geometry
// of layout and drawing to the integer coordinates of windows and hit tests. A rectangle is x, y, width,
// height.
#pragma once

#include <cstdint>

namespace Vosk
{

// A double rounded half away from zero to 32 bits; below the range (and NaN) gives the smallest value,
// above it the largest.
std::int32_t ToLongCoordinate(double value);
// A double truncated towards zero to 32 bits, clamped the same way.
std::int32_t TruncateToLong(double value);
// Exact, clamped to plus or minus 2^52.
double ToDoubleCoordinate(std::int32_t value);
// The largest integer not above the value, where a value within a relative 2^-52 below an integer counts as
// that integer (so that sums that miss a pixel edge by rounding still land on it).
double FloorToPixel(double value);

template <class T> struct PointT
{
    T x = 0;
    T y = 0;
};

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
    T x = 0;
    T y = 0;
    T width = 0;
    T height = 0;
};

template <> struct RectT<double>;

template <> struct RectT<std::int32_t>
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    RectT<double> ToDoubleRect() const;
    // Becomes the common part of both rectangles; true when it is at least one pixel wide and high.
    bool Intersect(const RectT& other);
};

template <> struct RectT<double>
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Each field rounded half away from zero and clamped to 32 bits.
    RectT<std::int32_t> ToLongRect() const
    {
        return {ToLongCoordinate(x), ToLongCoordinate(y), ToLongCoordinate(width), ToLongCoordinate(height)};
    }
    // A negative width or height becomes positive (x or y moving by it); then both edges are floored to
    // pixels and the width and height are the differences of the snapped edges.
    void SnapToPixels();
    // Becomes the common part of both rectangles; true when its width and height both exceed 2^-52.
    bool Intersect(const RectT& other);
};

inline RectT<double> RectT<std::int32_t>::ToDoubleRect() const
{
    return {ToDoubleCoordinate(x), ToDoubleCoordinate(y), ToDoubleCoordinate(width),
            ToDoubleCoordinate(height)};
}

using LongPoint = PointT<std::int32_t>;
using DoublePoint = PointT<double>;
using FloatPoint = PointT<float>;
using LongRect = RectT<std::int32_t>;
using DoubleRect = RectT<double>;
using FloatRect = RectT<float>;

} // namespace Vosk
