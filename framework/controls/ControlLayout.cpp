// LControl's layout and geometry: the rectangle a control computes from its layout descriptor, the bounds
// that carry a change on to the children, the later siblings, the parent or the window, the client area and
// scroll offset, and the measurements that containers read.
#include "controls/Control.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "render/Look.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// Two sizes closer than this count as one.
constexpr double SizeTolerance = 2.220446049250313e-15;
// Up to this size a double still holds every whole pixel exactly.
constexpr double NoScrollLimit = 4503599627370496.0; // 2^52

// Rounding half away from zero, kept in double.
double R(double value)
{
    // 2.5 becomes 3 and -2.5 becomes -3.
    return std::round(value);
}

// Returns a reference so that the size limits can change one axis of a position or size in place.
// Axis 0 is x, and every other value is y.
double& Axis(DoublePoint& point, std::int32_t axis)
{
    return axis == 0 ? point.x : point.y;
}

double Axis(const DoublePoint& point, std::int32_t axis)
{
    return axis == 0 ? point.x : point.y;
}

// The origin and the extent of a reference on one axis.
struct Span
{
    double origin = 0;
    double size = 0;
};

// Takes one axis out of a rectangle, so that the layout below is written once for both.
Span AxisSpan(const DoubleRect& rect, std::int32_t axis)
{
    return axis == 0 ? Span{rect.x, rect.width} : Span{rect.y, rect.height};
}

bool IsDockedOn(const LLayoutDescriptor& layout, std::int32_t axis)
{
    return axis == 0 ? layout.XIsDocked : layout.YIsDocked;
}

} // namespace

// Computes the rectangle from the descriptor and hands it to SetBounds. The result matters to
// callers: 1 means nothing changed, 0 that the bounds changed, and an error that no layout was
// possible. SetBounds uses it to decide how far a change travels through the siblings.
std::int32_t LControl::UpdateLayout()
{
    if (!m_layout)
    {
        return VOSK_E_FAIL;
    }
    DoubleRect rect;
    if (m_parent)
    {
        // With a parent the three references for a top control are not read, so they are passed
        // empty.
        ComputeLayoutRect(m_layout.Get(), m_parent.Get(), DoubleRect{}, DoubleRect{}, DoublePoint{}, rect);
        ApplySizeLimits(rect);
    }
    else
    {
        // A created top control without a window has nothing to be laid out in. One not yet
        // created may borrow the application's active window, or failing that its first.
        if (m_created && !m_rootWindow)
        {
            return VOSK_E_FAIL;
        }
        LFrameworkApp* application = LFrameworkApp::GetInstance();
        RCPtr<LRootWindow> window = m_rootWindow;
        if (!window && application != nullptr)
        {
            window = application->GetActiveRootWindow();
        }
        if (!window && application != nullptr)
        {
            window = application->GetRootWindow(0);
        }
        if (!window)
        {
            return VOSK_E_FAIL;
        }
        // Only the size is used; the client area starts at (0, 0) in its own coordinates.
        const LongRect client = window->GetWindowRect();
        ComputeTopControlRect(*window, LongPoint{client.width, client.height}, rect);
    }
    return SetBounds(DoublePoint{rect.x, rect.y}, DoublePoint{rect.width, rect.height});
}

std::int32_t LControl::ComputeTopControlRect(LRootWindow& window, const LongPoint& clientSize,
                                             DoubleRect& out) const
{
    // The screen's work area, the client size and the pointer, all in client coordinates.
    LongPoint clientOrigin;
    // Without an OS window the client origin stays (0, 0), and screen and client coordinates
    // coincide.
    if (IWindowOSServices* osWindow = window.GetOSWindow())
    {
        osWindow->ClientToScreen(clientOrigin, LongPoint{});
    }
    LongRect workArea;
    LongPoint pointer;
    if (LFrameworkApp* application = LFrameworkApp::GetInstance())
    {
        application->GetWorkArea(workArea);
        application->GetCursorPos(pointer);
    }
    // With the client area at (100, 50) on the screen, the screen's reference starts at (-100,
    // -50) and a pointer at (130, 90) becomes (30, 40).
    const DoubleRect reference{-ToDoubleCoordinate(clientOrigin.x), -ToDoubleCoordinate(clientOrigin.y),
                               ToDoubleCoordinate(workArea.width), ToDoubleCoordinate(workArea.height)};
    const DoubleRect client{0, 0, ToDoubleCoordinate(clientSize.x), ToDoubleCoordinate(clientSize.y)};
    const DoublePoint point{ToDoubleCoordinate(pointer.x) - ToDoubleCoordinate(clientOrigin.x),
                            ToDoubleCoordinate(pointer.y) - ToDoubleCoordinate(clientOrigin.y)};
    const std::int32_t result = ComputeLayoutRect(m_layout.Get(), nullptr, reference, client, point, out);
    // A failed layout leaves the rectangle alone, so no limits are applied to it.
    if (result >= 0)
    {
        ApplySizeLimits(out);
    }
    return result;
}

