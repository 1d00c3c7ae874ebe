/*
 * Shows and edits the driver's buffer size, sample rate and clock source, and displays latency and
 * clock state. Values from the device enter through SetParamValueLocal, which passes them to the
 * sub-panels and the clock combo box. Changes by the user arrive as notifications and leave
 * through SendChange to the main control. A buffer size or clock source that arrives before its
 * list of choices is kept and applied once the list is there. m_selectingClockSource separates the
 * panel's own selections from the user's, and m_clockSourceTypes has to stay in step with the
 * combo box entries.
 */
#include "panel/ui/DriverStandardPropertiesPanel.h"

#include "app/DebugLog.h"
#include "controls/ComboBox.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "foundation/Holders.h"
#include "panel/Application.h"
#include "panel/ui/BufferSizePanel.h"
#include "panel/ui/MainControl.h"
#include "panel/ui/SampleRatePanel.h"

#include <LDeviceCommunicationInterface.h>
#include <ParameterTable.h>
#include <RootModuleEngine.h>

#include <stdexcept>

namespace Vosk
{

namespace
{

using String = StringT<wchar_t, char>;
using DeviceValue::ClockSourceType;
using DeviceValue::FourCharacterCode;

// Part of the text of the errors raised here, together with the function name and the number given
// at each place.
constexpr std::string_view kSource = "UI\\Common\\DriverStandardPropertiesPanel";
constexpr std::string_view kInitialize = "Vosk::LDriverStandardPropertiesPanel::Initialize";
// The range includes both ends, hence the + 1.
constexpr std::uint32_t kOwnParamCount = ClockValidParam - AsioPreferredBufferSizeParam + 1;

// The string-table key of each clock-source type the panel knows.
struct ClockSourceText
{
    ClockSourceType type;
    const wchar_t* key;
};

// Several types can share one text. A type without a row here ends the list in FillClockSources at
// its position, so a new type needs a row as well as a string-table entry.
constexpr ClockSourceText kClockSourceTexts[] = {
    {DeviceValue::InternalClock, L"CLOCK_SOURCE_INTERNAL"},
    {FourCharacterCode("spdf"), L"CLOCK_SOURCE_SPDIF"},
    {FourCharacterCode("spdo"), L"CLOCK_SOURCE_SPDIF"},
    {FourCharacterCode("virt"), L"CLOCK_SOURCE_WORDCLOCK"},
    {FourCharacterCode("adto"), L"CLOCK_SOURCE_ADAT"},
    {FourCharacterCode("adt9"), L"CLOCK_SOURCE_ADAT"},
    {FourCharacterCode("asbu"), L"CLOCK_SOURCE_AES"},
};

// Null for a type the table does not list, which FillClockSources treats as a failure.
const wchar_t* ClockSourceKey(ClockSourceType type)
{
    for (const ClockSourceText& text : kClockSourceTexts)
    {
        if (text.type == type)
        {
            return text.key;
        }
    }
    return nullptr;
}

// Finds a child by name and checks its class. A missing child and one of another class both throw,
// with the child's name in the message, so the returned pointer is not null.
template <class K> RCPtr<K> Bind(const LControl& parent, const wchar_t* name, int line)
{
    RCPtr<K> child(dynamic_cast<K*>(parent.FindChild(name).Get()));
    ThrowIfNull(child.Get(), "LDriverStandardPropertiesPanel couldn't find " + DetailFromWide(name),
                RaiseSite{kInitialize, kSource, line});
    return child;
}

// Null when the control's application is not an LApplication, so callers check before they ask for
// a value.
RCPtr<LRootModuleEngine> EngineOf(const LControl& control)
{
    const auto* application = dynamic_cast<const LApplication*>(control.GetApplication().Get());
    return application != nullptr ? application->GetRootModuleEngine() : RCPtr<LRootModuleEngine>();
}

// Puts the number together byte by byte, independent of the processor's byte order and of
// alignment. The bytes 00 01 00 00 give 256 and FF FF FF FF gives -1. The shifts are done
// unsigned, because a high byte of 80 or more would not fit a signed shift.
std::int32_t LittleEndianInt32(const unsigned char* bytes)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

// A label is null when the binding stopped before it; then there is nothing to show or hide.
void SetLabelVisible(const RCPtr<LLabel>& label, bool visible)
{
    if (label)
    {
        label->SetVisible(visible);
    }
}

// The number is shown without decimals. A double holds whole numbers exactly up to 2^53, far more
// than the sum of two 32-bit values needs.
void SetLabelNumber(const RCPtr<LLabel>& label, std::int64_t number)
{
    if (label)
    {
        label->SetText(DoubleToString(static_cast<double>(number), 0));
    }
}

// Marks the panel's own changes of the clock combo box for as long as one runs.
class SelectionScope
{
public:
    // Remembers the earlier state, so that the end of an inner scope does not clear the mark of an
    // outer one.
    explicit SelectionScope(bool& selecting) : m_selecting(selecting), m_outer(selecting)
    {
        m_selecting = true;
    }
    // A copy would restore the flag a second time, possibly while the first scope is still
    // running.
    SelectionScope(const SelectionScope&) = delete;
    SelectionScope& operator=(const SelectionScope&) = delete;
    ~SelectionScope() { m_selecting = m_outer; }

private:
    bool& m_selecting;
    bool m_outer;
};

} // namespace

// Tells the module base how many consecutive ids the panel owns, from the preferred buffer size to
// the clock state.
LDriverStandardPropertiesPanel::LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent,
                                                               const String& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived), IDriverStandardProperties(kOwnParamCount)
{
}

