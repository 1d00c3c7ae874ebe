// LControl's drag actions and idle work: a left drag that moves the control within its parent or over other
// controls, resizes it by an edge or scrolls its own content; the automatic scrolling of a container near its
// edges and the kinetic scrolling after a flick, both advanced on the root window's idle passes, to which a
// control subscribes only while it holds idle requests.
#include "controls/Control.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// Depth in pixels of the strip along an edge in which the pointer makes a container scroll.
constexpr double EdgeZone = 30.0;
// Scroll speed in pixels per second for each pixel of depth; a depth of 20 gives (20 + 1) * 15 =
// 315.
constexpr double ScrollRatePerPixel = 15.0;
constexpr double KineticMinimumVelocity = 1000.0;
// In milliseconds, like KineticFullSpeedTime, while the scroll rates and NowSeconds work in
// seconds.
constexpr std::uint32_t KineticReleaseWindow = 100;
constexpr std::uint32_t KineticFullSpeedTime = 1000;

// Without an application the clock stands at 0, so the elapsed time is 0 as well and nothing
// scrolls.
double NowSeconds()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeSeconds() : 0;
}

std::uint32_t NowMilliseconds()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeMilliseconds() : 0;
}

// Lets the loops treat both axes alike: 0 is x, any other value is y. This overload returns a
// reference, so it can also be assigned to.
double& Axis(DoublePoint& point, std::int32_t axis)
{
    return axis == 0 ? point.x : point.y;
}

double Axis(const DoublePoint& point, std::int32_t axis)
{
    return axis == 0 ? point.x : point.y;
}

// Actions 1 to 3 move the control, 4 and 5 resize it, and 6 and above scroll its own content.
// Action 1 also looks for drop targets; 3 and 5 also scroll the parent near its edges.
bool Moves(std::int32_t action)
{
    return action >= 1 && action <= 3;
}

bool Resizes(std::int32_t action)
{
    return action == 4 || action == 5;
}

void ShowCursor(const RCPtr<LRootWindow>& window, const wchar_t* name)
{
    if (window)
    {
        window->SetCursor(LFrameworkApp::GetApplicationCursor(StringT<wchar_t, char>(name)));
    }
}

} // namespace

// Records the state from which PlaceByDelta computes placements. Size and parent scroll are
// refreshed only while a left drag is under way, so BeginDragAction needs that flag set. An axis
// without a readable placement keeps its earlier snapshot.
void LControl::TakeDragSnapshots()
{
    if (m_flags.leftDragging)
    {
        m_drag.size = DoublePoint{m_bounds.width, m_bounds.height};
        m_drag.parentScroll = m_parent ? m_parent->m_scrollOffset : DoublePoint{};
    }
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        PositionSpec position;
        SizeSpec size;
        if (m_layout && m_layout->GetPlacement(axis, position, size) >= 0)
        {
            Axis(m_drag.positionAbs, axis) = position.Abs;
            Axis(m_drag.sizeAbs, axis) = size.Abs;
        }
    }
}

// Prepares the first step of a drag. Only action 1 needs more than the snapshots: it stops
// clipping to the parent and docks both axes, and EndDragAction undoes what was changed here.
void LControl::BeginDragAction()
{
    TakeDragSnapshots();
    if (m_dragAction != 1 || !m_layout)
    {
        return;
    }
    // The moving control floats above everything and keeps its place on screen while the parent scrolls.
    m_drag.dropTarget = ConstRCPtr<LControl>();
    // Read before clipping is switched off, so that EndDragAction restores it only where it was
    // on.
    m_drag.floatedBefore = !ClipsToParent();
    SetClipToParent(false);
    m_drag.dockedBefore[0] = m_layout->XIsDocked;
    m_drag.dockedBefore[1] = m_layout->YIsDocked;
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        PositionSpec position;
        SizeSpec size;
        if (!m_drag.dockedBefore[axis] && m_layout->GetPlacement(axis, position, size) >= 0)
        {
            position.IsDocked = true;
            // Converts content coordinates to a fixed place in the parent's view: a control at 10
            // in a parent scrolled by 30 gets -20. This needs the parent scroll taken by the first
            // snapshot.
            position.Abs = (axis == 0 ? m_bounds.x : m_bounds.y) - Axis(m_drag.parentScroll, axis);
            SetPlacement(axis, position, size);
        }
    }
    // Docking has rewritten the positions, so they must be recorded again; with the old ones the
    // first step would jump by the scroll offset.
    TakeDragSnapshots();
}