// The maximum comes second and so wins over a larger minimum: with a minimum of 50 and a maximum
// of 30, a width of 20 grows to 50 and is then cut to 30. Snapping comes last, since the limits
// may leave fractions.
void LControl::ApplySizeLimits(DoubleRect& rect) const
{
    DoublePoint position{rect.x, rect.y};
    DoublePoint size{rect.width, rect.height};
    ApplyMinimumSize(position, size);
    ApplyMaximumSize(position, size);
    rect = DoubleRect{position.x, position.y, size.x, size.y};
    rect.SnapToPixels();
}

// Works out each axis by itself in the parent's client coordinates, or the window's for a top
// control. A reference gives the anchor point p, the size is fixed or reaches to a second
// reference, and the anchor says what share of the size lies before p. Half of a 200 wide client
// area plus 10 is p = 110; a size of 40 with anchor 0.5 then runs from 90 to 130.
std::int32_t LControl::ComputeLayoutRect(const LLayoutDescriptor* layout, const LControl* parent,
                                         const DoubleRect& reference, const DoubleRect& clientSize,
                                         const DoublePoint& point, DoubleRect& out) const
{
    if (layout == nullptr)
    {
        return VOSK_E_INVALIDARG;
    }
    double position[2] = {};
    double extent[2] = {};
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        PositionSpec where;
        SizeSpec how;
        layout->GetPlacement(axis, where, how);

        // kind 0 the parent's whole rectangle (the screen's work area), 1 its client area (the window's
        // client area), else the named child of the parent (the pointer).
        const auto span = [&](std::int32_t kind, const WString& name)
        {
            if (parent == nullptr)
            {
                return kind == 0   ? AxisSpan(reference, axis)
                       : kind == 1 ? Span{0, Axis(DoublePoint{clientSize.width, clientSize.height}, axis)}
                                   : Span{Axis(point, axis), 0};
            }
            // The client area is the origin here. If it starts 4 pixels inside the parent, the
            // parent's whole rectangle starts at -4.
            const DoubleRect client = parent->GetPartClientRect(-1);
            if (kind == 0)
            {
                return axis == 0 ? Span{-client.x, parent->m_bounds.width}
                                 : Span{-client.y, parent->m_bounds.height};
            }
            if (kind == 1)
            {
                return Span{0, axis == 0 ? client.width : client.height};
            }
            const RCPtr<LControl> named = parent->FindChild(name);
            if (!named)
            {
                // A name that matches no child counts as an empty span at 0, which leaves only the
                // Abs part of the position or edge.
                return Span{};
            }
            Span found = AxisSpan(named->m_bounds, axis);
            if (named->m_layout && IsDockedOn(*named->m_layout, axis))
            {
                // A docked child's bounds include the scroll offset, added further down, so it is
                // taken off again: with a scroll of 30, a child docked at 0 has bounds at 30 and
                // counts as 0.
                found.origin -= Axis(parent->m_scrollOffset, axis);
            }
            return found;
        };

        const Span at =
            span(where.ToControl == PositionReferenceControl ? 2 : where.ToControl, where.ControlName);
        const double p = R(where.Rel * at.size) + where.Abs + at.origin;
        const double anchor = where.PlacementAnchor;
        double size = 0;
        if (how.ToControl == SizeReferenceSelf)
        {
            // A negative fixed size becomes an empty control, not one that runs backwards.
            size = std::max(0.0, how.Abs);
        }
        else
        {
            // The anchor says which part of the control lies before p; the far edge bounds the part after it.
            const Span to = span(how.ToControl == SizeReferenceControl ? 2 : how.ToControl, how.ControlName);
            const double farEdge = R(how.Rel * to.size) + to.origin + how.Abs;
            const double span = farEdge - p;
            // With p = 20 and a far edge of 100, anchor 0 gives a size of 80; anchor 0.5 gives
            // 160, from -60 to 100. An anchor of 1 has no part after p, so the size stays 0 and
            // the division by zero is avoided.
            if (span > 0 && anchor >= 0 && anchor < 1)
            {
                size = span / (1 - anchor);
            }
            else if (span < 0 && anchor > 0 && anchor <= 1)
            {
                // The edge lies before p: with p = 20, an edge of 5 and anchor 1, the size is 15
                // and the control runs from 5 to 20.
                size = -span / anchor;
            }
        }
        double start = p - anchor * size;
        if (parent != nullptr && IsDockedOn(*layout, axis))
        {
            // GetPositionInParent takes the parent's scroll offset off again, so a docked control
            // keeps its place while the content moves.
            start += Axis(parent->m_scrollOffset, axis);
        }
        position[axis] = start;
        extent[axis] = size;
    }
    // The edges are rounded, not the size, so controls that share an edge still meet. A start of
    // 10.4 and a size of 20.4 give 10 and 31, hence a width of 21.
    const double right = R(position[0] + extent[0]);
    const double bottom = R(position[1] + extent[1]);
    out.x = R(position[0]);
    out.y = R(position[1]);
    out.width = right - out.x;
    out.height = bottom - out.y;
    return 0;
}