LDriverStandardPropertiesPanel::~LDriverStandardPropertiesPanel() = default;

// Binds the sub-controls first and subscribes to them afterwards, as each subscription needs its
// control. A missing sub-control is logged and does not fail the panel, but it ends the block
// before any of the three subscriptions is made. A refused subscription is passed on as an
// exception.
std::int32_t LDriverStandardPropertiesPanel::Initialize()
{
    std::int32_t result = LPanel::Initialize();
    if (result >= 0)
    {
        // Needed before the subscriptions below; without a handler the panel reports failure and
        // skips the binding.
        m_handler = LNotificationHandler<LDriverStandardPropertiesPanel>::Create(this);
        if (!m_handler)
        {
            result = VOSK_E_FAIL;
        }
    }
    if (result >= 0)
    {
        try
        {
            BindSubControls();
            ThrowIfFailed(m_handler->Register(&LDriverStandardPropertiesPanel::OnBufferSizeChange,
                                              ConstRCPtr<LNotificationDistributor>(m_bufferSizePanel.Get()),
                                              L"NID_BUFFER_SIZE_CHANGE", 0),
                          RaiseSite{kInitialize, kSource, 77});
            ThrowIfFailed(m_handler->Register(&LDriverStandardPropertiesPanel::OnSampleRateChange,
                                              ConstRCPtr<LNotificationDistributor>(m_sampleRatePanel.Get()),
                                              L"NID_SAMPLE_RATE_CHANGE", 0),
                          RaiseSite{kInitialize, kSource, 78});
            ThrowIfFailed(m_handler->Register(&LDriverStandardPropertiesPanel::OnClockSourceSelectionChange,
                                              ConstRCPtr<LNotificationDistributor>(m_clockSource.Get()),
                                              L"NID_SELECTION_CHANGE", 0),
                          RaiseSite{kInitialize, kSource, 79});
            result = 0;
        }
        catch (const FailedResultException&)
        {
            // The rethrow skips the end of the method, so the labels are hidden here as well.
            HideLatencyLabels();
            throw;
        }
        catch (const std::runtime_error& error)
        {
            // The result keeps the success value of the base class, so the panel is still created
            // with the controls found so far.
            DebugLogInstance.Log() << error.what() << std::endl;
        }
    }
    HideLatencyLabels();
    return result;
}

