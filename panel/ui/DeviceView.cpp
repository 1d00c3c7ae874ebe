/*
 * Builds the device view on top of a scroll view and keeps its displays in step with the device.
 * Initialize creates the notification handler, binds the sub-controls by name, creates the leaf
 * modules and then looks up the installed driver version in the registry. Later values arrive
 * through SetParamValueChild and SetAttachedState, and both end in ShowState, which writes a text
 * and a value to one control. Binding stops at the first control the skin lacks, so the members
 * bound after it can be null and the methods that use them check first. ReleaseInternalReferences
 * drops the controls and the handler again.
 */
#include "panel/ui/DeviceView.h"

#include "app/DebugLog.h"
#include "app/FrameworkApp.h"
#include "controls/Button.h"
#include "controls/Label.h"
#include "controls/ShellOpen.h"
#include "foundation/RegistryKey.h"
#include "panel/ui/DriverStandardPropertiesPanel.h"

#include <ParameterTable.h>

#include <stdexcept>

namespace Vosk
{

namespace
{

using String = StringT<wchar_t, char>;

// kSource and kInitialize become part of the error text, which the tests compare word for word.
constexpr std::string_view kSource = "UI\\DeviceView";
constexpr std::string_view kInitialize = "Vosk::LDeviceView::Initialize";
constexpr wchar_t kDriverSettingsKey[] =
    L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
// The closing backslash matters: the product code is appended directly as the name of the subkey.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);

// Looked up at run time: older systems do not export it, and then the program is no WOW64 process.
bool RunsUnderWow64()
{
    // GetModuleHandleW takes no reference on the module, so there is nothing to free afterwards.
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    const auto isWow64Process =
        kernel != nullptr ? reinterpret_cast<IsWow64ProcessFunction>(
                                reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")))
                          : nullptr;
    BOOL wow64 = FALSE;
    // A missing export, a failed call and a native process all give false.
    return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), &wow64) && wow64 != FALSE;
}

// A registry text value's text; empty for any other value.
String TextOf(const Variant& value)
{
    String text;
    if (value.GetType() == VariantNarrowString && value.GetString() != nullptr)
    {
        text.AssignUTF8(value.GetString(), -1);
    }
    return text;
}

// Looks the key up in the application's string table. Without an application or a string table the
// text stays empty, so callers need no check of their own.
String ApplicationText(const wchar_t* key)
{
    String text;
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application != nullptr && application->GetApplicationStringTable())
    {
        application->GetApplicationStringTable()->GetString(key, text);
    }
    return text;
}

// Null when no child has the name and also when the child is of another class. The new pointer
// takes its own reference before the temporary one from FindChild ends with the statement.
template <class K> RCPtr<K> ChildAs(const LControl& parent, const wchar_t* name)
{
    return RCPtr<K>(dynamic_cast<K*>(parent.FindChild(name).Get()));
}

} // namespace

