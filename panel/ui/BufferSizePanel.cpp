/*
 * Keeps one position on a ladder of buffer sizes and mirrors it in a combo box, a slider and a
 * label. Device values come in through SetBufferSizes and SetBufferSize and end in
 * ShowDeviceIndex, which mutes announcements while the controls change. User input comes in
 * through the three notification handlers, which store the position, refresh the controls through
 * ShowSizeIndex and announce the size. Changing a control from code can call those handlers again,
 * so they depend on the m_reporting flag and on the ladder's mode to announce a choice once.
 * Controls may be null when the skin lacks them.
 */
#include "panel/ui/BufferSizePanel.h"

#include "app/DebugLog.h"
#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "controls/Label.h"
#include "controls/Slider.h"
#include "foundation/Holders.h"
#include "foundation/NotificationParams.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Vosk
{

namespace
{

using String = StringT<wchar_t, char>;

// These two names become part of the text written to the debug log when a control is missing, and
// the tests compare that text in full.
constexpr std::string_view kSource = "UI\\Common\\BufferSizePanel";
constexpr std::string_view kInitialize = "Vosk::LBufferSizePanel::Initialize";

String DecimalText(std::uint64_t value)
{
    String text;
    text.AssignUTF8(std::to_string(value).c_str(), -1);
    return text;
}

// A child that is missing and a child of another control type both end as null after the cast, so
// both raise the same error. The line argument is a fixed number that appears in the message; it
// does not follow the position of the call in the source.
template <class K> RCPtr<K> Bind(const LControl& parent, const wchar_t* name, int line)
{
    RCPtr<K> child(dynamic_cast<K*>(parent.FindChild(name).Get()));
    ThrowIfNull(child.Get(), "LBufferSizePanel couldn't find " + DetailFromWide(name),
                RaiseSite{kInitialize, kSource, line});
    return child;
}

void Show(const RCPtr<LControl>& control, bool visible)
{
    if (control)
    {
        control->SetVisible(visible);
    }
}

// Values from the device are shown with the panel's announcements switched off.
class ReportingOff
{
public:
    // The destructor sets the flag to true instead of restoring its earlier value. Two of these
    // must therefore not be nested, since the inner one would switch announcements on too early.
    // It also means that the first use turns on the flag, which starts as false.
    explicit ReportingOff(bool& reporting) : m_reporting(reporting) { m_reporting = false; }
    ReportingOff(const ReportingOff&) = delete;
    ReportingOff& operator=(const ReportingOff&) = delete;
    ~ReportingOff() { m_reporting = true; }

private:
    bool& m_reporting;
};

} // namespace

LBufferSizePanel::LBufferSizePanel(const RCPtr<LControl>& parent, const String& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LBufferSizePanel::~LBufferSizePanel() = default;

std::int32_t LBufferSizePanel::Initialize()
{
    std::int32_t result = LPanel::Initialize();
    if (result >= 0)
    {
        m_handler = LNotificationHandler<LBufferSizePanel>::Create(this);
        if (m_handler)
        {
            // A missing control is logged and the panel is still created. The base class's result
            // is then returned, and 0 is returned only when the binding ran to its end.
            try
            {
                BindSubControls();
                result = 0;
            }
            catch (const std::runtime_error& error)
            {
                DebugLogInstance.Log() << error.what() << std::endl;
            }
        }
    }
    // Runs even when the binding stopped early, so the controls that were found show the initial
    // ladder. ShowDeviceIndex leaves m_reporting true, and from here on user choices are
    // announced.
    RebuildSizeControls();
    ShowDeviceIndex(0);
    return result;
}

// The controls are bound before the first subscription is made. If one is missing, those bound
// earlier stay usable, the later ones stay null and no handler is subscribed. Without the slider,
// which is bound last, the other six still show values but user input on them is not handled.
void LBufferSizePanel::BindSubControls()
{
    m_comboBox = Bind<LComboBox>(*this, L"comboBoxBuffer", 41);
    m_valueLabel = Bind<LLabel>(*this, L"labelValue", 44);
    m_comboLabel = Bind<LLabel>(*this, L"labelBufferSize", 47);
    m_sliderLabel = Bind<LLabel>(*this, L"labelBufferSizePow2", 50);
    m_incrementButton = Bind<LButton>(*this, L"buttonInc", 53);
    m_decrementButton = Bind<LButton>(*this, L"buttonDec", 58);
    m_slider = Bind<LSlider>(*this, L"slider", 63);

    // Gives the small sizes more of the track: with the thumb halfway, the value is a quarter of
    // the range.
    m_slider->SetSquareLaw(true);
    // A drag that ends on a position's own place changes no value at the release; it is announced all the
    // same, so that the size the drag chose is reported.
    m_slider->SetNotifyAtRelease(true);
    m_incrementButton->SetAutoRepeat(true);
    m_decrementButton->SetAutoRepeat(true);
    ThrowIfFailed(m_handler->Register(&LBufferSizePanel::OnComboSelection,
                                      ConstRCPtr<LNotificationDistributor>(m_comboBox.Get()),
                                      L"NID_SELECTION_CHANGE", 0),
                  RaiseSite{kInitialize, kSource, 67});
    // Both buttons use one handler, which tells them apart by the distributor.
    ThrowIfFailed(m_handler->Register(&LBufferSizePanel::OnStepButton,
                                      ConstRCPtr<LNotificationDistributor>(m_incrementButton.Get()),
                                      L"NID_BUTTON_AUTOREPEAT", 0),
                  RaiseSite{kInitialize, kSource, 68});
    ThrowIfFailed(m_handler->Register(&LBufferSizePanel::OnStepButton,
                                      ConstRCPtr<LNotificationDistributor>(m_decrementButton.Get()),
                                      L"NID_BUTTON_AUTOREPEAT", 0),
                  RaiseSite{kInitialize, kSource, 69});
    ThrowIfFailed(m_handler->Register(&LBufferSizePanel::OnSliderValue,
                                      ConstRCPtr<LNotificationDistributor>(m_slider.Get()),
                                      L"NID_VALUE_CHANGE", 0),
                  RaiseSite{kInitialize, kSource, 70});
}

std::int32_t LBufferSizePanel::OnCreated()
{
    const std::int32_t result = LPanel::OnCreated();
    ShowModeControls();
    return result;
}

std::int32_t LBufferSizePanel::SetBufferSizes(const Variant& sizes)
{
    if (m_ladder.Matches(sizes))
    {
        return 1;
    }
    // The size must be read before Assign, because the index means another size on the new ladder.
    // On doubling sizes from 64, index 3 is 512; on steps of 32 from 64, the same 512 is index
    // (512 - 64) / 32 = 14.
    const std::uint32_t shown = m_ladder.IndexToSize(m_currentIndex);
    const std::int32_t result = m_ladder.Assign(sizes);
    if (result < 0)
    {
        return result;
    }
    RebuildSizeControls();
    ShowDeviceIndex(m_ladder.SizeToIndex(shown));
    return 0;
}

std::int32_t LBufferSizePanel::SetBufferSize(std::uint32_t size)
{
    // Positions are compared, not sizes. On doubling sizes from 64, both 300 and 512 give index 3,
    // so setting 512 after 300 returns 1 and leaves the controls alone.
    const std::int32_t index = m_ladder.SizeToIndex(size);
    if (index == m_currentIndex)
    {
        return 1;
    }
    ShowDeviceIndex(index);
    return 0;
}

void LBufferSizePanel::ShowModeControls()
{
    const bool linear = m_ladder.IsLinear();
    Show(m_comboBox, !linear);
    Show(m_comboLabel, !linear);
    Show(m_slider, linear);
    Show(m_incrementButton, linear);
    Show(m_decrementButton, linear);
    Show(m_valueLabel, linear);
    Show(m_sliderLabel, linear);
}

// Only the control of the current mode is refilled. The hidden one keeps the entries or range of
// an earlier ladder, which is why the handlers check IsLinear before they use its value.
void LBufferSizePanel::RebuildSizeControls()
{
    ShowModeControls();
    const auto count = static_cast<std::int32_t>(m_ladder.GetCount());
    if (!m_ladder.IsLinear())
    {
        if (m_comboBox)
        {
            m_comboBox->SetItemCount(count);
            // The texts double on from the minimum; the last may pass the maximum, which the size keeps.
            for (std::int32_t i = 0; i < count; ++i)
            {
                // For 64 to 4000 the seventh entry reads 4096, while IndexToSize(6) gives 4000,
                // the size that is announced.
                m_comboBox->SetItem(i, DecimalText(m_ladder.DoubledSize(static_cast<std::uint32_t>(i))));
            }
        }
    }
    else if (m_slider)
    {
        m_slider->SetPageStep(1.0 / count);
        // The slider's mapped value is thereby the position itself: 127 positions give the range 0
        // to 126.
        m_slider->SetValueRange(0, count - 1, 0);
    }
}

// Does not touch m_currentIndex. Callers store the index first, because setting the slider or the
// combo box can run the handlers before this returns.
void LBufferSizePanel::ShowSizeIndex(std::int32_t index)
{
    if (m_slider)
    {
        // The slider takes its value as a fraction of the range, so position 14 of 0 to 126 is set
        // as 14 / 126.
        m_slider->SetValue(m_slider->ValueToNormalized(index));
    }
    if (m_valueLabel)
    {
        m_valueLabel->SetText(DecimalText(m_ladder.IndexToSize(index)));
    }
    if (m_comboBox && !(m_slider && m_slider->IsDragging()))
    {
        m_comboBox->SelectItem(index);
    }
}

void LBufferSizePanel::ShowDeviceIndex(std::int32_t index)
{
    ReportingOff off(m_reporting);
    // The index is stored as SizeToIndex returns it, here and in the handlers, so that the
    // comparison in SetBufferSize is between like values.
    m_currentIndex = m_ladder.SizeToIndex(m_ladder.IndexToSize(index));
    ShowSizeIndex(index);
}

void LBufferSizePanel::ReportBufferSize(std::uint32_t size)
{
    // Subscribers cast the parameter to a holder of std::int32_t, so changing the type here would
    // make their cast fail. Each announcement gets a holder of its own.
    const ConstRCPtr<LHolder<std::int32_t>> holder = LHolder<std::int32_t>::Create();
    *holder->Get() = static_cast<std::int32_t>(size);
    Notify(LNotification::Create(BufferSizeChange,
                                 RCPtr<LRefCountedObject>(const_cast<LHolder<std::int32_t>*>(holder.Get()))));
}

std::int32_t LBufferSizePanel::OnComboSelection(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                const RCPtr<LNotification>&)
{
    // With a fixed step the combo box is hidden and its entries are not the ladder's; an empty selection
    // chooses nothing.
    if (!m_comboBox || distributor.Get() != m_comboBox.Get() || m_ladder.IsLinear())
    {
        return 1;
    }
    const std::int32_t selected = m_comboBox->GetSelectedIndex();
    if (selected < 0)
    {
        return 1;
    }
    m_currentIndex = m_ladder.SizeToIndex(m_ladder.IndexToSize(selected));
    // This also moves the hidden slider, but OnSliderValue returns early while sizes double, so
    // the report below is the only one.
    ShowSizeIndex(selected);
    if (m_reporting)
    {
        ReportBufferSize(m_ladder.IndexToSize(selected));
    }
    return 1;
}

// Decrementing at position 0 falls through to the last branch and changes nothing. The handler
// does not call ReportBufferSize itself, since the slider's notification already leads there and
// the size would be announced twice. From position 0 of 64 to 4096 by 32, one increment gives
// position 1 and announces 96.
std::int32_t LBufferSizePanel::OnStepButton(const ConstRCPtr<LNotificationDistributor>& distributor,
                                            const RCPtr<LNotification>&)
{
    if (!m_ladder.IsLinear())
    {
        return 1;
    }
    std::int32_t next = m_currentIndex;
    if (m_incrementButton && distributor.Get() == m_incrementButton.Get())
    {
        ++next;
    }
    else if (m_decrementButton && distributor.Get() == m_decrementButton.Get() && m_currentIndex > 0)
    {
        --next;
    }
    else
    {
        return 1;
    }
    // The slider's value change that this causes reports the size.
    m_currentIndex = m_ladder.SizeToIndex(m_ladder.IndexToSize(next));
    ShowSizeIndex(next);
    return 1;
}

std::int32_t LBufferSizePanel::OnSliderValue(const ConstRCPtr<LNotificationDistributor>& distributor,
                                             const RCPtr<LNotification>& notification)
{
    // With doubling sizes the slider is hidden and its range is not the ladder's.
    const RCPtr<LValueParam> value = RCPtr<LValueParam>::CastFrom(notification->GetParameter());
    if (!m_slider || distributor.Get() != m_slider.Get() || !m_ladder.IsLinear() || !value)
    {
        return 1;
    }
    const double last = m_ladder.GetCount() - 1.0;
    // The mapped value can lie between two positions during a drag. It is held within the ladder
    // and then rounded, with halves going up: 31.5 becomes 32.
    const auto index = static_cast<std::int32_t>(std::round(std::clamp(value->mapped, 0.0, last)));
    m_currentIndex = m_ladder.SizeToIndex(m_ladder.IndexToSize(index));
    ShowSizeIndex(index);
    // During a drag only the display follows the thumb. The notification at the release arrives
    // with the drag over and announces the size once.
    if (!m_slider->IsDragging() && m_reporting)
    {
        ReportBufferSize(m_ladder.IndexToSize(index));
    }
    return 1;
}

// Once the pointers are null, the display methods skip the controls and the handlers return early.
VOSKRESULT LBufferSizePanel::ReleaseInternalReferences()
{
    m_comboBox = RCPtr<LComboBox>();
    m_valueLabel = RCPtr<LLabel>();
    m_comboLabel = RCPtr<LLabel>();
    m_sliderLabel = RCPtr<LLabel>();
    m_incrementButton = RCPtr<LButton>();
    m_decrementButton = RCPtr<LButton>();
    m_slider = RCPtr<LSlider>();
    m_handler = ConstRCPtr<LNotificationHandler<LBufferSizePanel>>();
    return LPanel::ReleaseInternalReferences();
}

} // namespace Vosk
