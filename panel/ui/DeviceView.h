// LDeviceView: the scrollable view of one device, the main control's "viewDevice" of class
// "ControlPanel.View.Device". It shows whether the device is attached and whether it streams, the installed
// driver package's version and a button that opens the support page, and holds the driver-standard-properties
// panel. In the views' parameter-module tree it is the device: the properties panel is its properties module,
// and its versions and audio-status leaves hand their values back to it.
#pragma once

#include "controls/ScrollView.h"
#include "controls/WithOwnHandler.h"

#include <LeafModules.h>
#include <ModuleInterfaces.h>

namespace Vosk
{

class LButton;
class LDriverStandardPropertiesPanel;
class LLabel;

class LDeviceView : public LWithOwnHandler<LDeviceView, LScrollView>, public IDevice
{
public:
    LDeviceView(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Binds the sub-controls (a missing one is reported to the debug log and the rest stay unbound), creates
    // the leaf modules and shows the installed version. The result of reading the product code: 0, or E_FAIL
    // when it is missing. Throws the failed result when the support button refuses the subscription.
    std::int32_t Initialize() override;

    // From the leaves: the streaming status (FirstParamID + 9) shows; the versions and the AC3 status are
    // taken without a change. 0; any other id throws a logic error.
    std::int32_t SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) override;
    using IDevice::GetAudioStatus;
    using IDevice::GetDriverStandardProperties;
    using IDevice::GetVersions;
    RCPtr<IVersions> GetVersions() override;
    RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override;
    RCPtr<IAudioStatus> GetAudioStatus() override;

    // The connection as the main control reports it, shown and handed to the properties panel.
    void SetAttachedState(bool attached);

    VOSKRESULT ReleaseInternalReferences() override;

protected:
    ~LDeviceView() override;

private:
    void BindSubControls();
    // The version of the installed package's uninstall entry: the result of reading the product code.
    std::int32_t ShowInstalledVersion();
    // The control shows the application's text for the key, with the value 1 or 0.
    static void ShowState(const RCPtr<LControl>& control, const wchar_t* key, bool on);
    // NID_LEFT_CLICK of the support button: the support page opens. 1.
    std::int32_t OnSupportClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LDeviceView>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LDeviceView>> m_handler;
    RCPtr<LDriverStandardPropertiesPanel> m_propertiesPanel;
    RCPtr<LVersions> m_versions;
    RCPtr<LAudioStatus> m_audioStatus;
    RCPtr<LLabel> m_productLabel;
    RCPtr<LControl> m_streamingStatus;
    RCPtr<LControl> m_attachedState;
    RCPtr<LLabel> m_versionLabel;
    RCPtr<LButton> m_supportButton;
};

} // namespace Vosk