LDeviceView::LDeviceView(const RCPtr<LControl>& parent, const String& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

// Defined here because the header only forward-declares the control classes, and the pointer
// members need them complete to release them.
LDeviceView::~LDeviceView() = default;

// The version lookup comes last because it writes to m_versionLabel, which BindSubControls has to
// set first. A missing sub-control does not change the result, which is that of the lookup alone.
std::int32_t LDeviceView::Initialize()
{
    if (LScrollView::Initialize() >= 0)
    {
        // The handler has to exist before the binding starts, as BindSubControls registers the
        // support button's click with it.
        m_handler = LNotificationHandler<LDeviceView>::Create(this);
        if (m_handler)
        {
            try
            {
                BindSubControls();
            }
            catch (const std::runtime_error& error)
            {
                // The controls bound before the error keep their bindings, and the view goes on
                // with those.
                DebugLogInstance.Log() << error.what() << std::endl;
            }
        }
    }
    // Created outside the block above, so that GetVersions and GetAudioStatus have a module to
    // return even when a sub-control was missing.
    m_versions = LVersions::Create();
    m_audioStatus = LAudioStatus::Create();
    return ShowInstalledVersion();
}

// The order of the steps decides what still works with an incomplete skin: the first missing
// control throws, and the members after it stay null. Without the properties panel, for example,
// even an existing labelAttachedState is not bound.
void LDeviceView::BindSubControls()
{
    m_propertiesPanel = ChildAs<LDriverStandardPropertiesPanel>(*this, L"panelDriverStandardProperties");
    // The number in RaiseSite is written into the logged message, and a test compares it, so it
    // has to stay as it is when code moves.
    ThrowIfNull(m_propertiesPanel.Get(), "LDeviceView couldn't find panelDriverStandardProperties",
                RaiseSite{kInitialize, kSource, 37});

    m_productLabel = ChildAs<LLabel>(*this, L"labelProductName");
    ThrowIfNull(m_productLabel.Get(), "LDeviceView couldn't find labelProductName",
                RaiseSite{kInitialize, kSource, 40});

    // A skin may offer this status as a label or as a button. The member is a plain LControl so
    // that either fits, and the label wins when both exist.
    m_streamingStatus = FindChild(L"labelStreamingStatus");
    if (!m_streamingStatus)
    {
        m_streamingStatus = FindChild(L"buttonStreamingStatus");
    }
    ThrowIfNull(m_streamingStatus.Get(), "LDeviceView couldn't find StreamingStatus control",
                RaiseSite{kInitialize, kSource, 48});
    // It only displays.
    m_streamingStatus->SetEnabled(false);

    // The same choice between label and button as for the streaming status.
    m_attachedState = FindChild(L"labelAttachedState");
    if (!m_attachedState)
    {
        m_attachedState = FindChild(L"buttonHardwareAttachedState");
    }
    ThrowIfNull(m_attachedState.Get(), "LDeviceView couldn't find HardwareAttachedState control",
                RaiseSite{kInitialize, kSource, 57});
    m_attachedState->SetEnabled(false);

    m_versionLabel = ChildAs<LLabel>(*this, L"labelVersionNumber");
    ThrowIfNull(m_versionLabel.Get(), "LDeviceView couldn't find labelVersionNumber",
                RaiseSite{kInitialize, kSource, 61});

    m_supportButton = ChildAs<LButton>(*this, L"buttonSupport");
    ThrowIfNull(m_supportButton.Get(), "LSupportPanel couldn't find buttonSupport",
                RaiseSite{kInitialize, kSource, 64});
    // Subscribes to the left click of this one button. A refused subscription leaves Initialize as
    // an exception, unlike a missing control, which is only logged.
    ThrowIfFailed(m_handler->Register(&LDeviceView::OnSupportClick,
                                      ConstRCPtr<LNotificationDistributor>(m_supportButton.Get()),
                                      L"NID_LEFT_CLICK", 0),
                  RaiseSite{kInitialize, kSource, 65});
    m_supportButton->SetCursor(LFrameworkApp::GetApplicationCursor(String(L"UI_CURSOR_HAND")));
}

// Works in two steps: the driver's settings give the product code, and the uninstall key of that
// name gives DisplayVersion. With the product code {5B0C2D8E-3A41-4F6B-9E27-1C8D4A6F0B35} it reads
// Uninstall\{5B0C2D8E-3A41-4F6B-9E27-1C8D4A6F0B35} and shows, say, 2.4.1.
std::int32_t LDeviceView::ShowInstalledVersion()
{
    Variant productCode;
    // The false keeps this read in the process's own registry view, which for a 32-bit program is
    // the 32-bit one.
    const VOSKRESULT result =
        LRegistryKey::Create(LRegistryKey::LocalMachine, String(kDriverSettingsKey), false)
            ->GetValue(L"ProductCode", productCode);
    if (result < 0)
    {
        return result;
    }
    // A 32-bit program on 64-bit Windows finds the package's uninstall entry in the 64-bit list.
    Variant version;
    if (LRegistryKey::Create(LRegistryKey::LocalMachine, String(kUninstallKey) + TextOf(productCode),
                             RunsUnderWow64())
                ->GetValue(L"DisplayVersion", version) >= 0 &&
        m_versionLabel)
    {
        m_versionLabel->SetText(TextOf(version));
    }
    // Still the result of the first step: a missing uninstall entry leaves the label as it was and
    // is not reported as a failure.
    return result;
}

// Turns the id into an offset from the view's first id. The subtraction is unsigned, so an id
// below the first one wraps to a huge offset and ends in the default branch too.
std::int32_t LDeviceView::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    switch (static_cast<std::uint32_t>(descriptor.id) - GetFirstParamID())
    {
    case StreamingStatusParam:
        ShowState(m_streamingStatus,
                  value.ToBool() ? L"STREAMING_STATUS_STREAMING" : L"STREAMING_STATUS_NOT_STREAMING",
                  value.ToBool());
        return 0;
    case DriverVersionParam:
    case FirmwareVersionParam:
    case Ac3StatusParam:
        return 0;
    default:
        // Ids 2 to 8 of a view that starts at 0 belong to the properties panel and are refused
        // here.
        ThrowError<std::logic_error>(RaiseSite{"Vosk::LDeviceView::SetParamValueChild", kSource, 174});
    }
}

