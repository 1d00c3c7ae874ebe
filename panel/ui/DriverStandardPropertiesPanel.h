// LDriverStandardPropertiesPanel: the view of the device's seven driver-standard properties, the device
// view's "panelDriverStandardProperties" of class "ControlPanel.Panel.DriverStandardProperties". It shows the
// buffer sizes in its buffer-size panel, the rates in its sample-rate panel, the clock sources in a combo box
// and the clock state in two labels, and turns the user's choices into parameter changes sent through the
// main control. In the views' parameter-module tree it is the driver-standard-properties leaf.
//
// Values can arrive before the lists they index: a preferred buffer size or a clock source that comes first
// stays pending until its list is there. Selections the panel makes itself are never sent back.
#pragma once

#include "controls/Panel.h"
#include "controls/WithOwnHandler.h"
#include "foundation/Array.h"

#include <ModuleInterfaces.h>

#include <cstdint>

namespace Vosk
{

class LBufferSizePanel;
class LComboBox;
class LLabel;
class LSampleRatePanel;

namespace DeviceValue
{

// 0 for the internal clock, otherwise four characters with the first in the most significant byte.
using ClockSourceType = std::uint32_t;

inline constexpr ClockSourceType FourCharacterCode(const char (&code)[5])
{
    return static_cast<ClockSourceType>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<ClockSourceType>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<ClockSourceType>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<ClockSourceType>(static_cast<unsigned char>(code[3]));
}

inline constexpr ClockSourceType InternalClock = 0;

// One entry of the device's clock-source list: its position, its type and the entry's second number.
struct ClockSourceInstance
{
    std::int32_t index;
    ClockSourceType type;
    std::int32_t number;
};

} // namespace DeviceValue

class LDriverStandardPropertiesPanel : public LWithOwnHandler<LDriverStandardPropertiesPanel, LPanel>,
                                       public IDriverStandardProperties
{
public:
    LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                                   bool mostDerived);

    // Binds the sub-controls (a missing one is reported to the debug log and the rest stay unbound) and
    // subscribes to the sub-panels' and the clock combo box's changes; the latency labels end up hidden in
    // every case. 0 once subscribed, else the panel's own result (E_FAIL without a notification handler);
    // throws the failed result when a subscription is refused.
    std::int32_t Initialize() override;
    // Shows the engine's clock state and the buffer information label. 0.
    std::int32_t OnCreated() override;

    // One of the seven values from the device, by its offset from FirstParamID. 0; any other id throws a
    // logic error.
    std::int32_t SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value,
                                    bool fromDevice) override;
    // The device's attached state: the clock combo box, and the rate panel unless an external clock drives
    // the device, are enabled only while it is attached.
    void SetDeviceAttached(bool attached);

    VOSKRESULT ReleaseInternalReferences() override;

protected:
    ~LDriverStandardPropertiesPanel() override;

private:
    void BindSubControls();
    void HideLatencyLabels();
    // Fills the combo box from the device's list of [type, number] entries. 0; E_FAIL when an entry's type
    // is unknown or unreadable, and then only the entries before it stay.
    std::int32_t FillClockSources(const Variant& value);
    // Selects the entry and puts the rate panel into the matching clock mode; an index outside the entries
    // changes nothing.
    void SelectClockSource(std::int32_t index);
    // 0 external clock absent, 1 valid, 2 rate mismatch; other values change nothing.
    void ShowClockState(std::int32_t state);
    void UpdateLatencyLabels();
    // The value, at the main control's FirstParamID plus the offset, to the device through the main control.
    void SendChange(std::uint32_t offset, const Variant& value);

    std::int32_t OnBufferSizeChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                    const RCPtr<LNotification>& notification);
    std::int32_t OnSampleRateChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                    const RCPtr<LNotification>& notification);
    std::int32_t OnClockSourceSelectionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                              const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LDriverStandardPropertiesPanel>>& GetOwnHandler() const
    {
        return m_handler;
    }

    ConstRCPtr<LNotificationHandler<LDriverStandardPropertiesPanel>> m_handler;
    RCPtr<LComboBox> m_clockSource;
    RCPtr<LBufferSizePanel> m_bufferSizePanel;
    RCPtr<LSampleRatePanel> m_sampleRatePanel;
    RCPtr<LLabel> m_bufferInfo;
    RCPtr<LLabel> m_clockExternalAbsent;
    RCPtr<LLabel> m_clockRateMismatch;
    RCPtr<LLabel> m_inputLatencyLabel;
    RCPtr<LLabel> m_inputLatency;
    RCPtr<LLabel> m_outputLatencyLabel;
    RCPtr<LLabel> m_outputLatency;
    RCPtr<LLabel> m_roundTripLatencyLabel;
    RCPtr<LLabel> m_roundTripLatency;

    std::int32_t m_pendingBufferSize = 0;
    bool m_bufferSizesKnown = false;
    std::int32_t m_pendingClockSource = 0;
    bool m_clockSourcesKnown = false;
    bool m_deviceAttached = false;
    // The type of each clock combo box entry, in entry order.
    Array<DeviceValue::ClockSourceType> m_clockSourceTypes;
    // True while the panel itself changes the clock combo box: those selections are the device's, not the
    // user's.
    bool m_selectingClockSource = false;
};

} // namespace Vosk
