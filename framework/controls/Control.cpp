#include "controls/Control.h"

namespace Vosk
{
namespace
{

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

} // namespace

void LControl::SetConditions(std::uint32_t conditions, const ConditionsValue& value)
{
    auto* parameter = const_cast<LConditionsParam*>(m_conditions.Get());
    if (conditions == parameter->current)
    {
        return;
    }
    const std::uint32_t changed = parameter->current ^ conditions;
    parameter->previous = parameter->current;
    parameter->current = conditions;
    parameter->value = value;

    // A receiver may release the control; it stays alive until every notification is sent.
    const ConstRCPtr<LControl> self(this);
    const RCPtr<LRefCountedObject> carried(parameter);
    Notify(LNotification::Create(L"NID_CONDITION_CHANGE", carried));
    for (const ConditionGroup& group : ConditionGroups)
    {
        if ((changed & group.bits) != 0)
        {
            Notify(LNotification::Create(group.name, carried));
        }
    }
}

} // namespace Vosk