namespace
{

// The box a size limit tied to a control refers to, on one axis, in the parent's client space: the named
// child, or, when no child has the name "Children", the box around the first child and every other child
// that clips to the control (for a maximum, the first child only when it is not docked on both axes). Only a
// box of positive size counts; for "Children" the origin is the control's position less the anchor's share
// of the box, so that only the box's size matters.
struct LimitBox
{
    Span span;
    bool found = false;
    bool children = false;
};

// A child really named "Children" is taken before the word's special meaning. The position passed
// in is where the control is about to be, not where its bounds still are.
LimitBox FindLimitBox(const LControl& control, const SizeLimit& limit, std::int32_t axis, double position,
                      double anchor, bool forMaximum)
{
    LimitBox box;
    const RCPtr<LControl> named = control.FindChild(limit.ControlName);
    box.children = !named && limit.ControlName.Equals(L"Children");
    const DoubleRect client = control.GetPartClientRect(-1);
    const double scroll = Axis(control.GetScrollOffset(), axis);
    const auto take = [&](const LControl& child)
    {
        const LLayoutDescriptor* layout = child.GetLayoutDescriptor().Get();
        Span span = AxisSpan(child.GetBounds(), axis);
        // Moves the child's span from the control's content coordinates to those of its parent:
        // less the scroll, plus the client area's inset and the control's position.
        span.origin += -scroll + Axis(DoublePoint{client.x, client.y}, axis) + position;
        if (layout != nullptr && IsDockedOn(*layout, axis))
        {
            span.origin -= scroll;
        }
        if (!box.found)
        {
            box.span = span;
            box.found = true;
            return;
        }
        // The end is computed before the origin moves, as it depends on the old origin. Spans 10
        // to 30 and 20 to 60 join to 10 to 60, a size of 50.
        const double end = std::max(box.span.origin + box.span.size, span.origin + span.size);
        box.span.origin = std::min(box.span.origin, span.origin);
        box.span.size = end - box.span.origin;
    };
    if (named)
    {
        take(*named);
    }
    else if (box.children)
    {
        const LControl::ChildControlList& children = control.GetChildren();
        for (std::int32_t i = 0; i < children.GetCount(); ++i)
        {
            const RCPtr<LControl> child =
                children.GetAt(static_cast<std::uint32_t>(i), LControl::ChildControlList::InsertionOrder);
            const LLayoutDescriptor* layout = child->GetLayoutDescriptor().Get();
            const bool counts =
                i == 0 ? !(forMaximum && layout != nullptr && layout->XIsDocked && layout->YIsDocked)
                       : layout == nullptr || layout->ClipToParent;
            if (counts)
            {
                take(*child);
            }
        }
        if (box.found)
        {
            box.span.origin = position - anchor * box.span.size;
        }
    }
    // An empty box is reported as not found, and the callers then skip the limit.
    box.found = box.found && box.span.size > 0;
    return box;
}

double AnchorOf(const LLayoutDescriptor& layout, std::int32_t axis)
{
    return axis == 0 ? layout.XPlacementAnchor : layout.YPlacementAnchor;
}

} // namespace

