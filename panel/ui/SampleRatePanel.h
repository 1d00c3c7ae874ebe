// LSampleRatePanel: the choice of the device's sample rate, skin class "ControlPanel.Panel.SampleRate". The
// skin gives it one radio button per rate ("button8000" to "button192000"), a combo box "comboBoxSampleRate",
// or both; either may be missing. It shows the rates the device offers and the current one, and tells its
// subscribers of the rate the user picks with NID_SAMPLE_RATE_CHANGE (an LHolder<double>, in Hz). Values the
// panel shows for the device are never announced back.
#pragma once

#include "controls/Panel.h"
#include "controls/WithOwnHandler.h"
#include "foundation/Array.h"

#include <cstdint>

namespace Vosk
{

class LButton;
class LComboBox;

class LSampleRatePanel : public LWithOwnHandler<LSampleRatePanel, LPanel>
{
public:
    // Sent with an LHolder<double> holding the chosen rate in Hz.
    static constexpr wchar_t SampleRateChange[] = L"NID_SAMPLE_RATE_CHANGE";
    // The rates that have a button, in the order the buttons are looked for.
    static constexpr std::int32_t RateButtonCount = 8;

    LSampleRatePanel(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Binds the combo box and the rate buttons the skin has (each may be missing). The panel's result, or
    // that result without a notification handler; throws the failed result when a subscription is refused.
    std::int32_t Initialize() override;

    // The device's rates and the one in use. With enabled false only the rate in use can be chosen. 0 when
    // the list or the selection changed, 1 when nothing did; E_INVALIDARG for an empty list or an index at
    // or past its end, E_NOTIMPL without combo box and buttons. Each rate without a button is reported to
    // the user in a message box, every time.
    std::int32_t SetAvailableRates(const IArray<double>& rates, std::uint32_t index, bool enabled);
    // The device's current rate; shown in the combo box while an external clock sets it, and by its button
    // when it is one of the available rates. 0, or E_NOTIMPL without combo box and buttons.
    std::int32_t SetSampleRate(double rate);
    double GetSampleRate() const { return m_currentRate; }
    // External-clock mode, in which the combo box shows the device's rate rather than the selected entry.
    // A panel with rate buttons never enters it.
    void SetExternalClock(bool external);
    bool IsExternalClock() const { return m_externalClock; }

    VOSKRESULT ReleaseInternalReferences() override;

protected:
    ~LSampleRatePanel() override;

private:
    bool HasRateButtons() const;
    // Enables the buttons of the available rates (only the selected one's with onlySelected) and checks the
    // selected one.
    void UpdateRateButtons(bool onlySelected);
    // The bound button of the rate; null for a rate without one.
    RCPtr<LButton> RateButtonOf(double rate) const;
    void ShowRateNotSupported(double rate);
    // The combo box shows the rate's text without announcing it.
    void ShowRateInComboBox(double rate);
    void SendRate(double rate);
    // NID_LEFT_CLICK of a rate button: its rate is announced. 1.
    std::int32_t OnRateButtonClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                   const RCPtr<LNotification>& notification);
    // NID_SELECTION_CHANGE of the combo box: the entry's rate is announced unless the panel chose it. 1.
    std::int32_t OnRateSelection(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LSampleRatePanel>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LSampleRatePanel>> m_handler;
    RCPtr<LComboBox> m_comboBox;
    RCPtr<LButton> m_rateButtons[RateButtonCount];
    Array<double> m_rates;
    std::uint32_t m_selectedIndex = 0;
    double m_currentRate = 0.0;
    bool m_externalClock = true;
    // On while the panel itself changes the combo box.
    bool m_selectionGuard = false;
};

} // namespace Vosk
