/*
 * Lets the user drag a bar that resizes a neighbouring pane, the sibling its own position is
 * measured from. At a drag's start the bar is untied from the pane and the allowed range worked
 * out; each step gives the pane its starting size plus the drag's distance, and the end ties the
 * bar to the pane again. Outside a drag, each layout checks the bar against the size limits of the
 * pane and of the siblings tied to the bar, and corrects the pane's size when one is broken.
 * Changes of the pointer and focus conditions choose the drag action and the look.
 */
#include "controls/Splitter.h"

#include "app/FrameworkApp.h"
#include "foundation/CursorNames.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// Moves the control along one axis, scrolling the parent near its edges.
constexpr std::int32_t MoveAction = 3;
constexpr std::int32_t MoveAlongX = 1;
constexpr std::int32_t MoveAlongY = 2;

// The looks with the focus are the first three moved up by 3, so pressed with the focus is 2 + 3 =
// 5, and the disabled look comes after them. A look list must keep this order.
constexpr std::int32_t LookNormal = 0;
constexpr std::int32_t LookHover = 1;
constexpr std::int32_t LookPressed = 2;
constexpr std::int32_t LookFocusedOffset = 3;
constexpr std::int32_t LookDisabled = 6;

// Either bit counts as held, so a press that turns into a drag is not taken for a release.
constexpr std::uint32_t LeftHeld = ConditionLeftPressed | ConditionLeftDrag;
// The upper end of a range that nothing limits. It is finite, so differences such as the width in
// GetDragBounds stay finite too.
constexpr double NoLimit = 4503599627370496.0; // 2^52
// A size limit changes a size by at least this much when it is in force.
constexpr double SizeTolerance = 2.220446049250313e-15;

// Axis 0 is x and any other value is y. These helpers let the rest of the code serve both
// orientations.
double On(const DoublePoint& point, std::int32_t axis)
{
    return axis == 0 ? point.x : point.y;
}

double On(const DoubleRect& rect, std::int32_t axis)
{
    return axis == 0 ? rect.x : rect.y;
}

double ExtentOn(const DoubleRect& rect, std::int32_t axis)
{
    return axis == 0 ? rect.width : rect.height;
}

// The sizes of a control on one axis that limit a splitter: the size its placement alone gives it, the size
// it takes with a "Self" size of 0 (only its minimum acts) and its maximum (0: none). Computed on the side,
// so that measuring neither moves the control nor takes a focus from inside it.
struct AxisSizes
{
    double placed = 0;
    double limited = 0;
    double least = 0;
    double most = 0;
};

// Lays the control out into a local rectangle, then applies the minimum and after it the maximum,
// and snaps the result to pixels. The size before the limits goes to placed, which may be null
// when it is not needed.
double LimitedExtent(const LControl& control, const LLayoutDescriptor& layout, std::int32_t axis,
                     double* placed)
{
    DoubleRect rect;
    control.ComputeLayoutRect(&layout, control.GetParent().Get(), DoubleRect{}, DoubleRect{}, DoublePoint{},
                              rect);
    if (placed != nullptr)
    {
        *placed = ExtentOn(rect, axis);
    }
    DoublePoint position{rect.x, rect.y};
    DoublePoint size{rect.width, rect.height};
    control.ApplyMinimumSize(position, size);
    control.ApplyMaximumSize(position, size);
    DoubleRect snapped{position.x, position.y, size.x, size.y};
    snapped.SnapToPixels();
    return ExtentOn(snapped, axis);
}

// A control without a layout descriptor reports just its maximum, and one whose placement can't be
// read keeps a least size of 0.
AxisSizes MeasureAxis(const LControl& control, std::int32_t axis)
{
    AxisSizes sizes;
    sizes.most = On(control.GetMaxSize(), axis);
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    if (!layout)
    {
        return sizes;
    }
    sizes.limited = LimitedExtent(control, *layout, axis, &sizes.placed);
    PositionSpec position;
    SizeSpec size;
    if (layout->GetPlacement(axis, position, size) >= 0)
    {
        // A "Self" size of 0.
        const RCPtr<LLayoutDescriptor> unsized = layout->Clone();
        // The size is changed on a copy, because the control's own descriptor must stay as it is.
        unsized->SetPlacement(axis, position, SizeSpec{});
        sizes.least = LimitedExtent(control, *unsized, axis, nullptr);
    }
    return sizes;
}

} // namespace

