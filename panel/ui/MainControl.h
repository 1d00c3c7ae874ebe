// LMainControl: the control panel's root control, the skin's "mainControl" of class
// "ControlPanel.MainControl". It is also the root of the views' parameter-module tree, whose device is the
// device view "viewDevice": values the engine posts on the main notification center go down to the view that
// owns their id, and changes the views make go back to the engine. A value is never sent back to the device
// while it is being applied from there.
#pragma once

#include "controls/Control.h"
#include "controls/WithOwnHandler.h"

#include <RootModule.h>

class LRootModuleEngine;

namespace Vosk
{

class LDeviceView;

class LMainControl : public LWithOwnHandler<LMainControl, LControl>, public IRootModule
{
public:
    LMainControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // A skin applied again (another skin chosen): the engine keeps looking for devices. 0: the window keeps
    // its bounds.
    std::int32_t OnBoundsChanging(DoubleRect& rect) override;
    // Binds "viewDevice" (absent: reported to the debug log, the tree then has no device), subscribes to the
    // engine's values, gives the tree its ids and switches remote discovery on. LControl's result, or E_FAIL
    // without a notification handler; throws the failed result when the subscription is refused.
    std::int32_t Initialize() override;

    // To the engine, unless it repeats the value being applied from the device.
    void SendParamValue(const ParamDescriptor& descriptor, const Variant& value) override;
    // The views' tree reaches the device only through the engine: null.
    RCPtr<LDeviceCommunicationInterface> GetCommunicationInterface() override;
    using IRootModule::GetDevice;
    RCPtr<IDevice> GetDevice() override;

    // One value from the device: -2 is the attached state (an empty one runs the hardware check), -8 shows
    // nothing, any other id goes to the view that owns it. 0.
    std::int32_t ApplyParamValue(const ParamDescriptor& descriptor, const Variant& value);
    // The value being applied from the device: id -1 and an empty qualifier between values.
    const ParamDescriptor& GetAppliedDescriptor() const { return m_applied; }

    // The program may end at any time: nothing here waits to be saved.
    bool CanExit() const { return true; }

    VOSKRESULT ReleaseInternalReferences() override;

protected:
    ~LMainControl() override;

private:
    // NID_PARAM_MODULE_STATE_CHANGE: one pair, or a list applied in list order. 1.
    std::int32_t OnParamModuleStateChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                          const RCPtr<LNotification>& notification);
    // Asks the engine for its devices after the connection was lost; when that fails, tells the user and asks
    // the program to end.
    void RunHardwareCheck();
    RCPtr<LRootModuleEngine> GetEngine() const;

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LMainControl>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LMainControl>> m_handler;
    ParamDescriptor m_applied;
    RCPtr<LDeviceView> m_deviceView;
    // Held for the skins that have them.
    RCPtr<LControl> m_statusView;
    RCPtr<LControl> m_deviceSelector;
};

} // namespace Vosk
