/*
 * Draws frames through GDI+ into the back buffer of the current render context. RenderStart picks
 * that context, prepares its buffers and resets the drawing modes and origin; the drawing methods
 * then work on its graphics, and RenderFinish presents it and moves on to whichever context is
 * active next. Polylines pass through a path cache and bitmaps through a cache of scaled copies,
 * which RenderFinish purges from time to time. Offsets are applied by moving the origin and moving
 * it back, so the world transform stays a pure translation, which GDI+ needs to draw cached
 * bitmaps.
 */
#include "render/GDIRenderer.h"

#include "app/SkinDescriptors.h"
#include "foundation/Exception.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Vosk
{

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace
{

constexpr std::string_view Source = "Renderer\\Gdi\\GDIRenderer";
// Offsets are clamped to what a double holds exactly.
constexpr double LargestOffset = 4503599627370496.0; // 2^52
// Source rectangles and tiling steps stay within what a float holds exactly.
constexpr float LargestImageCoordinate = 8388608.0f; // 2^23
// A scale this close to 1 draws the cached path itself.
constexpr float ScaleTolerance = 1.1920929e-6f;

// The process-wide generic sans-serif family, fetched once and never deleted.
GpFontFamily* GenericSansSerif()
{
    static GpFontFamily* const family = []
    {
        GpFontFamily* generic = nullptr;
        GdipGetGenericFontFamilySansSerif(&generic);
        return generic;
    }();
    return family;
}

// A GDI+ font of an LFont: the named family when GDI+ knows it, else the generic sans-serif one; a font the
// named family cannot make is tried once more with the generic family.
struct GdiplusFace
{
    // The family pointer is borrowed, either from namedFamily or from the process-wide generic
    // family, so it must not be deleted or used after this object is gone. The font can still be
    // null when both attempts fail; GetFontMetrics tests for that.
    GdiplusFace(const LFont& source, REAL emSize, Unit unit)
    {
        if (namedFamily.Track(GdipCreateFontFamilyFromName(source.GetFaceName().GetChars(), nullptr,
                                                           namedFamily.Receive())) == Ok)
        {
            family = namedFamily.Get();
        }
        else
        {
            family = GenericSansSerif();
        }
        if (font.Track(GdipCreateFont(family, emSize, source.GetStyle(), unit, font.Receive())) != Ok &&
            family != GenericSansSerif())
        {
            family = GenericSansSerif();
            font.Track(GdipCreateFont(family, emSize, source.GetStyle(), unit, font.Receive()));
        }
    }

    GdiplusFontFamily namedFamily;
    GpFontFamily* family = nullptr;
    GdiplusFont font;
};

// A pen of the colour, its width in world units; false when GDI+ cannot make it.
bool MakePen(GdiplusPen& pen, const Color& color, float width)
{
    return pen.Track(GdipCreatePen1(color.ToARGB(), width, UnitWorld, pen.Receive())) == Ok;
}

// A solid brush of the colour; false when GDI+ cannot make it.
bool MakeBrush(GdiplusSolidFill& brush, const Color& color)
{
    return brush.Track(GdipCreateSolidFill(color.ToARGB(), brush.Receive())) == Ok;
}

// Takes a double so that a sum such as a tile position plus a tile width is formed without float
// rounding and narrowed only once it is in range.
REAL ClampImageCoordinate(double value)
{
    return static_cast<REAL>(std::clamp<double>(value, -LargestImageCoordinate, LargestImageCoordinate));
}

// DrawPath adds the clamped offset to the origin and later subtracts the same value, so both moves
// must use this result and not the caller's offset.
FloatPoint ClampOffset(const FloatPoint& offset)
{
    return FloatPoint{static_cast<float>(std::clamp<double>(offset.x, -LargestOffset, LargestOffset)),
                      static_cast<float>(std::clamp<double>(offset.y, -LargestOffset, LargestOffset))};
}

} // namespace

// Returns an object even when GDI+ makes no path. Its native path is then null, Transformed yields
// null, and Stroke and Fill draw nothing, so callers need no check of their own. The alternate
// fill mode leaves areas enclosed an even number of times unfilled.
RCPtr<LGDIRenderer::LGraphicsPath> LGDIRenderer::LGraphicsPath::Create(const PolylineT<float>& polyline,
                                                                       Shape shape)
{
    RCPtr<LGraphicsPath> path(new LGraphicsPath());
    GdiplusPath& native = path->m_path;
    if (native.Track(GdipCreatePath(FillModeAlternate, native.Receive())) != Ok)
    {
        return path;
    }
    std::vector<PointF> points(static_cast<std::size_t>(polyline.GetPointCount()));
    // The coordinates are stored flat as x, y pairs: point 2 comes from elements 4 and 5.
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        points[i] = PointF{polyline.points.GetAt(static_cast<std::int32_t>(2 * i)),
                           polyline.points.GetAt(static_cast<std::int32_t>(2 * i + 1))};
    }
    const INT count = static_cast<INT>(points.size());
    switch (shape)
    {
    case Shape::Segments:
        // An odd last point has no partner and is left out.
        for (INT i = 0; i + 1 < count; i += 2)
        {
            // Without a new figure GDI+ would join this line to the end of the previous one, and
            // separate segments would become one connected line.
            native.Track(GdipStartPathFigure(native.Get()));
            native.Track(
                GdipAddPathLine(native.Get(), points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y));
        }
        break;
    case Shape::Line:
        native.Track(GdipAddPathLine2(native.Get(), points.data(), count));
        break;
    case Shape::Polygon:
        native.Track(GdipAddPathPolygon(native.Get(), points.data(), count));
        break;
    }
    return path;
}