// The first missing control throws and leaves all later members null. The order therefore decides
// what an incomplete skin can still do: the clock combo box and the two sub-panels come before the
// labels.
void LDriverStandardPropertiesPanel::BindSubControls()
{
    m_clockSource = Bind<LComboBox>(*this, L"comboBoxClockSource", 41);
    m_bufferSizePanel = Bind<LBufferSizePanel>(*this, L"panelBufferSize", 44);
    m_sampleRatePanel = Bind<LSampleRatePanel>(*this, L"panelSampleRate", 47);
    m_bufferInfo = Bind<LLabel>(*this, L"labelBufferInfo", 50);
    m_clockExternalAbsent = Bind<LLabel>(*this, L"labelClockExternalAbsent", 53);
    m_clockRateMismatch = Bind<LLabel>(*this, L"labelClockRateMismatch", 56);
    m_inputLatencyLabel = Bind<LLabel>(*this, L"labelInputLatencyLabel", 59);
    m_inputLatency = Bind<LLabel>(*this, L"labelInputLatency", 62);
    m_outputLatencyLabel = Bind<LLabel>(*this, L"labelOutputLatencyLabel", 65);
    m_outputLatency = Bind<LLabel>(*this, L"labelOutputLatency", 68);
    m_roundTripLatencyLabel = Bind<LLabel>(*this, L"labelRoundTripLatencyLabel", 71);
    m_roundTripLatency = Bind<LLabel>(*this, L"labelRoundTripLatency", 74);
}

void LDriverStandardPropertiesPanel::HideLatencyLabels()
{
    // Found by name: after a missing sub-control the later labels are not bound, and they stay hidden all the
    // same.
    for (const wchar_t* name :
         {L"labelInputLatencyLabel", L"labelInputLatency", L"labelOutputLatencyLabel", L"labelOutputLatency",
          L"labelRoundTripLatencyLabel", L"labelRoundTripLatency"})
    {
        if (const RCPtr<LControl> label = FindChild(name))
        {
            label->SetVisible(false);
        }
    }
}

// Asks the engine for the clock state once, so that the warning labels are right without waiting
// for the device's next report.
std::int32_t LDriverStandardPropertiesPanel::OnCreated()
{
    LPanel::OnCreated();
    if (const RCPtr<LRootModuleEngine> engine = EngineOf(*this))
    {
        ParamDescriptor descriptor;
        descriptor.id = static_cast<std::int32_t>(engine->GetFirstParamID() + ClockValidParam);
        Variant clockValid;
        engine->GetParamValue(descriptor, clockValid);
        ShowClockState(clockValid.ToInt32());
    }
    SetLabelVisible(m_bufferInfo, true);
    return 0;
}

