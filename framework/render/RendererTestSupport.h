// What the renderer back ends' pixel tests share: the colours they draw and read back, a clip that bounds
// nothing, and polylines filled from literal points.
#pragma once

#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"

#include <cstdint>
#include <initializer_list>

namespace Vosk
{

inline constexpr std::uint32_t White = 0xFFFFFFFF;
inline constexpr std::uint32_t Red = 0xFFFF0000;
inline constexpr std::uint32_t Green = 0xFF00FF00;
inline constexpr std::uint32_t Blue = 0xFF0000FF;
inline constexpr std::uint32_t Black = 0xFF000000;

inline const DoubleRect Unbounded{-1e9, -1e9, 2e9, 2e9};

// Replaces the polyline's points and marks it changed, so cached drawings of it are rebuilt.
inline void SetPoints(PolylineT<float>& polyline, std::initializer_list<float> points)
{
    polyline.points.SetCount(0);
    for (float value : points)
    {
        polyline.points.Add(value);
    }
    polyline.changed = 1;
}

} // namespace Vosk