// Makes the point reached so far the new origin of the drag. With a press at 15 and a pending
// delta of 30 the press point becomes 45, and a pointer at 45 then yields a delta of 0.
void LControl::CommitDragDelta()
{
    m_pressPoint.x += m_drag.pendingDelta.x;
    m_pressPoint.y += m_drag.pendingDelta.y;
    TakeDragSnapshots();
}

// Carries out one step of the drag for a pointer given in the control's own coordinates. It runs
// for pointer moves and again from OnIdleNotification while a container scrolls under a still
// pointer. The delta counts from the press point and not from the last step, so repeating a step
// does not add up.
void LControl::PerformDragAction(const ConstRCPtr<LPointWithModifiersParam>& parameter)
{
    if (!parameter)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    const DoublePoint pointer{static_cast<double>(parameter->point.x),
                              static_cast<double>(parameter->point.y)};
    // Read before PlaceByDelta moves the control, because the pointer is relative to the position
    // the control has now.
    const DoublePoint root = GetRootPosition();
    const DoublePoint windowPoint{pointer.x + root.x, pointer.y + root.y};
    // The pointer in the parent's content coordinates, less the press point.
    DoublePoint delta{m_bounds.x + pointer.x - m_pressPoint.x, m_bounds.y + pointer.y - m_pressPoint.y};

    // Infinite limits leave action 1 free to travel outside the parent.
    DoublePoint lowest{-INFINITY, -INFINITY};
    DoublePoint highest{INFINITY, INFINITY};
    DoubleRect view;
    DoubleRect bounds;
    if (m_dragAction != 1 && m_parent)
    {
        const DoubleRect client = m_parent->GetClientSize();
        view =
            DoubleRect{m_parent->m_scrollOffset.x, m_parent->m_scrollOffset.y, client.width, client.height};
        bounds = view;
        GetDragBounds(bounds);
        // Limits the pointer, not the control's edges: pressed 5 pixels inside a box, the box can
        // hang over the far bound by all but those 5 pixels.
        lowest = DoublePoint{bounds.x - m_pressPoint.x, bounds.y - m_pressPoint.y};
        highest =
            DoublePoint{bounds.x + bounds.width - m_pressPoint.x, bounds.y + bounds.height - m_pressPoint.y};
        if (Resizes(m_dragAction))
        {
            // No edge may pass the opposite one.
            if ((m_dragFlags & 4) != 0)
            {
                // Shrinking at the far edge stops at a size of 1: with a width of 50 the delta may
                // go down to -49.
                lowest.x = std::max(lowest.x, 1 - m_drag.size.x);
            }
            if ((m_dragFlags & 8) != 0)
            {
                // Here a positive delta shrinks the control, so the limit is the upper one: 49 for
                // a width of 50.
                highest.x = std::min(highest.x, m_drag.size.x - 1);
            }
            if ((m_dragFlags & 0x20) != 0)
            {
                lowest.y = std::max(lowest.y, 1 - m_drag.size.y);
            }
            if ((m_dragFlags & 0x10) != 0)
            {
                highest.y = std::min(highest.y, m_drag.size.y - 1);
            }
        }
    }

    // Per axis: -1 wants to scroll towards the start, 1 towards the end, with how deep the pointer lies.
    std::int32_t wanted[2] = {0, 0};
    double excess[2] = {0, 0};
    if ((m_dragAction == 3 || m_dragAction == 5) && m_parent)
    {
        const DoublePoint inContent{m_bounds.x + pointer.x, m_bounds.y + pointer.y};
        // An axis takes part only if the flags move the control along it or resize one of its two
        // edges on it.
        const std::int32_t axisFlags[2] = {1 | 4 | 8, 2 | 0x10 | 0x20};
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            const double start = axis == 0 ? view.x : view.y;
            const double length = axis == 0 ? view.width : view.height;
            const double boundStart = axis == 0 ? bounds.x : bounds.y;
            const double boundEnd = boundStart + (axis == 0 ? bounds.width : bounds.height);
            const double p = Axis(inContent, axis);
            if ((m_dragFlags & axisFlags[axis]) == 0)
            {
                continue;
            }
            // The half in which the pointer lies selects the edge, so in a small view where both
            // zones overlap just one direction is wanted.
            if (p < start + length / 2)
            {
                // The zone is 30 deep when the bounds start with the view. Where they start 20
                // before it, 10 pixels remain inside, and from 30 on only a pointer at or beyond
                // the view's edge scrolls.
                const double zone = std::clamp(std::trunc(EdgeZone - (start - boundStart)), 0.0, EdgeZone);
                if (p <= start + zone)
                {
                    wanted[axis] = -1;
                    excess[axis] = start + zone - p;
                }
            }
            else
            {
                // The same at the far end. In a view of 100 with equal bounds the zone starts at
                // 70, so a pointer at 90 has an excess of 20.
                const double zone =
                    std::clamp(std::trunc(start + length - boundEnd + EdgeZone), 0.0, EdgeZone);
                if (p >= start + length - zone)
                {
                    wanted[axis] = 1;
                    excess[axis] = p - (start + length - zone);
                }
            }
        }
    }

    // Scrolling actions are left out because ScrollByDelta still needs the previous pendingDelta
    // to find its step.
    if (m_dragAction < 6)
    {
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            const double clamped = std::clamp(Axis(delta, axis), Axis(lowest, axis), Axis(highest, axis));
            if (clamped != Axis(delta, axis))
            {
                // A pointer beyond the limits can carry the control no further on this axis, so
                // scrolling for it stops too.
                wanted[axis] = 0;
            }
            Axis(delta, axis) = clamped;
        }
        m_drag.pendingDelta = delta;
    }

    if (Moves(m_dragAction) || Resizes(m_dragAction))
    {
        PlaceByDelta(delta);
    }
    else if (m_dragAction >= 6)
    {
        ScrollByDelta(delta);
    }

    if (m_dragAction == 1)
    {
        // Fills wanted and excess from the drop target, which takes the parent's part in the
        // scrolling below.
        FollowDropTarget(windowPoint, wanted, excess);
    }

    // The container scrolls while the pointer lies in its edge zone.
    const RCPtr<LControl> container =
        m_dragAction == 1 ? RCPtr<LControl>(const_cast<LControl*>(m_drag.dropTarget.Get())) : m_parent;
    // Also ends a scroll that an earlier step started, once the pointer has left the zone.
    if (container && wanted[0] == 0 && wanted[1] == 0)
    {
        container->StopAutoScroll(0);
        container->StopAutoScroll(1);
    }
    else if (container)
    {
        const DoubleRect range = container->GetMaxScrollOffset();
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            if (wanted[axis] == 0)
            {
                container->StopAutoScroll(axis);
                continue;
            }
            const double minimum = axis == 0 ? range.x : range.y;
            const double extent = axis == 0 ? range.width : range.height;
            // Adding 1 to the depth keeps the rate above zero when the pointer lies exactly on the
            // zone's border. Passing self makes the idle pass repeat this step after scrolling.
            container->StartAutoScroll(axis, wanted[axis] * (excess[axis] + 1) * ScrollRatePerPixel,
                                       minimum + extent, minimum, self);
        }
    }
    OnDragActionStep(parameter);
}