// Enlarges the rectangle to the lower limits, keeping the anchor point in place. Returns 1 if
// something changed, 0 if not, and an error if an axis could not be extended from its anchor; the
// other axis is handled even then.
std::int32_t LControl::ApplyMinimumSize(DoublePoint& position, DoublePoint& size) const
{
    if (!m_layout)
    {
        return 0;
    }
    bool changed = false;
    bool failed = false;
    // The active look, or before one is shown the first there is: a text from the skin fits at creation.
    const RCPtr<LLook> look = GetLook(-1);
    // Null unless the look has a label, a descriptor and text, which switches off both text rules
    // below.
    const LLookDescriptor* text =
        look && look->GetLabel() && look->GetDescriptor() && look->GetDescriptor()->HasText
            ? look->GetDescriptor().Get()
            : nullptr;
    // Width goes first, and through the references the new width is already in size when the
    // height of the text is measured.
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        SizeLimit minimum;
        SizeLimit maximum;
        m_layout->GetSizeLimits(axis, minimum, maximum);
        const double anchor = AnchorOf(*m_layout, axis);
        double& start = Axis(position, axis);
        double& extent = Axis(size, axis);
        if (!minimum.ToControl)
        {
            double least = minimum.Abs;
            if (text != nullptr && axis == 0 && m_layout->TextOverflowXType == TextOverflowExpand)
            {
                // The control widens until its text fits on one line, unless a maximum of its own stops
                // it first: then the text wraps within the maximum.
                LFontText& label = *look->GetLabel();
                // The label itself is switched, so the setting stays after the measurement.
                label.SetWrap(false);
                const FloatRect box =
                    text->GetTextRect(static_cast<float>(size.x), static_cast<float>(size.y));
                double extra = std::ceil(static_cast<double>(label.GetUnwrappedWidth()) - box.width);
                const double factor = static_cast<double>(text->TextRightRel) - text->TextLeftRel;
                // A text rectangle that does not grow with the control cannot be widened to fit.
                if (extra > 0 && factor > 0)
                {
                    // The text rectangle gets only its share of each added pixel. If it spans 0.25
                    // to 0.75 of the control, the factor is 0.5 and 40 missing pixels need 80 more
                    // of the control.
                    extra = std::ceil(extra / factor);
                    least = std::max(least, extent + extra);
                }
                // Only a fixed maximum above 0 stops the widening; one tied to a control is
                // applied later by ApplyMaximumSize.
                if (!maximum.ToControl && maximum.Abs > 0 && maximum.Abs < least)
                {
                    least = maximum.Abs;
                    label.SetWrap(true);
                }
            }
            else if (text != nullptr && axis == 1 && m_layout->TextOverflowYType == TextOverflowExpand)
            {
                const FloatRect box =
                    text->GetTextRect(static_cast<float>(size.x), static_cast<float>(size.y));
                // The width of the text rectangle decides how many lines there are, and so the
                // height to be reached.
                const std::int32_t height = look->GetLabel()->GetHeightForWidth(ToLongCoordinate(box.width));
                double extra = std::ceil(static_cast<double>(height) - box.height);
                const double factor = static_cast<double>(text->TextBottomRel) - text->TextTopRel;
                if (extra > 0 && factor > 0)
                {
                    extra = std::ceil(extra / factor);
                    least = std::max(least, extent + extra);
                }
            }
            // Going from 60 to 100 with anchor 0.5 moves the start back by 20 and the end forward
            // by 20.
            if (extent < least)
            {
                // The anchor point stays.
                start -= R(anchor * (least - extent));
                extent = least;
                changed = true;
            }
            continue;
        }

        const LimitBox box = FindLimitBox(*this, minimum, axis, start, anchor, false);
        if (!box.found)
        {
            continue;
        }
        const double edge = minimum.Rel * box.span.size + box.span.origin + minimum.Abs;
        const double farEdge = start + extent;
        // The control ends before the edge. From 0 to 100 with anchor 0.5 and an edge of 120, the
        // start goes back 20 and the size becomes 140; the anchor point stays at 50.
        if (farEdge < edge)
        {
            // With an anchor of 1 the far edge is the anchor point itself and cannot move, so the
            // axis is left as it was and reported as failed.
            if (!(anchor >= 0 && anchor < 1))
            {
                failed = true;
                continue;
            }
            start -= R(anchor * (edge - farEdge) / (1 - anchor));
            extent = R(edge) - start;
            changed = true;
        }
        else if (edge < start)
        {
            if (!(anchor > 0 && anchor <= 1))
            {
                failed = true;
                continue;
            }
            // The edge lies before the start, which moves there. From 50 to 150 with anchor 0.5
            // and an edge of 30, the size grows by 20 / 0.5 to 140, and the anchor point stays at
            // 100.
            const double back = start - edge;
            start -= back;
            extent += R(back / anchor);
            changed = true;
        }
        // The client area, not the frame, encloses the children: the look's margins come on top.
        if (box.children && look)
        {
            // Margins come from the present bounds, not the size computed here, because the look
            // gets its new size only in SetBounds. Bounds of 100 and a client width of 90 add 10.
            const DoubleRect lookClient = look->GetClientRect().ToDoubleRect();
            const double margins =
                axis == 0 ? m_bounds.width - lookClient.width : m_bounds.height - lookClient.height;
            if (margins != 0)
            {
                extent += margins;
                changed = true;
            }
        }
    }
    // A failure on one axis hides a change on the other.
    return failed ? VOSK_E_FAIL : changed ? 1 : 0;
}

