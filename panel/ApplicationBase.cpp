#include "panel/ApplicationBase.h"

#include "app/File.h"
#include "app/KeyCode.h"
#include "foundation/Exception.h"
#include "panel/Application.h"

#include <afxwin.h>
#include <shlobj.h>
#include <timeapi.h>

#include <cwctype>
#include <stdexcept>
#include <string_view>

namespace Vosk
{

namespace
{

using String = StringT<wchar_t, char>;

constexpr wchar_t kDriverGuid[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
constexpr std::string_view kApplicationBaseSource = "Application\\ApplicationBaseWin";

// A folder name with every character that a path or a shell would read specially replaced by "_".
String FolderName(const String& text)
{
    std::wstring name(text.GetChars(), static_cast<std::size_t>(text.GetLength()));
    for (wchar_t& c : name)
    {
        if (std::wstring_view(L"\\/:*?\"<>|&;,^()").find(c) != std::wstring_view::npos)
        {
            c = L'_';
        }
    }
    return String(name.c_str());
}

String ShellFolder(int csidl)
{
    WCHAR path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))
               ? String(path)
               : String();
}

struct CursorEntry
{
    const wchar_t* name;
    LPCWSTR cursor;
};

const CursorEntry kSystemCursors[] = {
    {L"UI_CURSOR_ARROW", IDC_ARROW},
    {L"UI_CURSOR_IBEAM", IDC_IBEAM},
    {L"UI_CURSOR_WAIT", IDC_WAIT},
    {L"UI_CURSOR_CROSS", IDC_CROSS},
    {L"UI_CURSOR_UP_ARROW", IDC_UPARROW},
    {L"UI_CURSOR_SIZE_ALL", IDC_SIZEALL},
    {L"UI_CURSOR_SIZE_NWSE", IDC_SIZENWSE},
    {L"UI_CURSOR_SIZE_NESW", IDC_SIZENESW},
    {L"UI_CURSOR_SIZE_WE", IDC_SIZEWE},
    {L"UI_CURSOR_SIZE_NS", IDC_SIZENS},
    {L"UI_CURSOR_NO_DROP", IDC_NO},
    {L"UI_CURSOR_HAND", IDC_HAND},
    {L"UI_CURSOR_APP_STARTING", IDC_APPSTARTING},
    {L"UI_CURSOR_HELP", IDC_HELP},
};

} // namespace

const StringT<wchar_t, char>& ControlPanelWindowClass()
{
    static const String name = String(kDriverGuid) + L"_ControlPanel";
    return name;
}

template <class TApplication>
LApplicationBase<TApplication>::LApplicationBase(const ConstRCPtr<LControlFactory>& factory,
                                                 const ConstRCPtr<LStringTable>& frameworkStringTable,
                                                 const StringT<char, wchar_t>& name, std::int32_t language)
    : LFrameworkApp(factory, frameworkStringTable, name), m_settings(LIniFileManager::Create()),
      m_language(language), m_lastMilliseconds(timeGetTime())
{
    // Without the library every setting keeps its default.
    m_settings->Load(String());
}

template <class TApplication> LApplicationBase<TApplication>::~LApplicationBase()
{
    m_settings->Unload();
}

template <class TApplication>
std::int32_t LApplicationBase<TApplication>::Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                     const RCPtr<LNotification>& notification)
{
    if (!notification || notification->GetID() != InternNotificationID(L"NID_APP_EXIT_REQ"))
    {
        return LFrameworkApp::Receive(distributor, notification);
    }
    if (!CanExit())
    {
        return 0;
    }
    const std::int32_t result = LFrameworkApp::Receive(distributor, notification);
    if (CWnd* mainWindow = AfxGetMainWnd(); mainWindow != nullptr && mainWindow->GetSafeHwnd() != nullptr)
    {
        PostMessageW(mainWindow->GetSafeHwnd(), WM_CLOSE, 0, 0);
    }
    PostQuitMessage(0);
    return result;
}

template <class TApplication>
void LApplicationBase<TApplication>::GetFolder(String& folder, std::int32_t kind)
{
    switch (kind)
    {
    case 0:
    {
        WCHAR path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring_view program(path, length < MAX_PATH ? length : 0);
        const std::size_t separator = program.rfind(L'\\');
        folder = String(
            std::wstring(program.substr(0, separator == std::wstring_view::npos ? 0 : separator)).c_str());
        return;
    }
    case 1:
        folder = L"::";
        return;
    case 2:
    case 3:
    {
        folder = ShellFolder(kind == 2 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA);
        if (folder.IsEmpty())
        {
            return;
        }
        String applicationName;
        GetApplicationName(applicationName);
        for (const String& level : {FolderName(applicationName), FolderName(String(kDriverGuid))})
        {
            folder = folder + L"\\" + level;
            File::EnsureDirectory(folder);
        }
        return;
    }
    case 4:
        folder = ShellFolder(CSIDL_PERSONAL);
        return;
    default:
        ThrowError<std::out_of_range>(
            VOSK_RAISE_SITE("MFCFrameworkApp<LApplication>::GetFolder", kApplicationBaseSource),
            "Unknown Path ID.");
    }
}

template <class TApplication> HCURSOR LApplicationBase<TApplication>::GetCursor(const String& cursorName)
{
    for (const CursorEntry& entry : kSystemCursors)
    {
        if (cursorName == String(entry.name))
        {
            return LoadCursorW(nullptr, entry.cursor);
        }
    }
    return LoadCursorW(nullptr, IDC_ARROW);
}

