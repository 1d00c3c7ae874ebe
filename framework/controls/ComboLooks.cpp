/*
 * Works out one look index from the state read at the call and keeps nothing between calls. Focus
 * counts only while the control is closed, so an open, focused control without the pointer gives
 * 4.
 */
#include "controls/ComboLooks.h"

#include "controls/DropDownControl.h"

namespace Vosk
{

std::int32_t ComboLooks::LookOfState(const LDropDownControl& control)
{
    const bool hovered = (control.GetConditions() & ConditionHover) != 0;
    const bool focused = control.HasFocus() || control.ContainsFocus();
    if (!control.IsEnabled(1))
    {
        return LookDisabled;
    }
    if (control.IsDropDownShown())
    {
        return hovered ? LookOpenHovered : LookOpen;
    }
    if (hovered)
    {
        return focused ? LookHoveredFocused : LookHovered;
    }
    return focused ? LookFocused : LookIdle;
}

} // namespace Vosk