// The result belongs to m_path or to copy, so the caller must keep copy alive until the drawing
// call has returned.
GpPath* LGDIRenderer::LGraphicsPath::Transformed(GpMatrix* matrix, GdiplusPath& copy)
{
    if (matrix == nullptr)
    {
        return m_path.Get();
    }
    if (m_path.Track(GdipClonePath(m_path.Get(), copy.Receive())) == Ok &&
        copy.Track(GdipTransformPath(copy.Get(), matrix)) == Ok)
    {
        return copy.Get();
    }
    return nullptr;
}

void LGDIRenderer::LGraphicsPath::Stroke(GdiplusGraphics& graphics, GpPen* pen, GpMatrix* matrix)
{
    GdiplusPath copy;
    if (GpPath* path = Transformed(matrix, copy))
    {
        graphics.Track(GdipDrawPath(graphics.Get(), pen, path));
    }
}

void LGDIRenderer::LGraphicsPath::Fill(GdiplusGraphics& graphics, GpBrush* brush, GpMatrix* matrix)
{
    GdiplusPath copy;
    if (GpPath* path = Transformed(matrix, copy))
    {
        graphics.Track(GdipFillPath(graphics.Get(), brush, path));
    }
}

RCPtr<LGDIRenderer::LCachedBitmap> LGDIRenderer::LCachedBitmap::Create(GpBitmap* bitmap,
                                                                       GdiplusGraphics& target)
{
    // GDI+ copies the pixels into a form suited to the target, so the source bitmap may be
    // destroyed afterwards.
    RCPtr<LCachedBitmap> cached(new LCachedBitmap());
    cached->m_cached.Track(GdipCreateCachedBitmap(bitmap, target.Get(), cached->m_cached.Receive()));
    return cached;
}

RCPtr<LGDIRenderer> LGDIRenderer::Create()
{
    return RCPtr<LGDIRenderer>(new LGDIRenderer());
}

LGDIRenderer::LGDIRenderer() : m_lastPurgeTime(Now())
{
    // A one-pixel bitmap is enough to obtain a graphics for measuring, which lets MeasureText work
    // outside a frame and without a current context.
    m_measuringBitmap.Track(
        GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, m_measuringBitmap.Receive()));
    HDC screen = GetDC(nullptr);
    m_screenDpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
}

LGDIRenderer::~LGDIRenderer() = default;

