#include "controls/FileDropper.h"

namespace Vosk
{
namespace
{

// Carried over other controls, on both axes.
constexpr std::int32_t CarryAction = 1;
constexpr std::int32_t BothAxes = 3;

} // namespace

LFileDropper::LFileDropper(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                           bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LFileDropper::OnCreated()
{
    SetNotFocusable(true);
    SetVisible(true);
    return 0;
}

void LFileDropper::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    // The press, not the drag: the carry starts once the pointer has moved by the drag threshold, so a
    // press that does not move neither carries nor removes the dropper.
    constexpr std::uint32_t leftHeld = ConditionLeftPressed | ConditionLeftDrag;
    if ((parameter->previous & leftHeld) == 0 && (parameter->current & leftHeld) != 0)
    {
        SetDragAction(CarryAction, BothAxes);
    }
}

void LFileDropper::EndDragAction()
{
    const RCPtr<LControl> self(this);
    LControl::EndDragAction();
    if (const RCPtr<LControl> parent = GetParent())
    {
        parent->RemoveChild(self);
    }
}

} // namespace Vosk