template <class TApplication>
std::int32_t LApplicationBase<TApplication>::GetDefaultFont(String& faceName, float& size,
                                                            std::int32_t& style)
{
    LOGFONTW font = {};
    if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0))
    {
        faceName = String();
        size = 0;
        style = 0;
        return VOSK_E_FAIL;
    }
    font.lfFaceName[LF_FACESIZE - 1] = L'\0';
    faceName = String(font.lfFaceName);
    size = static_cast<float>(font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) * 72.0f / 96.0f;
    style = (font.lfWeight >= FW_BOLD ? 1 : 0) | (font.lfItalic ? 2 : 0) | (font.lfUnderline ? 4 : 0) |
            (font.lfStrikeOut ? 8 : 0);
    return 0;
}

template <class TApplication> void LApplicationBase<TApplication>::GetWorkArea(LongRect& area)
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    area = LongRect{work.left, work.top, work.right - work.left, work.bottom - work.top};
}

template <class TApplication> double LApplicationBase<TApplication>::GetTimeSeconds()
{
    const DWORD now = timeGetTime();
    // Unsigned difference: right across the timer's wrap.
    m_seconds += static_cast<double>(static_cast<DWORD>(now - m_lastMilliseconds)) / 1000.0;
    m_lastMilliseconds = now;
    return m_seconds;
}

template <class TApplication> std::uint32_t LApplicationBase<TApplication>::GetTimeMilliseconds()
{
    return timeGetTime();
}

template <class TApplication> void LApplicationBase<TApplication>::GetSystemTime(std::int32_t (&fields)[8])
{
    SYSTEMTIME time = {};
    ::GetSystemTime(&time);
    const WORD parts[8] = {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
                           time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
    for (int i = 0; i < 8; ++i)
    {
        fields[i] = parts[i];
    }
}

template <class TApplication>
std::int32_t LApplicationBase<TApplication>::GetKeyState(std::int32_t virtualKey, bool& down, bool& toggled)
{
    const auto state = static_cast<std::uint16_t>(::GetKeyState(virtualKey));
    down = (state & 0x8000) != 0;
    toggled = (state & 0x0001) != 0;
    return 0;
}

template <class TApplication> void LApplicationBase<TApplication>::GetSettingsVersion(String& version)
{
    version = L"1_0_0";
}

template <class TApplication> void LApplicationBase<TApplication>::GetRootControlName(String& name)
{
    name = L"mainControl";
}

template <class TApplication> std::int32_t LApplicationBase<TApplication>::GetIniFile(std::int32_t kind)
{
    if (kind != 0 && kind != 1)
    {
        return 0;
    }
    std::int32_t& handle = m_iniFiles[kind];
    IIniFileManager* settings = GetIniFileManager();
    if (handle == 0 && settings != nullptr)
    {
        String folder;
        GetFolder(folder, kind == 0 ? 2 : 3);
        String version;
        GetSettingsVersion(version);
        String product;
        GetProductName(product);
        std::int32_t opened = 0;
        if (settings->OpenIniFile(folder + (kind == 0 ? L"\\AppSettings.ini" : L"\\UserSettings.ini"),
                                  version, product, opened) >= 0)
        {
            handle = opened;
        }
    }
    return handle;
}

template <class TApplication> std::int32_t LApplicationBase<TApplication>::GetRendererType()
{
    if (m_rendererType < 0)
    {
        std::int32_t type = 1;
        IIniFileManager* settings = GetIniFileManager();
        const std::int32_t file = GetIniFile(0);
        if (settings == nullptr || file == 0 || settings->GetIniValueInt(file, L"RendererType", 1, type) < 0)
        {
            type = 1;
        }
        m_rendererType = type;
    }
    return m_rendererType;
}

template <class TApplication> bool LApplicationBase<TApplication>::SetRendererType(std::int32_t type)
{
    IIniFileManager* settings = GetIniFileManager();
    const std::int32_t file = GetIniFile(0);
    return settings != nullptr && file != 0 && settings->SetIniValueInt(file, L"RendererType", type) >= 0;
}

template <class TApplication> std::int32_t LApplicationBase<TApplication>::ShowCursor(bool show)
{
    return ::ShowCursor(show ? TRUE : FALSE);
}

template <class TApplication>
std::int32_t LApplicationBase<TApplication>::SetCursorPos(std::int32_t x, std::int32_t y)
{
    return ::SetCursorPos(x, y) ? 0 : VOSK_E_FAIL;
}

template <class TApplication> void LApplicationBase<TApplication>::GetSystemCursorPos(LongPoint& point)
{
    POINT position = {};
    ::GetCursorPos(&position);
    point = LongPoint{position.x, position.y};
}

template <class TApplication> std::int32_t LApplicationBase<TApplication>::RunApplicationStartup()
{
    if (!m_timerPeriodRaised)
    {
        m_timerPeriodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    if (LFrameworkApp::RunApplicationStartup() < 0)
    {
        return VOSK_E_FAIL;
    }
    Register(ConstRCPtr<LNotificationDistributor>(GetMainNotificationCenter()), L"NID_APP_EXIT_REQ", 0);
    // Alt+F4 ends the program unless the skin's hot keys give it another meaning.
    const KeyCode altF4 = KeyCode::Parse(L"Alt+VKEY_F4");
    if (const ConstRCPtr<LGlobalHotKeyManager>& hotKeys = GetGlobalHotKeyManager();
        hotKeys && hotKeys->GetBindings().FindNotification(altF4).IsEmpty())
    {
        hotKeys->GetBindings().AddBinding(altF4, L"NID_APP_EXIT_REQ");
    }
    return 0;
}

template <class TApplication> std::int32_t LApplicationBase<TApplication>::RunApplicationShutdown()
{
    LFrameworkApp::RunApplicationShutdown();
    if (m_timerPeriodRaised)
    {
        timeEndPeriod(1);
        m_timerPeriodRaised = false;
    }
    return 0;
}

template class LApplicationBase<LApplication>;

} // namespace Vosk
