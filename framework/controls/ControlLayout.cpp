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
constexpr double NoScrollLimit = 4503599627370496.0; // 2^52

// Rounding half away from zero, kept in double.
double R(double value)
{
    return std::round(value);
}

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

Span AxisSpan(const DoubleRect& rect, std::int32_t axis)
{
    return axis == 0 ? Span{rect.x, rect.width} : Span{rect.y, rect.height};
}

bool IsDockedOn(const LLayoutDescriptor& layout, std::int32_t axis)
{
    return axis == 0 ? layout.XIsDocked : layout.YIsDocked;
}

} // namespace

std::int32_t LControl::UpdateLayout()
{
    if (!m_layout)
    {
        return VOSK_E_FAIL;
    }
    DoubleRect rect;
    if (m_parent)
    {
        ComputeLayoutRect(*m_layout, m_parent.Get(), DoubleRect{}, DoubleRect{}, DoublePoint{}, rect);
    }
    else
    {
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
        // The screen's work area, the window's client size and the pointer, all in client coordinates.
        LongPoint clientOrigin;
        if (IWindowOSServices* osWindow = window->GetOSWindow())
        {
            osWindow->ClientToScreen(clientOrigin, LongPoint{});
        }
        LongRect workArea;
        LongPoint pointer;
        if (application != nullptr)
        {
            application->GetWorkArea(workArea);
            application->GetCursorPos(pointer);
        }
        const LongRect client = window->GetWindowRect();
        const DoubleRect reference{-ToDoubleCoordinate(clientOrigin.x), -ToDoubleCoordinate(clientOrigin.y),
                                   ToDoubleCoordinate(workArea.width), ToDoubleCoordinate(workArea.height)};
        const DoubleRect clientSize{0, 0, ToDoubleCoordinate(client.width),
                                    ToDoubleCoordinate(client.height)};
        const DoublePoint point{ToDoubleCoordinate(pointer.x) - ToDoubleCoordinate(clientOrigin.x),
                                ToDoubleCoordinate(pointer.y) - ToDoubleCoordinate(clientOrigin.y)};
        ComputeLayoutRect(*m_layout, nullptr, reference, clientSize, point, rect);
    }
    DoublePoint position{rect.x, rect.y};
    DoublePoint size{rect.width, rect.height};
    ApplyContentSizes(position, size);
    ApplyReferenceSizes(position, size);
    DoubleRect snapped{position.x, position.y, size.x, size.y};
    snapped.SnapToPixels();
    return SetBounds(DoublePoint{snapped.x, snapped.y}, DoublePoint{snapped.width, snapped.height});
}

std::int32_t LControl::ComputeLayoutRect(const LLayoutDescriptor& layout, const LControl* parent,
                                         const DoubleRect& reference, const DoubleRect& clientSize,
                                         const DoublePoint& point, DoubleRect& out) const
{
    double position[2] = {};
    double extent[2] = {};
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        PositionSpec where;
        SizeSpec how;
        layout.GetPlacement(axis, where, how);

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
                return Span{};
            }
            Span found = AxisSpan(named->m_bounds, axis);
            if (named->m_layout && IsDockedOn(*named->m_layout, axis))
            {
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
            size = std::max(0.0, how.Abs);
        }
        else
        {
            const Span to = span(how.ToControl == SizeReferenceControl ? 2 : how.ToControl, how.ControlName);
            const double farEdge = R(how.Rel * to.size) + to.origin + how.Abs;
            const double span = farEdge - p;
            if (span > 0 && anchor >= 0 && anchor < 1)
            {
                size = span / (1 - anchor);
            }
            else if (span < 0 && anchor > 0 && anchor <= 1)
            {
                size = -span / anchor;
            }
        }
        double start = p - anchor * size;
        if (parent != nullptr && IsDockedOn(layout, axis))
        {
            start += Axis(parent->m_scrollOffset, axis);
        }
        position[axis] = start;
        extent[axis] = size;
    }
    const double right = R(position[0] + extent[0]);
    const double bottom = R(position[1] + extent[1]);
    out.x = R(position[0]);
    out.y = R(position[1]);
    out.width = right - out.x;
    out.height = bottom - out.y;
    return 0;
}

std::int32_t LControl::ApplyContentSizes(DoublePoint& position, DoublePoint& size) const
{
    std::int32_t changed = 0;
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        SizeLimit minimum;
        SizeLimit maximum;
        m_layout->GetSizeLimits(axis, minimum, maximum);
        const double anchor = axis == 0 ? m_layout->XPlacementAnchor : m_layout->YPlacementAnchor;
        double& extent = Axis(size, axis);
        // The size stays between the limits the control sets itself; the maximum, applied last, wins, and
        // the anchor point stays where it is.
        const auto resize = [&](double to)
        {
            Axis(position, axis) -= R(anchor * (to - extent));
            extent = to;
            changed = 1;
        };
        if (!minimum.ToControl && extent < minimum.Abs)
        {
            resize(minimum.Abs);
        }
        if (!maximum.ToControl && maximum.Abs > 0 && extent > maximum.Abs)
        {
            resize(maximum.Abs);
        }
    }
    return changed;
}

