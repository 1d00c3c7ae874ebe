// LRenderer: the one abstract renderer every pixel of the user interface is drawn through. A paint brackets
// its drawing between RenderStart and RenderFinish on a window's render context; in between, controls push
// and pop render states (origin, clip, alpha, stencil) and draw in their own coordinates. The base class
// keeps the context stack and each context's state stack for every back end.
#pragma once

#include "app/Bitmap.h"
#include "app/Font.h"
#include "foundation/Geometry.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"
#include "render/Color.h"
#include "render/RectRegion.h"
#include "render/Shapes.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace Vosk
{

// A size and its rectangle, kept in a render state; looks make one of their size.
class LStencil : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LStencil> Create(std::int32_t width, std::int32_t height)
    {
        return ConstRCPtr<LStencil>(new LStencil(width, height));
    }

    std::int32_t width;
    std::int32_t height;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right;
    std::int32_t bottom;

protected:
    LStencil(std::int32_t width, std::int32_t height)
        : width(width), height(height), right(width), bottom(height)
    {
    }
    ~LStencil() override = default;
};

// The unbounded clip: the single-precision -5e15 and 1e16 widened to double.
inline constexpr double UnboundedClipOrigin = static_cast<double>(-5e15f);
inline constexpr double UnboundedClipExtent = static_cast<double>(1e16f);

class RenderState
{
public:
    RenderState() = default;
    RenderState(const RenderState&) = default;
    RenderState& operator=(const RenderState&) = default;
    virtual ~RenderState() = default;

    double originX = 0;
    double originY = 0;
    // Relative to the origin.
    DoubleRect clip{UnboundedClipOrigin, UnboundedClipOrigin, UnboundedClipExtent, UnboundedClipExtent};
    // Carried and multiplied by the drawing code; no drawing operation reads it.
    float alpha = 1.0f;
    bool hasStencil = false;
    ConstRCPtr<LStencil> stencil;
};

// One drawing target: a window or an offscreen surface of a back end.
class LRenderContextInfo : public virtual LRefCountedObject
{
public:
    // Width and height.
    virtual LongPoint GetMaxSurfaceSize() const = 0;

    HWND window = nullptr;
    bool offscreen = false;
    RectRegion dirtyRegion;
    LongRect viewport;
    RenderState current;
    std::deque<RenderState> stack;

protected:
    LRenderContextInfo(const LongRect& rect, HWND window, bool offscreen);
    ~LRenderContextInfo() override = default;
};

// The text-measuring face of a renderer.
class LMeasurementRenderer : public virtual LRefCountedObject
{
public:
    // Whole-pixel metrics at 96 DPI: ascent negative, descent positive.
    virtual HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight,
                                   std::int32_t& ascent, std::int32_t& descent) const = 0;
    // The text's bounds relative to its baseline origin.
    virtual FloatRect MeasureText(const StringT<wchar_t, char>& text,
                                  const ConstRCPtr<LFont>& font) const = 0;

protected:
    ~LMeasurementRenderer() override = default;
};

class LRenderer : public LMeasurementRenderer
{
public:
    static constexpr std::int32_t TypeOpenGL = 0;
    static constexpr std::int32_t TypeGdiPlus = 1;
    static constexpr std::int32_t TypeD3D9 = 2;

    // The back end of the type; an unknown type throws a domain error.
    static RCPtr<LRenderer> Create(std::int32_t type, const LongRect& rect, HWND window);