// Sorts each value by its parameter. The buffer size and the clock source are indexes or values
// that make sense only with their lists, and the device may send either one first, so both have a
// pending form.
std::int32_t LDriverStandardPropertiesPanel::SetParamValueLocal(const ParamDescriptor& descriptor,
                                                                const Variant& value, bool /*fromDevice*/)
{
    // Holds a reference for the length of the call, so that a listener reached through Notify
    // cannot end the panel's life in the middle of it.
    const RCPtr<LControl> self(this);
    // The panel's first id is the device's third parameter: its values go by their index in the device's
    // list.
    switch (static_cast<std::uint32_t>(descriptor.id) - GetFirstParamID() + AsioPreferredBufferSizeParam)
    {
    case AsioPreferredBufferSizeParam:
        // Until the sizes are known the value is only stored. If 256 arrives first, the next
        // branch applies it once the list is set.
        if (!m_bufferSizesKnown)
        {
            m_pendingBufferSize = value.ToInt32();
        }
        else if (m_bufferSizePanel)
        {
            m_bufferSizePanel->SetBufferSize(static_cast<std::uint32_t>(value.ToInt32()));
        }
        // The latencies are not asked for until a sample rate has been set.
        if (m_sampleRatePanel && m_sampleRatePanel->GetSampleRate() != 0.0)
        {
            UpdateLatencyLabels();
        }
        break;
    case AsioBufferSizesParam:
        if (m_bufferSizePanel && m_bufferSizePanel->SetBufferSizes(value) >= 0)
        {
            // Only for the first list: later ones find m_bufferSizesKnown set, and a new size then
            // comes as a value of its own.
            if (!m_bufferSizesKnown && m_pendingBufferSize > 0)
            {
                m_bufferSizePanel->SetBufferSize(static_cast<std::uint32_t>(m_pendingBufferSize));
            }
            // Set only after the sub-panel accepted the list; after a refusal, sizes go on being
            // stored as pending.
            m_bufferSizesKnown = true;
        }
        break;
    case SampleRateParam:
    {
        const double rate = value.ToDouble();
        if (m_sampleRatePanel)
        {
            m_sampleRatePanel->SetSampleRate(rate);
        }
        UpdateLatencyLabels();
        // The listeners get the rate in a holder object, as a notification carries a
        // reference-counted parameter. It is sent after the panel's own displays are up to date.
        const ConstRCPtr<LHolder<double>> changed = LHolder<double>::Create();
        *changed->Get() = rate;
        Notify(LNotification::Create(L"NID_SAMPLE_RATE_CHANGED",
                                     RCPtr<LRefCountedObject>(const_cast<LHolder<double>*>(changed.Get()))));
        break;
    }
    case SampleRatesAvailableParam:
    {
        // [selected index, index of the only usable rate or anything else, rate, rate, ...]
        const std::int32_t count = value.GetType() == VariantList ? value.GetListCount() : 0;
        // Two entries or fewer hold no rate, and a value that is not a list counts as empty. The
        // rates shown so far then stay.
        if (count <= 2 || !m_sampleRatePanel)
        {
            break;
        }
        Array<double> rates;
        Variant element;
        // The rates start at entry 2, so rate index 0 is list entry 2.
        for (std::int32_t i = 2; i < count; ++i)
        {
            element.Clear();
            value.GetListItem(i, element);
            rates.Add(element.ToDouble());
        }
        element.Clear();
        value.GetListItem(0, element);
        const auto selected = static_cast<std::uint32_t>(element.ToInt32());
        element.Clear();
        value.GetListItem(1, element);
        const auto only = static_cast<std::uint32_t>(element.ToInt32());
        // The list [1, -1, 44100, 48000] has two rates; -1 becomes 4294967295 as an unsigned
        // number, which is not below 2, so index 1 (48000) is selected and the choice is free. In
        // [1, 0, 44100, 48000] the 0 is a valid index, so 44100 is selected and the choice is
        // locked.
        const bool locked = only < static_cast<std::uint32_t>(count - 2);
        m_sampleRatePanel->SetAvailableRates(rates, locked ? only : selected, !locked);
        break;
    }
    case ClockSourceParam:
        // An index means nothing while the combo box is empty, so it waits for the list of
        // sources.
        if (!m_clockSourcesKnown)
        {
            m_pendingClockSource = value.ToInt32();
        }
        else
        {
            SelectClockSource(value.ToInt32());
        }
        break;
    case ClockSourcesAvailableParam:
        if (FillClockSources(value) >= 0)
        {
            // Applies the stored index only if it is not negative and lies inside the new list.
            // The check for a negative number comes first, because the cast would turn it into a
            // large one.
            if (!m_clockSourcesKnown && m_pendingClockSource >= 0 && m_clockSource &&
                m_clockSource->GetList() &&
                static_cast<std::uint32_t>(m_pendingClockSource) < m_clockSource->GetList()->GetItemCount())
            {
                SelectClockSource(m_pendingClockSource);
            }
            // Stays unset after an incomplete list, so later indexes continue to be stored until a
            // full list arrives.
            m_clockSourcesKnown = true;
        }
        break;
    case ClockValidParam:
        ShowClockState(value.ToInt32());
        break;
    default:
        ThrowError<std::logic_error>(
            RaiseSite{"Vosk::LDriverStandardPropertiesPanel::SetParamValueLocal", kSource, 320});
    }
    return 0;
}

// Fills the combo box and records the type of each entry at the same index. It first reads all
// entries and then translates them, and stops at the first one it cannot read or does not know.
// With three entries and an unknown second one, only the first remains and the result is
// VOSK_E_FAIL.
std::int32_t LDriverStandardPropertiesPanel::FillClockSources(const Variant& value)
{
    // Covers every change of the combo box in this method, so that none of them is sent to the
    // device as a user's choice.
    const SelectionScope selecting(m_selectingClockSource);
    const std::int32_t count = value.GetType() == VariantList ? value.GetListCount() : 0;
    if (m_clockSource)
    {
        m_clockSource->SetItemCount(count);
    }
    // Emptied together with the refill, since a type left from the old list would be read for a
    // new entry.
    m_clockSourceTypes.SetCount(0);

    Array<DeviceValue::ClockSourceInstance> instances;
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::int32_t type = 0;
        std::int32_t number = 0;
        if (value.GetListItemInt(i, type, number) < 0)
        {
            // Unreadable: no type is recorded from here on, as for an unknown one.
            break;
        }
        instances.Add({i, static_cast<ClockSourceType>(type), number});
    }

    // Fewer instances than entries means that the loop above stopped early. The readable ones
    // before that point are still shown.
    std::int32_t result = instances.GetCount() == count ? 0 : VOSK_E_FAIL;
    for (std::int32_t i = 0; i < instances.GetCount(); ++i)
    {
        const DeviceValue::ClockSourceInstance& instance = instances.GetAt(i);
        const wchar_t* key = ClockSourceKey(instance.type);
        if (key == nullptr)
        {
            result = VOSK_E_FAIL;
            break;
        }
        if (m_clockSource)
        {
            m_clockSource->SetItem(instance.index, GetStringTableText(key));
        }
        m_clockSourceTypes.Add(instance.type);
    }
    // Entries without a recorded type would have no meaning: the combo box keeps only the recorded ones.
    if (result < 0 && m_clockSource)
    {
        m_clockSource->SetItemCount(m_clockSourceTypes.GetCount());
    }
    return result;
}

