// LControl's pointer input as its root window hands it: hover, the press with its drag threshold, clicks per
// button, the notifications a control sends its subscribers for each event, and the wheel's way up the
// parents or down to the control below a floating one.
#include "controls/Control.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Vosk
{
namespace
{

// Compares for equality, not as a mask: a value that joins two buttons, such as 3 for left and
// middle, is no button here and the press and release handlers refuse it.
bool IsButton(std::uint32_t button)
{
    return button == MouseButtonLeft || button == MouseButtonMiddle || button == MouseButtonRight;
}

// Without an application instance each time reads 0, so intervals between moves come out as 0 too.
std::uint32_t Now()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeMilliseconds() : 0;
}

} // namespace

// The const is cast away because a notification holds a plain RCPtr to its parameter.
void LControl::Send(const wchar_t* name, const LRefCountedObject* parameter)
{
    Notify(LNotification::Create(name, RCPtr<LRefCountedObject>(const_cast<LRefCountedObject*>(parameter))));
}

// IsEnabled(1) is asked only of a control that has a parent; a top control passes on
// IsDisplayed(1) and IsEnabled(0) alone. OnMouseDown, OnMouseUp and OnDragStart all go through
// this test.
bool LControl::CanBePressed() const
{
    return IsDisplayed(1) && IsEnabled(0) && (!m_parent || IsEnabled(1));
}

// The hover flag outlives this call: OnMouseUp needs it for a click, and SetCursor changes the
// window's cursor at once only while it is set.
std::int32_t LControl::OnMouseEnter()
{
    m_flags.hover = true;
    UpdateConditions();
    return 0;
}

std::int32_t LControl::OnMouseLeave()
{
    m_flags.hover = false;
    UpdateConditions();
    return 0;
}

// Turns a pending press into a drag once the pointer has gone far enough, then reports the move
// and, for a left drag with an action, performs that action. The order is fixed: OnPointerMove,
// subscribers, drag action.
std::int32_t LControl::OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& parameter)
{
    if (!parameter)
    {
        return 0;
    }
    // A subscriber may take the control out of its tree.
    const RCPtr<LControl> self(this);
    m_lastMoveTime = Now();
    if (m_flags.leftPending || m_flags.middlePending || m_flags.rightPending)
    {
        // The press point is kept in the space of m_bounds, so the current position is taken off
        // to get back to the control's own coordinates, even if the control has moved since the
        // press.
        const LongPoint press =
            DoublePoint{m_pressPoint.x - m_bounds.x, m_pressPoint.y - m_bounds.y}.ToLongPoint();
        // The larger of the two axis distances counts, not their sum. The subtraction is done in
        // 64 bits because two 32-bit coordinates can lie further apart than 32 bits hold.
        const std::int64_t distance = std::max(std::llabs(std::int64_t{parameter->point.x} - press.x),
                                               std::llabs(std::int64_t{parameter->point.y} - press.y));
        // With a threshold of 5, a move by (4, 4) gives 4 and stays a press, while (5, 0) gives 5
        // and drags.
        if (distance >= m_dragThreshold)
        {
            // The drag starts where the press was: subscribers see the move to it first.
            OnMouseMove(LPointWithModifiersParam::Create(press, parameter->modifiers, parameter->inputIndex));
            // The flags are read after the nested move, so if a subscriber ended the press there,
            // nothing is pending and no drag begins. At most one button drags: left before middle
            // before right.
            m_flags.leftDragging = m_flags.leftPending;
            m_flags.middleDragging = !m_flags.leftPending && m_flags.middlePending;
            m_flags.rightDragging = !m_flags.leftPending && !m_flags.middlePending && m_flags.rightPending;
            m_flags.leftPending = m_flags.middlePending = m_flags.rightPending = false;
            UpdateConditions();
        }
    }
    OnPointerMove(parameter);
    Send(L"NID_MOUSE_MOVE", parameter.Get());
    if (m_flags.leftDragging && m_dragAction != 0)
    {
        PerformDragAction(parameter);
    }
    // Until here the field still holds the time of the move before, or of the press, so the calls
    // above can measure the interval.
    m_previousMoveTime = m_lastMoveTime;
    return 0;
}

