// LGLRenderer: the renderer that draws through OpenGL 1.1 with WGL and GLU. It owns one OpenGL context for
// the program's windows, chooses their pixel format (through WGL_ARB_pixel_format when the first choice would
// not keep the back buffer), and draws in immediate mode with a fixed 2-D state: rectangles and lines
// directly, polylines, polygons and coloured rectangle lists through display lists kept while the caller
// asks, bitmaps through cached textures, text through the FreeType font renderer and the glyph cache.
// Clipping is the scissor box alone. A frame ends with a swap; where the pixel format's swap does not keep
// the back buffer (no copy-on-swap), the frame is kept across it and put back, as the next frame draws only
// its dirty region over it. Failures while the context is set up are shown in a message box and thrown.
#pragma once

#include "render/FontRenderer.h"
#include "render/GLDisplayList.h"
#include "render/GLRenderContextInfo.h"
#include "render/GLTexture.h"
#include "render/PurgableObjectCache.h"
#include "render/Renderer.h"

#include <windows.h>

#include <cstdint>

namespace Vosk
{

inline std::uintptr_t GetBitmapHandle(const ConstRCPtr<LBitmap>& bitmap)
{
    return bitmap ? bitmap->GetHandle() : 0;
}

class LGLRenderer : public LRenderer
{
public:
    // Throws when no OpenGL context can be had for the window (after the message box).
    static RCPtr<LGLRenderer> Create(const RCPtr<LFontRenderer>& fontRenderer, HWND window)
    {
        return RCPtr<LGLRenderer>(new LGLRenderer(fontRenderer, window));
    }

    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight, std::int32_t& ascent,
                           std::int32_t& descent) const override;
    FloatRect MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font) const override;
    std::int32_t GetRendererTypeCode() const override { return TypeOpenGL; }
    // Sets the renderer's pixel format on the window and the drawing state; an offscreen context needs a
    // window too (it draws there), and without one fails like a refused pixel format.
    HRESULT InitRenderContextInfo(const LongRect& rect, HWND window, bool offscreen,
                                  ConstRCPtr<LRenderContextInfo>& context) override;
    HRESULT SetViewport(const LongRect& rect) override;
    HRESULT RenderStart(const ConstRCPtr<LRenderContextInfo>& context) override;
    HRESULT RenderFinish(const ConstRCPtr<LRenderContextInfo>& context) override;
    // The position is the top-left corner of the line box.
    void DrawText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font,
                  const LongPoint& position, const Color& color) override;
    void FrameRect(const LongRect& rect, const Color& color, float lineWidth) override;
    // blend false clears the rectangle to transparent black whatever the colour.
    void FillRect(const LongRect& rect, const Color& color, bool blend) override;
    void DrawColorRectList(ColorRectListT<float>& list, const DoublePoint& offset, bool keep) override;
    void DrawLine(const FloatPoint& from, const FloatPoint& to, const Color& color, float lineWidth) override;
    void DrawLineSegments(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                          const FloatPoint& scale, bool keep) override;
    void DrawPolyline(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                      const FloatPoint& scale, bool keep) override;
    // Open: the last point is not joined to the first.
    void DrawPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                     const FloatPoint& scale, bool keep) override;
    void FillPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                     const FloatPoint& scale, bool keep) override;
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const LongRect& destination,
                    std::int32_t resizeType) override;
    HRESULT DrawOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& source, const LongPoint& destination,
                                 const LongRect& sourceRect) override;
    HRESULT ScrollOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& context,
                                   const LongPoint& offset) override;
    void SetClipRect(const DoubleRect& clip) override;
    void TranslateOrigin(const DoublePoint& delta) override;

    bool IsDoubleBuffered() const { return m_doubleBuffered; }
    bool SwapCopies() const { return m_swapCopies; }
    std::int32_t GetPixelFormat() const { return m_pixelFormat; }
    const RCPtr<LFontRenderer>& GetFontRenderer() const { return m_fontRenderer; }

protected:
    LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window);
    ~LGLRenderer() override;

private:
    using PolylineCache = HandleKeyedCache<LGLDisplayList, PolylineT<float>, &GetPolylineHandle>;
    using RectListCache = HandleKeyedCache<LGLDisplayList, ColorRectListT<float>, &GetColorRectListHandle>;
    using TextureCache = HandleKeyedCache<LGLTexture, ConstRCPtr<LBitmap>, &GetBitmapHandle>;

    enum class PolylineKind
    {
        Segments,
        Polyline,
        Outline,
        Fill,
    };

    // Chooses the pixel format and creates the context (construction).
    void SetUpContext();
    bool HasExtension(HDC dc, const char* name) const;
    void DrawPolylineKind(PolylineT<float>& polyline, const Color& color, const FloatPoint& offset,
                          const FloatPoint& scale, bool keep, PolylineKind kind);
    static bool CallOrStartCompiling(RCPtr<LGLDisplayList>& slot, RCPtr<LGLDisplayList>& compiling);
    // The scissor box of a rectangle in window coordinates.
    void SetScissor(double x, double y, double width, double height);
    void ApplyClip();
    // Swaps a window frame of a format whose swap does not keep the back buffer, and puts the frame back
    // there.
    void PresentKeepingFrame();
    // Every five minutes of the application's clock, releases what the caches hold unused; the context must
    // be current.
    void PurgeCachesWhenDue();
    // A message box with the key's text and the driver hint, then the runtime error of the line.
    [[noreturn]] void FailSetUp(const wchar_t* key, std::string_view function, int line) const;

    RCPtr<LFontRenderer> m_fontRenderer;
    HWND m_window;
    bool m_doubleBuffered = true;
    bool m_swapCopies = true;
    std::uint32_t m_lastPurgeTime;
    PolylineCache m_fillCache{256};
    PolylineCache m_outlineCache{256};
    PolylineCache m_segmentsCache{256};
    PolylineCache m_polylineCache{256};
    RectListCache m_rectListCache{256};
    TextureCache m_textureCache{64};
    HGLRC m_renderingContext = nullptr;
    PIXELFORMATDESCRIPTOR m_pixelFormatDescription{};
    std::int32_t m_pixelFormat = 0;
    StringT<wchar_t, char> m_caption;
    StringT<wchar_t, char> m_updateDriverHint;
    // Holds a window frame across a swap that does not keep the back buffer; goes with the context.
    GLuint m_frameTexture = 0;
    // The OpenGL context of the innermost frame, while one is being drawn.
    RCPtr<LGLRenderContextInfo> m_active;
};

} // namespace Vosk
