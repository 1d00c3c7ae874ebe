// LControl's conditions: the word of focus, hover, press, drag, enabled and visible bits that sums up a
// control's interaction state, and its re-evaluation, which tells the subclass, the subscribers (once per
// changed group), the pointer cursor, the drag action and the children what changed.
#include "controls/Control.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"

namespace Vosk
{
namespace
{

// Ties one notification to a set of bits. When a left press turns into a drag, the pressed and
// drag bits may both change, yet subscribers get a single NID_LEFT_DRAG_CONDITION_CHANGE.
struct ConditionGroup
{
    const wchar_t* name;
    std::uint32_t bits;
};

// In the order they are sent, after NID_CONDITION_CHANGE.
constexpr ConditionGroup ConditionGroups[] = {
    {L"NID_HAS_FOCUS_CONDITION_CHANGE", ConditionHasFocus},
    {L"NID_CONTAINS_FOCUS_CONDITION_CHANGE", ConditionContainsFocus},
    {L"NID_HOVER_CONDITION_CHANGE", ConditionHoverShown},
    {L"NID_CAPTURE_CONDITION_CHANGE", ConditionCapture},
    {L"NID_LEFT_DRAG_CONDITION_CHANGE", ConditionLeftPressed | ConditionLeftDrag},
    {L"NID_MIDDLE_DRAG_CONDITION_CHANGE", ConditionMiddlePressed | ConditionMiddleDrag},
    {L"NID_RIGHT_DRAG_CONDITION_CHANGE", ConditionRightPressed | ConditionRightDrag},
    {L"NID_ENABLED_CONDITION_CHANGE", ConditionEnabled},
    {L"NID_VISIBLITY_CONDITION_CHANGE", ConditionVisible},
};

bool Appeared(std::uint32_t previous, std::uint32_t current, std::uint32_t bit)
{
    return (previous & bit) == 0 && (current & bit) != 0;
}

bool Disappeared(std::uint32_t previous, std::uint32_t current, std::uint32_t bit)
{
    return (previous & bit) != 0 && (current & bit) == 0;
}

} // namespace

// Computes the word afresh and stores nothing, so UpdateConditions can compare it with the stored
// one. Enabled and visible depend on the ancestors too, which is why a change of either has to be
// passed down to the children.
std::uint32_t LControl::GetConditions() const
{
    std::uint32_t word = 0;
    word |= m_flags.hasFocus ? ConditionHasFocus : 0;
    word |= m_flags.containsFocus ? ConditionContainsFocus : 0;
    word |= m_flags.hover ? ConditionHover : 0;
    word |= m_flags.pressed ? ConditionCapture : 0;
    word |= m_flags.leftPending ? ConditionLeftPressed : 0;
    word |= m_flags.middlePending ? ConditionMiddlePressed : 0;
    word |= m_flags.rightPending ? ConditionRightPressed : 0;
    word |= m_flags.leftDragging ? ConditionLeftDrag : 0;
    word |= m_flags.middleDragging ? ConditionMiddleDrag : 0;
    word |= m_flags.rightDragging ? ConditionRightDrag : 0;
    word |= IsEnabled(1) ? ConditionEnabled : 0;
    word |= IsDisplayed(1) ? ConditionVisible : 0;
    // A forced hover sets ConditionHoverShown but not ConditionHover, so it is announced as hover
    // without affecting the cursor or the hit test.
    word |= m_flags.hover || m_forcedHover ? ConditionHoverShown : 0;
    return word;
}

// To be called after anything GetConditions reads has changed. An unchanged word ends the call at
// once, without visiting the children.
void LControl::UpdateConditions()
{
    auto* parameter = const_cast<LConditionsParam*>(m_conditions.Get());
    const std::uint32_t current = GetConditions();
    if (current == parameter->current)
    {
        return;
    }
    const std::uint32_t previous = parameter->current;
    const std::uint32_t changed = previous ^ current;
    // Stored before anyone is told, so a receiver that causes a nested call compares with the new
    // word and does not announce this change again. The local copies keep this call's view when a
    // nested call overwrites the shared parameter.
    parameter->previous = previous;
    parameter->current = current;
    parameter->value = ConditionsValue{m_pressPoint.x, m_pressPoint.y};

    // A receiver may release the control; it stays alive until every step is done.
    const RCPtr<LControl> self(this);
    UpdateCursor(previous, current);
    // A finished drag is ended before the notifications go out, while a new one begins after them.
    if (m_dragAction != 0 && Disappeared(previous, current, ConditionLeftDrag))
    {
        EndDragAction();
    }
    OnConditionsChanged(m_conditions);
    Send(L"NID_CONDITION_CHANGE", parameter);
    for (const ConditionGroup& group : ConditionGroups)
    {
        if ((changed & group.bits) != 0)
        {
            Send(group.name, parameter);
        }
    }
    if (m_dragAction != 0 && Appeared(previous, current, ConditionLeftDrag))
    {
        BeginDragAction();
    }
    // Hover moves on at once from a control that disappears under the pointer or ends a press elsewhere.
    const bool pressing = (current & ConditionCapture) != 0;
    const bool vanished =
        (previous & ConditionHover) != 0 && Disappeared(previous, current, ConditionVisible) && !pressing;
    // A press that ends with the pointer outside changes capture from set to clear while hover is
    // already clear.
    const bool releasedElsewhere =
        Disappeared(previous, current, ConditionCapture) && (current & ConditionHover) == 0;
    if (vanished || releasedElsewhere)
    {
        if (const RCPtr<LRootWindow> window = GetRootWindowRef())
        {
            LongPoint local;
            // Called for its effect on the hover state; the local point is not used.
            window->HitTest(window->GetCursorPos(), local, true);
        }
    }
    if ((changed & (ConditionEnabled | ConditionVisible)) != 0)
    {
        for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
        {
            // A child's receivers may remove siblings, so the count is read again for each index:
            // if five children shrink to three during index 4, index 3 is skipped and 2 comes
            // next.
            if (i < m_children.GetCount())
            {
                m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)
                    ->UpdateConditions();
            }
        }
    }
}

