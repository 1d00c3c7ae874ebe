// The point lists and coloured-rectangle lists that renderers draw and may keep a compiled form of. The owner
// sets the changed flag when the content changes; a renderer clears it when it rebuilds its cached drawing,
// and keys that cache by the object's handle.
#pragma once

#include "foundation/Array.h"

#include <cstdint>

namespace Vosk
{

template <class T> class PolylineT;

// Points as consecutive x, y floats, with a line width.
template <> class PolylineT<float>
{
public:
    PolylineT() = default;
    PolylineT(const PolylineT&) = delete;
    PolylineT& operator=(const PolylineT&) = delete;

    // The object's identity as the renderers' cache key: all the bits of its address, so two live objects
    // never share one.
    std::uintptr_t GetHandle() const { return reinterpret_cast<std::uintptr_t>(this); }
    std::int32_t GetPointCount() const { return points.GetCount() / 2; }

    Array<float> points;
    float lineWidth = 1.0f;
    std::uint8_t changed = 1;
};

template <class T> class ColorRectListT;

// Rectangles (x, y, width, height) with one packed 0xAARRGGBB colour each, and x and y scale factors.
template <> class ColorRectListT<float>
{
public:
    struct Entry
    {
        float x;
        float y;
        float width;
        float height;
        std::uint32_t color;
    };

    ColorRectListT() = default;
    ColorRectListT(const ColorRectListT&) = delete;
    ColorRectListT& operator=(const ColorRectListT&) = delete;

    std::uintptr_t GetHandle() const { return reinterpret_cast<std::uintptr_t>(this); }

    Array<Entry> rects;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    std::uint8_t changed = 1;
};

// The identities as free functions, the keys of the renderers' caches.
inline std::uintptr_t GetPolylineHandle(const PolylineT<float>& polyline)
{
    return polyline.GetHandle();
}

inline std::uintptr_t GetColorRectListHandle(const ColorRectListT<float>& list)
{
    return list.GetHandle();
}

} // namespace Vosk
