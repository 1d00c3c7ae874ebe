/*
 * Lays out and paints the skin of a control from a descriptor, and answers which colour lies at a
 * point. Init takes over the descriptor and ends in SetSize, which computes the client, docked and
 * label rectangles that painting and colour queries then use. Each drawing method turns the region
 * to repaint into rectangles in the look's own coordinates, narrows them to the area it paints,
 * and draws once per remaining rectangle under a RenderStateGuard. Text and font go to a label
 * that exists only while the descriptor has text.
 */
#include "render/Look.h"

#include "render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{

namespace
{

constexpr std::string_view Source = "ControlBase\\Look";
// This is 2 to the power of 23; a float holds every whole number up to it exactly, so clamped
// coordinates stay whole.
constexpr float PointLimit = 8388608.0f;

// Without a renderer or an active context the origin is (0, 0), and regions then count as already
// being in the look's coordinates.
DoublePoint CurrentOrigin(const RCPtr<LRenderer>& renderer)
{
    const LRenderContextInfo* context = renderer ? renderer->GetActiveContext() : nullptr;
    return context != nullptr ? DoublePoint{context->current.originX, context->current.originY}
                              : DoublePoint{};
}

// Offsets and sizes of a skin are any 32-bit values: edges are summed in 64 bits and then kept within a
// billion pixels of the look, so that the width, height and far edges of every rectangle built from them fit
// 32 bits again.
constexpr std::int64_t EdgeLimit = (std::int64_t{1} << 30) - 1;

// Two bounded edges differ by at most 2147483646, one less than the largest 32-bit value, so a
// width computed from them cannot overflow.
std::int32_t BoundedEdge(std::int64_t edge)
{
    return static_cast<std::int32_t>(std::clamp(edge, -EdgeLimit, EdgeLimit));
}

float ClampedCoordinate(std::int64_t value)
{
    return std::clamp(static_cast<float>(value), -PointLimit, PointLimit);
}

// The colour of the part at the point of the look, for the part drawn in the rectangle; no part, no colour.
std::uint32_t PartColorAt(const ConstRCPtr<LVisualPart>& part, const LongRect& rect, const LongPoint& point)
{
    if (!part)
    {
        return NoColor;
    }
    // The point is made relative to the part in 64 bits: 2000000000 minus -1000000000 would not
    // fit 32. A point outside the rectangle is passed on too, as a negative or too large
    // coordinate, and the part decides what it answers.
    return part->GetColorAtPoint(FloatPoint{ClampedCoordinate(std::int64_t{point.x} - rect.x),
                                            ClampedCoordinate(std::int64_t{point.y} - rect.y)},
                                 FloatPoint{ClampedCoordinate(rect.width), ClampedCoordinate(rect.height)});
}

// The top byte is alpha; a fully transparent colour counts as nothing there, which lets a colour
// query go on to the next part.
bool Shows(std::uint32_t color)
{
    return (color >> 24) != 0;
}

} // namespace

// Each edge is a fraction of the size plus a fixed offset. With fractions 0 and 1 and offsets 5
// and -5, a width of 100 gives 5 to 95. Nothing is clamped: a width of 8 gives 5 to 3, a width of
// -2.
FloatRect LLookDescriptor::GetTextRect(float width, float height) const
{
    if (!HasText)
    {
        return FloatRect{};
    }
    const float left = TextLeftRel * width + static_cast<float>(TextLeftAbs);
    const float right = TextRightRel * width + static_cast<float>(TextRightAbs);
    const float top = TextTopRel * height + static_cast<float>(TextTopAbs);
    const float bottom = TextBottomRel * height + static_cast<float>(TextBottomAbs);
    return FloatRect{left, top, right - left, bottom - top};
}

RCPtr<LLook> LLook::Create(const ConstRCPtr<LLookDescriptor>& descriptor, bool wrap)
{
    RCPtr<LLook> look(new LLook());
    look->Init(descriptor, wrap);
    return look;
}