// Cuts the rectangle down to the upper limits. A fixed maximum keeps the anchor point, while one
// tied to a control keeps the start. Returns 1 if something was cut.
std::int32_t LControl::ApplyMaximumSize(DoublePoint& position, DoublePoint& size) const
{
    if (!m_layout)
    {
        return 0;
    }
    bool changed = false;
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        SizeLimit minimum;
        SizeLimit maximum;
        m_layout->GetSizeLimits(axis, minimum, maximum);
        const double anchor = AnchorOf(*m_layout, axis);
        double& start = Axis(position, axis);
        double& extent = Axis(size, axis);
        if (!maximum.ToControl)
        {
            // A maximum of 0 sets no limit.
            if (maximum.Abs > 0 && extent > maximum.Abs)
            {
                // The difference is negative, so the start moves forward: from 200 to a maximum of
                // 100 with anchor 0.5 it moves by 50.
                start -= R(anchor * (maximum.Abs - extent));
                extent = maximum.Abs;
                changed = true;
            }
            continue;
        }
        // The far edge stops at the bound and the position stays; a bound before the position leaves
        // nothing of the control.
        const LimitBox box = FindLimitBox(*this, maximum, axis, start, anchor, true);
        if (!box.found)
        {
            continue;
        }
        const double edge = maximum.Rel * box.span.size + box.span.origin + maximum.Abs;
        const double limited = std::max(0.0, R(edge) - start);
        // With a start of 20, a size of 100 and an edge at 90, 70 remains. The second test keeps a
        // cut that rounding cancels from counting as a change.
        if (start + extent > edge && extent != limited)
        {
            extent = limited;
            changed = true;
        }
    }
    return changed ? 1 : 0;
}

// True if a line is wider than the text rectangle or all lines together are higher. Without a
// look, or with one whose descriptor has no text, nothing counts as clipped.
bool LControl::IsTextClipped() const
{
    const RCPtr<LLook> look = GetLook(-1);
    if (!look)
    {
        return false;
    }
    // A look that draws no label shows none of the control's text.
    if (!look->GetLabel())
    {
        return !GetText().IsEmpty();
    }
    if (!look->GetDescriptor() || !look->GetDescriptor()->HasText)
    {
        return false;
    }
    const FloatRect box = look->GetDescriptor()->GetTextRect(static_cast<float>(m_bounds.width),
                                                             static_cast<float>(m_bounds.height));
    // The lines as the look lays them out in its text rectangle.
    LFontText& label = *look->GetLabel();
    const std::uint32_t lines = label.GetLineCount();
    for (std::uint32_t i = 0; i < lines; ++i)
    {
        if (label.GetLineAt(i).width > box.width)
        {
            return true;
        }
    }
    // Measured at the width the label is laid out with now, so the height belongs to the same
    // lines as the loop above.
    return static_cast<float>(label.GetHeightForWidth(label.GetBoxWidth())) > box.height;
}

