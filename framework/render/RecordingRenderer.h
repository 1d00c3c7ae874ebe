// RecordingRenderer: a renderer for tests that draws nothing and records every drawing call with the origin
// and clip of the active context at that moment. Its contexts are plain windows or offscreen surfaces.
#pragma once

#include "render/Renderer.h"

#include <string>
#include <vector>

namespace Vosk
{

// Adds nothing to its base but a fixed surface limit and a public way to create it; the rectangle,
// window and offscreen flag pass straight through to LRenderContextInfo.
class RecordingContext : public LRenderContextInfo
{
public:
    static ConstRCPtr<LRenderContextInfo> Create(const LongRect& rect, HWND window, bool offscreen)
    {
        return ConstRCPtr<LRenderContextInfo>(new RecordingContext(rect, window, offscreen));
    }
    LongPoint GetMaxSurfaceSize() const override { return LongPoint{4096, 4096}; }

protected:
    RecordingContext(const LongRect& rect, HWND window, bool offscreen)
        : LRenderContextInfo(rect, window, offscreen)
    {
    }
};

class RecordingRenderer : public LRenderer
{
public:
    // One recorded call, held by value: a later change to the context's origin or clip leaves
    // earlier entries as they were.
    struct Call
    {
        std::string operation;
        // The rectangle passed to FrameRect or FillRect, or the destination of DrawBitmap.
        // DrawText stores its position with zero width and height, and the line, polygon and color
        // list calls leave it empty, so compare it only for operations that fill it.
        LongRect rect;
        // ToARGB of the color passed in; DrawBitmap and DrawColorRectList have none and store that
        // of a default Color.
        std::uint32_t color;
        double originX;
        double originY;
        DoubleRect clip;
    };

    static RCPtr<RecordingRenderer> Create() { return RCPtr<RecordingRenderer>(new RecordingRenderer()); }

    // Fixed metrics: every character is 7 pixels wide, lines 16 high with ascent -12 and descent 4.
    HRESULT GetFontMetrics(const ConstRCPtr<LFont>&, std::int32_t& lineHeight, std::int32_t& ascent,
                           std::int32_t& descent) const override
    {
        lineHeight = 16;
        ascent = -12;
        descent = 4;
        return 0;
    }
    // Five characters give a box 35 wide. Its top of -12 and height of 16 repeat the ascent and
    // line height of GetFontMetrics, so change them together.
    FloatRect MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>&) const override
    {
        return FloatRect{0, -12, 7.0f * static_cast<float>(text.GetLength()), 16};
    }
    std::int32_t GetRendererTypeCode() const override { return -1; }
    HRESULT InitRenderContextInfo(const LongRect& rect, HWND window, bool offscreen,
                                  ConstRCPtr<LRenderContextInfo>& context) override
    {
        context = RecordingContext::Create(rect, window, offscreen);
        return 0;
    }
    // The text and font are dropped, so a test can check where and in which color text was drawn,
    // but not what it said.
    void DrawText(const StringT<wchar_t, char>&, const ConstRCPtr<LFont>&, const LongPoint& position,
                  const Color& color) override
    {
        Record("DrawText", LongRect{position.x, position.y, 0, 0}, color);
    }
    void FrameRect(const LongRect& rect, const Color& color, float) override
    {
        Record("FrameRect", rect, color);
    }
    void FillRect(const LongRect& rect, const Color& color, bool) override
    {
        Record("FillRect", rect, color);
    }
    void DrawColorRectList(ColorRectListT<float>&, const DoublePoint&, bool) override
    {
        Record("DrawColorRectList", {}, Color());
    }
    void DrawLine(const FloatPoint&, const FloatPoint&, const Color& color, float) override
    {
        Record("DrawLine", {}, color);
    }
    void DrawLineSegments(PolylineT<float>&, const Color& color, const FloatPoint&, const FloatPoint&,
                          bool) override
    {
        Record("DrawLineSegments", {}, color);
    }
    void DrawPolyline(PolylineT<float>&, const Color& color, const FloatPoint&, const FloatPoint&,
                      bool) override
    {
        Record("DrawPolyline", {}, color);
    }
    void DrawPolygon(PolylineT<float>&, const Color& color, const FloatPoint&, const FloatPoint&,
                     bool) override
    {
        Record("DrawPolygon", {}, color);
    }
    void FillPolygon(PolylineT<float>&, const Color& color, const FloatPoint&, const FloatPoint&,
                     bool) override
    {
        Record("FillPolygon", {}, color);
    }
    void DrawBitmap(const ConstRCPtr<LBitmap>&, const LongRect& destination, std::int32_t) override
    {
        Record("DrawBitmap", destination, Color());
    }
    // Leaves no entry in calls. The result depends on the source alone: 0 for an offscreen
    // context, VOSK_E_INVALIDARG for a null one or a window.
    HRESULT DrawOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& source, const LongPoint&,
                                 const LongRect&) override
    {
        return source && source->offscreen ? 0 : VOSK_E_INVALIDARG;
    }
    HRESULT ScrollOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& context, const LongPoint&) override
    {
        return context && context->offscreen ? 0 : VOSK_E_INVALIDARG;
    }

    // In the order the calls were made. Nothing in this class empties it, so a test that looks at
    // one step clears it first or remembers its size.
    std::vector<Call> calls;

protected:
    RecordingRenderer() = default;

private:
    // Looks the active context up at each call, so a change of origin or clip between two calls
    // shows in their entries. With no active context the origin is 0, 0 and the clip a default
    // DoubleRect, and the call is still recorded.
    void Record(const char* operation, const LongRect& rect, const Color& color)
    {
        const LRenderContextInfo* context = GetActiveContext();
        calls.push_back(Call{operation, rect, color.ToARGB(), context ? context->current.originX : 0,
                             context ? context->current.originY : 0,
                             context ? context->current.clip : DoubleRect{}});
    }
};

} // namespace Vosk