// Writes the placement from the snapshots plus the whole delta. Only the Abs values change; the
// rest of each specification goes back as it was read. An axis whose flags are not set is left
// untouched.
void LControl::PlaceByDelta(const DoublePoint& delta)
{
    if (!m_layout)
    {
        return;
    }
    // A docked axis moves with the parent's scrolling since the drag began.
    const DoublePoint parentScroll = m_parent ? m_parent->m_scrollOffset : DoublePoint{};
    const bool docked[2] = {m_layout->XIsDocked, m_layout->YIsDocked};
    const std::int32_t moveFlags[2] = {1, 2};
    const std::int32_t farEdge[2] = {4, 0x20};
    const std::int32_t nearEdge[2] = {8, 0x10};
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        PositionSpec position;
        SizeSpec size;
        if (m_layout->GetPlacement(axis, position, size) < 0)
        {
            continue;
        }
        const double d = Axis(delta, axis);
        // The delta is in content coordinates and grows when the parent scrolls under a still
        // pointer, while a docked position does not. After scrolling by 15 the correction is 15,
        // and the control stays in place on screen.
        const double correction =
            docked[axis] ? Axis(parentScroll, axis) - Axis(m_drag.parentScroll, axis) : 0;
        bool changed = false;
        if (Moves(m_dragAction) && (m_dragFlags & moveFlags[axis]) != 0)
        {
            position.Abs = Axis(m_drag.positionAbs, axis) + d - correction;
            changed = true;
        }
        if (Resizes(m_dragAction) && (m_dragFlags & farEdge[axis]) != 0)
        {
            size.Abs = Axis(m_drag.sizeAbs, axis) + d;
            changed = true;
        }
        if (Resizes(m_dragAction) && (m_dragFlags & nearEdge[axis]) != 0)
        {
            // Position and size change by opposite amounts, which holds the far edge still: from
            // position 50 and size 30 a delta of 10 leads to 60 and 20.
            position.Abs = Axis(m_drag.positionAbs, axis) + d - correction;
            size.Abs = Axis(m_drag.sizeAbs, axis) - d;
            changed = true;
        }
        if (changed)
        {
            SetPlacement(axis, position, size);
        }
    }
}

