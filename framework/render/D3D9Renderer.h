// The Direct3D 9 placeholder, renderer type 2: it exists so that the type is accepted, makes no Direct3D call
// and draws nothing. Its frames push no context, so the state operations find none and do nothing.
#pragma once

#include "render/Renderer.h"

namespace Vosk
{

// Adds no state of its own: rectangle, window and offscreen flag go to the base class unchanged.
class LD3D9RenderContextInfo : public LRenderContextInfo
{
public:
    // The constructor is protected, so contexts come from here and are held by a counted pointer
    // from the start.
    static ConstRCPtr<LRenderContextInfo> Create(const LongRect& rect, HWND window, bool offscreen)
    {
        return ConstRCPtr<LRenderContextInfo>(new LD3D9RenderContextInfo(rect, window, offscreen));
    }

    // Zero by zero, since no Direct3D device is asked for a limit.
    LongPoint GetMaxSurfaceSize() const override { return LongPoint{0, 0}; }

protected:
    LD3D9RenderContextInfo(const LongRect& rect, HWND window, bool offscreen)
        : LRenderContextInfo(rect, window, offscreen)
    {
    }
};

class LD3D9Renderer : public LRenderer
{
public:
    // Reports success but leaves the three references as they were, so a caller sees its own
    // earlier values there.
    HRESULT GetFontMetrics(const ConstRCPtr<LFont>&, std::int32_t&, std::int32_t&,
                           std::int32_t&) const override
    {
        return 0;
    }
    // A default rectangle, whatever the text and the font.
    FloatRect MeasureText(const StringT<wchar_t, char>&, const ConstRCPtr<LFont>&) const override
    {
        return {};
    }
    std::int32_t GetRendererTypeCode() const override { return TypeD3D9; }
    // The one operation here with a result to hand over: it replaces the caller's context with a
    // new one and cannot report failure by its return value.
    HRESULT InitRenderContextInfo(const LongRect& rect, HWND window, bool offscreen,
                                  ConstRCPtr<LRenderContextInfo>& context) override
    {
        context = LD3D9RenderContextInfo::Create(rect, window, offscreen);
        return 0;
    }
    // Start and finish both report success without looking at the context, so a caller's frame
    // runs through to its end.
    HRESULT RenderStart(const ConstRCPtr<LRenderContextInfo>&) override { return 0; }
    HRESULT RenderFinish(const ConstRCPtr<LRenderContextInfo>&) override { return 0; }
    void DrawText(const StringT<wchar_t, char>&, const ConstRCPtr<LFont>&, const LongPoint&,
                  const Color&) override
    {
    }
    void FrameRect(const LongRect&, const Color&, float) override {}
    void FillRect(const LongRect&, const Color&, bool) override {}
    void DrawRect(const LongRect&, const Color&, const Color&, float) override {}
    void DrawColorRectList(ColorRectListT<float>&, const DoublePoint&, bool) override {}
    void DrawLine(const FloatPoint&, const FloatPoint&, const Color&, float) override {}
    void DrawLineSegments(PolylineT<float>&, const Color&, const FloatPoint&, const FloatPoint&,
                          bool) override
    {
    }
    void DrawPolyline(PolylineT<float>&, const Color&, const FloatPoint&, const FloatPoint&, bool) override {}
    void DrawPolygon(PolylineT<float>&, const Color&, const FloatPoint&, const FloatPoint&, bool) override {}
    void FillPolygon(PolylineT<float>&, const Color&, const FloatPoint&, const FloatPoint&, bool) override {}
    void DrawBitmap(const ConstRCPtr<LBitmap>&, const LongRect&, std::int32_t) override {}
    // Unlike the drawing calls above, the two offscreen operations report VOSK_E_NOTIMPL, so a
    // caller can tell that no pixels were copied or moved.
    HRESULT DrawOffscreenSurface(const ConstRCPtr<LRenderContextInfo>&, const LongPoint&,
                                 const LongRect&) override
    {
        return VOSK_E_NOTIMPL;
    }
    HRESULT ScrollOffscreenSurface(const ConstRCPtr<LRenderContextInfo>&, const LongPoint&) override
    {
        return VOSK_E_NOTIMPL;
    }
};

} // namespace Vosk
