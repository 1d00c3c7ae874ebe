// LComboSlider: a drop-down control that shows a number as its text and opens a panel with a slider to change
// it. The skin gives the panel as the child "dropDownPanel" (class "Framework.ComboSlider.DropDownPanel") and
// the slider as the panel's child "slider". The control's value and the slider's are kept equal, and the text
// is the control's value in its range, rounded to a whole number. The panel never takes the focus: the
// control keeps it, so that losing it closes the panel. A skin that lacks the panel or the slider gives a
// control without that part.
#pragma once

#include "controls/ComboLooks.h"
#include "controls/DropDownControl.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LPanel;
class LSlider;

class LComboSlider : public LWithOwnHandler<LComboSlider, LDropDownControl>, public ComboLooks
{
public:
    LComboSlider(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // The slider takes the value first, then the control.
    double SetValue(double value) override;
    // The slider follows the control's value, and the text shows it mapped through the range ("%0.0f").
    void OnValueChanged() override;
    // The drop-down rule, then the look of the state.
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // A press inside the open panel whose parts take no focus leaves the focus where it is, so that the panel
    // stays open.
    std::int32_t RequestFocus(const ConstRCPtr<LControl>& requester) override;
    // Finds the panel, hides it and listens to its slider. E_FAIL when the drop-down part fails, else 0, also
    // without a panel.
    std::int32_t Initialize() override;

    // The panel open, with its width and height above 0.
    bool IsDropDownShown() const override;
    // Opening places the panel inside the top control; E_FAIL without a panel, else 0.
    HRESULT ShowDropDown(bool open) override;

    // Shows the look of the state. 0.
    std::int32_t UpdateLook();
    const RCPtr<LPanel>& GetPanel() const { return m_panel; }
    // The panel's "slider", looked up each time; null without one.
    RCPtr<LSlider> GetSlider() const;

protected:
    ~LComboSlider() override;

private:
    std::int32_t OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                     const RCPtr<LNotification>& notification);
    // The skin's horizontal place of the panel, moved left as far as needed (never past the top control's
    // left edge) for the panel to end inside the top control.
    void PlacePanel();

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LComboSlider>>& GetOwnHandler() const { return m_comboHandler; }

    ConstRCPtr<LNotificationHandler<LComboSlider>> m_comboHandler;
    RCPtr<LPanel> m_panel;
};

} // namespace Vosk