HRESULT LGDIRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight,
                                     std::int32_t& ascent, std::int32_t& descent) const
{
    if (!font)
    {
        return VOSK_E_INVALIDARG;
    }
    // The size is taken as pixels here, while MeasureText and DrawText build their faces in
    // points.
    const GdiplusFace face(*font, font->GetSize(), UnitPixel);
    if (!face.font)
    {
        return VOSK_E_FAIL;
    }
    REAL height = 0;
    REAL size = 0;
    UINT16 cellAscent = 0;
    UINT16 cellDescent = 0;
    UINT16 emHeight = 0;
    const INT style = font->GetStyle();
    // The outputs are written only after all these calls succeed, so a failure leaves the caller's
    // values alone. An em height of 0 is refused because it is a divisor below.
    if (GdipGetFontHeightGivenDPI(face.font.Get(), 72.0f, &height) != Ok ||
        GdipGetFontSize(face.font.Get(), &size) != Ok ||
        GdipGetCellAscent(face.family, style, &cellAscent) != Ok ||
        GdipGetCellDescent(face.family, style, &cellDescent) != Ok ||
        GdipGetEmHeight(face.family, style, &emHeight) != Ok || emHeight == 0)
    {
        return VOSK_E_FAIL;
    }
    // Whole pixels at 96 DPI, rounded up unless just above a whole number.
    const double toPixels = static_cast<double>(size) * 96.0 / (static_cast<double>(emHeight) * 72.0);
    // A height of 15 at 72 DPI becomes 20 at 96 DPI. For the cell values, size 12 with an em
    // height of 2048 gives 0.0078125 pixels per design unit, so an ascent of 1854 units is about
    // 14.48 pixels. The ascent is negated because y grows downwards from the baseline.
    lineHeight = ToLongCoordinate(static_cast<double>(height) * 96.0 / 72.0 + 0.499);
    ascent = ToLongCoordinate(-(cellAscent * toPixels) - 0.499);
    descent = ToLongCoordinate(cellDescent * toPixels + 0.499);
    return 0;
}

FloatRect LGDIRenderer::MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font) const
{
    if (text.IsEmpty() || !font)
    {
        return FloatRect{0, 0, 0, 0};
    }
    const GdiplusFace face(*font, font->GetSize(), UnitPoint);
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    // The result is not needed: a failing call writes none of the three values, so the zeros above
    // stand in for the metrics.
    GetFontMetrics(font, lineHeight, ascent, descent);

    GdiplusGraphics graphics;
    GdiplusStringFormat format;
    GdiplusRegion region;
    RectF bounds{};
    const RectF layout{0, 0, 9999, 9999};
    const CharacterRange range{0, text.GetLength()};
    // The range covers the whole text, and the trailing-spaces flag makes spaces at its end count
    // towards the width. If any of these objects cannot be made, the result keeps the font's
    // vertical metrics with a width of 0.
    if (graphics.Track(GdipGetImageGraphicsContext(m_measuringBitmap.Get(), graphics.Receive())) != Ok ||
        format.Track(GdipCreateStringFormat(0, LANG_NEUTRAL, format.Receive())) != Ok ||
        format.Track(GdipSetStringFormatMeasurableCharacterRanges(format.Get(), 1, &range)) != Ok ||
        format.Track(GdipSetStringFormatTrimming(format.Get(), StringTrimmingNone)) != Ok ||
        format.Track(GdipSetStringFormatFlags(format.Get(), StringFormatFlagsMeasureTrailingSpaces)) != Ok ||
        region.Track(GdipCreateRegion(region.Receive())) != Ok)
    {
        return FloatRect{0, static_cast<float>(ascent), 0, static_cast<float>(lineHeight)};
    }
    GpRegion* regions[] = {region.Get()};
    if (graphics.Track(GdipMeasureCharacterRanges(graphics.Get(), text.GetChars(), -1, face.font.Get(),
                                                  layout, format.Get(), 1, regions)) == Ok)
    {
        region.Track(GdipGetRegionBounds(region.Get(), graphics.Get(), &bounds));
    }
    double extent = static_cast<double>(bounds.X) + static_cast<double>(bounds.Width);
    if (m_screenDpi != 96 && m_screenDpi > 0)
    {
        // Brings the extent back to pixels at 96 DPI: at 120 DPI the factor is 0.8, so 100 becomes
        // 80.
        extent = (9600.0 / m_screenDpi) * extent / 100.0;
    }
    // Adding 0.9999 before truncation rounds up: 40.2 gives 41, and with the margin of 3 the width
    // is 44. An extent of 0, as after a failed measurement, stays 0 and gets no margin.
    std::int32_t width = static_cast<std::int32_t>(extent + 0.9999);
    if (width > 0)
    {
        width += 3;
    }
    return FloatRect{0, static_cast<float>(ascent), static_cast<float>(width),
                     static_cast<float>(lineHeight)};
}