    virtual std::int32_t GetRendererTypeCode() const = 0;
    virtual HRESULT InitRenderContextInfo(const LongRect& rect, HWND window, bool offscreen,
                                          ConstRCPtr<LRenderContextInfo>& context) = 0;
    virtual HRESULT SetViewport(const LongRect& rect);
    virtual HRESULT SetStencil(const ConstRCPtr<LStencil>& stencil);
    // Makes the context the active one; the same context twice throws.
    virtual HRESULT RenderStart(const ConstRCPtr<LRenderContextInfo>& context);
    // Ends the active context's frame; any other context throws.
    virtual HRESULT RenderFinish(const ConstRCPtr<LRenderContextInfo>& context);
    virtual void DrawText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font,
                          const LongPoint& position, const Color& color) = 0;
    virtual void FrameRect(const LongRect& rect, const Color& color, float lineWidth) = 0;
    virtual void FillRect(const LongRect& rect, const Color& color, bool blend) = 0;
    // FillRect (blending) when the fill shows, then FrameRect when the frame shows.
    virtual void DrawRect(const LongRect& rect, const Color& fill, const Color& frame, float lineWidth);
    virtual void DrawColorRectList(ColorRectListT<float>& list, const DoublePoint& offset, bool keep) = 0;
    virtual void DrawLine(const FloatPoint& from, const FloatPoint& to, const Color& color,
                          float lineWidth) = 0;
    virtual void DrawLineSegments(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                                  const FloatPoint& scale, bool keep) = 0;
    virtual void DrawPolyline(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                              const FloatPoint& scale, bool keep) = 0;
    virtual void DrawPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                             const FloatPoint& scale, bool keep) = 0;
    virtual void FillPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                             const FloatPoint& scale, bool keep) = 0;
    virtual void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const LongRect& destination,
                            std::int32_t resizeType) = 0;
    virtual HRESULT DrawOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& source,
                                         const LongPoint& destination, const LongRect& sourceRect) = 0;
    virtual HRESULT ScrollOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& context,
                                           const LongPoint& offset) = 0;
    // The state operations act on the active context; without one they do nothing.
    virtual void PushOrigin(const DoublePoint& delta);
    virtual void PushClip(const DoubleRect& frame, const DoubleRect& clip,
                          const ConstRCPtr<LStencil>& stencil, bool relative);
    virtual void PushState();
    virtual void PopState();
    virtual void SetClipRect(const DoubleRect& clip);
    virtual void TranslateOrigin(const DoublePoint& delta);

    // The context of the innermost frame, or null.
    LRenderContextInfo* GetActiveContext() const;

protected:
    // Five minutes of the application's clock between purges of a back end's caches.
    static constexpr std::uint32_t PurgeInterval = 300000;

    LRenderer() = default;
    ~LRenderer() override;

    // The milliseconds of the application's clock; 0 without an application.
    static std::uint32_t Now();
    // One timed purge of a back end's cache: releases what was not used since the previous purge, then marks
    // the use count for the next. Once a period, it releases an object unused for one to two periods.
    template <class Cache> static void PurgeUnused(Cache& cache)
    {
        cache.Purge(cache.GetPurgeMark());
        cache.SetPurgeMark(cache.GetUseCount());
    }
    // The active context as a context of the back end's own type, or null.
    template <class Context> RCPtr<Context> GetActiveContextAs() const
    {
        return RCPtr<Context>(dynamic_cast<Context*>(GetActiveContext()));
    }
    // Fills a colour-rectangle list's entries, scaled, last entry first.
    void FillColorRects(const ColorRectListT<float>& list);

private:
    std::vector<ConstRCPtr<LRenderContextInfo>> m_contexts;
};

// Pushes one state for its scope, a clip or a plain copy, and pops it again, also when the drawing throws.
class RenderStateGuard
{
public:
    explicit RenderStateGuard(const RCPtr<LRenderer>& renderer);
    RenderStateGuard(const RCPtr<LRenderer>& renderer, const DoubleRect& frame, const DoubleRect& clip,
                     const ConstRCPtr<LStencil>& stencil, bool relative);
    RenderStateGuard(const RenderStateGuard&) = delete;
    RenderStateGuard& operator=(const RenderStateGuard&) = delete;
    ~RenderStateGuard();

private:
    RCPtr<LRenderer> m_renderer;
};

// What CAutoClip pushes: flavor 0 a plain copy of the state, 1 a clip (origin rectangle, clip rectangle,
// stencil, intersect), 2 an origin.
struct PushClipSpec
{
    static constexpr std::int32_t PushStateOnly = 0;
    static constexpr std::int32_t PushClipRect = 1;
    static constexpr std::int32_t PushOriginOnly = 2;

    PushClipSpec() = default;
    PushClipSpec(const DoubleRect& origin, const DoubleRect& clip, const ConstRCPtr<LStencil>& stencil)
        : flavor(PushClipRect), originRect(origin), clipRect(clip), stencil(stencil), intersect(true)
    {
    }
    explicit PushClipSpec(const DoublePoint& origin) : flavor(PushOriginOnly), originPoint(origin) {}

    std::int32_t flavor = PushStateOnly;
    DoubleRect originRect;
    DoubleRect clipRect;
    ConstRCPtr<LStencil> stencil;
    bool intersect = false;
    DoublePoint originPoint;
};

// Pushes the state a spec describes for its scope and pops it again, also when the drawing throws. A flavor
// other than 0, 1 and 2 throws a runtime error.
class CAutoClip
{
public:
    CAutoClip(const RCPtr<LRenderer>& renderer, const PushClipSpec& spec);
    CAutoClip(const CAutoClip&) = delete;
    CAutoClip& operator=(const CAutoClip&) = delete;
    ~CAutoClip();

private:
    RCPtr<LRenderer> m_renderer;
};

} // namespace Vosk