// Selects an entry on the device's behalf and adapts the sample rate panel to it. The index has to
// be valid in the combo box and in m_clockSourceTypes, as both are read below; any other index is
// ignored.
void LDriverStandardPropertiesPanel::SelectClockSource(std::int32_t index)
{
    if (!m_clockSource || !m_clockSource->GetList() || index < 0 ||
        static_cast<std::uint32_t>(index) >= m_clockSource->GetList()->GetItemCount() ||
        index >= m_clockSourceTypes.GetCount())
    {
        return;
    }
    {
        // The scope ends right after the selection, so the mark covers only this one change.
        const SelectionScope selecting(m_selectingClockSource);
        m_clockSource->SelectItem(index);
    }
    if (m_sampleRatePanel)
    {
        const bool external = m_clockSourceTypes.GetAt(index) != DeviceValue::InternalClock;
        m_sampleRatePanel->SetExternalClock(external);
        // The rate can be chosen only with the internal clock and an attached device; an external
        // clock sets the rate itself.
        m_sampleRatePanel->SetEnabled(!external && m_deviceAttached);
    }
}

// The new state is stored first, because UpdateLatencyLabels at the end reads it: a detached
// device shows 0 for all three latencies.
void LDriverStandardPropertiesPanel::SetDeviceAttached(bool attached)
{
    m_deviceAttached = attached;
    if (m_clockSourcesKnown && m_clockSource && m_sampleRatePanel)
    {
        const std::int32_t selected = m_clockSource->GetSelectedIndex();
        // With nothing selected, or an index without a recorded type, the sample rate panel keeps
        // its present state.
        if (selected >= 0 && selected < m_clockSourceTypes.GetCount())
        {
            m_sampleRatePanel->SetEnabled(m_clockSourceTypes.GetAt(selected) == DeviceValue::InternalClock &&
                                          attached);
        }
    }
    if (m_clockSource)
    {
        m_clockSource->SetEnabled(attached);
    }
    UpdateLatencyLabels();
}

// State 0 shows the label for an absent external clock, 2 the one for a rate mismatch, and 1 hides
// both, so the two are not set visible together. Any other state leaves the labels as they are.
void LDriverStandardPropertiesPanel::ShowClockState(std::int32_t state)
{
    switch (state)
    {
    case 0:
        SetLabelVisible(m_clockExternalAbsent, true);
        SetLabelVisible(m_clockRateMismatch, false);
        break;
    case 1:
        SetLabelVisible(m_clockExternalAbsent, false);
        SetLabelVisible(m_clockRateMismatch, false);
        break;
    case 2:
        SetLabelVisible(m_clockExternalAbsent, false);
        SetLabelVisible(m_clockRateMismatch, true);
        break;
    default:
        break;
    }
}

// Asks the engine for the latency each time and keeps no copy. Both numbers start at 0 and stay
// there if the device is detached, there is no engine, the request fails or the data has another
// form.
void LDriverStandardPropertiesPanel::UpdateLatencyLabels()
{
    std::int32_t input = 0;
    std::int32_t output = 0;
    if (m_deviceAttached)
    {
        if (const RCPtr<LRootModuleEngine> engine = EngineOf(*this))
        {
            ParamDescriptor descriptor;
            descriptor.id = LatencyParam;
            Variant latency;
            std::size_t length = 0;
            if (engine->GetParamValue(descriptor, latency) >= 0 && latency.GetType() == VariantOwnedBytes)
            {
                const auto* bytes = static_cast<const unsigned char*>(latency.GetByteData(length));
                // The data is two 32-bit numbers, input first. The bytes 00 01 00 00 80 01 00 00
                // give 256 and 384, and a round trip of 640.
                if (bytes != nullptr && length == 8)
                {
                    input = LittleEndianInt32(bytes);
                    output = LittleEndianInt32(bytes + 4);
                }
            }
        }
    }
    SetLabelNumber(m_inputLatency, input);
    SetLabelNumber(m_outputLatency, output);
    // Widened before the addition, so that two large 32-bit values cannot overflow.
    SetLabelNumber(m_roundTripLatency, static_cast<std::int64_t>(input) + output);
}

