/*
 * Carries parameter values between the root module engine and the views. Initialize finds the
 * child views and registers a handler on the main notification center; after that a posted pair or
 * list is unpacked into single values, which ApplyParamValue sorts by id. Changes made in the
 * views travel the other way through SendParamValue. Both directions share m_applied, which names
 * the value on its way down so that its echo is not sent up again. ReleaseInternalReferences drops
 * the views and the handler.
 */
#include "panel/ui/MainControl.h"

#include "app/DebugLog.h"
#include "foundation/Holders.h"
#include "panel/Application.h"
#include "panel/ui/DeviceView.h"

#include <RootModuleEngine.h>

#include <stdexcept>

namespace Vosk
{

namespace
{

constexpr std::string_view kInitialize = "Vosk::LMainControl::Initialize";
constexpr std::string_view kSource = "UI\\Common\\MainControl";
constexpr std::int32_t kConnectedParam = -2;
constexpr std::int32_t kDevicePropertyParam = -8;
// The error icon and one OK button.
constexpr std::uint32_t kErrorBox = 0x10;

// Clears the applied descriptor however applying a value ends.
class AppliedDescriptorScope
{
public:
    AppliedDescriptorScope(ParamDescriptor& applied, const ParamDescriptor& descriptor) : m_applied(applied)
    {
        m_applied = descriptor;
    }
    // A copy would clear the descriptor at its own end while the original is still applying its
    // value.
    AppliedDescriptorScope(const AppliedDescriptorScope&) = delete;
    AppliedDescriptorScope& operator=(const AppliedDescriptorScope&) = delete;
    ~AppliedDescriptorScope()
    {
        // Ends in the idle state, id -1 and an empty qualifier, whatever was there before, and
        // also when a module throws.
        m_applied.id = -1;
        m_applied.qualifier.Clear();
    }

private:
    ParamDescriptor& m_applied;
};

} // namespace

LMainControl::LMainControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                           bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
    // The same idle id that AppliedDescriptorScope leaves behind, so a change sent before the
    // first value arrives is not taken for an echo.
    m_applied.id = -1;
}

LMainControl::~LMainControl() = default;

RCPtr<LRootModuleEngine> LMainControl::GetEngine() const
{
    const auto* application = dynamic_cast<const LApplication*>(GetApplication().Get());
    // Null when there is no application, when it is not an LApplication or when it has no engine,
    // so callers test the result before using it.
    return application != nullptr ? application->GetRootModuleEngine() : RCPtr<LRootModuleEngine>();
}

std::int32_t LMainControl::OnBoundsChanging(DoubleRect&)
{
    if (const RCPtr<LRootModuleEngine> engine = GetEngine())
    {
        engine->SetRemoteDiscovery(true);
    }
    return 0;
}

std::int32_t LMainControl::Initialize()
{
    std::int32_t result = LControl::Initialize();
    if (result >= 0)
    {
        // Has to exist before the block below, which registers through it.
        m_handler = LNotificationHandler<LMainControl>::Create(this);
        if (!m_handler)
        {
            result = VOSK_E_FAIL;
        }
    }
    if (result >= 0)
    {
        try
        {
            // The cast gives null both for a missing child and for one of another class. The
            // exception then leaves the block, so the lookups and the registration after it are
            // skipped.
            m_deviceView = RCPtr<LDeviceView>(dynamic_cast<LDeviceView*>(FindChild(L"viewDevice").Get()));
            ThrowIfNull(m_deviceView.Get(), "LMainControl couldn't find viewDevice",
                        RaiseSite{kInitialize, kSource, 39});
            m_statusView = FindChild(L"viewStatus");
            m_deviceSelector = FindChild(L"panelDeviceSelector");
            const RCPtr<LNotificationCenter> center = GetApplication()
                                                          ? GetApplication()->GetMainNotificationCenter()
                                                          : RCPtr<LNotificationCenter>();
            const VOSKRESULT registered = m_handler->Register(
                &LMainControl::OnParamModuleStateChange, ConstRCPtr<LNotificationDistributor>(center.Get()),
                L"NID_PARAM_MODULE_STATE_CHANGE", 0);
            ThrowIfFailed(registered, RaiseSite{kInitialize, kSource, 44});
        }
        catch (const std::runtime_error& error)
        {
            // Logged and not passed on: result keeps its value, and the control is still created
            // without a device view.
            DebugLogInstance.Log() << error.what() << std::endl;
        }
        const RCPtr<LRootModuleEngine> engine = GetEngine();
        // Also runs after a logged failure, so the tree gets its ids without a device view;
        // without an engine they start from 0.
        SetFirstParamID(nullptr, engine ? engine->GetFirstParamID() : 0, 0);
    }
    if (const RCPtr<LRootModuleEngine> engine = GetEngine())
    {
        engine->SetRemoteDiscovery(true);
    }
    return result;
}