// Applies the control's cursor when hover arrives and restores the earlier one when hover goes.
// During a press neither happens, so the cursor stays put while the button is held.
void LControl::UpdateCursor(std::uint32_t previous, std::uint32_t current)
{
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    if (!window)
    {
        return;
    }
    const bool pressing = (current & ConditionCapture) != 0;
    if (m_cursor != nullptr && Appeared(previous, current, ConditionHover) && !pressing)
    {
        const HCURSOR before = window->SetCursor(m_cursor);
        // The earlier cursor is saved once per application; saving again before a restore could
        // record this control's own cursor as the one to go back to.
        if (!m_cursorApplied)
        {
            m_previousCursor = before;
            m_cursorApplied = true;
        }
        return;
    }
    const bool left = Disappeared(previous, current, ConditionHover) && !pressing;
    const bool releasedElsewhere =
        Disappeared(previous, current, ConditionCapture) && (current & ConditionHover) == 0;
    if (m_cursorApplied && (left || releasedElsewhere))
    {
        m_cursorApplied = false;
        window->SetCursor(m_previousCursor);
    }
}

void LControl::SetForcedHover(bool forced)
{
    if (forced != m_forcedHover)
    {
        m_forcedHover = forced;
        UpdateConditions();
    }
}

// With 1 a single disabled ancestor is enough for false; any other value tests this control alone.
// A control without a layout counts as enabled.
bool LControl::IsEnabled(std::int32_t withAncestors) const
{
    for (const LControl* control = this; control != nullptr;
         control = withAncestors == 1 ? control->m_parent.Get() : nullptr)
    {
        if (control->m_layout && !control->m_layout->IsEnabled)
        {
            return false;
        }
    }
    return true;
}

// Sets the cursor regardless of hover and leaves the saved one alone, so a later restore by
// UpdateCursor is unaffected.
void LControl::ApplyCursor()
{
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (!window)
    {
        return;
    }
    window->SetCursor(m_cursor != nullptr ? m_cursor
                                          : LFrameworkApp::GetApplicationCursor(StringT<wchar_t, char>()));
}

} // namespace Vosk