void LControl::ScrollByDelta(const DoublePoint& delta)
{
    // The content follows the pointer; the velocities feed the kinetic scrolling after the release.
    const double dt =
        (static_cast<double>(m_lastMoveTime) - static_cast<double>(m_previousMoveTime)) / 1000.0;
    if (dt > 0)
    {
        const DoubleRect range = GetMaxScrollOffset();
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            // The sign is reversed against the pointer: moving it 10 pixels to the left raises the
            // scroll offset by 10.
            const double step = Axis(m_drag.pendingDelta, axis) - Axis(delta, axis);
            double& velocity = Axis(m_drag.velocity, axis);
            // Averages with the earlier velocity to smooth uneven moves. A gap of 0.2 seconds or
            // more discards the old value, as it says nothing about the present speed.
            velocity = velocity == 0 || dt >= 0.2 ? step / dt : (step / dt + velocity) / 2;
            const bool allowed = (m_dragFlags & (axis == 0 ? 1 : 2)) != 0;
            if (allowed && step != 0)
            {
                const double minimum = axis == 0 ? range.x : range.y;
                const double extent = axis == 0 ? range.width : range.height;
                DoublePoint offset = m_scrollOffset;
                Axis(offset, axis) = std::clamp(Axis(offset, axis) + step, minimum, minimum + extent);
                SetScrollOffset(offset);
            }
        }
    }
    m_drag.pendingDelta = delta;
}

