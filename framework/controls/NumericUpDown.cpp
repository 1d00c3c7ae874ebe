/*
 * Keeps one number in step between a text box, two step buttons and the base control's normalised
 * value. Typed text, repeated button steps and SetText all end in SetMappedValue; the base then
 * calls OnValueChanged, which writes the formatted value into the text box and has it validated.
 * That validation comes back into OnValidating, so the value path can be entered again while an
 * outer call is still running. Initialize looks up the parts and binds the handlers, and the code
 * that uses a part tests it for null first.
 */
#include "controls/NumericUpDown.h"

#include "app/KeyCode.h"
#include "controls/Button.h"
#include "controls/ControlParams.h"
#include "controls/TextBox.h"
#include "foundation/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// The shift binds tighter than the or, so the key number lands in bit 16 and up. OnUnhandledKey
// compares the whole code, so the same key with Shift or Ctrl held does not match and goes on to
// the panel.
constexpr std::uint32_t UpKey = KeyCode::KeyDown | 0x26u << 16;
constexpr std::uint32_t DownKey = KeyCode::KeyDown | 0x28u << 16;

bool IsDigit(wchar_t character)
{
    return character >= L'0' && character <= L'9';
}

// The decimal number the text begins with, after blanks: a sign, digits with a point, an exponent. 0 when no
// number begins the text.
double ParseNumber(const WString& text)
{
    const wchar_t* c = text.GetChars();
    while (*c == L' ' || *c == L'\t' || *c == L'\r' || *c == L'\n' || *c == L'\v' || *c == L'\f')
    {
        ++c;
    }
    // Only ASCII signs, digits, a point and an exponent are copied here, so strtod never gets to
    // read hexadecimal, "inf" or "nan": "0x10" gives 0, and "  10abc" gives 10.
    std::string number;
    if (*c == L'+' || *c == L'-')
    {
        number += static_cast<char>(*c++);
    }
    // Digits on either side of the point count, so ".5" and "5." are numbers while "." and "-"
    // give 0.
    bool digits = false;
    for (; IsDigit(*c); ++c)
    {
        number += static_cast<char>(*c);
        digits = true;
    }
    if (*c == L'.')
    {
        number += '.';
        for (++c; IsDigit(*c); ++c)
        {
            number += static_cast<char>(*c);
            digits = true;
        }
    }
    if (!digits)
    {
        return 0;
    }
    if (*c == L'e' || *c == L'E')
    {
        // The exponent is read ahead and joined only once a digit is found: "2e3" is 2000, but
        // "2e+" stays 2.
        const wchar_t* exponent = c + 1;
        std::string tail = "e";
        if (*exponent == L'+' || *exponent == L'-')
        {
            tail += static_cast<char>(*exponent++);
        }
        if (IsDigit(*exponent))
        {
            for (; IsDigit(*exponent); ++exponent)
            {
                tail += static_cast<char>(*exponent);
            }
            number += tail;
        }
    }
    return std::strtod(number.c_str(), nullptr);
}

// The ways typed text cannot be a number of the field: a minus sign inside it or alone, more than one point,
// a point alone, nothing at all.
bool IsMalformed(const WString& text)
{
    if (text.IsEmpty() || text.Equals(L"-") || text.Equals(L"."))
    {
        return true;
    }
    const wchar_t* chars = text.GetChars();
    std::int32_t points = 0;
    for (std::int32_t i = 0; i < text.GetLength(); ++i)
    {
        // The count rises only at a point, as the left side of the and is tested first. In "1.2.3"
        // the second point makes it 2; in "2-1" the minus fails at index 1, while the one in "-4"
        // passes at index 0.
        if ((chars[i] == L'-' && i > 0) || (chars[i] == L'.' && ++points > 1))
        {
            return true;
        }
    }
    return false;
}

} // namespace

