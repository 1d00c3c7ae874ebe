/*
 * Supplies what is particular to the control panel on top of LApplicationBase: its version
 * strings, cursors, renderer switch, control classes and device engine. Start-up runs the base
 * first and builds on its result, so the control factory is there when the panel's classes are
 * registered. CanExit is the question the base asks before it acts on an exit request, and it is
 * passed on to the main control.
 */
#include "panel/Application.h"

#include "foundation/Version.h"
#include "panel/ui/BufferSizePanel.h"
#include "panel/ui/DeviceView.h"
#include "panel/ui/DriverStandardPropertiesPanel.h"
#include "panel/ui/MainControl.h"
#include "panel/ui/SampleRatePanel.h"

#include <cwctype>
#include <string>

namespace Vosk
{

namespace
{

using String = StringT<wchar_t, char>;

constexpr WORD kDropMoveCursor = 102;
constexpr WORD kDropCopyCursor = 103;

// A null module name means the running executable, so the strings come from its version block and
// not from a library's.
String VersionString(const wchar_t* name)
{
    return Version(GetModuleHandleW(nullptr)).GetString(name);
}

} // namespace

// Emptied by the program before static destruction begins.
ConstRCPtr<LApplication> ApplicationInstance;

void LApplication::GetApplicationName(String& name)
{
    name = VersionString(L"CompanyName");
}

void LApplication::GetCompanyName(String& name)
{
    name = VersionString(L"CompanyName");
}

// GetIniFile in the base also passes this name along when it opens a settings file.
void LApplication::GetProductName(String& name)
{
    name = VersionString(L"ProductName");
}

void LApplication::GetProductVersion(String& version)
{
    version = VersionString(L"ProductVersion");
}

HCURSOR LApplication::GetCursor(const String& cursorName)
{
    if (cursorName == String(L"UI_CURSOR_DROP_MOVE"))
    {
        return LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDropMoveCursor));
    }
    if (cursorName == String(L"UI_CURSOR_DROP_COPY"))
    {
        return LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDropCopyCursor));
    }
    // These names must be caught here: the base answers an unknown name with the arrow, not with
    // null.
    for (const wchar_t* none : {L"UI_CURSOR_SPLIT_V", L"UI_CURSOR_SPLIT_H", L"UI_CURSOR_ROTATE",
                                L"UI_CURSOR_MAG", L"UI_CURSOR_MAG_PLUS", L"UI_CURSOR_MAG_MINUS"})
    {
        if (cursorName == String(none))
        {
            return nullptr;
        }
    }
    return LApplicationBase<LApplication>::GetCursor(cursorName);
}

// Splits the lower-cased text at "-", "/" and blanks and compares whole switches. In "-quiet
// /Renderer_GDI x" the first switch spans 0 to 6 and does not match; the next starts at 7, ends at
// 20 and matches.
std::int32_t LApplication::SelectRenderer(const String& commandLine)
{
    std::wstring text(commandLine.GetChars(), static_cast<std::size_t>(commandLine.GetLength()));
    for (wchar_t& c : text)
    {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    std::size_t at = text.find_first_of(L"-/");
    while (at != std::wstring::npos)
    {
        // May be npos for the last switch, which then reaches to the end of the text. A lone "-"
        // at the end gives an empty switch, which matches nothing.
        const std::size_t end = text.find_first_of(L"-/ ", at + 1);
        if (text.compare(at + 1, (end == std::wstring::npos ? text.size() : end) - at - 1, L"renderer_gdi") ==
            0)
        {
            SetRendererType(1);
        }
        // Searching from end itself, not behind it, keeps a "-" or "/" that both ends one switch
        // and starts the next.
        at = end == std::wstring::npos ? end : text.find_first_of(L"-/", end);
    }
    return 0;
}

std::int32_t LApplication::OnCommandLine(const String&)
{
    return 0;
}

std::int32_t LApplication::RunApplicationStartup()
{
    const std::int32_t result = LApplicationBase<LApplication>::RunApplicationStartup();
    if (result >= 0)
    {
        // The application's own classes join the framework's before any window is built.
        auto* classes = const_cast<LControlFactory*>(GetControlFactory().Get());
        classes->RegisterControlClass(L"ControlPanel.MainControl", &LControl::CreateFunction<LMainControl>);
        classes->RegisterControlClass(L"ControlPanel.Panel.DriverStandardProperties",
                                      &LControl::CreateFunction<LDriverStandardPropertiesPanel>);
        classes->RegisterControlClass(L"ControlPanel.View.Device", &LControl::CreateFunction<LDeviceView>);
        classes->RegisterControlClass(L"ControlPanel.Panel.SampleRate",
                                      &LControl::CreateFunction<LSampleRatePanel>);
        classes->RegisterControlClass(L"ControlPanel.Panel.BufferSize",
                                      &LControl::CreateFunction<LBufferSizePanel>);
        // Created only after a successful framework start; until then GetRootModuleEngine returns
        // null.
        m_engine = LRootModuleEngine::Create();
        m_engine->Initialize(0);
    }
    const ConstRCPtr<LControlFactory>& factory = GetControlFactory();
    // Skin 0 is the normal one and skin 1 the large one; with another number of skins the current
    // choice stays.
    if (factory && factory->GetSkinCount() == 2)
    {
        HDC screen = GetDC(nullptr);
        const int dotsPerInch = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        // At 144 dots per inch (150 %) skin 0 is taken, at 192 (200 %) skin 1; 160 is the first
        // value for the large one.
        SetSkin(dotsPerInch > 159 ? 1 : 0);
    }
    return result;
}

// Root window 0 is taken as the main window. No window, no root control or a root control of
// another class all allow the exit; only an LMainControl can refuse.
bool LApplication::CanExit()
{
    if (GetRootWindowCount() == 0)
    {
        return true;
    }
    const RCPtr<LRootWindow> main = GetRootWindow(0);
    const auto* mainControl =
        main ? dynamic_cast<const LMainControl*>(main->GetRootControl().Get()) : nullptr;
    return mainControl == nullptr || mainControl->CanExit();
}

} // namespace Vosk