// Finds the control that would take the drop, tells the old and new targets about the change, and
// reports in wanted and excess how the target should scroll. Both arrays stay as they were if
// there is no target or it allows no direction.
void LControl::FollowDropTarget(const DoublePoint& windowPoint, std::int32_t* wanted, double* excess)
{
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    RCPtr<LControl> target;
    if (window)
    {
        // The moving control is not what lies under the pointer.
        const bool wasDragged = m_beingDragged;
        m_beingDragged = true;
        LongPoint local;
        const RCPtr<LControl> hit = window->HitTest(windowPoint.ToLongPoint(), local, false);
        m_beingDragged = wasDragged;
        // Climbs from the control under the pointer to its ancestors, so the innermost one that
        // accepts the drop wins.
        for (RCPtr<LControl> candidate = hit; candidate && !target; candidate = candidate->m_parent)
        {
            if (candidate.Get() != this && candidate->AcceptsDrop(*this))
            {
                target = candidate;
            }
        }
    }
    const RCPtr<LControl> self(this);
    // An unchanged target hears only OnDragOver, so enter and leave come once per visit.
    if (target.Get() == m_drag.dropTarget.Get())
    {
        if (target)
        {
            target->OnDragOver(self, windowPoint);
        }
    }
    else
    {
        if (const RCPtr<LControl> old(const_cast<LControl*>(m_drag.dropTarget.Get())); old)
        {
            // The old target must stop here, since PerformDragAction will from now on address only
            // the new one.
            old->StopAutoScroll(0);
            old->StopAutoScroll(1);
            old->OnDragLeave(self);
        }
        m_drag.dropTarget = ConstRCPtr<LControl>(target.Get());
        if (target)
        {
            ShowCursor(window, L"UI_CURSOR_DROP_MOVE");
            target->OnDragEnter(self);
            target->OnDragOver(self, windowPoint);
        }
        else
        {
            ShowCursor(window, L"UI_CURSOR_NO_DROP");
        }
    }
    if (!target)
    {
        return;
    }
    const std::int32_t directions = target->GetDropScrollDirections(self);
    if (directions == 0)
    {
        return;
    }
    const DoubleRect client = target->GetPartClientRect(-1);
    const DoublePoint origin = target->GetWindowPosition();
    // Brings the pointer into the target's own coordinates, in which its client rectangle is
    // given.
    const double x = windowPoint.x - origin.x;
    const double y = windowPoint.y - origin.y;
    // Direction bits 4 and 8 stand for the right and left edge, 0x20 and 0x10 for the bottom and
    // top. The far edge is tested first, so it wins where the two zones overlap.
    if ((directions & 4) != 0 && x >= client.x + client.width - EdgeZone)
    {
        wanted[0] = 1;
        excess[0] = x - (client.x + client.width - EdgeZone);
    }
    else if ((directions & 8) != 0 && x <= client.x + EdgeZone)
    {
        wanted[0] = -1;
        excess[0] = client.x + EdgeZone - x;
    }
    if ((directions & 0x20) != 0 && y >= client.y + client.height - EdgeZone)
    {
        wanted[1] = 1;
        excess[1] = y - (client.y + client.height - EdgeZone);
    }
    else if ((directions & 0x10) != 0 && y <= client.y + EdgeZone)
    {
        wanted[1] = -1;
        excess[1] = client.y + EdgeZone - y;
    }
}

