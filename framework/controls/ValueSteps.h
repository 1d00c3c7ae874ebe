// The keyboard and wheel input that the value controls (slider, knob) share: arrow keys and wheel notches
// step the mapped value by 1, and a held arrow key is announced as a series, so that an owner can treat the
// steps of one press as one edit.
#pragma once

#include "controls/Control.h"
#include "controls/ControlParams.h"

#include <cstdint>

namespace Vosk
{

// Steps the control's mapped value (its range, through its taper) by the amount, clamped to the range, with
// the control's own SetValue.
void StepMappedValue(LControl& control, double step);

// +1 for a notch forward or to the right, -1 for any other.
double WheelStep(const LMouseWheelParam& wheel);

class ArrowKeySteps
{
public:
    // 0 when the key was an arrow: its release ends a series with NID_VALUE_CHANGE_KEY_UP; a press steps the
    // value (Up and Right +1, Left and Down -1), the first press of a series sending
    // NID_VALUE_CHANGE_KEY_DOWN first. 1 for every other key.
    std::int32_t Handle(LControl& control, const ConstRCPtr<LKeyParam>& key);
    // The focus left while a key was held: the series ends with NID_VALUE_CHANGE_KEY_UP and no parameter.
    void EndOnFocusLost(LControl& control);
    bool IsKeyHeld() const { return m_keyHeld; }

private:
    bool m_keyHeld = false;
};

} // namespace Vosk