LNumericUpDown::LNumericUpDown(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                               bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LNumericUpDown::~LNumericUpDown() = default;

std::int32_t LNumericUpDown::SetText(const StringT<wchar_t, char>& text)
{
    // Text without a number sets 0 here, unlike typed text, where OnValidating falls back to the
    // current value.
    SetMappedValue(ParseNumber(text));
    return 0;
}

void LNumericUpDown::SetMappedValue(double value)
{
    SetValue(ValueToNormalized(value));
}

void LNumericUpDown::OnValueChanged()
{
    if (!m_textBox)
    {
        return;
    }
    // The local reference keeps the text box alive through both calls, which can run owner code
    // that makes this control drop m_textBox.
    const RCPtr<LTextBox> textBox = m_textBox;
    textBox->SetText(FormatValue());
    // Called for its side effect: it makes the text box validate what was just written, which
    // enters OnValidating again. That nested round sets nothing more once the text reads back as
    // the current value.
    textBox->CanReleaseFocus();
}

std::int32_t LNumericUpDown::SetValueRange(double minimum, double maximum, std::int32_t taper)
{
    // Tested before the base is called, so a refused range leaves everything as it was. A minimum
    // above the maximum is accepted with taper 0, which is why other methods look at both ends.
    if (taper != 0 && !(taper == 1 && minimum > 0 && maximum > 0))
    {
        return VOSK_E_INVALIDARG;
    }
    LPanel::SetValueRange(minimum, maximum, taper);
    UpdateCharacterFilter();
    if (m_textBox)
    {
        // The normalised value stays while its meaning moves with the range: a normalised 0 is 0
        // in 0 to 10 but -1 in -1 to 1, so the text has to be written again.
        m_textBox->SetText(FormatValue());
    }
    return 0;
}

StringT<wchar_t, char> LNumericUpDown::FormatValue() const
{
    // Two passes: 2 decimals first give the format "%0.2f", which then turns 1.5 into "1.50".
    const WString format = m_decimals == 0 ? WString(L"%0.0f") : WString::Format(L"%%0.%df", m_decimals);
    return WString::Format(format.GetChars(), GetMappedValue());
}

void LNumericUpDown::UpdateCharacterFilter()
{
    if (!m_textBox)
    {
        return;
    }
    WString filter(L"0123456789");
    if (m_decimals > 0)
    {
        filter.AppendChar(L'.');
    }
    if (NormalizedToValue(0) < 0 || NormalizedToValue(1) < 0)
    {
        filter.AppendChar(L'-');
    }
    m_textBox->SetCharacterFilter(filter, true);
}

std::int32_t LNumericUpDown::ClickButton(const RCPtr<LControl>& button)
{
    if (!button)
    {
        // 1 says the key was not taken; OnUnhandledKey returns it directly, so without a button
        // the key does not go on to the panel's routing.
        return 1;
    }
    // No value changes in this call itself. The button answers with NID_BUTTON_AUTOREPEAT, and
    // OnButtonRepeat makes the step.
    button->Receive(ConstRCPtr<LNotificationDistributor>(this),
                    LNotification::Create(L"NID_SIMULATE_CLICK", RCPtr<LRefCountedObject>()));
    return 0;
}

std::int32_t LNumericUpDown::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key)
{
    if (key && key->key.code == UpKey)
    {
        return ClickButton(m_upButton);
    }
    if (key && key->key.code == DownKey)
    {
        return ClickButton(m_downButton);
    }
    return LPanel::OnUnhandledKey(key);
}

std::int32_t LNumericUpDown::Initialize()
{
    const std::int32_t result = LPanel::Initialize();
    // The cast gives null both for a missing child and for one of another class, so either way the
    // control works without a text box.
    m_textBox = RCPtr<LTextBox>(dynamic_cast<LTextBox*>(FindChild(L"textBox").Get()));
    m_upButton = FindChild(L"buttonUp");
    m_downButton = FindChild(L"buttonDown");
    for (const RCPtr<LControl>& control : {m_upButton, m_downButton})
    {
        if (auto* button = dynamic_cast<LButton*>(control.Get()))
        {
            button->SetAutoRepeat(true);
        }
    }
    UpdateCharacterFilter();
    m_handler = LNotificationHandler<LNumericUpDown>::Create(this);
    const RaiseSite site{"Vosk::LNumericUpDown::Initialize", "Controls\\NumericUpDown", 120};
    if (m_textBox)
    {
        const ConstRCPtr<LNotificationDistributor> source(m_textBox.Get());
        ThrowIfFailed(
            m_handler->Register(&LNumericUpDown::OnValidating, source, L"NID_TEXTBOX_VALIDATING", 0), site);
        ThrowIfFailed(m_handler->Register(&LNumericUpDown::OnValidated, source, L"NID_TEXTBOX_VALIDATED", 0),
                      site);
    }
    for (const RCPtr<LControl>& button : {m_upButton, m_downButton})
    {
        if (button)
        {
            ThrowIfFailed(m_handler->Register(&LNumericUpDown::OnButtonRepeat,
                                              ConstRCPtr<LNotificationDistributor>(button.Get()),
                                              L"NID_BUTTON_AUTOREPEAT", 0),
                          site);
        }
    }
    return result;
}

