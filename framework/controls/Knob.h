// LKnob: a rotary control drawn as a film strip: looks 0 to n - 1 are the dial's frames, and the knob shows
// the frame of its value. Look n is left empty; look n + 1, when present, is laid over every frame while the
// knob has the focus, and look n + 2 while it is disabled. The user turns it by dragging: linearly (right and
// up increase, with a finer step while Ctrl is held) or, when the skin gives a start or an end angle,
// radially, where the pointer's angle around the centre sets the value. Arrow keys and wheels step the
// mapped value (range 0 to 127) by 1. A value set from outside while the button is held waits for the
// release.
//
// Create parameters: "LINEAR_GESTURE_FULL_RANGE" (pixels of travel for the whole range; computed from the
// frame count when missing or below 2), "RADIAL_GESTURE_START_ANGLE" and "RADIAL_GESTURE_END_ANGLE" (degrees
// clockwise from straight up, for the values 0 and 1), "FINE_ADJUST_MULTIPLIER" (0.25).
#pragma once

#include "controls/Control.h"
#include "controls/ValueSteps.h"

namespace Vosk
{

class LKnob : public LControl
{
public:
    LKnob(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // While the left button is held on the knob the value is kept for the release; answers the value.
    double SetValue(double value) override;
    // Shows the frame of the value.
    void OnValueChanged() override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    void OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter) override;
    std::int32_t OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    std::int32_t OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override;
    std::int32_t Initialize() override;
    std::int32_t OnCreated() override;

    bool IsRadial() const { return m_radial; }
    double GetStartAngle() const { return m_startAngle; }
    double GetEndAngle() const { return m_endAngle; }
    double GetFineMultiplier() const { return m_fineMultiplier; }
    std::int32_t GetLinearFullRange() const { return m_linearFullRange; }
    std::int32_t GetFrameCount() const { return m_frameCount; }
    std::int32_t GetFocusOverlayLook() const { return m_focusOverlayLook; }
    std::int32_t GetDisabledOverlayLook() const { return m_disabledOverlayLook; }
    const LongPoint& GetCentre() const { return m_centre; }

protected:
    ~LKnob() override = default;

private:
    // The pointer's angle around the centre sets the value; in the dead arc between the end and the start it
    // goes to the nearer end.
    void RadialStep(const LongPoint& point);
    // The pointer's travel right and up moves the value.
    void LinearStep(const LongPoint& point);
    // Lays the overlay look's part over every frame, or takes it away.
    void ApplyOverlay(std::int32_t overlayLook, bool show);
    void Send(const wchar_t* name, const LRefCountedObject* parameter);

    bool m_radial = false;
    std::int32_t m_linearFullRange = 0;
    double m_startAngle = 0;
    double m_endAngle = 0;
    double m_fineMultiplier = 0;
    std::int32_t m_frameCount = 0;
    LongPoint m_previous;
    LongPoint m_earlier;
    LongPoint m_centre;
    double m_pendingValue = -1.0;
    std::int32_t m_focusOverlayLook = -1;
    std::int32_t m_disabledOverlayLook = -1;
    ArrowKeySteps m_keys;
    bool m_gesture = false;
};

} // namespace Vosk
