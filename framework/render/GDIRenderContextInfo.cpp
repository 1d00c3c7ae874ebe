/*
 * Implements double buffering for GDI+ windows: drawing goes into a bitmap compatible with the
 * window, and finished rectangles are copied from there. A context keeps two equally sized
 * surfaces so that they can be swapped. PrepareSurfaces must run before a frame draws, as it may
 * discard both bitmaps, and Present after it. GDI+ failures are kept as statuses in the wrapper
 * objects and not thrown.
 */
#include "render/GDIRenderContextInfo.h"

#include "foundation/Array.h"

#include <algorithm>

namespace Vosk
{

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

RCPtr<LGDIRendererOffscreenSurface> LGDIRendererOffscreenSurface::Create(const LongPoint& size, HWND window)
{
    RCPtr<LGDIRendererOffscreenSurface> surface(new LGDIRendererOffscreenSurface(window));
    surface->Resize(size);
    return surface;
}

LGDIRendererOffscreenSurface::~LGDIRendererOffscreenSurface()
{
    // The graphics draws into the bitmap: it goes first.
    m_graphics.Reset();
    m_bitmap.Reset();
}

HRESULT LGDIRendererOffscreenSurface::Resize(const LongPoint& size)
{
    m_graphics.Reset();
    m_bitmap.Reset();
    // A GDI+ bitmap cannot have a zero side, so a 0 x 300 request makes a 1 x 300 bitmap.
    const INT width = std::max(size.x, 1);
    const INT height = std::max(size.y, 1);
    // A bitmap made for a graphics of the window has the window's format and resolution.
    GdiplusGraphics window;
    if (window.Track(GdipCreateFromHWND(m_window, window.Receive())) != Ok)
    {
        // The failure is recorded on the bitmap while the return value stays 0. GetSize then gives
        // (0, 0), which never matches a viewport, so the next PrepareSurfaces tries again.
        m_bitmap.Track(window.GetLastStatus());
        return 0;
    }
    if (m_bitmap.Track(GdipCreateBitmapFromGraphics(width, height, window.Get(), m_bitmap.Receive())) == Ok)
    {
        m_graphics.Track(GdipGetImageGraphicsContext(m_bitmap.Get(), m_graphics.Receive()));
    }
    return 0;
}

Status LGDIRendererOffscreenSurface::DrawTo(GdiplusGraphics& target, const LongPoint& destination,
                                            const LongRect& source) const
{
    // Source and destination have the same extent in pixels, so this copies without scaling.
    return target.Track(GdipDrawImagePointRectI(target.Get(), m_bitmap.Get(), destination.x, destination.y,
                                                source.x, source.y, source.width, source.height, UnitPixel));
}

LongPoint LGDIRendererOffscreenSurface::GetSize() const
{
    if (!m_bitmap)
    {
        return LongPoint{0, 0};
    }
    RectF bounds{};
    Unit unit = UnitPixel;
    if (GdipGetImageBounds(m_bitmap.Get(), &bounds, &unit) != Ok)
    {
        return LongPoint{0, 0};
    }
    return LongPoint{static_cast<std::int32_t>(bounds.Width), static_cast<std::int32_t>(bounds.Height)};
}

RCPtr<LGDIRenderContextInfo> LGDIRenderContextInfo::Create(const LongRect& rect, HWND window, bool offscreen)
{
    return RCPtr<LGDIRenderContextInfo>(new LGDIRenderContextInfo(rect, window, offscreen));
}

LGDIRenderContextInfo::LGDIRenderContextInfo(const LongRect& rect, HWND window, bool offscreen)
    : LRenderContextInfo(rect, window, offscreen),
      m_surface(LGDIRendererOffscreenSurface::Create(LongPoint{rect.width, rect.height}, window)),
      m_spareSurface(LGDIRendererOffscreenSurface::Create(LongPoint{rect.width, rect.height}, window))
{
}

void LGDIRenderContextInfo::PrepareSurfaces()
{
    // A window of no width or height has 1 x 1 buffers, which count as its size.
    const LongPoint size = m_surface->GetSize();
    bool resize = size.x != std::max(viewport.width, 1) || size.y != std::max(viewport.height, 1);
    if (!resize && dirtyRegion.GetCount() == 1)
    {
        // A single dirty rectangle equal to the viewport means everything is redrawn, so no old
        // content needs keeping.
        const RegionNode* whole = dirtyRegion.GetHead();
        resize = whole->left == viewport.x && whole->top == viewport.y &&
                 whole->right - whole->left == viewport.width &&
                 whole->bottom - whole->top == viewport.height;
    }
    if (resize)
    {
        // Both surfaces are resized together; otherwise a swap would bring back a buffer of the
        // old size.
        m_surface->Resize(LongPoint{viewport.width, viewport.height});
        m_spareSurface->Resize(LongPoint{viewport.width, viewport.height});
    }
}

void LGDIRenderContextInfo::Present()
{
    GdiplusGraphics& graphics = m_surface->GetGraphics();
    // Waits until pending drawing has reached the bitmap, since it is read next. Offscreen
    // contexts need this too, as other frames draw from their surface.
    graphics.Track(GdipFlush(graphics.Get(), FlushIntentionSync));
    if (offscreen || dirtyRegion.IsEmpty())
    {
        return;
    }
    GdiplusGraphics target;
    if (target.Track(GdipCreateFromHWND(window, target.Receive())) != Ok)
    {
        return;
    }
    Array<LongRect> rects;
    dirtyRegion.CopyTo(rects);
    for (std::int32_t i = rects.GetCount() - 1; i >= 0; --i)
    {
        const LongRect& rect = rects.GetAt(i);
        // Buffer and window share coordinates: a rectangle at (10, 20) is read from and drawn to
        // (10, 20).
        m_surface->DrawTo(target, LongPoint{rect.x, rect.y}, rect);
    }
}

} // namespace Vosk