void LMainControl::SendParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // Compares id and qualifier, not the value. While id 9 is being applied, any change to 9 with
    // the same qualifier is dropped, even with another value, but a change to id 4 goes through.
    if (descriptor.id == m_applied.id && descriptor.qualifier.Equals(m_applied.qualifier))
    {
        return;
    }
    if (const RCPtr<LRootModuleEngine> engine = GetEngine())
    {
        engine->SetParamValue(descriptor, value);
    }
}

RCPtr<LDeviceCommunicationInterface> LMainControl::GetCommunicationInterface()
{
    return RCPtr<LDeviceCommunicationInterface>();
}

RCPtr<IDevice> LMainControl::GetDevice()
{
    return RCPtr<IDevice>(m_deviceView.Get());
}

std::int32_t LMainControl::OnParamModuleStateChange(const ConstRCPtr<LNotificationDistributor>&,
                                                    const RCPtr<LNotification>& notification)
{
    const RCPtr<LRefCountedObject>& parameter = notification->GetParameter();
    // The parameter is either a single pair or a list wrapper; anything else is ignored, and the
    // result is still 1.
    if (const auto* pair = dynamic_cast<const LParamDescriptorValuePair*>(parameter.Get()))
    {
        ApplyParamValue(pair->first, pair->second);
    }
    else if (const auto* values =
                 dynamic_cast<const LWrapper<ParamValues, LRefCountedObject>*>(parameter.Get());
             values != nullptr && values->GetType() == VariantList)
    {
        const std::int32_t count = values->GetListCount();
        for (std::int32_t i = 0; i < count; ++i)
        {
            // Fresh for each item, so no qualifier or value is left over from the one before.
            ParamDescriptor descriptor;
            Variant value;
            values->GetItem(i, value, descriptor.id, descriptor.qualifier);
            ApplyParamValue(descriptor, value);
        }
    }
    return 1;
}

std::int32_t LMainControl::ApplyParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // Set before any branch, because a view may send changes from inside the calls below and
    // SendParamValue must already see the descriptor.
    const AppliedDescriptorScope applying(m_applied, descriptor);
    if (descriptor.id == kConnectedParam)
    {
        if (m_deviceView)
        {
            m_deviceView->SetAttachedState(value.ToBool());
        }
        // An empty value has already been shown through ToBool as not attached. A plain false
        // stops there; only an empty one goes on to the hardware check.
        if (value.GetType() == VariantEmpty)
        {
            RunHardwareCheck();
        }
    }
    else if (descriptor.id != kDevicePropertyParam && value.GetType() != VariantEmpty)
    {
        // A value whose id no module owns is dropped without an error.
        if (LParameterizedModule* module = FindParamModule(descriptor.id))
        {
            module->SetParamValueLocal(descriptor, value, true);
        }
    }
    return 0;
}

void LMainControl::RunHardwareCheck()
{
    const RCPtr<LRootModuleEngine> engine = GetEngine();
    if (!engine)
    {
        return;
    }
    Array<Variant> devices;
    // Only the result code counts: a successful call keeps the program running, and the devices it
    // returned are not looked at.
    if (engine->GetDeviceList(devices) >= 0)
    {
        return;
    }
    const RCPtr<LFrameworkApp>& application = GetApplication();
    application->ShowMessageBox(GetStringTableText(L"HARDWARE_CONFIG_ERROR_MESSAGE"),
                                GetStringTableText(L"HARDWARE_CONFIG_ERROR_TITLE"), kErrorBox);
    // Posted after the message box call, so the user is told before the exit request goes out.
    application->GetMainNotificationCenter()->Post(
        LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>()));
}

VOSKRESULT LMainControl::ReleaseInternalReferences()
{
    // From here on GetDevice returns null and a late attached state finds no view; the base class
    // releases its own references last.
    m_deviceView = RCPtr<LDeviceView>();
    m_statusView = RCPtr<LControl>();
    m_deviceSelector = RCPtr<LControl>();
    m_handler = ConstRCPtr<LNotificationHandler<LMainControl>>();
    return LControl::ReleaseInternalReferences();
}

} // namespace Vosk