HRESULT LGDIRenderer::InitRenderContextInfo(const LongRect& rect, HWND window, bool offscreen,
                                            ConstRCPtr<LRenderContextInfo>& context)
{
    context = LGDIRenderContextInfo::Create(rect, window, offscreen);
    return 0;
}

HRESULT LGDIRenderer::RenderStart(const ConstRCPtr<LRenderContextInfo>& context)
{
    // The base class goes first, because the line after it asks for the active context.
    LRenderer::RenderStart(context);
    m_current = GetActiveContextAs<LGDIRenderContextInfo>();
    if (!m_current)
    {
        return 0; // not a context of this back end: nothing is drawn into it
    }
    // Must come before GetGraphics: it may recreate the buffers, and the modes and origin set
    // below have to land on the graphics this frame draws with.
    m_current->PrepareSurfaces();
    GdiplusGraphics& graphics = m_current->GetGraphics();
    REAL dpi = 96.0f;
    if (graphics.Track(GdipGetDpiX(graphics.Get(), &dpi)) == Ok && dpi > 0)
    {
        m_textScale = 96.0f / dpi;
    }
    // Set at every frame because a recreated buffer starts with the GDI+ defaults. High-speed
    // smoothing means edges are not antialiased, and source-over blends colours by their alpha.
    graphics.Track(GdipSetSmoothingMode(graphics.Get(), SmoothingModeHighSpeed));
    graphics.Track(GdipSetInterpolationMode(graphics.Get(), InterpolationModeNearestNeighbor));
    graphics.Track(GdipSetPixelOffsetMode(graphics.Get(), PixelOffsetModeHighSpeed));
    graphics.Track(GdipSetCompositingMode(graphics.Get(), CompositingModeSourceOver));
    // Set rather than added, so that a buffer kept from the previous frame is not moved twice.
    ApplyOrigin(*m_current);
    return 0;
}

HRESULT LGDIRenderer::RenderFinish(const ConstRCPtr<LRenderContextInfo>& context)
{
    LRenderer::RenderFinish(context);
    // m_current still holds the context of the finishing frame here, although the base class has
    // already been told; it is refreshed only after presenting.
    if (m_current)
    {
        m_current->Present();
    }
    m_current = GetActiveContextAs<LGDIRenderContextInfo>();

    // The time since the last purge as a signed number: a clock that went back purges nothing.
    const std::uint32_t now = Now();
    // The unsigned subtraction also survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 is 32.
    // A clock going from 1000 back to 900 gives -100, which is below the interval.
    if (static_cast<std::int32_t>(now - m_lastPurgeTime) > static_cast<std::int32_t>(PurgeInterval))
    {
        PurgeUnused(m_bitmapCache);
        m_lastPurgeTime = now;
    }
    return 0;
}

void LGDIRenderer::ApplyOrigin(LGDIRenderContextInfo& context)
{
    GdiplusGraphics& graphics = context.GetGraphics();
    // Starting from the identity makes the call repeatable: the result depends only on the stored
    // origin, not on what the graphics held before.
    graphics.Track(GdipResetWorldTransform(graphics.Get()));
    graphics.Track(GdipTranslateWorldTransform(graphics.Get(), static_cast<REAL>(context.current.originX),
                                               static_cast<REAL>(context.current.originY),
                                               MatrixOrderPrepend));
}

void LGDIRenderer::ApplyClip(LGDIRenderContextInfo& context)
{
    GdiplusGraphics& graphics = context.GetGraphics();
    const DoubleRect& clip = context.current.clip;
    // GDI+ reads the rectangle in world coordinates, so the origin must already be applied when
    // this runs. Replacing the old clip lets a new one be larger than the last.
    graphics.Track(GdipSetClipRect(graphics.Get(), static_cast<REAL>(clip.x), static_cast<REAL>(clip.y),
                                   static_cast<REAL>(clip.width), static_cast<REAL>(clip.height),
                                   CombineModeReplace));
}