// Changes go to the device through the main control at the top of the control tree. The offset is
// an index in the device's parameter list and is added to the main control's first id, not to this
// panel's. Under any other top control nothing is sent.
void LDriverStandardPropertiesPanel::SendChange(std::uint32_t offset, const Variant& value)
{
    const RCPtr<LControl> top = GetTopControl();
    if (auto* main = dynamic_cast<LMainControl*>(top.Get()))
    {
        ParamDescriptor descriptor;
        descriptor.id = static_cast<std::int32_t>(main->GetFirstParamID() + offset);
        main->SendParamValue(descriptor, value);
    }
}

// Reacts only to the bound sub-panel and to a parameter that holds a 32-bit number; the cast gives
// null for any other kind, and the notification is then passed over.
std::int32_t LDriverStandardPropertiesPanel::OnBufferSizeChange(
    const ConstRCPtr<LNotificationDistributor>& distributor, const RCPtr<LNotification>& notification)
{
    const auto* size = dynamic_cast<const LHolder<std::int32_t>*>(notification->GetParameter().Get());
    if (m_bufferSizePanel && distributor.Get() == m_bufferSizePanel.Get() && size != nullptr)
    {
        Variant value;
        value.SetInt32(*size->Get());
        SendChange(AsioPreferredBufferSizeParam, value);
    }
    return 1;
}

// Works like OnBufferSizeChange, but the holder has to carry a double.
std::int32_t LDriverStandardPropertiesPanel::OnSampleRateChange(
    const ConstRCPtr<LNotificationDistributor>& distributor, const RCPtr<LNotification>& notification)
{
    const auto* rate = dynamic_cast<const LHolder<double>*>(notification->GetParameter().Get());
    if (m_sampleRatePanel && distributor.Get() == m_sampleRatePanel.Get() && rate != nullptr)
    {
        Variant value;
        value.SetDouble(*rate->Get());
        SendChange(SampleRateParam, value);
    }
    return 1;
}

// The flag is tested here so that a selection the panel made itself, from a value of the device,
// is not sent back to the device as a new request.
std::int32_t LDriverStandardPropertiesPanel::OnClockSourceSelectionChange(
    const ConstRCPtr<LNotificationDistributor>& distributor, const RCPtr<LNotification>&)
{
    if (m_clockSource && distributor.Get() == m_clockSource.Get() && !m_selectingClockSource)
    {
        Variant value;
        value.SetInt32(m_clockSource->GetSelectedIndex());
        SendChange(ClockSourceParam, value);
    }
    return 1;
}

// The members become null, which the null checks in the other methods allow for: a value that
// arrives later finds no control to change. The base class goes last.
VOSKRESULT LDriverStandardPropertiesPanel::ReleaseInternalReferences()
{
    m_clockSource = RCPtr<LComboBox>();
    m_bufferSizePanel = RCPtr<LBufferSizePanel>();
    m_sampleRatePanel = RCPtr<LSampleRatePanel>();
    m_bufferInfo = RCPtr<LLabel>();
    m_clockExternalAbsent = RCPtr<LLabel>();
    m_clockRateMismatch = RCPtr<LLabel>();
    m_inputLatencyLabel = RCPtr<LLabel>();
    m_inputLatency = RCPtr<LLabel>();
    m_outputLatencyLabel = RCPtr<LLabel>();
    m_outputLatency = RCPtr<LLabel>();
    m_roundTripLatencyLabel = RCPtr<LLabel>();
    m_roundTripLatency = RCPtr<LLabel>();
    m_handler = ConstRCPtr<LNotificationHandler<LDriverStandardPropertiesPanel>>();
    return LPanel::ReleaseInternalReferences();
}

} // namespace Vosk
