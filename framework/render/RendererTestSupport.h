// What the renderer back ends' pixel tests share: the colours they draw and read back, a clip that bounds
// nothing, polylines filled from literal points, painted bitmaps, and a renderer drawing into a headless
// window of its own.
#pragma once

#include "app/Bitmap.h"
#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace Vosk
{

inline constexpr std::uint32_t White = 0xFFFFFFFF;
inline constexpr std::uint32_t Red = 0xFFFF0000;
inline constexpr std::uint32_t Green = 0xFF00FF00;
inline constexpr std::uint32_t Blue = 0xFF0000FF;
inline constexpr std::uint32_t Black = 0xFF000000;

inline const DoubleRect Unbounded{-1e9, -1e9, 2e9, 2e9};

// The size of the windows the tests draw into.
inline constexpr int Width = 120;
inline constexpr int Height = 80;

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

// Paints the columns from `from` up to `to` of the bitmap's pixels.
inline void Paint(const ConstRCPtr<LBitmap>& bitmap, int from, int to, std::uint32_t color)
{
    const ConstRCPtr<LBitmapData> data =
        LBitmapData::Create(bitmap, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
    for (std::uint32_t y = 0; y < data->GetHeight(); ++y)
    {
        for (int x = from; x < to; ++x)
        {
            *data->PixelAt(x, static_cast<std::int32_t>(y)) = static_cast<std::int32_t>(color);
        }
    }
}

// A bitmap of 10 x 10 pixels, its left half red and its right half blue.
inline ConstRCPtr<LBitmap> HalfAndHalf()
{
    const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    Paint(bitmap, 5, 10, Blue);
    return bitmap;
}

// A pixel the window must show, exactly, and why when that is not plain.
struct ExpectedPixel
{
    int x;
    int y;
    std::uint32_t color;
    const char* why = "";
};

// A renderer and a window context of a headless window of its own, and frames that present a dirty rectangle
// (the whole window by default), drawn inside a clip of the whole window when asked.
class RenderTarget
{
public:
    RenderTarget(const RCPtr<LRenderer>& made, bool clipToWindow)
        : renderer(made), m_clipToWindow(clipToWindow)
    {
        EXPECT_EQ(
            renderer->InitRenderContextInfo(LongRect{0, 0, Width, Height}, window.handle, false, context), 0);
    }

    void Frame(const std::function<void()>& draw, const LongRect& dirty = LongRect{0, 0, Width, Height})
    {
        LRenderContextInfo& info = const_cast<LRenderContextInfo&>(*context);
        info.dirtyRegion.Clear();
        info.dirtyRegion.AddRect(dirty.x, dirty.y, dirty.x + dirty.width, dirty.y + dirty.height);
        renderer->RenderStart(context);
        if (m_clipToWindow)
        {
            RenderStateGuard whole(renderer, DoubleRect{0, 0, Width, Height}, DoubleRect{0, 0, Width, Height},
                                   ConstRCPtr<LStencil>(), false);
            draw();
        }
        else
        {
            draw();
        }
        renderer->RenderFinish(context);
    }

    std::uint32_t Pixel(int x, int y) const { return window.Pixel(x, y); }

    void ExpectPixels(std::initializer_list<ExpectedPixel> expected) const
    {
        for (const ExpectedPixel& pixel : expected)
        {
            EXPECT_EQ(Pixel(pixel.x, pixel.y), pixel.color)
                << "at " << pixel.x << ", " << pixel.y << ": " << pixel.why;
        }
    }

    // The bounding box of the pixels that differ from white; false when there are none.
    bool InkBounds(LongRect& bounds) const
    {
        int left = Width, top = Height, right = -1, bottom = -1;
        for (int y = 0; y < Height; ++y)
        {
            for (int x = 0; x < Width; ++x)
            {
                if (Pixel(x, y) != White)
                {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
            }
        }
        bounds = LongRect{left, top, right - left + 1, bottom - top + 1};
        return right >= 0;
    }

    GdiplusTestWindow window{Width, Height};
    RCPtr<LRenderer> renderer;
    ConstRCPtr<LRenderContextInfo> context;

private:
    bool m_clipToWindow;
};

} // namespace Vosk