// May be called again with another descriptor: the label is kept if the new one has text too and
// dropped otherwise, and the layout is redone for the size the look already had.
HRESULT LLook::Init(const ConstRCPtr<LLookDescriptor>& descriptor, bool wrap)
{
    m_descriptor = descriptor;
    const LLookDescriptor* look = m_descriptor.Get();
    m_textForegroundPart = look != nullptr && look->TextForegroundPart
                               ? look->TextForegroundPart->GetVisualPart()
                               : ConstRCPtr<LVisualPart>();
    if (look != nullptr && look->HasText)
    {
        if (!m_label)
        {
            m_label = LFontText::Create(StringT<wchar_t, char>(), ConstRCPtr<LFont>());
        }
        m_label->SetWrap(wrap);
        m_label->SetAlignment(look->TextHAlign, look->TextVAlign);
    }
    else
    {
        m_label = RCPtr<LFontText>();
    }
    m_clientPart =
        look != nullptr && look->ClientPart ? look->ClientPart->GetVisualPart() : ConstRCPtr<LVisualPart>();
    const std::int32_t docked = look != nullptr ? look->NonClientParts.GetCount() : 0;
    // Rectangles and parts run parallel to NonClientParts, one index for all three. SetSize passes
    // over null entries, so the parts are emptied first; one left from an earlier descriptor would
    // go on being drawn.
    m_dockedRects.assign(static_cast<std::size_t>(docked), LongRect{});
    m_dockedParts.SetCount(0);
    m_dockedParts.SetCount(docked);
    // SetSize returns early for an unchanged size, so the stored size is zeroed to force a new
    // layout. If it was 0 x 0 already, the docked parts stay empty until another size is set, as
    // only SetSize fetches them.
    const LongPoint previous{m_width, m_height};
    m_width = 0;
    m_height = 0;
    SetSize(previous);
    return 0;
}

bool LLook::SetSize(const LongPoint& size)
{
    if (size.x == m_width && size.y == m_height)
    {
        return true;
    }
    m_width = size.x;
    m_height = size.y;
    const std::int64_t w = m_width;
    const std::int64_t h = m_height;
    const LLookDescriptor* look = m_descriptor.Get();

    DockPlacement client;
    if (look != nullptr && look->ClientPart)
    {
        client = look->ClientPart->Placement;
    }
    // Right and Bottom are offsets from the far edges. With a width of 100, Left 5 and Right -5,
    // the client starts at 5 and is 90 wide; with a width of 8 the result would be -2 and becomes
    // 0. The inner max keeps the upper bound of each clamp from falling below its lower bound when
    // the size is negative.
    const std::int64_t clientX = std::clamp<std::int64_t>(client.Left, 0, std::max<std::int64_t>(w, 0));
    const std::int64_t clientY = std::clamp<std::int64_t>(client.Top, 0, std::max<std::int64_t>(h, 0));
    m_clientRect.x = static_cast<std::int32_t>(clientX);
    m_clientRect.y = static_cast<std::int32_t>(clientY);
    m_clientRect.width = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(w + client.Right - clientX, 0, std::max<std::int64_t>(w - clientX, 0)));
    m_clientRect.height = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(h + client.Bottom - clientY, 0, std::max<std::int64_t>(h - clientY, 0)));

    // The descriptor needs no null test here, since Init creates rectangles only when there is
    // one. A null entry keeps its empty rectangle.
    for (std::size_t i = 0; i < m_dockedRects.size(); ++i)
    {
        const LDockedPart* docked = look->NonClientParts.GetData()[i].Get();
        if (docked == nullptr)
        {
            continue;
        }
        const DockPlacement& at = docked->Placement;
        const LVisualPartDescriptor* part = docked->Part.Get();
        // A size given by the placement wins over the size of the part itself.
        const std::int64_t pw = at.HasWidth ? at.Width : part != nullptr ? part->Width : 0;
        const std::int64_t ph = at.HasHeight ? at.Height : part != nullptr ? part->Height : 0;
        const bool hasLeft = (at.Edges & DockPlacement::EdgeLeft) != 0;
        const bool hasTop = (at.Edges & DockPlacement::EdgeTop) != 0;
        const bool hasRight = (at.Edges & DockPlacement::EdgeRight) != 0;
        const bool hasBottom = (at.Edges & DockPlacement::EdgeBottom) != 0;
        // An edge that is docked lies at its offset from the same side of the look; a missing one
        // follows from the opposite edge and the part's size. In a width of 100, a part 20 wide
        // docked only right with offset -5 spans 75 to 95. Docked on both sides it stretches and
        // its own size is ignored.
        std::int64_t left = hasLeft ? at.Left : 0;
        std::int64_t top = hasTop ? at.Top : 0;
        std::int64_t right = hasRight ? w + at.Right : w;
        std::int64_t bottom = hasBottom ? h + at.Bottom : h;
        if (!hasLeft)
        {
            left = right - pw;
        }
        if (!hasTop)
        {
            top = bottom - ph;
        }
        if (!hasRight)
        {
            right = left + pw;
        }
        if (!hasBottom)
        {
            bottom = top + ph;
        }
        // With neither side docked the part is centred, replacing the values computed above: 20 in
        // a width of 100 spans 40 to 60.
        if (!hasLeft && !hasRight)
        {
            left = (w - pw) / 2;
            right = left + pw;
        }
        if (!hasTop && !hasBottom)
        {
            top = (h - ph) / 2;
            bottom = top + ph;
        }
        // Edges are bounded before the subtraction, so that the width and height come from values
        // already in range.
        const std::int32_t x = BoundedEdge(left);
        const std::int32_t y = BoundedEdge(top);
        m_dockedRects[i] = LongRect{x, y, BoundedEdge(right) - x, BoundedEdge(bottom) - y};
        m_dockedParts.GetData()[i] = docked->GetVisualPart();
    }

    if (m_label)
    {
        // A label exists only if the descriptor has text, so the descriptor is not null here.
        const FloatRect box = look->GetTextRect(static_cast<float>(m_width), static_cast<float>(m_height));
        m_label->SetBoxSize(ToLongCoordinate(box.width), ToLongCoordinate(box.height));
        m_labelX = TruncateToLong(box.x);
        m_labelY = TruncateToLong(box.y);
    }
    // A stencil made for the former size is not kept, so one that is still wanted has to be
    // supplied again after each change of size.
    m_stencil = ConstRCPtr<LStencil>();
    return true;
}