void LGDIRenderer::SetClipRect(const DoubleRect& clip)
{
    LRenderer::SetClipRect(clip);
    if (m_current)
    {
        ApplyClip(*m_current);
    }
}

void LGDIRenderer::TranslateOrigin(const DoublePoint& delta)
{
    LRenderer::TranslateOrigin(delta);
    if (m_current)
    {
        ApplyOrigin(*m_current);
    }
}

void LGDIRenderer::DrawText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font,
                            const LongPoint& position, const Color& color)
{
    if (!m_current || !font)
    {
        return;
    }
    // The scale cancels the target's resolution. At 120 DPI it is 0.8, so a 10 point font is made
    // at 8 points, which is 13.3 pixels, the same as 10 points at 96 DPI.
    const GdiplusFace face(*font, m_textScale * font->GetSize(), UnitPoint);
    GdiplusSolidFill brush;
    if (!MakeBrush(brush, color))
    {
        return;
    }
    GdiplusGraphics& graphics = m_current->GetGraphics();
    // One pixel higher: the position is the top of the text cell.
    const RectF layout{static_cast<REAL>(position.x), static_cast<REAL>(position.y) - 1.0f, 0, 0};
    // A layout of zero width and height gives GDI+ no box to wrap or cut the text in; only its
    // corner matters.
    graphics.Track(
        GdipDrawString(graphics.Get(), text.GetChars(), -1, face.font.Get(), &layout, nullptr, brush.Get()));
}

void LGDIRenderer::FrameRect(const LongRect& rect, const Color& color, float lineWidth)
{
    if (!m_current)
    {
        return;
    }
    GdiplusPen pen;
    if (!MakePen(pen, color, lineWidth))
    {
        return;
    }
    GdiplusGraphics& graphics = m_current->GetGraphics();
    // The outline runs through x + width and y + height, so with a one-pixel pen a width of 10
    // touches 11 columns, where a fill of the same rectangle covers 10.
    graphics.Track(GdipDrawRectangleI(graphics.Get(), pen.Get(), rect.x, rect.y, rect.width, rect.height));
}

void LGDIRenderer::FillRect(const LongRect& rect, const Color& color, bool blend)
{
    if (!m_current)
    {
        return;
    }
    if (blend)
    {
        GdiplusSolidFill brush;
        if (!MakeBrush(brush, color))
        {
            return;
        }
        GdiplusGraphics& graphics = m_current->GetGraphics();
        graphics.Track(
            GdipFillRectangleI(graphics.Get(), brush.Get(), rect.x, rect.y, rect.width, rect.height));
        return;
    }
    // The pixels themselves: only those inside the bitmap exist, so the loop keeps to it.
    GpBitmap* bitmap = m_current->GetSurface()->GetBitmap();
    const LongPoint size = m_current->GetSurface()->GetSize();
    // Worked out in 64 bits so that x + width cannot overflow. With x = -5 and width = 10 the loop
    // covers columns 0 to 4; a rectangle wholly outside, or with a negative size, gives an empty
    // loop.
    const std::int64_t left = std::max<std::int64_t>(rect.x, 0);
    const std::int64_t top = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, size.x);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, size.y);
    const ARGB argb = color.ToARGB();
    GdiplusGraphics& graphics = m_current->GetGraphics();
    // The loop writes to the bitmap behind the graphics' back, so drawing still queued must be
    // finished first or it could land on top of the new pixels.
    graphics.Track(GdipFlush(graphics.Get(), FlushIntentionSync));
    for (std::int64_t y = top; y < bottom; ++y)
    {
        for (std::int64_t x = left; x < right; ++x)
        {
            graphics.Track(GdipBitmapSetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), argb));
        }
    }
}

