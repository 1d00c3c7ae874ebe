// The GDI+ back end's drawing targets. A window's render context owns two back buffers of the window's client
// size; a frame draws into the current one and presenting copies only the dirty rectangles to the window. A
// context made with the offscreen flag is never presented: other frames draw its surface, and scrolling
// moves its content by drawing one buffer into the other.
#pragma once

#include "render/GdiplusObject.h"
#include "render/Renderer.h"

namespace Vosk
{

// One back buffer: a bitmap compatible with the window, and a graphics drawing into it.
class LGDIRendererOffscreenSurface : public virtual LRefCountedObject
{
public:
    static RCPtr<LGDIRendererOffscreenSurface> Create(const LongPoint& size, HWND window);

    // A fresh, empty bitmap of the size (at least 1 x 1); the old content is lost. 0.
    HRESULT Resize(const LongPoint& size);
    // Draws the source rectangle of the bitmap at the destination of the target; the status is also recorded
    // as the target's.
    Gdiplus::Status DrawTo(GdiplusGraphics& target, const LongPoint& destination,
                           const LongRect& source) const;

    Gdiplus::GpBitmap* GetBitmap() const { return m_bitmap.Get(); }
    GdiplusGraphics& GetGraphics() { return m_graphics; }
    // Width and height of the bitmap; (0, 0) without one.
    LongPoint GetSize() const;

protected:
    explicit LGDIRendererOffscreenSurface(HWND window) : m_window(window) {}
    ~LGDIRendererOffscreenSurface() override;

private:
    HWND m_window;
    GdiplusGraphics m_graphics;
    GdiplusBitmap m_bitmap;
};

class LGDIRenderContextInfo : public LRenderContextInfo
{
public:
    static RCPtr<LGDIRenderContextInfo> Create(const LongRect& rect, HWND window, bool offscreen);

    LongPoint GetMaxSurfaceSize() const override { return LongPoint{4096, 4096}; }

    // What the frame draws with: the current surface's graphics.
    GdiplusGraphics& GetGraphics() { return m_surface->GetGraphics(); }
    const RCPtr<LGDIRendererOffscreenSurface>& GetSurface() const { return m_surface; }

    // At the start of a frame: fresh buffers when the window changed size or is redrawn as a whole.
    void PrepareSurfaces();
    // At the end of a frame: flushes, then copies the dirty rectangles to the window (not for an offscreen
    // context). The dirty region is left as it is.
    void Present();
    void SwapSurfaces() { std::swap(m_surface, m_spareSurface); }

protected:
    LGDIRenderContextInfo(const LongRect& rect, HWND window, bool offscreen);
    ~LGDIRenderContextInfo() override = default;

private:
    RCPtr<LGDIRendererOffscreenSurface> m_surface;
    RCPtr<LGDIRendererOffscreenSurface> m_spareSurface;
};

} // namespace Vosk