// Returns 1 when the control refuses the press. A further button during a press is handled and
// notified too, but skips the test, the focus and OnDragStart.
std::int32_t LControl::OnMouseDown(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter || !IsButton(parameter->button))
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    // Read before the handlers run, since they and the subscribers may change the flag.
    const bool pressing = m_flags.pressed;
    if (!pressing)
    {
        if (!CanBePressed())
        {
            return 1;
        }
        RequestFocus(ConstRCPtr<LControl>(this));
    }
    switch (parameter->button)
    {
    case MouseButtonLeft:
        // Kept for the length of the press; OnDragEnd lets it go.
        m_lastLeftPress = parameter;
        OnLeftButtonDown(parameter);
        break;
    case MouseButtonMiddle:
        OnMiddleButtonDown(parameter);
        break;
    default:
        OnRightButtonDown(parameter);
        break;
    }
    Send(L"NID_MOUSE_DOWN", parameter.Get());
    if (!pressing)
    {
        // The press begins only after NID_MOUSE_DOWN, and OnDragStart tests everything again
        // because a subscriber may have hidden, disabled or removed the control.
        OnDragStart(static_cast<std::int32_t>(parameter->button), parameter->point.x, parameter->point.y);
    }
    return 0;
}

// Decides the click, notifies, ends the press with the last button and only then clicks, so click
// subscribers find the press over.
std::int32_t LControl::OnMouseUp(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter || !IsButton(parameter->button))
    {
        return VOSK_E_INVALIDARG;
    }
    // During a press the release is always processed.
    if (!m_flags.pressed && !CanBePressed())
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    // Worked out before OnDragEnd clears the flags it depends on. A click needs the pointer over
    // the control and the button either still pending or dragging without a drag action.
    bool click = false;
    switch (parameter->button)
    {
    case MouseButtonLeft:
        OnLeftButtonUp(parameter);
        click = m_flags.hover && (m_flags.leftPending || (m_flags.leftDragging && m_dragAction == 0));
        // Asked while leftDragging still stands, as OnDragEnd resets it.
        if (m_flags.leftDragging && m_dragAction >= 6)
        {
            StartKineticScroll();
        }
        break;
    case MouseButtonMiddle:
        OnMiddleButtonUp(parameter);
        click = m_flags.hover && (m_flags.middlePending || (m_flags.middleDragging && m_dragAction == 0));
        break;
    default:
        OnRightButtonUp(parameter);
        click = m_flags.hover && (m_flags.rightPending || (m_flags.rightDragging && m_dragAction == 0));
        break;
    }
    Send(L"NID_MOUSE_UP", parameter.Get());
    // With another button still down the press goes on, and the release of the last one ends it.
    if (m_flags.pressed && parameter->buttonsHeld == 0)
    {
        OnDragEnd();
    }
    // Enabled is tested again because the button handler or a subscriber to NID_MOUSE_UP may have
    // disabled the control meanwhile.
    if (click && IsEnabled(0) && (!m_parent || IsEnabled(1)))
    {
        OnClick(parameter);
    }
    return 0;
}