void LGDIRenderer::DrawColorRectList(ColorRectListT<float>& list, const DoublePoint& offset, bool)
{
    if (!m_current)
    {
        return;
    }
    // The rectangles are drawn with the origin moved by the offset, and the opposite move
    // afterwards restores it for later drawing.
    TranslateOrigin(offset);
    FillColorRects(list);
    TranslateOrigin(DoublePoint{-offset.x, -offset.y});
}

void LGDIRenderer::DrawLine(const FloatPoint& from, const FloatPoint& to, const Color& color, float lineWidth)
{
    if (!m_current)
    {
        return;
    }
    GdiplusPen pen;
    if (!MakePen(pen, color, lineWidth))
    {
        return;
    }
    GdiplusGraphics& graphics = m_current->GetGraphics();
    graphics.Track(GdipDrawLine(graphics.Get(), pen.Get(), from.x, from.y, to.x, to.y));
}

void LGDIRenderer::DrawLineSegments(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                                    const FloatPoint& scale, bool keep)
{
    DrawPath(points, color, offset, scale, keep, LGraphicsPath::Shape::Segments, false);
}

void LGDIRenderer::DrawPolyline(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                                const FloatPoint& scale, bool keep)
{
    DrawPath(points, color, offset, scale, keep, LGraphicsPath::Shape::Line, false);
}

void LGDIRenderer::DrawPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                               const FloatPoint& scale, bool keep)
{
    DrawPath(points, color, offset, scale, keep, LGraphicsPath::Shape::Polygon, false);
}

void LGDIRenderer::FillPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                               const FloatPoint& scale, bool keep)
{
    DrawPath(points, color, offset, scale, keep, LGraphicsPath::Shape::Polygon, true);
}

// Shared by the four polyline methods. It fetches or builds the cached path, makes the pen or
// brush, applies the scale to a copy of the path and the offset to the origin, then draws. The
// pen's width comes from the polyline itself.
void LGDIRenderer::DrawPath(PolylineT<float>& polyline, const Color& color, const FloatPoint& offset,
                            const FloatPoint& scale, bool keep, LGraphicsPath::Shape shape, bool fill)
{
    if (!m_current)
    {
        return;
    }
    // A reference into the cache, so assigning to slot changes the entry itself.
    RCPtr<LGraphicsPath>& slot = m_pathCache.Lookup(polyline, false);
    if (polyline.changed != 0)
    {
        // The flag is consumed here: the outdated path is dropped and rebuilt below, and later
        // calls reuse the new one until the points are marked changed again.
        polyline.changed = 0;
        slot = RCPtr<LGraphicsPath>();
    }
    if (!slot)
    {
        slot = LGraphicsPath::Create(polyline, shape);
    }
    // A reference of its own keeps the path alive for this call when the entry is emptied just
    // below.
    const RCPtr<LGraphicsPath> path = slot;
    if (!keep)
    {
        slot = RCPtr<LGraphicsPath>(); // the entry stays, empty
    }

    GdiplusPen pen;
    GdiplusSolidFill brush;
    // Returning here is harmless to the state, because the origin has not been moved yet.
    if (fill ? !MakeBrush(brush, color) : !MakePen(pen, color, polyline.lineWidth))
    {
        return;
    }
    GdiplusMatrix matrix;
    // Near a scale of 1 the matrix stays null and no copy of the path is made. Otherwise only the
    // points are scaled, so the pen keeps its width and the offset is not scaled: x = 10 with
    // scale 2 and offset 5 lands at 25.
    if (std::fabs(scale.x - 1.0f) > ScaleTolerance || std::fabs(scale.y - 1.0f) > ScaleTolerance)
    {
        if (matrix.Track(GdipCreateMatrix(matrix.Receive())) == Ok)
        {
            matrix.Track(GdipScaleMatrix(matrix.Get(), scale.x, scale.y, MatrixOrderPrepend));
        }
    }
    const FloatPoint moved = ClampOffset(offset);
    TranslateOrigin(DoublePoint{moved.x, moved.y});
    GdiplusGraphics& graphics = m_current->GetGraphics();
    if (fill)
    {
        path->Fill(graphics, brush.Get(), matrix.Get());
    }
    else
    {
        path->Stroke(graphics, pen.Get(), matrix.Get());
    }
    TranslateOrigin(DoublePoint{-static_cast<double>(moved.x), -static_cast<double>(moved.y)});
}