LSplitterBase::LSplitterBase(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                             bool mostDerived, std::int32_t orientation)
    : LControl(parent, name, mostDerived), m_orientation(orientation)
{
}

std::int32_t LSplitterBase::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    SetCursor(LFrameworkApp::GetApplicationCursor(m_orientation == Vertical ? UI_CURSOR_SIZE_WE
                                                                            : UI_CURSOR_SIZE_NS));
    return result;
}

double LSplitterBase::Position() const
{
    return On(GetBounds(), Axis());
}

// Answers null when the splitter's position isn't measured from a control, or names the splitter
// itself. As BeginDragAction places the splitter in the client area, this finds no pane during a
// drag, and the drag must use m_pane.
RCPtr<LControl> LSplitterBase::FindPane() const
{
    PositionSpec position;
    SizeSpec size;
    const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor();
    if (!layout || !GetParent() || layout->GetPlacement(Axis(), position, size) < 0 ||
        position.ToControl != PositionReferenceControl)
    {
        return RCPtr<LControl>();
    }
    const RCPtr<LControl> pane = GetParent()->FindChild(position.ControlName);
    return pane.Get() == this ? RCPtr<LControl>() : pane;
}

// The positions the splitter may take without breaking a size limit, each limit narrowing the
// range further. Conflicting limits can leave the minimum above the maximum, so a caller must not
// count on their order.
LSplitterBase::Range LSplitterBase::ComputeRange(const RCPtr<LControl>& pane, bool forDrag) const
{
    const std::int32_t axis = Axis();
    const double p = Position();
    Range range{0, NoLimit};
    if (pane && pane->GetLayoutDescriptor())
    {
        PositionSpec position;
        SizeSpec size;
        pane->GetLayoutDescriptor()->GetPlacement(axis, position, size);
        const AxisSizes sizes = MeasureAxis(*pane, axis);
        // The splitter moves as far as the pane's size changes. With the splitter at 200, a pane
        // size of 200, a least size of 50 and a maximum of 300, the range is 200 - 150 = 50 to 200
        // + 100 = 300.
        range.minimum = std::max(range.minimum, p - (size.Abs - sizes.least));
        if (sizes.most > 0)
        {
            range.maximum = std::min(range.maximum, p + (sizes.most - size.Abs));
        }
    }
    const RCPtr<LControl>& parent = GetParent();
    const RCPtr<LLayoutDescriptor>& own = GetLayoutDescriptor();
    if (!parent || !own)
    {
        return range;
    }
    const ChildControlList& siblings = parent->GetChildren();
    for (std::int32_t i = 0; i < siblings.GetCount(); ++i)
    {
        const RCPtr<LControl> sibling =
            siblings.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
        const RCPtr<LLayoutDescriptor>& layout = sibling->GetLayoutDescriptor();
        // Only siblings laid out after the splitter are considered, since only they take up its
        // new place in the same pass.
        if (sibling.Get() == this || !layout || layout->LayoutOrder <= own->LayoutOrder)
        {
            continue;
        }
        PositionSpec position;
        SizeSpec size;
        layout->GetPlacement(axis, position, size);
        // A sibling counts when its size is measured to the splitter, or when it is positioned
        // from the splitter and its size is not a "Self" size. One with a "Self" size would merely
        // move along and limits nothing.
        const bool sizeTied = size.ToControl == SizeReferenceControl && size.ControlName == GetName();
        const bool positionTied = position.ToControl == PositionReferenceControl &&
                                  position.ControlName == GetName() && size.ToControl != SizeReferenceSelf;
        if (!sizeTied && !positionTied)
        {
            continue;
        }
        const AxisSizes sizes = MeasureAxis(*sibling, axis);
        // For a drag, the size the sibling has now is what can still be given up or gained.
        double t = ExtentOn(sibling->GetBounds(), axis);
        if (!forDrag)
        {
            // Only a sibling held by one of its limits restricts the correction.
            if (std::fabs(sizes.limited - sizes.placed) < SizeTolerance)
            {
                continue;
            }
            // The size without limits shows how far the limit is overrun. If the sibling is placed
            // at 80 but its least size is 100, the maximum becomes p + (80 - 100), which is 20
            // before the splitter's present place, and UpdateLayout moves it back by that much.
            t = sizes.placed;
        }
        // A sibling that begins at the splitter shrinks as it moves on; one that ends at it grows.
        const float rel = sizeTied ? size.Rel : position.Rel;
        if (rel != 0)
        {
            // With the splitter at 200, a sibling of 300 and a least size of 100, the splitter may
            // go on to 400; a maximum of 350 lets it go back to 150.
            range.maximum = std::min(range.maximum, p + (t - sizes.least));
            if (sizes.most > 0)
            {
                range.minimum = std::max(range.minimum, p - (sizes.most - t));
            }
        }
        else
        {
            range.minimum = std::max(range.minimum, p - (t - sizes.least));
            if (sizes.most > 0)
            {
                range.maximum = std::min(range.maximum, p + (sizes.most - t));
            }
        }
    }
    return range;
}