// Without a label the font is dropped and the answer is still true. The same holds for SetText, so
// both have to be called again once an Init has created a label.
bool LLook::SetFont(const ConstRCPtr<LFont>& font)
{
    return m_label ? m_label->SetFont(font) : true;
}

bool LLook::SetText(const StringT<wchar_t, char>& text)
{
    return m_label ? m_label->SetText(text) : true;
}

// The overlay covers the client part or, with replacesClient, is painted in its place. It is laid
// out in the client rectangle and survives a change of size.
void LLook::SetClientOverlay(const ConstRCPtr<LVisualPart>& overlay, bool replacesClient)
{
    m_clientOverlay = overlay;
    m_overlayReplacesClient = replacesClient;
}

LongRect LLook::GetDockedPartRect(std::int32_t index) const
{
    return index >= 0 && index < GetDockedPartCount() ? m_dockedRects[static_cast<std::size_t>(index)]
                                                      : LongRect{};
}

ConstRCPtr<LVisualPart> LLook::GetDockedPart(std::int32_t index) const
{
    return index >= 0 && index < m_dockedParts.GetCount() ? m_dockedParts.GetData()[index]
                                                          : ConstRCPtr<LVisualPart>();
}

// The region comes in the renderer's coordinates while m_region is relative to the look, so
// m_region is moved by the origin before the two are intersected. The results are moved back: with
// the origin at (30, 20), a rectangle at (35, 25) is returned at (5, 5). An empty m_region means
// no restriction.
std::vector<DoubleRect> LLook::DirtyRects(const RCPtr<LRenderer>& renderer, const RectRegion& region) const
{
    const DoublePoint origin = CurrentOrigin(renderer);
    Array<LongRect> rects;
    if (m_region.IsEmpty())
    {
        region.CopyTo(rects);
    }
    else
    {
        RectRegion visible;
        visible.AppendCopy(m_region);
        visible.Offset(ToLongCoordinate(origin.x), ToLongCoordinate(origin.y));
        visible.Intersect(region);
        visible.Coalesce();
        visible.CopyTo(rects);
    }
    std::vector<DoubleRect> result;
    result.reserve(static_cast<std::size_t>(rects.GetCount()));
    for (std::int32_t i = 0; i < rects.GetCount(); ++i)
    {
        DoubleRect rect = rects.GetAt(i).ToDoubleRect();
        rect.x -= origin.x;
        rect.y -= origin.y;
        result.push_back(rect);
    }
    return result;
}

// Narrows the rectangle to the area and tells whether any of it can be seen. The active clip is
// tried on a copy, so it decides the answer but does not shrink the rectangle handed back. The
// renderer must not be null.
bool LLook::ClipToArea(const RCPtr<LRenderer>& renderer, const DoubleRect& area, DoubleRect& rect)
{
    if (!rect.Intersect(area))
    {
        return false;
    }
    const LRenderContextInfo* context = renderer->GetActiveContext();
    if (context == nullptr)
    {
        return true;
    }
    DoubleRect visible = rect;
    return visible.Intersect(context->current.clip);
}

HRESULT LLook::DrawParts(const RCPtr<LRenderer>& renderer, const RectRegion& region)
{
    const std::vector<DoubleRect> dirty = DirtyRects(renderer, region);
    for (std::size_t i = 0; i < m_dockedRects.size(); ++i)
    {
        const ConstRCPtr<LVisualPart>& part = m_dockedParts.GetData()[i];
        if (!part)
        {
            continue;
        }
        const DoubleRect area = m_dockedRects[i].ToDoubleRect();
        // Taken by value because ClipToArea narrows it, and the next part needs the full rectangle
        // again.
        for (DoubleRect rect : dirty)
        {
            if (ClipToArea(renderer, area, rect))
            {
                // The part is told its full size, not that of the dirty rectangle, so a partial
                // repaint shows the same picture cut off rather than squeezed.
                const RenderStateGuard clip(renderer, area, rect, ConstRCPtr<LStencil>(), true);
                part->Draw(renderer,
                           FloatPoint{static_cast<float>(area.width), static_cast<float>(area.height)});
            }
        }
    }
    return 0;
}