// Ends the scrolling that the drag caused and, for action 1, puts clipping and docking back before
// the target receives the drop.
void LControl::EndDragAction()
{
    // Holds a reference while the target's handlers run, as they may release the control.
    const RCPtr<LControl> self(this);
    if (m_dragAction != 1)
    {
        if (const RCPtr<LControl> parent = m_parent)
        {
            parent->StopAutoScroll(0);
            parent->StopAutoScroll(1);
        }
        return;
    }
    ShowCursor(GetRootWindowRef(), L"UI_CURSOR_ARROW");
    if (!m_drag.floatedBefore)
    {
        SetClipToParent(true);
    }
    const DoublePoint parentScroll = m_parent ? m_parent->m_scrollOffset : DoublePoint{};
    for (std::int32_t axis = 0; axis < 2 && m_layout; ++axis)
    {
        PositionSpec position;
        SizeSpec size;
        if (!m_drag.dockedBefore[axis] && m_layout->GetPlacement(axis, position, size) >= 0)
        {
            position.IsDocked = false;
            // Reverses the conversion in BeginDragAction, but with the present scroll offset, so
            // the control stays where it is seen: -20 in a parent now scrolled by 50 becomes 30.
            position.Abs += Axis(parentScroll, axis);
            SetPlacement(axis, position, size);
        }
    }
    if (const RCPtr<LControl> target(const_cast<LControl*>(m_drag.dropTarget.Get())); target)
    {
        target->StopAutoScroll(0);
        target->StopAutoScroll(1);
        // The placement is already restored, so the target sees the control undocked again on the
        // axes that were docked just for the drag.
        target->OnDrop(self);
        target->OnDragLeave(self);
        m_drag.dropTarget = ConstRCPtr<LControl>();
    }
}

// Turns the velocity gathered by ScrollByDelta into scrolling after the release, separately for
// each allowed axis. Slower axes simply stop.
void LControl::StartKineticScroll()
{
    const std::uint32_t now = NowMilliseconds();
    // Unsigned subtraction stays correct when the millisecond counter wraps. An age of exactly 100
    // is already too old.
    if (now - m_previousMoveTime < KineticReleaseWindow)
    {
        const DoubleRect range = GetMaxScrollOffset();
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            const double velocity = Axis(m_drag.velocity, axis);
            if ((m_dragFlags & (axis == 0 ? 1 : 2)) != 0 && std::fabs(velocity) >= KineticMinimumVelocity)
            {
                StartAutoScroll(axis, velocity, axis == 0 ? range.width : range.height, 0, RCPtr<LControl>());
                // StartAutoScroll does not set this flag, and without it the idle pass would never
                // slow the scroll down.
                m_autoScroll[axis].kinetic = true;
            }
        }
    }
    // Starts the period at full speed that OnIdleNotification measures.
    m_drag.releaseTime = now;
}

// Starts scrolling on an axis or updates a scroll that is running. The idle pass adds rate times
// elapsed seconds and clamps to the two limits; control, if not null, is the dragged control to be
// carried along.
std::int32_t LControl::StartAutoScroll(std::int32_t axis, double rate, double maximum, double minimum,
                                       const RCPtr<LControl>& control)
{
    AutoScroll& scroll = m_autoScroll[axis == 0 ? 0 : 1];
    scroll.rate = rate;
    scroll.maximum = maximum;
    scroll.minimum = minimum;
    scroll.control = control;
    // A running scroll keeps its time base and its one idle request. Each drag step calls this
    // again, and restarting the clock would lose the time since the last idle pass.
    if (!scroll.active)
    {
        scroll.active = true;
        scroll.start = NowSeconds();
        BeginIdleProcessing();
    }
    return 0;
}

// Returns 1 if nothing was running, so callers may stop an axis without asking first. The idle
// request is given back only when one was taken, which keeps the count balanced.
std::int32_t LControl::StopAutoScroll(std::int32_t axis)
{
    AutoScroll& scroll = m_autoScroll[axis == 0 ? 0 : 1];
    scroll.control = RCPtr<LControl>();
    if (!scroll.active)
    {
        return 1;
    }
    scroll.active = false;
    scroll.kinetic = false;
    EndIdleProcessing();
    return 0;
}

bool LControl::IsAutoScrolling(std::int32_t axis) const
{
    return m_autoScroll[axis == 0 ? 0 : 1].active;
}

// Counts the requests and subscribes only for the first, so several holders share one
// subscription. Each successful call needs its own EndIdleProcessing.
HRESULT LControl::BeginIdleProcessing()
{
    if (++m_idleRequests != 1)
    {
        return 0;
    }
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window)
    {
        // The subscription follows when the tree is attached to a window.
        return 0;
    }
    const HRESULT result = SubscribeToIdle(window);
    if (result < 0)
    {
        // Takes the request back, so that the next call counts as the first again and retries the
        // subscription.
        m_idleRequests = 0;
    }
    return result;
}