// Works with whatever was bound: ShowState skips a null control, and the panel is checked before
// the call.
void LDeviceView::SetAttachedState(bool attached)
{
    ShowState(m_attachedState, attached ? L"ATTACHED_STATE_ATTACHED" : L"ATTACHED_STATE_NOT_ATTACHED",
              attached);
    if (m_propertiesPanel)
    {
        m_propertiesPanel->SetDeviceAttached(attached);
    }
}

// Text and value are set together so that they cannot disagree. A null control is skipped, since a
// failed binding leaves the member null.
void LDeviceView::ShowState(const RCPtr<LControl>& control, const wchar_t* key, bool on)
{
    if (control)
    {
        control->SetText(ApplicationText(key));
        control->SetValue(on ? 1.0 : 0.0);
    }
}

RCPtr<IVersions> LDeviceView::GetVersions()
{
    return RCPtr<IVersions>(m_versions.Get());
}

// Null when the skin has no properties panel, so callers have to check.
RCPtr<IDriverStandardProperties> LDeviceView::GetDriverStandardProperties()
{
    return RCPtr<IDriverStandardProperties>(m_propertiesPanel.Get());
}

RCPtr<IAudioStatus> LDeviceView::GetAudioStatus()
{
    return RCPtr<IAudioStatus>(m_audioStatus.Get());
}

// Acts only when the click comes from the bound support button. The address is taken from the
// string table at the time of the click.
std::int32_t LDeviceView::OnSupportClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         const RCPtr<LNotification>&)
{
    if (m_supportButton && distributor.Get() == m_supportButton.Get())
    {
        ShellOpen(ApplicationText(L"URL_SUPPORT"));
    }
    return 1;
}

// After this the control members are null, so a late SetAttachedState or streaming value changes
// nothing. The base class releases its own references last.
VOSKRESULT LDeviceView::ReleaseInternalReferences()
{
    m_propertiesPanel = RCPtr<LDriverStandardPropertiesPanel>();
    m_productLabel = RCPtr<LLabel>();
    m_streamingStatus = RCPtr<LControl>();
    m_attachedState = RCPtr<LControl>();
    m_versionLabel = RCPtr<LLabel>();
    m_supportButton = RCPtr<LButton>();
    m_handler = ConstRCPtr<LNotificationHandler<LDeviceView>>();
    return LScrollView::ReleaseInternalReferences();
}

} // namespace Vosk
