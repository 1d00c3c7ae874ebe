/*
 * Carries a value both ways between the control and its slider, and opens and places the panel. A
 * slider change arrives in OnSliderValueChange and goes through SetValue like a value set by code,
 * and OnValueChanged then renews the text. Initialize must find the panel first: without it
 * opening fails, while value and text go on working.
 */
#include "controls/ComboSlider.h"

#include "controls/Panel.h"
#include "controls/Slider.h"
#include "foundation/Exception.h"

#include <algorithm>

namespace Vosk
{

LComboSlider::LComboSlider(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                           bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LComboSlider::~LComboSlider() = default;

VOSKRESULT LComboSlider::ReleaseInternalReferences()
{
    // From here on GetSlider gives null and IsDropDownShown gives false, so later calls skip the
    // panel.
    m_panel = RCPtr<LPanel>();
    m_comboHandler = ConstRCPtr<LNotificationHandler<LComboSlider>>();
    return LDropDownControl::ReleaseInternalReferences();
}

RCPtr<LSlider> LComboSlider::GetSlider() const
{
    if (!m_panel)
    {
        return RCPtr<LSlider>();
    }
    return RCPtr<LSlider>(dynamic_cast<LSlider*>(m_panel->FindChild(L"slider").Get()));
}

std::int32_t LComboSlider::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
    {
        return VOSK_E_FAIL;
    }
    m_panel = RCPtr<LPanel>(dynamic_cast<LPanel*>(FindChild(L"dropDownPanel").Get()));
    if (!m_panel)
    {
        return 0;
    }
    m_panel->SetVisible(false);
    m_comboHandler = LNotificationHandler<LComboSlider>::Create(this);
    // Listening needs both the slider and the handler. A registration that fails throws instead of
    // returning an error code.
    if (const RCPtr<LSlider> slider = GetSlider(); slider && m_comboHandler)
    {
        ThrowIfFailed(m_comboHandler->Register(&LComboSlider::OnSliderValueChange,
                                               ConstRCPtr<LNotificationDistributor>(slider.Get()),
                                               L"NID_VALUE_CHANGE", 0),
                      RaiseSite{"Vosk::LComboSlider::Initialize", "Controls\\ComboSlider", __LINE__});
    }
    return 0;
}

std::int32_t LComboSlider::RequestFocus(const ConstRCPtr<LControl>& requester)
{
    // Taking the focus again would run the drop-down rule and close the panel under the press.
    if (m_panel && requester.Get() == m_panel.Get() && IsDropDownShown() && (HasFocus() || ContainsFocus()))
    {
        return 0;
    }
    // Reached for other requesters, for a closed panel, and when neither the control nor a child
    // has the focus yet.
    return LDropDownControl::RequestFocus(requester);
}

double LComboSlider::SetValue(double value)
{
    const RCPtr<LControl> self(this);
    if (const RCPtr<LSlider> slider = GetSlider())
    {
        // Code that runs during the base call below already finds the slider at the new value.
        slider->SetValue(value);
    }
    return LDropDownControl::SetValue(value);
}

void LComboSlider::OnValueChanged()
{
    if (const RCPtr<LSlider> slider = GetSlider())
    {
        slider->SetValue(GetValue());
    }
    // The stored value is a fraction of the range: 0.1 in a range from -10 to 10 maps to -8 and
    // shows as "-8".
    SetText(StringT<wchar_t, char>::Format(L"%0.0f", NormalizedToValue(GetValue())));
}

std::int32_t LComboSlider::OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                               const RCPtr<LNotification>& /*notification*/)
{
    if (const RCPtr<LSlider> slider = GetSlider())
    {
        SetValue(slider->GetValue());
    }
    return 1;
}

void LComboSlider::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    const RCPtr<LControl> self(this);
    // The base class goes first because it may open or close the panel, and the look must show the
    // result.
    LDropDownControl::OnConditionsChanged(parameter);
    UpdateLook();
}

std::int32_t LComboSlider::UpdateLook()
{
    ShowLook(LookOfState(*this));
    return 0;
}

bool LComboSlider::IsDropDownShown() const
{
    return m_panel && m_panel->IsDisplayed(0);
}

HRESULT LComboSlider::ShowDropDown(bool open)
{
    if (!m_panel)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LControl> self(this);
    if (open)
    {
        // Placed while still hidden, so the panel does not jump after it appears.
        PlacePanel();
    }
    m_panel->SetVisible(open);
    // Opened or closed by code as well as by a press: the look follows either way.
    UpdateLook();
    return 0;
}

void LComboSlider::PlacePanel()
{
    const RCPtr<LLayoutDescriptor>& live = m_panel->GetLayoutDescriptor();
    const RCPtr<LControlDescriptor>& descriptor = m_panel->GetDescriptor();
    if (!live || !descriptor || !descriptor->Layout)
    {
        return;
    }
    const RCPtr<LControl> top = GetTopControl();
    const double width = m_panel->GetBounds().width;
    // Starts from the skin's x at each opening, so an earlier move to the left does not carry
    // over.
    double x = descriptor->Layout->XPositionAbs;
    DoublePoint point{x, 0};
    top->ConvertPointFrom(*this, point);
    // For a control at 600 with a panel 100 wide and a top control 640 wide, the end would be 700.
    // The start becomes 540, which is -60 once converted back to this control's coordinates.
    if (top->GetBounds().width < point.x + width)
    {
        point.x = std::max(0.0, top->GetBounds().width - width);
        ConvertPointFrom(*top, point);
        x = point.x;
    }
    PositionSpec position;
    SizeSpec size;
    // Reads the live placement so that SetPlacement changes only the x and keeps the other values.
    live->GetPlacement(0, position, size);
    if (position.Abs != x)
    {
        position.Abs = x;
        m_panel->SetPlacement(0, position, size);
    }
}

} // namespace Vosk