HRESULT LControl::EndIdleProcessing()
{
    if (m_idleRequests <= 0)
    {
        // An end without a request (a holder released after Destroy ended everything) must not leave the next
        // request uncounted.
        return VOSK_E_FAIL;
    }
    // Other holders still need the idle passes.
    if (--m_idleRequests != 0)
    {
        return 0;
    }
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window || !m_handler)
    {
        return 0;
    }
    return RemoveNotificationHandler(ConstRCPtr<LNotificationDistributor>(window.Get()), L"NID_IDLE") < 0
               ? VOSK_E_FAIL
               : 0;
}

HRESULT LControl::SubscribeToIdle(const RCPtr<LRootWindow>& window)
{
    if (!m_handler)
    {
        return VOSK_E_FAIL;
    }
    const VOSKRESULT result = m_handler->Register(
        &LControl::OnIdleNotification, ConstRCPtr<LNotificationDistributor>(window.Get()), L"NID_IDLE", 0);
    return result < 0 ? result : 0;
}

// Advances both axes by the time since their last pass, then slows kinetic scrolls. The
// deceleration comes after the step, so a pass still scrolls at the old rate.
std::int32_t LControl::OnIdleNotification(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                          const RCPtr<LNotification>& /*notification*/)
{
    // Scrolling and the dragged control's handlers can run foreign code, so the control is kept
    // alive until the end.
    const RCPtr<LControl> self(this);
    double elapsed[2] = {0, 0};
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        AutoScroll& scroll = m_autoScroll[axis];
        if (!scroll.active)
        {
            continue;
        }
        const double now = NowSeconds();
        elapsed[axis] = now - scroll.start;
        scroll.start = now;
        const double step = std::round(scroll.rate * elapsed[axis]);
        if (step == 0)
        {
            continue;
        }
        DoublePoint offset = m_scrollOffset;
        Axis(offset, axis) = std::clamp(Axis(offset, axis) + step, scroll.minimum, scroll.maximum);
        SetScrollOffset(offset);
        // A dragged control keeps following the pointer over the scrolling content.
        if (const RCPtr<LControl> dragged = scroll.control)
        {
            if (const RCPtr<LRootWindow> window = GetRootWindowRef())
            {
                // The pointer may not have moved, so its position is asked from the window and
                // made relative to where the control lies after the scroll.
                const LongPoint cursor = window->GetCursorPos();
                const DoublePoint origin = dragged->GetWindowPosition();
                // This can call back into StartAutoScroll or StopAutoScroll on this control and so
                // change the rate or clear scroll.control; the local reference keeps the dragged
                // control alive.
                dragged->PerformDragAction(LPointWithModifiersParam::Create(
                    DoublePoint{cursor.x - origin.x, cursor.y - origin.y}.ToLongPoint(),
                    window->GetModifierKeys(), 0));
            }
        }
    }
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        AutoScroll& scroll = m_autoScroll[axis];
        if (!scroll.kinetic || NowMilliseconds() - m_drag.releaseTime <= KineticFullSpeedTime)
        {
            continue;
        }
        // After a second at full speed the flick slows by the deceleration per second.
        const double deceleration = std::round(m_deceleration * elapsed[axis]);
        // A rate that would reach or cross zero ends the scroll instead of reversing it: 200 with
        // a deceleration of 300 stops.
        if ((scroll.rate > 0 && scroll.rate <= deceleration) ||
            (scroll.rate < 0 && scroll.rate >= -deceleration))
        {
            StopAutoScroll(axis);
        }
        else
        {
            scroll.rate += scroll.rate > 0 ? -deceleration : deceleration;
        }
    }
    ProcessPendingRemovals();
    OnIdleTick();
    return 0;
}

} // namespace Vosk
