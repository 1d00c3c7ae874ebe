// LNumericUpDown: a numeric entry field made of the skin's text box "textBox" and two step buttons
// "buttonUp" and "buttonDown". The value is the control's own (normalised, mapped through its range); the
// text box shows it with a fixed number of decimals and takes only the characters a number of the range can
// have. Typed text is checked when the text box validates: malformed text gives way to the current value,
// and a number is clamped into the range. Holding a button repeats its step; Up and Down in the text box
// click the buttons. A skin that lacks a part gives a control without that part.
#pragma once

#include "controls/Panel.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LButton;
class LTextBox;

class LNumericUpDown : public LWithOwnHandler<LNumericUpDown, LPanel>
{
public:
    LNumericUpDown(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // The value the text reads as (a decimal number at its start, 0 without one), clamped into the range;
    // the control's own text stays as it is. 0.
    std::int32_t SetText(const StringT<wchar_t, char>& text) override;
    // The text box shows the new value and validates it.
    void OnValueChanged() override;
    // Stores the range without touching the value, then rebuilds the character filter and shows the value:
    // 0, or E_INVALIDARG (nothing changes) for a taper other than 0 or a logarithmic one without positive
    // bounds.
    std::int32_t SetValueRange(double minimum, double maximum, std::int32_t taper) override;
    // Up and Down click the step buttons; other keys go on as in a panel.
    std::int32_t OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
    // Finds the parts, makes the buttons repeat and listens to them and the text box. Throws the failed
    // result when a binding is refused.
    std::int32_t Initialize() override;
    // The control takes the focus (into its text box); its buttons never do.
    std::int32_t OnCreated() override;
    VOSKRESULT ReleaseInternalReferences() override;

    // The value as the text box shows it: "%0.0f", or with the decimals' count of digits after the point.
    StringT<wchar_t, char> FormatValue() const;
    // The mapped value.
    double GetMappedValue() const { return NormalizedToValue(GetValue()); }

    // Settings the owner writes: the value change per button repeat, and the digits after the point (the
    // filter follows at the next SetValueRange).
    void SetStep(double step) { m_step = step; }
    double GetStep() const { return m_step; }
    void SetDecimals(std::int32_t decimals) { m_decimals = decimals; }
    std::int32_t GetDecimals() const { return m_decimals; }

    const RCPtr<LTextBox>& GetTextBox() const { return m_textBox; }

protected:
    ~LNumericUpDown() override;

private:
    // Digits, the point with decimals, the minus sign with a range below 0.
    void UpdateCharacterFilter();
    // Sets the value from a mapped value clamped into the range.
    void SetMappedValue(double value);
    std::int32_t OnValidating(const ConstRCPtr<LNotificationDistributor>& distributor,
                              const RCPtr<LNotification>& notification);
    std::int32_t OnValidated(const ConstRCPtr<LNotificationDistributor>& distributor,
                             const RCPtr<LNotification>& notification);
    std::int32_t OnButtonRepeat(const ConstRCPtr<LNotificationDistributor>& distributor,
                                const RCPtr<LNotification>& notification);
    // NID_SIMULATE_CLICK to the button, when there is one: 0, else 1.
    std::int32_t ClickButton(const RCPtr<LControl>& button);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LNumericUpDown>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LNumericUpDown>> m_handler;
    RCPtr<LTextBox> m_textBox;
    RCPtr<LControl> m_upButton;
    RCPtr<LControl> m_downButton;
    double m_step = 1.0;
    std::int32_t m_decimals = 0;
};

} // namespace Vosk