void LSplitterBase::BeginDragAction()
{
    const std::int32_t axis = Axis();
    m_pane = FindPane();
    if (m_pane && m_pane->GetLayoutDescriptor())
    {
        PositionSpec position;
        SizeSpec size;
        GetLayoutDescriptor()->GetPlacement(axis, position, size);
        // Kept for EndDragAction, as both values are overwritten below.
        m_savedPositionRel = position.Rel;
        m_savedPositionAbs = position.Abs;
        // Placed where it stands in the client area, the splitter no longer follows the pane it resizes.
        double start = Position() + position.PlacementAnchor * ExtentOn(GetBounds(), axis);
        if (position.IsDocked && GetParent())
        {
            start -= On(GetParent()->GetScrollOffset(), axis);
        }
        position.ToControl = PositionReferenceClient;
        // With Rel at 0 the absolute part alone gives the place, and it must name the anchor
        // point: an undocked splitter at 200, 8 wide with an anchor of 0.5, gets 204.
        position.Rel = 0;
        position.Abs = start;
        SetPlacement(axis, position, size);
        PositionSpec panePosition;
        SizeSpec paneSize;
        m_pane->GetLayoutDescriptor()->GetPlacement(axis, panePosition, paneSize);
        m_savedPaneSize = paneSize.Abs;
    }
    else
    {
        // A pane without a descriptor is forgotten, so the later steps and the end leave all
        // placements alone.
        m_pane = RCPtr<LControl>();
    }
    // The pane is passed in because FindPane no longer finds it once the splitter is placed in the
    // client area.
    m_dragBounds = ComputeRange(m_pane, true);
    // The range is the splitter's; the drag bounds hold the pointer, which grabbed it this far inside.
    const double grab = On(GetPressPoint(), axis) - Position();
    // With a range of 50 to 300 and a press 3 pixels inside the splitter, the pointer is held
    // between 53 and 303.
    m_dragBounds.minimum += grab;
    m_dragBounds.maximum += grab;
    LControl::BeginDragAction();
}

void LSplitterBase::OnDragActionStep(const ConstRCPtr<LPointWithModifiersParam>& /*parameter*/)
{
    if (!m_pane || !m_pane->GetLayoutDescriptor())
    {
        return;
    }
    const std::int32_t axis = Axis();
    PositionSpec position;
    SizeSpec size;
    m_pane->GetLayoutDescriptor()->GetPlacement(axis, position, size);
    // Counted from the size at the drag's start and not from the last step, so nothing adds up: a
    // saved 200 gives 230 at a distance of 30 and 220 when the pointer returns to 20.
    size.Abs = m_savedPaneSize + On(GetDragDelta(), axis);
    m_pane->SetPlacement(axis, position, size);
}