// Begins a press and takes the window's capture. Returns 1, with nothing changed, if the control
// cannot be pressed, is already pressed, has no window, or the window does not report the button
// as down.
std::int32_t LControl::OnDragStart(std::int32_t button, std::int32_t x, std::int32_t y)
{
    if (!CanBePressed() || m_flags.pressed)
    {
        return 1;
    }
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window || !IsButton(static_cast<std::uint32_t>(button)) ||
        (window->GetMouseButtons() & static_cast<std::uint32_t>(button)) == 0)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    // x and y are the control's own coordinates. Adding its position gives a point that stays put
    // when the control moves: (10, 10) in a control at (10, 10) is kept as (20, 20).
    m_pressPoint = DoublePoint{x + m_bounds.x, y + m_bounds.y};
    m_drag.pendingDelta = DoublePoint{};
    // A press on scrolling content stops it; a left press that stops it drags at once.
    const bool wasScrolling = StopAutoScroll(0) == 0;
    // The call stands left of the || so that it runs whatever the first one returned: both kinds
    // of scrolling are stopped.
    const bool stopped = StopAutoScroll(1) == 0 || wasScrolling;
    m_flags.pressed = true;
    // The previous move time starts at the press, so the first move is measured from there.
    m_pressTime = m_previousMoveTime = Now();
    m_drag.velocity = DoublePoint{};
    window->BeginDrag(self);
    switch (button)
    {
    case MouseButtonLeft:
        m_flags.leftPending = true;
        // Each left press starts without a drag action; SetDragAction has to be called during the
        // press to have an effect on it.
        m_dragAction = 0;
        break;
    case MouseButtonMiddle:
        m_flags.middlePending = true;
        break;
    default:
        m_flags.rightPending = true;
        break;
    }
    UpdateConditions();
    // pressed is asked again because UpdateConditions may have led to the end of the press.
    if ((m_dragThreshold == 0 || (stopped && static_cast<std::uint32_t>(button) == MouseButtonLeft)) &&
        m_flags.pressed)
    {
        // No threshold: the press drags at once.
        m_flags.leftDragging = m_flags.leftPending;
        m_flags.middleDragging = m_flags.middlePending;
        m_flags.rightDragging = m_flags.rightPending;
        m_flags.leftPending = m_flags.middlePending = m_flags.rightPending = false;
        UpdateConditions();
        if (m_flags.leftDragging && m_dragAction != 0)
        {
            PerformDragAction(LPointWithModifiersParam::Create(LongPoint{x, y}, 0, 0));
        }
    }
    return 0;
}

// Returns 1 without a press, else what the window's EndDrag gives. The flags are cleared before
// the window is told, so a call that comes back in here finds no press and returns.
std::int32_t LControl::OnDragEnd()
{
    if (!m_flags.pressed)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    m_flags.pressed = false;
    m_flags.leftPending = m_flags.middlePending = m_flags.rightPending = false;
    m_flags.leftDragging = m_flags.middleDragging = m_flags.rightDragging = false;
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    const std::int32_t result = window ? window->EndDrag() : 0;
    UpdateConditions();
    m_lastLeftPress = ConstRCPtr<LMouseButtonParam>();
    return result;
}

std::int32_t LControl::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    return RouteMouseWheel(parameter);
}

std::int32_t LControl::OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    return RouteMouseWheel(parameter);
}

// Offers the event to one control after another until one returns something other than 1. A result
// of 1 means nobody took it, -1 that there was no event. The direction comes from wheelDelta, not
// from which of the two handlers was called.
std::int32_t LControl::RouteMouseWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    if (!parameter)
    {
        return -1;
    }
    const bool vertical =
        parameter->wheelDelta == LRootWindow::WheelDown || parameter->wheelDelta == LRootWindow::WheelUp;
    // Holds a reference to each control asked, and bounds the loop, since none is asked twice.
    RCPtrArray<LControl> offered;
    std::int32_t result = 1;
    for (RCPtr<LControl> candidate(this); candidate;)
    {
        result = vertical ? candidate->OnVerticalWheel(parameter) : candidate->OnHorizontalWheel(parameter);
        if (result != 1)
        {
            break;
        }
        offered.Add(candidate);
        // Parent and window are read after the handler ran, so a change it made to the tree
        // counts.
        const RCPtr<LControl> parent = candidate->m_parent;
        const RCPtr<LRootWindow> window = candidate->GetRootWindowRef();
        if (!candidate->ClipsToParent() || (parent && !parent->ClipsToParent()))
        {
            // From a floating control the wheel goes to what lies below it, not to its parent.
            if (!window)
            {
                break;
            }
            // The mark makes HitTest pass over the controls already asked. The old values are put
            // back afterwards, as one of them may really be being dragged.
            std::vector<bool> wasDragged;
            for (std::int32_t i = 0; i < offered.GetCount(); ++i)
            {
                wasDragged.push_back(offered.GetAt(i)->m_beingDragged);
                offered.GetAt(i)->m_beingDragged = true;
            }
            LongPoint local;
            candidate = window->HitTest(parameter->point, local, false);
            for (std::int32_t i = 0; i < offered.GetCount(); ++i)
            {
                offered.GetAt(i)->m_beingDragged = wasDragged[static_cast<std::size_t>(i)];
            }
        }
        else
        {
            candidate = parent;
        }
        // A control already offered the event ends the routing.
        for (std::int32_t i = 0; candidate && i < offered.GetCount(); ++i)
        {
            if (offered.GetAt(i).Get() == candidate.Get())
            {
                candidate = RCPtr<LControl>();
            }
        }
    }
    return result;
}

