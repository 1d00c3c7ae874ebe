/*
 * Chooses and shows the look of one list row. Value changes, condition changes and the empty flag
 * all end in RefreshStateLook, which works the look index out afresh from the current state, so no
 * earlier look has to be remembered. A row can also hand its drags to its parent.
 */
#include "controls/ListBoxItem.h"

namespace Vosk
{

LListBoxItem::LListBoxItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                           bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

// Empty overrides every other state, and a disabled row ignores the highlight. Otherwise the
// offsets add up: a highlighted, selected row under the pointer gives LookHover +
// LookHighlightedOffset + LookSelectedOffset.
std::int32_t LListBoxItem::GetStateLookIndex() const
{
    if (m_empty)
    {
        return LookEmpty;
    }
    const std::int32_t selected = IsSelected() ? LookSelectedOffset : 0;
    const std::uint32_t conditions = GetConditions();
    if ((conditions & ConditionEnabled) == 0)
    {
        return LookDisabled + selected;
    }
    const bool over = (conditions & ConditionHoverShown) != 0;
    const bool capture = (conditions & ConditionCapture) != 0;
    // Pressed from the press on, whether or not the pointer has moved since.
    const bool pressed = capture && (conditions & (ConditionLeftPressed | ConditionLeftDrag)) != 0;
    std::int32_t look = LookHover;
    // A pressed row that the pointer has left keeps LookHover; capture without a press gives
    // LookNormal even under the pointer.
    if (pressed && over)
    {
        look = LookPressed;
    }
    else if (!pressed && (!over || capture))
    {
        look = LookNormal;
    }
    if (m_highlighted)
    {
        look += LookHighlightedOffset;
    }
    return look + selected;
}

std::int32_t LListBoxItem::RefreshStateLook()
{
    ShowLook(GetStateLookIndex());
    InvalidateLocalRect(DoubleRect{0, 0, GetBounds().width, GetBounds().height}, true);
    return 0;
}

// Clearing the flag does not restore the text erased when it was set. The look is refreshed even
// if the flag is unchanged.
void LListBoxItem::SetEmpty(bool empty)
{
    if (empty != m_empty)
    {
        m_empty = empty;
        if (empty)
        {
            SetText(StringT<wchar_t, char>());
        }
    }
    RefreshStateLook();
}

void LListBoxItem::OnValueChanged()
{
    RefreshStateLook();
}

void LListBoxItem::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& /*parameter*/)
{
    RefreshStateLook();
}

std::int32_t LListBoxItem::OnCreated()
{
    SetNotFocusable(true);
    return 0;
}

StringT<wchar_t, char> LListBoxItem::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

std::int32_t LListBoxItem::OnDragStart(std::int32_t button, std::int32_t x, std::int32_t y)
{
    const RCPtr<LControl> parent = GetParent();
    // Without a parent the row handles the drag itself, even with forwarding on.
    if (!m_forwardDrags || !parent)
    {
        return LControl::OnDragStart(button, x, y);
    }
    // Converted through the window, so that a list's client inset and scrolling keep the point where it is.
    DoublePoint point{static_cast<double>(x), static_cast<double>(y)};
    parent->ConvertPointFrom(*this, point);
    const LongPoint inParent = point.ToLongPoint();
    return parent->OnDragStart(button, inParent.x, inParent.y);
}

} // namespace Vosk
