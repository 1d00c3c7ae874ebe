/*
 * Keeps a combo box and a row of fixed-rate buttons in step with a list of rates, and passes the
 * user's picks on. Initialize has to bind the controls before SetAvailableRates or SetSampleRate
 * can show anything. SetAvailableRates stores the list and index that the other methods read.
 * Clicks and combo box selections arrive through m_handler and leave through SendRate without
 * touching m_currentRate, which changes only when the owner calls in. m_selectionGuard tells the
 * panel's own combo box changes from the user's.
 */
#include "panel/ui/SampleRatePanel.h"

#include "app/FrameworkApp.h"
#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "controls/ListBox.h"
#include "foundation/Holders.h"

#include <windows.h>

namespace Vosk
{

namespace
{

using String = StringT<wchar_t, char>;

constexpr std::string_view kSource = "UI\\Common\\SampleRatePanel";
constexpr std::string_view kInitialize = "Vosk::LSampleRatePanel::Initialize";

struct RateButton
{
    const wchar_t* name;
    double rate;
    // Where a refused subscription is reported.
    int line;
};

// The position in this table is also the position in m_rateButtons; RateButtonOf and
// OnRateButtonClick rely on that match.
constexpr RateButton kRateButtons[LSampleRatePanel::RateButtonCount] = {
    {L"button8000", 8000.0, 45},     {L"button22050", 22050.0, 52},   {L"button44100", 44100.0, 59},
    {L"button48000", 48000.0, 66},   {L"button88200", 88200.0, 73},   {L"button96000", 96000.0, 80},
    {L"button176400", 176400.0, 87}, {L"button192000", 192000.0, 94},
};

// Rates are shown as whole hertz.
String RateText(double rate)
{
    return DoubleToString(rate, 0);
}

// Sets the flag for its lifetime.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    // Clears the flag instead of restoring its old value, so two scopes on one flag must not nest:
    // the end of the inner one would switch it off for the outer.
    ~FlagScope() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

LSampleRatePanel::LSampleRatePanel(const RCPtr<LControl>& parent, const String& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LSampleRatePanel::~LSampleRatePanel() = default;

std::int32_t LSampleRatePanel::Initialize()
{
    const std::int32_t result = LPanel::Initialize();
    if (result < 0)
    {
        return result;
    }
    m_handler = LNotificationHandler<LSampleRatePanel>::Create(this);
    // Without a handler no control is bound, so a later SetAvailableRates with a valid list
    // answers VOSK_E_NOTIMPL.
    if (!m_handler)
    {
        return result;
    }
    // The cast gives null when the child is missing or is no combo box; for that reason each later
    // use tests m_comboBox.
    m_comboBox = RCPtr<LComboBox>(dynamic_cast<LComboBox*>(FindChild(L"comboBoxSampleRate").Get()));
    if (m_comboBox)
    {
        ThrowIfFailed(m_handler->Register(&LSampleRatePanel::OnRateSelection,
                                          ConstRCPtr<LNotificationDistributor>(m_comboBox.Get()),
                                          L"NID_SELECTION_CHANGE", 0),
                      RaiseSite{kInitialize, kSource, 38});
    }
    for (std::int32_t i = 0; i < RateButtonCount; ++i)
    {
        m_rateButtons[i] = RCPtr<LButton>(dynamic_cast<LButton*>(FindChild(kRateButtons[i].name).Get()));
        if (m_rateButtons[i])
        {
            ThrowIfFailed(m_handler->Register(&LSampleRatePanel::OnRateButtonClick,
                                              ConstRCPtr<LNotificationDistributor>(m_rateButtons[i].Get()),
                                              L"NID_LEFT_CLICK", 0),
                          RaiseSite{kInitialize, kSource, kRateButtons[i].line});
        }
    }
    return 0;
}

bool LSampleRatePanel::HasRateButtons() const
{
    for (const RCPtr<LButton>& button : m_rateButtons)
    {
        if (button)
        {
            return true;
        }
    }
    return false;
}

std::int32_t LSampleRatePanel::SetAvailableRates(const IArray<double>& rates, std::uint32_t index,
                                                 bool enabled)
{
    const std::int32_t count = rates.GetCount();
    if (count == 0 || index >= static_cast<std::uint32_t>(count))
    {
        return VOSK_E_INVALIDARG;
    }
    if (!m_comboBox && !HasRateButtons())
    {
        return VOSK_E_NOTIMPL;
    }
    // When the counts differ the flag is already set and the loop does not run, so GetAt stays
    // within the shorter list.
    bool listChanged = count != m_rates.GetCount();
    for (std::int32_t i = 0; i < count && !listChanged; ++i)
    {
        listChanged = rates.GetAt(i) != m_rates.GetAt(i);
    }
    if (listChanged)
    {
        m_rates.Assign(rates);
    }
    // A new list counts as a new selection even at the same index, which may now mean another
    // rate: index 1 is 48000 in {44100, 48000} but 44100 in {32000, 44100, 96000}.
    const bool selectionChanged = listChanged || index != m_selectedIndex;
    m_selectedIndex = index;
    // Under an external clock the rate given to SetSampleRate stays in force; 0.0 means none is
    // known yet, and then the selected entry's rate is taken.
    if (!m_externalClock || m_currentRate == 0.0)
    {
        m_currentRate = m_rates.GetAt(static_cast<std::int32_t>(index));
    }

    if (m_comboBox)
    {
        {
            // Without the guard, the SelectItem calls below could reach OnRateSelection and
            // announce the device's own values as a user's choice.
            FlagScope guard(m_selectionGuard);
            if (listChanged)
            {
                m_comboBox->SelectItem(-1);
                if (m_comboBox->GetList())
                {
                    m_comboBox->GetList()->RemoveAllItems();
                }
                m_comboBox->SetItemCount(count);
                for (std::int32_t i = 0; i < count; ++i)
                {
                    m_comboBox->SetItem(i, RateText(m_rates.GetAt(i)));
                }
            }
            if (selectionChanged)
            {
                m_comboBox->SelectItem(static_cast<std::int32_t>(m_selectedIndex));
                // Written last and from m_currentRate, not from the entry: under an external clock
                // running at 47999 the text is "47999" although the entry 44100 is selected.
                m_comboBox->SetText(RateText(m_currentRate));
            }
        }
        m_comboBox->SetEnabled(enabled);
    }
    if (HasRateButtons())
    {
        // Runs even when list and index are unchanged, because enabled may be the only thing that
        // differs.
        UpdateRateButtons(!enabled);
    }
    return selectionChanged ? 0 : 1;
}

void LSampleRatePanel::UpdateRateButtons(bool onlySelected)
{
    // Disabling each bound button first keeps a rate that has left the list from staying enabled.
    for (const RCPtr<LButton>& button : m_rateButtons)
    {
        if (button)
        {
            button->SetEnabled(false);
        }
    }
    for (std::int32_t i = 0; i < m_rates.GetCount(); ++i)
    {
        const double rate = m_rates.GetAt(i);
        const bool selected = static_cast<std::uint32_t>(i) == m_selectedIndex;
        const RCPtr<LButton> button = RateButtonOf(rate);
        if (!button)
        {
            ShowRateNotSupported(rate);
            continue;
        }
        // With {44100, 48000}, index 1 and onlySelected true, 44100 stays disabled and 48000 is
        // enabled.
        button->SetEnabled(!onlySelected || selected);
        if (selected)
        {
            button->SetChecked(true);
            // Focus moves to the selected button only if it is already inside the panel, so an
            // update does not pull it away from another control.
            if ((GetConditions() & ConditionContainsFocus) != 0)
            {
                button->SetFocus(true);
            }
        }
    }
}

RCPtr<LButton> LSampleRatePanel::RateButtonOf(double rate) const
{
    for (std::int32_t b = 0; b < RateButtonCount; ++b)
    {
        // Exact comparison works because the table holds whole numbers, which a double represents
        // exactly. A matching rate whose button the skin lacks still yields null.
        if (kRateButtons[b].rate == rate)
        {
            return m_rateButtons[b];
        }
    }
    return RCPtr<LButton>();
}

void LSampleRatePanel::ShowRateNotSupported(double rate)
{
    const RCPtr<LFrameworkApp>& application = GetApplication();
    if (!application)
    {
        return;
    }
    const String space(L" ");
    // Precision -1 prints six decimals, so 32000 reads "32000.000000" here, unlike in RateText.
    application->ShowMessageBox(GetStringTableText(L"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1") + space +
                                    DoubleToString(rate, -1) + space +
                                    GetStringTableText(L"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2"),
                                GetStringTableText(L"SAMPLE_RATE_NOT_SUPPORTED_TITLE"), MB_ICONERROR);
}

std::int32_t LSampleRatePanel::SetSampleRate(double rate)
{
    // Stored before the control check, so GetSampleRate reports it even when the call answers
    // VOSK_E_NOTIMPL.
    m_currentRate = rate;
    if (!m_comboBox && !HasRateButtons())
    {
        return VOSK_E_NOTIMPL;
    }
    // With an internal clock the combo box shows the selected entry instead.
    if (m_externalClock && m_rates.GetCount() > 0 && m_comboBox)
    {
        ShowRateInComboBox(rate);
    }
    // A button checks itself when it is clicked; when the device keeps its rate, its button is checked again.
    if (const RCPtr<LButton> button = RateButtonOf(rate); button && m_rates.IndexOf(rate) >= 0)
    {
        // Only the check mark moves; m_selectedIndex keeps the entry last given to
        // SetAvailableRates.
        button->SetChecked(true);
    }
    return 0;
}

void LSampleRatePanel::SetExternalClock(bool external)
{
    m_externalClock = external && !HasRateButtons();
    // An empty list ends here too (0 >= 0), leaving m_currentRate as it was.
    if (m_externalClock || m_selectedIndex >= static_cast<std::uint32_t>(m_rates.GetCount()))
    {
        return;
    }
    m_currentRate = m_rates.GetAt(static_cast<std::int32_t>(m_selectedIndex));
    if (m_comboBox)
    {
        ShowRateInComboBox(m_currentRate);
    }
}

// Needs a bound combo box; both callers test m_comboBox first.
void LSampleRatePanel::ShowRateInComboBox(double rate)
{
    FlagScope guard(m_selectionGuard);
    m_comboBox->SetText(RateText(rate));
}

void LSampleRatePanel::SendRate(double rate)
{
    // Each announcement gets its own holder, filled before Notify so that receivers find the rate
    // in it. The cast is needed because the notification takes a non-const object.
    const ConstRCPtr<LHolder<double>> holder = LHolder<double>::Create();
    *holder->Get() = rate;
    Notify(LNotification::Create(SampleRateChange,
                                 RCPtr<LRefCountedObject>(const_cast<LHolder<double>*>(holder.Get()))));
}

std::int32_t LSampleRatePanel::OnRateButtonClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                 const RCPtr<LNotification>&)
{
    for (std::int32_t i = 0; i < RateButtonCount; ++i)
    {
        // The slot is tested before the comparison, so an unbound slot cannot match a null
        // distributor.
        if (m_rateButtons[i] && distributor.Get() == m_rateButtons[i].Get())
        {
            SendRate(kRateButtons[i].rate);
            break;
        }
    }
    return 1;
}

std::int32_t LSampleRatePanel::OnRateSelection(const ConstRCPtr<LNotificationDistributor>& distributor,
                                               const RCPtr<LNotification>&)
{
    if (!m_comboBox || distributor.Get() != m_comboBox.Get() || m_selectionGuard)
    {
        return 1;
    }
    const std::int32_t selected = m_comboBox->GetSelectedIndex();
    // The index is negative while nothing is selected, so both ends are checked.
    if (selected >= 0 && selected < m_rates.GetCount())
    {
        SendRate(m_rates.GetAt(selected));
    }
    return 1;
}

VOSKRESULT LSampleRatePanel::ReleaseInternalReferences()
{
    m_comboBox = RCPtr<LComboBox>();
    for (RCPtr<LButton>& button : m_rateButtons)
    {
        button = RCPtr<LButton>();
    }
    m_handler = ConstRCPtr<LNotificationHandler<LSampleRatePanel>>();
    return LPanel::ReleaseInternalReferences();
}

} // namespace Vosk
