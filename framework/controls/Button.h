// LButton: the framework's button. A push button, a toggle ("AUTO_VALUE_SET") or a radio button ("IS_RADIO"
// as well), which shows one of fourteen looks for its state: 0 normal, 1 hover, 2 pressed, 3 to 5 the same
// with the keyboard focus, 6 disabled, and 7 to 13 the same while checked (value 0.5 or more). An owning
// control can make it repeat NID_BUTTON_AUTOREPEAT while held (scroll bar steps, up-down buttons), make it
// passive (it keeps its look and is never hit) or keep it pressed while the pointer is off it (thumbs).
// Its timed behaviour runs on idle ticks against the application's clock.
#pragma once

#include "controls/Control.h"
#include "controls/WithOwnHandler.h"

namespace Vosk
{

class LButton : public LWithOwnHandler<LButton, LControl>
{
public:
    // The looks by state.
    static constexpr std::int32_t LookNormal = 0;
    static constexpr std::int32_t LookHover = 1;
    static constexpr std::int32_t LookPressed = 2;
    static constexpr std::int32_t LookFocusedOffset = 3;
    static constexpr std::int32_t LookDisabled = 6;
    static constexpr std::int32_t LookCheckedOffset = 7;

    // Seconds on the application's clock.
    static constexpr double RepeatInterval = 0.1;
    static constexpr double InitialRepeatDelay = 0.3;
    static constexpr double SimulatedClickDuration = 0.15;

    LButton(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    void OnValueChanged() override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    void SetEnabled(bool enabled) override;
    void BeforeLeftClick(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    // Never while passive.
    bool ContainsPoint(const LongPoint& point) const override;
    // Enter without modifiers clicks the button visibly (0); every other key is left (1).
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdleTick() override;
    // Binds NID_SIMULATE_CLICK and reads "AUTO_VALUE_SET" and "IS_RADIO"; throws the failed result when the
    // binding is refused.
    std::int32_t Initialize() override;
    // The button's own text while its look cuts it off, else its "TOOLTIP" text.
    StringT<wchar_t, char> GetToolTipText() const override;
    // NID_SIMULATE_CLICK from whatever source, then the control's bindings.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;
    // Stops a repeat and a simulated click before the control leaves service.
    std::int32_t Destroy() override;

    // A click toggles the value (a radio button: checks it). 0.
    virtual std::int32_t SetAutoValueSet(bool autoValueSet);
    // Radio buttons of one parent form a group: checking one unchecks the others. 0.
    virtual std::int32_t SetRadio(bool radio);
    // The value 1 or 0; whether the button is checked now.
    virtual bool SetChecked(bool checked);
    // Shows the look of the button's state, unless it is passive or a simulated click shows its press. 0.
    virtual std::int32_t UpdateStateLook();

    // Clicks the button as the mouse would, with the pressed look shown for a moment: the click itself comes
    // on the first idle tick 0.15 s later. A click still showing is completed first.
    void SimulateClick();

    bool IsChecked() const { return GetValue() >= 0.5; }
    bool IsAutoValueSet() const { return m_autoValueSet; }
    bool IsRadio() const { return m_radio; }
    void SetAutoRepeat(bool autoRepeat) { m_autoRepeat = autoRepeat; }
    bool IsAutoRepeat() const { return m_autoRepeat; }
    void SetPassive(bool passive) { m_passive = passive; }
    bool IsPassive() const { return m_passive; }
    void SetPressedLookWhenOff(bool pressedLook) { m_pressedLookWhenOff = pressedLook; }
    bool IsRepeating() const { return m_repeating; }
    bool IsSimulatingClick() const { return m_simulatingClick; }

protected:
    ~LButton() override;

private:
    std::int32_t OnSimulateClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);
    // The click a simulated click ends with, after the repeat notification of a repeating button.
    void CompleteSimulatedClick();
    // Holds one idle request while a repeat or a simulated click needs the ticks.
    void UpdateIdleRequest();
    static double Now();

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LButton>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LButton>> m_handler;
    bool m_autoValueSet = false;
    bool m_radio = false;
    bool m_autoRepeat = false;
    bool m_passive = false;
    bool m_repeating = false;
    bool m_pressedLookWhenOff = false;
    double m_lastTickTime = 0;
    double m_timeToRepeat = 0;
    double m_simulatedClickStart = 0;
    bool m_simulatingClick = false;
    bool m_holdsIdleRequest = false;
};

} // namespace Vosk
