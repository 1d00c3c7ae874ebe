// LGDIRenderer: the renderer that draws through GDI+. Every frame goes into a back buffer of the window's
// render context, which presents the changed rectangles at the end. Polylines become GDI+ paths, kept in a
// bounded cache by the polyline's identity while the caller asks for it and the points are unchanged.
// Text is drawn and measured with GDI+ fonts.
#pragma once

#include "render/GDIRenderContextInfo.h"
#include "render/GdiplusObject.h"
#include "render/PurgableObjectCache.h"
#include "render/Renderer.h"

#include <cstdint>

namespace Vosk
{

// The key of a cached bitmap: the bitmap and the size it is drawn at.
template <int HashBits> class CashableBitmapDescriptor
{
public:
    bool operator==(const CashableBitmapDescriptor& other) const
    {
        return bitmap.Get() == other.bitmap.Get() && width == other.width && height == other.height;
    }

    static CashableBitmapDescriptor GetSelf(const CashableBitmapDescriptor& descriptor) { return descriptor; }
    // Bits 4 and up of the address of the image holding the pixels, shared by the sub-bitmaps of an image.
    static std::uint32_t GetHashBits(const CashableBitmapDescriptor& descriptor)
    {
        return GetBits<HashBits, 4, std::uintptr_t>(descriptor.bitmap ? descriptor.bitmap->GetHandle() : 0);
    }

    ConstRCPtr<LBitmap> bitmap;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

template <>
inline StringT<wchar_t, char> KeyToString<CashableBitmapDescriptor<8>>(const CashableBitmapDescriptor<8>&)
{
    return StringT<wchar_t, char>(L"CashableBitmapDescriptor");
}

class LGDIRenderer : public LRenderer
{
public:
    // One GDI+ cached bitmap: a bitmap scaled to its destination size, in the target's own format.
    class LCachedBitmap : public virtual LRefCountedObject
    {
    public:
        static RCPtr<LCachedBitmap> Create(Gdiplus::GpBitmap* bitmap, GdiplusGraphics& target);

        Gdiplus::GpCachedBitmap* Get() const { return m_cached.Get(); }

    protected:
        LCachedBitmap() = default;
        ~LCachedBitmap() override = default;

    private:
        GdiplusCachedBitmap m_cached;
    };

    // One GDI+ path, built from a polyline.
    class LGraphicsPath : public virtual LRefCountedObject
    {
    public:
        enum class Shape
        {
            Segments, // the points in pairs, each pair a line of its own
            Line,     // one open line through all points
            Polygon,  // one closed polygon
        };

        static RCPtr<LGraphicsPath> Create(const PolylineT<float>& polyline, Shape shape);

        // Strokes or fills the path; with a matrix, a transformed copy of it, so the cached path never
        // changes.
        void Stroke(GdiplusGraphics& graphics, Gdiplus::GpPen* pen, Gdiplus::GpMatrix* matrix);
        void Fill(GdiplusGraphics& graphics, Gdiplus::GpBrush* brush, Gdiplus::GpMatrix* matrix);

    protected:
        LGraphicsPath() = default;
        ~LGraphicsPath() override = default;

    private:
        // The path to draw: the cached one itself without a matrix, else the copy transformed by it; null
        // when the copy could not be made.
        Gdiplus::GpPath* Transformed(Gdiplus::GpMatrix* matrix, GdiplusPath& copy);

        GdiplusPath m_path;
    };

    // Made when GDI+ is running: the application starts it before any renderer exists.
    static RCPtr<LGDIRenderer> Create();

    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight, std::int32_t& ascent,
                           std::int32_t& descent) const override;
    // Relative to the baseline: y is the ascent, the height the line height, and the width the rounded-up
    // extent of the characters plus 3.
    FloatRect MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font) const override;
    std::int32_t GetRendererTypeCode() const override { return TypeGdiPlus; }
    HRESULT InitRenderContextInfo(const LongRect& rect, HWND window, bool offscreen,
                                  ConstRCPtr<LRenderContextInfo>& context) override;
    HRESULT RenderStart(const ConstRCPtr<LRenderContextInfo>& context) override;
    // Presents the context's frame, then, every five minutes of the application's clock, releases the cached
    // bitmaps that were not drawn since the previous purge.
    HRESULT RenderFinish(const ConstRCPtr<LRenderContextInfo>& context) override;
    // The position is the top-left corner of the text cell.
    void DrawText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font,
                  const LongPoint& position, const Color& color) override;
    void FrameRect(const LongRect& rect, const Color& color, float lineWidth) override;
    // blend false writes the colour, alpha included, into the back buffer's pixels at bitmap coordinates:
    // neither origin nor clip applies.
    void FillRect(const LongRect& rect, const Color& color, bool blend) override;
    void DrawColorRectList(ColorRectListT<float>& list, const DoublePoint& offset, bool keep) override;
    void DrawLine(const FloatPoint& from, const FloatPoint& to, const Color& color, float lineWidth) override;
    void DrawLineSegments(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                          const FloatPoint& scale, bool keep) override;
    void DrawPolyline(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                      const FloatPoint& scale, bool keep) override;
    // Closed: the last point is joined to the first.
    void DrawPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                     const FloatPoint& scale, bool keep) override;
    void FillPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                     const FloatPoint& scale, bool keep) override;
    // Each bitmap is scaled, tiled or centred once per destination size and then drawn from the cache.
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const LongRect& destination,
                    std::int32_t resizeType) override;
    HRESULT DrawOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& source, const LongPoint& destination,
                                 const LongRect& sourceRect) override;
    HRESULT ScrollOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& context,
                                   const LongPoint& offset) override;
    void SetClipRect(const DoubleRect& clip) override;
    void TranslateOrigin(const DoublePoint& delta) override;

    // The ratio of 96 to the target's resolution, taken at every frame start.
    float GetTextScale() const { return m_textScale; }

protected:
    LGDIRenderer();
    ~LGDIRenderer() override;

private:
    using BitmapDescriptor = CashableBitmapDescriptor<8>;
    using BitmapCache = PurgableObjectCache<LCachedBitmap, BitmapDescriptor, BitmapDescriptor,
                                            &BitmapDescriptor::GetSelf, 8, &BitmapDescriptor::GetHashBits>;
    using PathCache = HandleKeyedCache<LGraphicsPath, PolylineT<float>, &GetPolylineHandle>;

    // The bitmap drawn into a new bitmap of the destination's size in the resize mode.
    static GdiplusBitmap ScaleBitmap(const LBitmap& bitmap, const LongRect& destination,
                                     std::int32_t resizeType, GdiplusGraphics& target);
    void DrawPath(PolylineT<float>& polyline, const Color& color, const FloatPoint& offset,
                  const FloatPoint& scale, bool keep, LGraphicsPath::Shape shape, bool fill);
    // The world transform is always the pure translation to the current origin; the clip is the current
    // state's, placed at the origin.
    static void ApplyOrigin(LGDIRenderContextInfo& context);
    static void ApplyClip(LGDIRenderContextInfo& context);

    float m_textScale = 1.0f;
    RCPtr<LGDIRenderContextInfo> m_current;
    GdiplusBitmap m_measuringBitmap;
    std::int32_t m_screenDpi = 96;
    BitmapCache m_bitmapCache{256};
    PathCache m_pathCache{256};
    std::uint32_t m_lastPurgeTime;
};

} // namespace Vosk