// Puts back the three position values that BeginDragAction replaced, while the pane keeps the size
// of the last step. This needs m_pane still set; once OnConditionsChanged has cleared it, the
// splitter would stay placed in the client area.
void LSplitterBase::EndDragAction()
{
    if (m_pane)
    {
        const std::int32_t axis = Axis();
        PositionSpec position;
        SizeSpec size;
        GetLayoutDescriptor()->GetPlacement(axis, position, size);
        position.ToControl = PositionReferenceControl;
        position.Rel = m_savedPositionRel;
        position.Abs = m_savedPositionAbs;
        SetPlacement(axis, position, size);
    }
    LControl::EndDragAction();
}

// Fills in the drag's axis alone and leaves the other axis as the caller passed it.
void LSplitterBase::GetDragBounds(DoubleRect& bounds) const
{
    if (Axis() == 0)
    {
        bounds.x = m_dragBounds.minimum;
        bounds.width = m_dragBounds.maximum - m_dragBounds.minimum;
    }
    else
    {
        bounds.y = m_dragBounds.minimum;
        bounds.height = m_dragBounds.maximum - m_dragBounds.minimum;
    }
}

void LSplitterBase::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    const bool wasHeld = (parameter->previous & LeftHeld) != 0;
    const bool held = (parameter->current & LeftHeld) != 0;
    if (!wasHeld && held)
    {
        // Set at the moment of the press, so the action is known before any drag begins.
        SetDragAction(MoveAction, m_orientation == Vertical ? MoveAlongX : MoveAlongY);
    }
    else if (wasHeld && !held)
    {
        m_pane = RCPtr<LControl>();
    }
    UpdateLook();
}

void LSplitterBase::UpdateLook()
{
    if (!IsEnabled(1))
    {
        // The disabled look has no variant for the focus, so the other conditions are not looked
        // at.
        ShowLook(LookDisabled);
        return;
    }
    const std::uint32_t conditions = GetConditions();
    const bool over = (conditions & ConditionHover) != 0;
    const bool capture = (conditions & ConditionCapture) != 0;
    const bool held = (conditions & LeftHeld) != 0;
    std::int32_t look = LookNormal;
    if (capture && held)
    {
        // While the splitter holds the pointer, leaving it shows the hover look and coming back
        // the pressed one. With the capture but no button held, the normal look stays.
        look = over ? LookPressed : LookHover;
    }
    else if (over && !capture)
    {
        look = LookHover;
    }
    if ((conditions & ConditionHasFocus) != 0)
    {
        look += LookFocusedOffset;
    }
    ShowLook(look);
}

std::int32_t LSplitterBase::UpdateLayout()
{
    const std::int32_t result = LControl::UpdateLayout();
    // During a drag the splitter is placed in the client area: no pane, nothing to correct.
    const RCPtr<LControl> pane = FindPane();
    if (result < 0 || !pane || !pane->GetLayoutDescriptor())
    {
        return result;
    }
    const Range range = ComputeRange(pane, false);
    // Sorted because conflicting limits can turn the range round; the splitter is then kept
    // between the two ends.
    const double lower = std::min(range.minimum, range.maximum);
    const double upper = std::max(range.minimum, range.maximum);
    const double p = Position();
    double change = 0;
    if (p < lower)
    {
        change = lower - p;
    }
    else if (p > upper)
    {
        change = upper - p;
    }
    if (change != 0)
    {
        PositionSpec position;
        SizeSpec paneSize;
        pane->GetLayoutDescriptor()->GetPlacement(Axis(), position, paneSize);
        // The splitter's place follows from the pane's size, so the same change serves for both:
        // at 200 with an upper end of 180 the pane loses 20 and the splitter comes to 180.
        paneSize.Abs += change;
        // The splitter follows the pane through the layout of its later siblings.
        pane->SetPlacement(Axis(), position, paneSize);
        return 0;
    }
    return result;
}

} // namespace Vosk