HRESULT LGDIRenderer::DrawOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& source,
                                           const LongPoint& destination, const LongRect& sourceRect)
{
    // The cast yields null both for a null source and for a context of another back end, so one
    // test refuses them together with contexts that are not offscreen.
    const auto* offscreen = dynamic_cast<const LGDIRenderContextInfo*>(source.Get());
    if (offscreen == nullptr || !offscreen->offscreen)
    {
        return VOSK_E_INVALIDARG;
    }
    if (!m_current)
    {
        return VOSK_E_FAIL;
    }
    return offscreen->GetSurface()->DrawTo(m_current->GetGraphics(), destination, sourceRect) == Ok
               ? 0
               : VOSK_E_FAIL;
}

HRESULT LGDIRenderer::ScrollOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& context,
                                             const LongPoint& offset)
{
    auto* offscreen = dynamic_cast<LGDIRenderContextInfo*>(const_cast<LRenderContextInfo*>(context.Get()));
    if (offscreen == nullptr || !offscreen->offscreen)
    {
        return VOSK_E_INVALIDARG;
    }
    // Keeps hold of the buffer with the current picture, which becomes the source of the copy once
    // the other buffer is in front.
    const RCPtr<LGDIRendererOffscreenSurface> held = offscreen->GetSurface();
    offscreen->SwapSurfaces();
    // The other buffer was last drawn in another state: the move is made in its own pixels, and the context's
    // origin and clip then apply to it as they did to the first.
    GdiplusGraphics& graphics = offscreen->GetGraphics();
    // The clip has to go before clearing, since GDI+ clears only inside it and old pixels would
    // remain elsewhere. Clearing to transparent leaves the strip uncovered by the move empty.
    graphics.Track(GdipResetWorldTransform(graphics.Get()));
    graphics.Track(GdipResetClip(graphics.Get()));
    graphics.Track(GdipGraphicsClear(graphics.Get(), 0));
    const LongPoint size = held->GetSize();
    const Status status = held->DrawTo(graphics, offset, LongRect{0, 0, size.x, size.y});
    // The origin comes first because the clip is placed through the world transform. Both are
    // restored even when the copy failed.
    ApplyOrigin(*offscreen);
    ApplyClip(*offscreen);
    return status == Ok ? 0 : VOSK_E_FAIL;
}

void LGDIRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const LongRect& destination,
                              std::int32_t resizeType)
{
    if (!m_current)
    {
        // Unlike the other drawing methods, which return quietly without a current context, this
        // one throws.
        throw MakeException<std::runtime_error>(RaiseSite{"Vosk::LGDIRenderer::DrawBitmap", Source, 568});
    }
    // Nothing to draw from a bitmap without pixels, or into an empty destination.
    if (!bitmap || bitmap->GetNativeBitmap() == nullptr || bitmap->GetWidth() <= 0 ||
        bitmap->GetHeight() <= 0 || destination.width <= 0 || destination.height <= 0)
    {
        return;
    }
    GdiplusGraphics& graphics = m_current->GetGraphics();
    // The key includes the destination's size but not its position, so the same bitmap drawn at
    // the same size in several places shares one entry.
    RCPtr<LCachedBitmap>& slot =
        m_bitmapCache.Lookup(BitmapDescriptor{bitmap, destination.width, destination.height}, false);
    if (!slot)
    {
        // The scaled bitmap lives only in this block; the cached copy made from it is what later
        // draws use.
        const GdiplusBitmap scaled = ScaleBitmap(*bitmap, destination, resizeType, graphics);
        slot = LCachedBitmap::Create(scaled.Get(), graphics);
    }
    graphics.Track(GdipDrawCachedBitmap(graphics.Get(), slot->Get(), destination.x, destination.y));
}

