// LControl's hit testing: which control of a tree lies under a point, by geometry, the clip of the parents'
// client parts, the floating layers of controls that do not clip to their parents, and the colour their looks
// show there.
#include "controls/Control.h"

#include "app/RootWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Vosk
{
namespace
{

// Sums and differences of two whole numbers within this limit stay within 2^53, where a double
// still holds whole numbers exactly.
constexpr double CoordinateLimit = 4503599627370496.0; // 2^52

// Rounded half away from zero and kept within plus or minus 2^52.
double RoundClamped(double value)
{
    return std::clamp(std::round(value), -CoordinateLimit, CoordinateLimit);
}

// A control without a layout counts as clipped, so a false result guarantees a layout; GetHitLayer
// relies on that.
bool Clips(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return !layout || layout->ClipToParent;
}

bool DockedInBothAxes(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout && layout->XIsDocked && layout->YIsDocked;
}

// The right and bottom edges are outside, so an empty rectangle contains nothing. The sums are
// made in 64 bits because x plus width can exceed 32.
bool Contains(const LongRect& rect, const LongPoint& point)
{
    return point.x >= rect.x && point.y >= rect.y &&
           std::int64_t{point.x} < std::int64_t{rect.x} + rect.width &&
           std::int64_t{point.y} < std::int64_t{rect.y} + rect.height;
}

} // namespace

// The point is relative to this control. It is moved by the rounded origin but compared with the
// unrounded bounds: at x 10.4 and width 20, local 0 becomes 10 and is outside, while 1 to 20
// become 11 to 30 and are inside.
bool LControl::ContainsPoint(const LongPoint& point) const
{
    const double x = point.x + RoundClamped(m_bounds.x);
    const double y = point.y + RoundClamped(m_bounds.y);
    return m_bounds.x <= x && x < m_bounds.x + m_bounds.width && m_bounds.y <= y &&
           y < m_bounds.y + m_bounds.height;
}

// The highest Z_Order among this control and those ancestors that do not clip to their parent.
// INT_MIN means that all of them clip, so nothing here floats.
std::int32_t LControl::GetHitLayer() const
{
    std::int32_t layer = INT_MIN;
    for (const LControl* control = this; control != nullptr; control = control->m_parent.Get())
    {
        if (!Clips(*control))
        {
            layer = std::max(layer, control->m_layout->Z_Order);
        }
    }
    return layer;
}

void LControl::ConvertPointFrom(const LControl& other, DoublePoint& point) const
{
    const DoublePoint from = other.GetRootPosition();
    const DoublePoint to = GetRootPosition();
    point.x =
        std::clamp(point.x + RoundClamped(from.x) - RoundClamped(to.x), -CoordinateLimit, CoordinateLimit);
    point.y =
        std::clamp(point.y + RoundClamped(from.y) - RoundClamped(to.y), -CoordinateLimit, CoordinateLimit);
}

// Searches the children before the control itself and returns the hit with its local point.
// reachable says whether the point lies within the ancestors passed so far; floating controls may
// be hit without it. layer goes in as the layer to beat and is changed only by a hit, so it
// carries over from one branch to the next.
RCPtr<LControl> LControl::HitTest(const LongPoint& point, bool reachable, LongPoint& localPoint,
                                  std::int32_t& layer)
{
    localPoint = LongPoint{};
    if (!IsDisplayed(0))
    {
        return RCPtr<LControl>();
    }
    const bool inside = ContainsPoint(point);
    // A point outside ends the search unless something in the subtree does not clip and may reach
    // beyond these bounds.
    if (!inside && m_unclippedCount == 0)
    {
        return RCPtr<LControl>();
    }
    RCPtr<LControl> best;
    LongPoint bestPoint;
    const std::int32_t ownLayer = GetHitLayer();
    if (m_children.GetCount() > 0)
    {
        const LongPoint scroll = m_scrollOffset.ToLongPoint();
        // A control without looks holds its children as under one look without parts.
        const bool bare = m_lookWeights.empty();
        for (std::int32_t look = 0; look < (bare ? 1 : static_cast<std::int32_t>(m_lookWeights.size()));
             ++look)
        {
            // A look without weight is not shown, so its client part offers no children to hit.
            if (!bare && !(m_lookWeights[static_cast<std::size_t>(look)] > 0))
            {
                continue;
            }
            const LongRect client = GetPartClientRect(look).ToLongRect();
            const bool inClient = Contains(client, point);
            // From the control's coordinates to those of the scrolled content: point 12, client
            // edge 5 and scroll 20 give 27, which is 2 within a child at 25.
            const LongPoint content{point.x - client.x + scroll.x, point.y - client.y + scroll.y};
            const bool floating = ownLayer > INT_MIN;
            // The topmost child first.
            for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
            {
                const RCPtr<LControl> child =
                    m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::ZOrder);
                const bool candidate =
                    !best && ((inside && reachable && (DockedInBothAxes(*child) || inClient)) || floating);
                // Such children are visited even after a hit, because one on a higher layer can
                // still cover it.
                const bool reachesOut = !Clips(*child) || child->m_unclippedCount > 0;
                if (!candidate && !reachesOut)
                {
                    continue;
                }
                const LongPoint position = DoublePoint{child->m_bounds.x, child->m_bounds.y}.ToLongPoint();
                LongPoint childPoint;
                const RCPtr<LControl> hit =
                    child->HitTest(LongPoint{content.x - position.x, content.y - position.y},
                                   reachable && inside, childPoint, layer);
                // A hit on an equal layer does not replace the earlier one, so among equals the
                // child higher in the z-order wins.
                if (hit && (!best || hit->GetHitLayer() > best->GetHitLayer()))
                {
                    best = hit;
                    bestPoint = childPoint;
                }
            }
        }
    }
    if (best)
    {
        layer = best->GetHitLayer();
        localPoint = bestPoint;
        return best;
    }
    bool outsideParentClient = false;
    // A clipped control must also lie under the parent's client part. One docked in both axes is
    // exempt, as in the child loop above.
    if (m_parent && !DockedInBothAxes(*this) && Clips(*this))
    {
        DoublePoint inParent{static_cast<double>(point.x), static_cast<double>(point.y)};
        m_parent->ConvertPointFrom(*this, inParent);
        outsideParentClient = !Contains(m_parent->GetPartClientRect(-1).ToLongRect(), inParent.ToLongPoint());
    }
    // An ordinary control needs an unbroken path of ancestors under the point; a floating one
    // needs a layer above the best so far instead.
    const bool layerAllows = ownLayer == INT_MIN ? reachable : ownLayer > layer;
    // A dragged control does not hit itself, so what lies beneath it can be found. The
    // transparency of the looks is asked last, only for points that pass the rest.
    if (inside && !m_beingDragged && !outsideParentClient && layerAllows && !IsTransparentAt(point))
    {
        localPoint = point;
        layer = ownLayer;
        return RCPtr<LControl>(this);
    }
    return RCPtr<LControl>();
}

// Repeats the window's hit test when the cursor lies within this control's bounds. The local point
// is discarded: the call is made for what the window does with the result.
void LControl::HitTestAgainIfPointerInside()
{
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window)
    {
        return;
    }
    const LongPoint cursor = window->GetCursorPos();
    const DoublePoint origin = GetWindowPosition();
    const double x = cursor.x - origin.x;
    const double y = cursor.y - origin.y;
    if (x >= 0 && y >= 0 && x < m_bounds.width && y < m_bounds.height)
    {
        LongPoint local;
        window->HitTest(cursor, local, true);
    }
}

} // namespace Vosk
