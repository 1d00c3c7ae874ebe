// LControl: the base of every control. It keeps one conditions parameter for its lifetime and updates it
// in place at each change of its condition bits, so a handler that keeps the parameter sees later changes;
// the changes go to the control's subscribers through its own distributor.
#pragma once

#include "controls/TaggableObject.h"
#include "foundation/NotificationDistributor.h"
#include "foundation/NotificationParams.h"

#include <cstdint>

namespace Vosk
{

// The condition bits of a control.
inline constexpr std::uint32_t ConditionHasFocus = 0x1;
inline constexpr std::uint32_t ConditionContainsFocus = 0x2;
inline constexpr std::uint32_t ConditionHover = 0x4;
inline constexpr std::uint32_t ConditionCapture = 0x8;
inline constexpr std::uint32_t ConditionLeftPressed = 0x10;
inline constexpr std::uint32_t ConditionMiddlePressed = 0x20;
inline constexpr std::uint32_t ConditionRightPressed = 0x40;
inline constexpr std::uint32_t ConditionLeftDrag = 0x80;
inline constexpr std::uint32_t ConditionMiddleDrag = 0x100;
inline constexpr std::uint32_t ConditionRightDrag = 0x200;
inline constexpr std::uint32_t ConditionEnabled = 0x400;
inline constexpr std::uint32_t ConditionVisible = 0x800;
inline constexpr std::uint32_t ConditionHoverShown = 0x1000;

class LControl : public LTaggableObject, public LNotificationDistributor
{
public:
    std::uint32_t GetConditions() const { return m_conditions->current; }
    const ConstRCPtr<LConditionsParam>& GetConditionsParam() const { return m_conditions; }

protected:
    LControl() : m_conditions(LConditionsParam::Create(0, 0, ConditionsValue{})) {}
    ~LControl() override = default;

    // UI thread. When the bits differ from the current ones: shifts the current bits into the previous
    // bits, stores the new bits and state value, and sends NID_CONDITION_CHANGE, then the notification of
    // every group of bits that changed, all with the one conditions parameter. Equal bits change nothing.
    void SetConditions(std::uint32_t conditions, const ConditionsValue& value);

private:
    ConstRCPtr<LConditionsParam> m_conditions;
};

} // namespace Vosk