std::int32_t LControl::ApplyReferenceSizes(DoublePoint& position, DoublePoint& size) const
{
    std::int32_t result = 0;
    const DoubleRect client = GetPartClientRect(-1);
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        SizeLimit minimum;
        SizeLimit maximum;
        m_layout->GetSizeLimits(axis, minimum, maximum);
        if (!minimum.ToControl)
        {
            continue;
        }
        // The box of the named child, or of the children that clip to the control, in the parent's client
        // space.
        Span box;
        bool found = false;
        const bool children = !FindChild(minimum.ControlName) && minimum.ControlName.Equals(L"Children");
        for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
        {
            const RCPtr<LControl> child =
                m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
            if (children ? i > 0 && !child->ClipsToParent() : !(child->m_name == minimum.ControlName))
            {
                continue;
            }
            Span span = AxisSpan(child->m_bounds, axis);
            span.origin += -Axis(m_scrollOffset, axis) + Axis(DoublePoint{client.x, client.y}, axis) +
                           Axis(position, axis);
            if (child->m_layout && IsDockedOn(*child->m_layout, axis))
            {
                span.origin -= Axis(m_scrollOffset, axis);
            }
            if (!found)
            {
                box = span;
                found = true;
            }
            else
            {
                const double end = std::max(box.origin + box.size, span.origin + span.size);
                box.origin = std::min(box.origin, span.origin);
                box.size = end - box.origin;
            }
        }
        if (!found || !(box.size > 0))
        {
            continue;
        }
        const double anchor = axis == 0 ? m_layout->XPlacementAnchor : m_layout->YPlacementAnchor;
        double& start = Axis(position, axis);
        double& extent = Axis(size, axis);
        const double origin = children ? start - anchor * box.size : box.origin;
        const double edge = minimum.Rel * box.size + origin + minimum.Abs;
        const double farEdge = start + extent;
        if (farEdge < edge)
        {
            if (anchor >= 0 && anchor < 1)
            {
                start -= R(anchor * (edge - farEdge) / (1 - anchor));
                extent = R(edge) - start;
                result = result < 0 ? result : 1;
            }
            else
            {
                result = VOSK_E_FAIL;
            }
        }
        else if (edge < start)
        {
            if (anchor > 0 && anchor <= 1)
            {
                const double back = start - edge;
                start -= back;
                extent += R(back / anchor);
                result = result < 0 ? result : 1;
            }
            else
            {
                result = VOSK_E_FAIL;
            }
        }
        // The client area encloses the children: the look's frame comes on top.
        const RCPtr<LLook>& look = GetLook(-1);
        if (children && look)
        {
            const DoubleRect lookClient = look->GetClientRect().ToDoubleRect();
            extent += axis == 0 ? m_bounds.width - lookClient.width : m_bounds.height - lookClient.height;
        }
    }
    return result;
}

std::int32_t LControl::SetBounds(const DoublePoint& position, const DoublePoint& size)
{
    if (position.x == m_bounds.x && position.y == m_bounds.y && size.x == m_bounds.width &&
        size.y == m_bounds.height)
    {
        return 1;
    }
    // A receiver of a change may release the control; it stays alive to the end.
    const RCPtr<LControl> self(this);
    UpdateClientRect();
    const bool sizeChanged = !(std::fabs(m_bounds.width - size.x) < SizeTolerance &&
                               std::fabs(m_bounds.height - size.y) < SizeTolerance);
    const bool clip = ClipsToParent();
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, clip);
    if (m_unclippedCount > 0)
    {
        InvalidateUnclippedParts();
    }
    m_bounds = DoubleRect{position.x, position.y, size.x, size.y};
    const LongPoint pixels = size.ToLongPoint();
    for (std::int32_t i = 0; i < m_looks.GetCount(); ++i)
    {
        if (const RCPtr<LLook> look = m_looks.GetAt(i))
        {
            look->SetSize(pixels);
        }
    }
    if (sizeChanged && !m_layoutSuspended)
    {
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

std::int32_t LControl::OnParentLayoutChanged(const DoublePoint& /*oldOffset*/,
                                             const DoublePoint& /*newOffset*/)
{
    if (m_layout && (m_layout->XIsDocked || m_layout->YIsDocked))
    {
        UpdateLayout();
    }
    return 0;
}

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

void LControl::OnSizeChanged()
{
    m_clientRectValid = false;
}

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

DoublePoint LControl::GetMaxSize() const
{
    if (!m_layout)
    {
        return DoublePoint{};
    }
    return DoublePoint{m_layout->XMaxSize.ToControl ? 0 : m_layout->XMaxSize.Abs,
                       m_layout->YMaxSize.ToControl ? 0 : m_layout->YMaxSize.Abs};
}

DoublePoint LControl::SetScrollOffset(const DoublePoint& offset)
{
    const DoublePoint rounded{R(offset.x), R(offset.y)};
    if (rounded.x == m_scrollOffset.x && rounded.y == m_scrollOffset.y)
    {
        return m_scrollOffset;
    }
    const RCPtr<LControl> self(this);
    InvalidateUnclippedParts();
    const DoublePoint old = m_scrollOffset;
    m_scrollOffset = rounded;
    for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)
            ->OnParentLayoutChanged(old, rounded);
    }
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    ScrollClientArea(old, rounded);
    Notify(LNotification::Create(L"NID_SCROLL_OFFSET_CHANGE", RCPtr<LRefCountedObject>()));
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

DoubleRect LControl::GetClientBounds() const
{
    const DoubleRect client = GetPartClientRect(-1);
    return DoubleRect{m_scrollOffset.x, m_scrollOffset.y, client.width, client.height};
}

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

void LControl::EnsureLayout()
{
    if (!m_layout)
    {
        m_layout = LLayoutDescriptor::Create();
    }
}

} // namespace Vosk
