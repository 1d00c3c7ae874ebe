// LBufferSizePanel: the choice of the preferred ASIO buffer size, skin class "ControlPanel.Panel.BufferSize".
// It shows the device's ladder of sizes in the combo box "comboBoxBuffer" when the sizes double, or on the
// "slider" with the step buttons "buttonInc" and "buttonDec" when they grow by a fixed step, with the size in
// "labelValue". The user's choice goes to its subscribers with NID_BUFFER_SIZE_CHANGE (an
// LHolder<std::int32_t> holding the size in samples); sizes the panel shows for the device are never
// announced back.
#pragma once

#include "controls/Panel.h"
#include "controls/WithOwnHandler.h"
#include "panel/ui/SizeLadder.h"

#include <cstdint>

namespace Vosk
{

class LButton;
class LComboBox;
class LLabel;
class LSlider;

class LBufferSizePanel : public LWithOwnHandler<LBufferSizePanel, LPanel>
{
public:
    // Sent with an LHolder<std::int32_t> holding the chosen size in samples.
    static constexpr wchar_t BufferSizeChange[] = L"NID_BUFFER_SIZE_CHANGE";

    LBufferSizePanel(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Binds the sub-controls; a missing one is reported to the debug log and those after it stay unbound.
    // Shows the one-position ladder of size 0. 0 with every subscription made, else the panel's result;
    // throws the failed result when a subscription is refused.
    std::int32_t Initialize() override;
    // Shows the controls of the ladder's mode.
    std::int32_t OnCreated() override;

    // The device's [minimum, maximum, granularity] (granularity -1: doubling sizes). 0 when the ladder was
    // built again (the shown size kept as near as it goes), 1 when it is the current ladder, E_INVALIDARG for
    // a value the ladder refuses, leaving it as it was.
    std::int32_t SetBufferSizes(const Variant& sizes);
    // The device's current size, shown at the first position that reaches it. 0 when the shown position
    // changed, 1 when it was shown already.
    std::int32_t SetBufferSize(std::uint32_t size);

    const SizeLadder& GetLadder() const { return m_ladder; }
    std::int32_t GetCurrentIndex() const { return m_currentIndex; }

    VOSKRESULT ReleaseInternalReferences() override;

protected:
    ~LBufferSizePanel() override;

private:
    void BindSubControls();
    // The controls of the ladder's mode show, filled for its positions.
    void RebuildSizeControls();
    void ShowModeControls();
    // The slider, the size label and the combo box show the position.
    void ShowSizeIndex(std::int32_t index);
    // Shows the position with the announcements it causes switched off.
    void ShowDeviceIndex(std::int32_t index);
    void ReportBufferSize(std::uint32_t size);
    std::int32_t OnComboSelection(const ConstRCPtr<LNotificationDistributor>& distributor,
                                  const RCPtr<LNotification>& notification);
    std::int32_t OnStepButton(const ConstRCPtr<LNotificationDistributor>& distributor,
                              const RCPtr<LNotification>& notification);
    std::int32_t OnSliderValue(const ConstRCPtr<LNotificationDistributor>& distributor,
                               const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LBufferSizePanel>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LBufferSizePanel>> m_handler;
    SizeLadder m_ladder;
    std::int32_t m_currentIndex = 0;
    RCPtr<LComboBox> m_comboBox;
    RCPtr<LLabel> m_valueLabel;
    RCPtr<LLabel> m_comboLabel;
    RCPtr<LLabel> m_sliderLabel;
    RCPtr<LButton> m_incrementButton;
    RCPtr<LButton> m_decrementButton;
    RCPtr<LSlider> m_slider;
    // Off while values from the device are shown.
    bool m_reporting = false;
};

} // namespace Vosk