HRESULT LLook::DrawClientArea(const RCPtr<LRenderer>& renderer, const RectRegion& region)
{
    const DoubleRect area = m_clientRect.ToDoubleRect();
    const FloatPoint size{static_cast<float>(area.width), static_cast<float>(area.height)};
    for (DoubleRect rect : DirtyRects(renderer, region))
    {
        if (!ClipToArea(renderer, area, rect))
        {
            continue;
        }
        const RenderStateGuard clip(renderer, area, rect, m_stencil, true);
        // The client part goes first, so that an overlay which does not replace it lies on top.
        if (m_clientPart && !(m_clientOverlay && m_overlayReplacesClient))
        {
            m_clientPart->Draw(renderer, size);
        }
        if (m_clientOverlay)
        {
            m_clientOverlay->Draw(renderer, size);
        }
    }
    return 0;
}

// Answers 1 when there is no label and 0 otherwise, even if nothing was painted. The offset
// scrolls the text inside its box: a line at 40 with an offset of 15 is drawn at 25.
HRESULT LLook::DrawLabelText(const RCPtr<LRenderer>& renderer, const RectRegion& region,
                             const DoublePoint& offset)
{
    if (!m_label)
    {
        return 1;
    }
    const LongRect labelBox{m_labelX, m_labelY, m_label->GetBoxWidth(), m_label->GetBoxHeight()};
    const DoubleRect box = labelBox.ToDoubleRect();
    const DoubleRect whole = LongRect{0, 0, m_width, m_height}.ToDoubleRect();
    for (DoubleRect rect : DirtyRects(renderer, region))
    {
        if (!ClipToArea(renderer, box, rect))
        {
            continue;
        }
        // This outer state spans the whole look and carries the stencil and the dirty rectangle;
        // the inner one below adds the label's box, from whose corner the lines are placed.
        const RenderStateGuard clip(renderer, whole, rect, m_stencil, true);
        // Without a text foreground part (or its colorizer) the label has no fill and draws nothing.
        const LVisualPart* foreground = m_textForegroundPart.Get();
        // Tested inside the loop, so the error arises only when some of the label is due for
        // painting. The guard restores the renderer as the exception leaves.
        if (foreground != nullptr && foreground->GetBitmap())
        {
            ThrowError<std::domain_error>(RaiseSite{"Vosk::LLook::DrawLabelText", Source, 293},
                                          "Bitmap fill for text foreground part not yet implemented.");
        }
        if (foreground == nullptr || !foreground->GetColorizer())
        {
            continue;
        }
        if (foreground->GetColorizer()->ColorType != ColorTypeSolid)
        {
            ThrowError<std::domain_error>(RaiseSite{"Vosk::LLook::DrawLabelText", Source, 302},
                                          "Gradient fill for text foreground part not yet implemented.");
        }
        const RenderStateGuard labelClip(renderer, box, box, ConstRCPtr<LStencil>(), true);
        // The fill is known to be solid here, so one pixel gives the colour of the whole text.
        const Color color(foreground->GetPixelColor(LongPoint{0, 0}));
        const std::uint32_t lines = m_label->GetLineCount();
        for (std::uint32_t i = 0; i < lines; ++i)
        {
            const FloatRect& line = m_label->GetLineAt(i);
            const LongPoint position{ToLongCoordinate(static_cast<double>(line.x) - offset.x),
                                     ToLongCoordinate(static_cast<double>(line.y) - offset.y)};
            renderer->DrawText(m_label->GetLineText(i), m_label->GetFont(), position, color);
        }
    }
    return 0;
}

// Asks the docked parts in index order, then the overlay, then the client part, and stops at the
// first colour that is not fully transparent. If none shows, the answer is what the client part
// gave, or NoColor without one.
std::uint32_t LLook::GetColorAtPoint(const LongPoint& point) const
{
    std::uint32_t color = NoColor;
    for (std::size_t i = 0; i < m_dockedRects.size() && !Shows(color); ++i)
    {
        color = PartColorAt(m_dockedParts.GetData()[i], m_dockedRects[i], point);
    }
    if (!Shows(color))
    {
        color = PartColorAt(m_clientOverlay, m_clientRect, point);
    }
    if (!Shows(color))
    {
        color = PartColorAt(m_clientPart, m_clientRect, point);
    }
    return color;
}

} // namespace Vosk