// Every move or resize passes through here. The order is: repaint the old area, store the bounds,
// resize the looks, then lay out the children, the later siblings and the parent, and at last
// repaint the new area. Returning 1 for unchanged bounds is what lets the mutual layout calls come
// to an end, so it has to stay ahead of any side effect.
std::int32_t LControl::SetBounds(const DoublePoint& position, const DoublePoint& size)
{
    if (position.x == m_bounds.x && position.y == m_bounds.y && size.x == m_bounds.width &&
        size.y == m_bounds.height)
    {
        return 1;
    }
    // A receiver of a change may release the control; it stays alive to the end.
    const RCPtr<LControl> self(this);
    // Stores the client rectangle while bounds and looks still have their old size.
    UpdateClientRect();
    // A mere move leaves this false, and the children are then not laid out again.
    const bool sizeChanged = !(std::fabs(m_bounds.width - size.x) < SizeTolerance &&
                               std::fabs(m_bounds.height - size.y) < SizeTolerance);
    const bool clip = ClipsToParent();
    // The old area must be invalidated while m_bounds still describes it; the new one follows near
    // the end.
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, clip);
    if (m_unclippedCount > 0)
    {
        InvalidateUnclippedParts();
    }
    m_bounds = DoubleRect{position.x, position.y, size.x, size.y};
    const LongPoint pixels = size.ToLongPoint();
    // The looks come before the children, because the children's layout reads the client area from
    // the look.
    for (std::int32_t i = 0; i < m_looks.GetCount(); ++i)
    {
        if (const RCPtr<LLook> look = m_looks.GetAt(i))
        {
            look->SetSize(pixels);
        }
    }
    if (sizeChanged && !m_layoutSuspended)
    {
        // Each child that changes reports to OnChildLayoutChanged, which would lay out this
        // control again every time. The flag holds that back, and one UpdateLayout after the loop
        // does it for all of them, for instance for limits tied to the children.
        m_layoutSuspended = true;
        for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
        {
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)->UpdateLayout();
        }
        UpdateLayout();
        m_layoutSuspended = false;
    }
    if (m_parent)
    {
        const RCPtr<LControl> parent = m_parent;
        ChildControlList& siblings = parent->m_children;
        // Searches for this control's own place; -1 means the parent no longer lists it, and the
        // siblings are then left alone.
        std::int32_t index = siblings.GetCount() - 1;
        while (index >= 0 &&
               siblings.GetAt(static_cast<std::uint32_t>(index), ChildControlList::InsertionOrder).Get() !=
                   this)
        {
            --index;
        }
        if (index >= 0)
        {
            // A sibling that changes carries the cascade on through its own bounds.
            for (std::int32_t i = index + 1; i < siblings.GetCount(); ++i)
            {
                if (siblings.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)
                        ->UpdateLayout() != 1)
                {
                    break;
                }
            }
        }
        // Called after the siblings have been laid out, so a parent sized by its children sees
        // their new bounds.
        parent->OnChildLayoutChanged(self);
    }
    else if (m_rootWindow)
    {
        // The window keeps its place and takes the new size.
        if (IWindowOSServices* osWindow = m_rootWindow->GetOSWindow())
        {
            LongPoint origin;
            osWindow->ClientToScreen(origin, LongPoint{});
            osWindow->SetWindowRect(origin.x, origin.y, pixels.x, pixels.y);
        }
    }
    // An empty control cannot keep the focus. Written as a negation, the test also catches a size
    // that is not a number.
    if (!(size.x > 0 && size.y > 0))
    {
        HandFocusToParent();
    }
    InvalidateLocalRect(DoubleRect{0, 0, size.x, size.y}, ClipsToParent());
    if (m_unclippedCount > 0)
    {
        InvalidateUnclippedParts();
    }
    OnSizeChanged();
    return 0;
}

// Only docked controls have the scroll offset in their bounds. The offsets passed are not needed,
// as the layout reads the parent's, which SetScrollOffset has already stored.
std::int32_t LControl::OnParentLayoutChanged(const DoublePoint& /*oldOffset*/,
                                             const DoublePoint& /*newOffset*/)
{
    if (m_layout && (m_layout->XIsDocked || m_layout->YIsDocked))
    {
        UpdateLayout();
    }
    return 0;
}

// While the control is laying out its children the report does not start another layout; SetBounds
// does that once at the end.
std::int32_t LControl::OnChildLayoutChanged(const RCPtr<LControl>& child)
{
    if (!m_layoutSuspended)
    {
        UpdateLayout();
    }
    IsChildInClientArea(child);
    return 0;
}

void LControl::UpdateClientRect()
{
    m_clientRect = GetPartClientRect(-1);
    m_clientRectValid = true;
}

// Runs after a mere move as well, since SetBounds calls it for any change.
void LControl::OnSizeChanged()
{
    m_clientRectValid = false;
}