// The new bitmap takes its resolution from the target. If it or its graphics cannot be made, it is
// returned as it is, with nothing drawn.
GdiplusBitmap LGDIRenderer::ScaleBitmap(const LBitmap& bitmap, const LongRect& destination,
                                        std::int32_t resizeType, GdiplusGraphics& target)
{
    GdiplusBitmap work;
    GdiplusGraphics canvas;
    if (work.Track(GdipCreateBitmapFromGraphics(destination.width, destination.height, target.Get(),
                                                work.Receive())) != Ok ||
        canvas.Track(GdipGetImageGraphicsContext(work.Get(), canvas.Receive())) != Ok)
    {
        return work;
    }
    GpBitmap* image = bitmap.GetNativeBitmap();
    const LongRect& rect = bitmap.GetRect();
    const REAL sourceX = ClampImageCoordinate(rect.x);
    const REAL sourceY = ClampImageCoordinate(rect.y);
    const REAL sourceWidth = ClampImageCoordinate(rect.width);
    const REAL sourceHeight = ClampImageCoordinate(rect.height);
    const REAL width = static_cast<REAL>(destination.width);
    const REAL height = static_cast<REAL>(destination.height);
    const auto drawAt = [&](REAL x, REAL y, REAL drawnWidth, REAL drawnHeight)
    {
        canvas.Track(GdipDrawImageRectRect(canvas.Get(), image, x, y, drawnWidth, drawnHeight, sourceX,
                                           sourceY, sourceWidth, sourceHeight, UnitPixel, nullptr, nullptr,
                                           nullptr));
    };

    // When the sizes already match, a single plain draw is enough whatever mode was asked for, so
    // even an unknown mode does not throw here.
    const std::int32_t mode =
        rect.width == destination.width && rect.height == destination.height ? ResizeTypeStretch : resizeType;
    switch (mode)
    {
    case ResizeTypeStretch:
        drawAt(0, 0, width, height);
        break;
    case ResizeTypeTile:
        // Fewer than three repetitions in both directions are drawn one by one. A 100 pixel source
        // across 250 is 2.5 and gives tiles at 0, 100 and 200, the last cut off by the edge;
        // across 300 it is 3 and takes the texture fill below.
        if (width / sourceWidth < 3 && height / sourceHeight < 3)
        {
            for (REAL x = 0; x < width; x = ClampImageCoordinate(static_cast<double>(x) + sourceWidth))
            {
                for (REAL y = 0; y < height; y = ClampImageCoordinate(static_cast<double>(y) + sourceHeight))
                {
                    drawAt(x, y, sourceWidth, sourceHeight);
                }
            }
        }
        else
        {
            // Many repetitions: one fill with the image as a texture.
            GdiplusBitmap tiles;
            GdiplusGraphics tilesCanvas;
            GdiplusTexture texture;
            if (tiles.Track(GdipCreateBitmapFromScan0(destination.width, destination.height, 0,
                                                      PixelFormat32bppARGB, nullptr, tiles.Receive())) ==
                    Ok &&
                tilesCanvas.Track(GdipGetImageGraphicsContext(tiles.Get(), tilesCanvas.Receive())) == Ok &&
                texture.Track(GdipCreateTextureIA(image, nullptr, sourceX, sourceY, sourceWidth, sourceHeight,
                                                  texture.Receive())) == Ok)
            {
                tilesCanvas.Track(GdipFillRectangle(tilesCanvas.Get(), texture.Get(), 0, 0, width, height));
                // Releasing the graphics completes the drawing into the tile bitmap and frees it
                // to be used as a source.
                tilesCanvas.Reset();
                canvas.Track(GdipDrawImageRectI(canvas.Get(), tiles.Get(), 0, 0, destination.width,
                                                destination.height));
            }
        }
        break;
    case ResizeTypeCenter:
        // A source of 40 in a width of 100 starts at 30. A source of 100 in a width of 40 starts
        // at -30, so it is cut equally on both sides and not shrunk.
        drawAt((width - sourceWidth) * 0.5f, (height - sourceHeight) * 0.5f, sourceWidth, sourceHeight);
        break;
    default:
        throw MakeException<std::invalid_argument>(RaiseSite{"Vosk::LGDIRenderer::DrawBitmap", Source, 559},
                                                   "Invalid ResizeType passed to DrawBitmap.");
    }
    canvas.Reset(); // everything drawn lands in the bitmap before it is cached
    return work;
}

} // namespace Vosk