HRESULT LControl::OnClick(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter)
    {
        return VOSK_E_INVALIDARG;
    }
    switch (parameter->button)
    {
    case MouseButtonLeft:
        return OnLeftClick(parameter);
    case MouseButtonMiddle:
        return OnMiddleClick(parameter);
    case MouseButtonRight:
        return OnRightClick(parameter);
    default:
        return VOSK_E_INVALIDARG;
    }
}

// BeforeLeftClick runs ahead of the subscribers. When the click comes from OnMouseUp, the
// reference held there keeps the control alive if a subscriber removes it.
HRESULT LControl::OnLeftClick(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter)
    {
        return VOSK_E_INVALIDARG;
    }
    BeforeLeftClick(parameter);
    Send(L"NID_LEFT_CLICK", parameter.Get());
    return 0;
}

HRESULT LControl::OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter)
    {
        return VOSK_E_INVALIDARG;
    }
    BeforeMiddleClick(parameter);
    Send(L"NID_MIDDLE_CLICK", parameter.Get());
    return 0;
}

HRESULT LControl::OnRightClick(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!parameter)
    {
        return VOSK_E_INVALIDARG;
    }
    BeforeRightClick(parameter);
    Send(L"NID_RIGHT_CLICK", parameter.Get());
    // The menu is fetched after the notification, so a subscriber to NID_RIGHT_CLICK can still set
    // or replace it.
    if (GetContextMenuRef())
    {
        ShowContextMenu(GetContextMenuRef());
    }
    return 0;
}

// The cursor is stored in any case but handed to the window only while the pointer is over the
// control. Null stands for the application's cursor.
void LControl::SetCursor(HCURSOR cursor)
{
    if (cursor == m_cursor)
    {
        return;
    }
    const HCURSOR before = m_cursor;
    m_cursor = cursor;
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!m_flags.hover || !window)
    {
        return;
    }
    const HCURSOR previous = window->SetCursor(
        cursor != nullptr ? cursor : LFrameworkApp::GetApplicationCursor(StringT<wchar_t, char>()));
    // Only the first change away from null records the window's cursor; a later one would record
    // this control's own.
    if (before == nullptr && !m_cursorApplied)
    {
        m_previousCursor = previous;
        m_cursorApplied = true;
    }
}

// 0 is allowed and makes a press drag at once. A negative value leaves the old threshold in place.
std::int32_t LControl::SetDragThreshold(std::int32_t pixels)
{
    if (pixels < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    m_dragThreshold = pixels;
    return 0;
}

std::int32_t LControl::SetDragAction(std::int32_t action, std::int32_t flags)
{
    m_dragAction = action;
    m_dragFlags = flags;
    return 0;
}

std::int32_t LControl::OnUpdateLayout(const LongPoint& /*size*/)
{
    UpdateLayout();
    return 0;
}

// Climbs until a control has text of its own, does not use its parent's, or has no parent. The
// result is never null, but its text may be empty.
RCPtr<LControl> LControl::GetToolTipOwner() const
{
    if (!GetToolTipText().IsEmpty() || !m_useParentToolTip || !m_parent)
    {
        return RCPtr<LControl>(const_cast<LControl*>(this));
    }
    return m_parent->GetToolTipOwner();
}

} // namespace Vosk