// Measures by trying: each axis in turn gets a size of its own, the layout runs, the resulting
// extent is read and the old size is put back. The bounds really change on the way, so siblings
// and parent may be laid out too. If an axis has no placement, the values found so far are
// returned, with 0 for the rest.
DoublePoint LControl::GetPreferredSize()
{
    DoublePoint preferred;
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        PositionSpec position;
        SizeSpec size;
        if (!m_layout || m_layout->GetPlacement(axis, position, size) < 0)
        {
            return preferred;
        }
        SizeSpec self;
        self.ToControl = SizeReferenceSelf;
        SetPlacement(axis, position, self);
        Axis(preferred, axis) = axis == 0 ? m_bounds.width : m_bounds.height;
        SetPlacement(axis, position, size);
    }
    return preferred;
}

// 0 means no fixed maximum, and stands as well for one tied to a control.
DoublePoint LControl::GetMaxSize() const
{
    if (!m_layout)
    {
        return DoublePoint{};
    }
    return DoublePoint{m_layout->XMaxSize.ToControl ? 0 : m_layout->XMaxSize.Abs,
                       m_layout->YMaxSize.ToControl ? 0 : m_layout->YMaxSize.Abs};
}

// Stores the rounded offset, lets the docked children follow, repaints and notifies. An offset
// that rounds to the present one, such as 10.4 at 10, does nothing and sends nothing.
// GetMaxScrollOffset is not consulted here.
DoublePoint LControl::SetScrollOffset(const DoublePoint& offset)
{
    const DoublePoint rounded{R(offset.x), R(offset.y)};
    if (rounded.x == m_scrollOffset.x && rounded.y == m_scrollOffset.y)
    {
        return m_scrollOffset;
    }
    const RCPtr<LControl> self(this);
    // Before the offset changes, so that parts drawn outside the control are repainted at their
    // old place.
    InvalidateUnclippedParts();
    const DoublePoint old = m_scrollOffset;
    // Stored before the children are told, because their layout reads it from here.
    m_scrollOffset = rounded;
    for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)
            ->OnParentLayoutChanged(old, rounded);
    }
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    ScrollClientArea(old, rounded);
    Notify(LNotification::Create(L"NID_SCROLL_OFFSET_CHANGE", RCPtr<LRefCountedObject>()));
    // Other content may now lie under a pointer that has not moved.
    HitTestAgainIfPointerInside();
    return m_scrollOffset;
}

DoubleRect LControl::GetMaxScrollOffset() const
{
    return DoubleRect{0, 0, NoScrollLimit, NoScrollLimit};
}

DoubleRect LControl::GetClientSize() const
{
    const DoubleRect client = GetPartClientRect(-1);
    return DoubleRect{0, 0, client.width, client.height};
}

// The visible part in content coordinates: with an offset of 30 and a client width of 200 it runs
// from 30 to 230. GetClientSize gives the same size but starts at 0.
DoubleRect LControl::GetClientBounds() const
{
    const DoubleRect client = GetPartClientRect(-1);
    return DoubleRect{m_scrollOffset.x, m_scrollOffset.y, client.width, client.height};
}

// Without a look the whole control is its client area.
DoubleRect LControl::GetPartClientRect(std::int32_t lookIndex) const
{
    const RCPtr<LLook>& look = GetLook(lookIndex);
    return look ? look->GetClientRect().ToDoubleRect() : DoubleRect{0, 0, m_bounds.width, m_bounds.height};
}

DoubleRect LControl::GetVisibleContentRect() const
{
    const DoubleRect client = GetClientSize();
    return DoubleRect{R(m_scrollOffset.x), R(m_scrollOffset.y), R(client.width), R(client.height)};
}

// A child at 30 in a parent whose client area starts at 4 and is scrolled by 10 stands at 24
// within the parent.
DoublePoint LControl::GetPositionInParent() const
{
    DoublePoint position{m_bounds.x, m_bounds.y};
    if (m_parent)
    {
        const DoubleRect client = m_parent->GetPartClientRect(-1);
        position.x += client.x - m_parent->m_scrollOffset.x;
        position.y += client.y - m_parent->m_scrollOffset.y;
    }
    return position;
}

// Adds the same step for each ancestor plus that ancestor's own position, the topmost one's
// included.
DoublePoint LControl::GetRootPosition() const
{
    DoublePoint position{m_bounds.x, m_bounds.y};
    for (const LControl* ancestor = m_parent.Get(); ancestor != nullptr; ancestor = ancestor->m_parent.Get())
    {
        const DoubleRect client = ancestor->GetPartClientRect(-1);
        position.x += client.x - ancestor->m_scrollOffset.x + ancestor->m_bounds.x;
        position.y += client.y - ancestor->m_scrollOffset.y + ancestor->m_bounds.y;
    }
    return position;
}