std::int32_t LNumericUpDown::OnCreated()
{
    SetNotFocusable(false);
    for (const RCPtr<LControl>& button : {m_upButton, m_downButton})
    {
        if (button)
        {
            button->SetNotFocusable(true);
        }
    }
    return 0;
}

VOSKRESULT LNumericUpDown::ReleaseInternalReferences()
{
    // Emptied before the base releases its own, so a value change from here on finds no text box
    // and OnValueChanged returns at once.
    m_textBox = RCPtr<LTextBox>();
    m_upButton = RCPtr<LControl>();
    m_downButton = RCPtr<LControl>();
    m_handler = ConstRCPtr<LNotificationHandler<LNumericUpDown>>();
    return LPanel::ReleaseInternalReferences();
}

std::int32_t LNumericUpDown::OnValidating(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                          const RCPtr<LNotification>& notification)
{
    // Holds a reference to this control, since the owner's handler run by Notify could drop the
    // last one.
    const RCPtr<LControl> self(this);
    const RCPtr<LTextValidationParams> parameter =
        RCPtr<LTextValidationParams>::CastFrom(notification->GetParameter());
    if (!parameter)
    {
        return 1;
    }
    // The owner sees the text first and may reject or rewrite it.
    Notify(LNotification::Create(L"NID_TEXTBOX_VALIDATING", RCPtr<LRefCountedObject>(parameter.Get())));
    // The owner writes into this same parameter object, so its verdict and its rewritten text are
    // read from here on. A rejection leaves both value and text alone.
    if (parameter->valid == 0)
    {
        return 1;
    }
    const double current = GetMappedValue();
    double value = ParseNumber(parameter->validated);
    if (IsMalformed(parameter->validated))
    {
        parameter->validated = FormatValue();
        value = current;
    }
    // std::clamp needs low not above high, and a range may run backwards, so the ends are sorted
    // first.
    const double low = std::min(NormalizedToValue(0), NormalizedToValue(1));
    const double high = std::max(NormalizedToValue(0), NormalizedToValue(1));
    value = std::clamp(value, low, high);
    if (value != current)
    {
        SetMappedValue(value);
        parameter->validated = FormatValue();
    }
    else if (current == low || current == high || current == 0)
    {
        // Here the clamped number equals the current value. At a bound the typed text may have
        // been beyond it: with 10 current in 0 to 10, "12" also clamps to 10 and must not stay on
        // show. Elsewhere, zero apart, the typed form is kept, so "5" stays "5" even with one
        // decimal.
        parameter->validated = FormatValue();
    }
    return 1;
}

std::int32_t LNumericUpDown::OnValidated(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                         const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    Notify(LNotification::Create(L"NID_TEXTBOX_VALIDATED", notification->GetParameter()));
    return 1;
}

std::int32_t LNumericUpDown::OnButtonRepeat(const ConstRCPtr<LNotificationDistributor>& distributor,
                                            const RCPtr<LNotification>& /*notification*/)
{
    const RCPtr<LControl> self(this);
    // One handler serves both buttons and tells them apart by address. The limit is not tested
    // here: at 5 in a range of 0 to 5, a step up asks for 6 and the value stays 5.
    if (m_upButton && distributor.Get() == static_cast<const LNotificationDistributor*>(m_upButton.Get()))
    {
        SetMappedValue(GetMappedValue() + m_step);
    }
    else if (m_downButton &&
             distributor.Get() == static_cast<const LNotificationDistributor*>(m_downButton.Get()))
    {
        SetMappedValue(GetMappedValue() - m_step);
    }
    return 1;
}

} // namespace Vosk