// The box around the children that scroll. One docked on either axis is left out, since its bounds
// follow the scroll offset. If no child counts, the result is not empty but a box of 1 by 1 at
// 2^31 - 1, which callers have to expect.
DoubleRect LControl::GetChildrenBounds() const
{
    std::int64_t left = INT32_MAX;
    std::int64_t top = INT32_MAX;
    std::int64_t right = INT32_MIN;
    std::int64_t bottom = INT32_MIN;
    for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        const RCPtr<LControl> child =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
        if (child->m_layout && (child->m_layout->XIsDocked || child->m_layout->YIsDocked))
        {
            continue;
        }
        const LongRect bounds = child->m_bounds.ToLongRect();
        left = std::min<std::int64_t>(left, bounds.x);
        top = std::min<std::int64_t>(top, bounds.y);
        // Added in 64 bits, because position plus size can pass the 32-bit range; wrapped clamps
        // the sum afterwards.
        right = std::max<std::int64_t>(right, std::int64_t{bounds.x} + bounds.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{bounds.y} + bounds.height);
    }
    // Width and height wrap as 32-bit values do: without a child the empty union's -2^31 - (2^31 - 1) is 1.
    const auto wrapped = [](std::int64_t high, std::int64_t low)
    {
        const std::uint32_t difference = static_cast<std::uint32_t>(
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(high, INT32_MIN, INT32_MAX)) -
            static_cast<std::uint32_t>(low));
        return static_cast<std::int32_t>(difference);
    };
    return LongRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), wrapped(right, left),
                    wrapped(bottom, top)}
        .ToDoubleRect();
}

// Returns true if the descriptor did not keep exactly what was asked for, and false if it did. The
// layout runs in both cases.
bool LControl::SetPlacement(std::int32_t axis, const PositionSpec& position, const SizeSpec& size)
{
    EnsureLayout();
    const bool docked = m_layout->XIsDocked || m_layout->YIsDocked;
    m_layout->SetPlacement(axis, position, size);
    if (docked != (m_layout->XIsDocked || m_layout->YIsDocked))
    {
        m_children.MarkChanged();
    }
    UpdateLayout();
    PositionSpec storedPosition;
    SizeSpec storedSize;
    return m_layout->GetPlacement(axis, storedPosition, storedSize) < 0 || !(storedPosition == position) ||
           !(storedSize == size);
}

// Both axes are stored before the single layout, so no step in between shows the new x with the
// old y.
bool LControl::SetPlacementXY(const PositionSpec& xPosition, const SizeSpec& xSize,
                              const PositionSpec& yPosition, const SizeSpec& ySize)
{
    EnsureLayout();
    const bool docked = m_layout->XIsDocked || m_layout->YIsDocked;
    m_layout->SetPlacement(0, xPosition, xSize);
    m_layout->SetPlacement(1, yPosition, ySize);
    if (docked != (m_layout->XIsDocked || m_layout->YIsDocked))
    {
        m_children.MarkChanged();
    }
    UpdateLayout();
    PositionSpec position[2];
    SizeSpec size[2];
    m_layout->GetPlacement(0, position[0], size[0]);
    m_layout->GetPlacement(1, position[1], size[1]);
    return !(position[0] == xPosition) || !(size[0] == xSize) || !(position[1] == yPosition) ||
           !(size[1] == ySize);
}

// The result reads as in SetPlacement: true means that the stored limits differ from the ones
// given.
bool LControl::SetSizeLimits(std::int32_t axis, const SizeLimit& minimum, const SizeLimit& maximum)
{
    EnsureLayout();
    m_layout->SetSizeLimits(axis, minimum, maximum);
    UpdateLayout();
    SizeLimit storedMinimum;
    SizeLimit storedMaximum;
    return m_layout->GetSizeLimits(axis, storedMinimum, storedMaximum) < 0 || !(storedMinimum == minimum) ||
           !(storedMaximum == maximum);
}

// The setters call this first, as they write through m_layout and UpdateLayout fails without one.
void LControl::EnsureLayout()
{
    if (!m_layout)
    {
        m_layout = LLayoutDescriptor::Create();
    }
}

} // namespace Vosk
