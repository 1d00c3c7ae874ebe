/*
 * Implements the Windows side of the application object as a template completed by LApplication:
 * folders, settings files, fonts, cursors, timing, windows and the exit request. Start-up sets the
 * window class name, registers for the exit notification and binds Alt+F4 to it; CreateMainWindow
 * then builds the frame and later windows borrow its renderer. Receive turns an agreed exit
 * request into the end of the message loop, and shut-down gives back the timer resolution.
 * Settings flow from GetFolder through GetIniFile to the renderer getters and setters, with file
 * handles and renderer type cached in members.
 */
#include "panel/ApplicationBase.h"

#include "app/DebugLog.h"
#include "app/File.h"
#include "app/KeyCode.h"
#include "app/SkinDescriptors.h"
#include "controls/Control.h"
#include "foundation/Exception.h"
#include "panel/Application.h"
#include "render/Renderer.h"

#include <afxwin.h>
#include <shlobj.h>
#include <timeapi.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <string_view>

namespace Vosk
{

namespace
{

using String = StringT<wchar_t, char>;

// Part of both the window class name and the settings folder, so another value would lose sight of
// stored settings and of the saved window placement.
constexpr wchar_t kDriverGuid[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
constexpr std::string_view kApplicationBaseSource = "Application\\ApplicationBaseWin";
constexpr WORD kApplicationIcon = 128;

// A folder name with every character that a path or a shell would read specially replaced by "_".
String FolderName(const String& text)
{
    // Works on a copy: "A/B: C" becomes "A_B_ C". Braces and hyphens are kept, so the driver GUID
    // passes unchanged.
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

// The create flag makes Windows create a missing folder. An empty result means failure, and
// GetFolder checks for it before it appends anything.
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

// Searched in order by GetCursor. The identifiers are system cursors, loaded with a null module;
// they are shared and must not be destroyed.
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

// The program's windows: an OS window that never got its system window is deleted here, as the end of its
// window would have deleted it.
class ApplicationWindow final : public OSWindow
{
public:
    void Discard() { PostNcDestroy(); }
};

// Null both for an empty pointer and for a root window without an OS window, so callers need one
// check only.
HWND WindowOf(const RCPtr<LRootWindow>& window)
{
    return window && window->GetOSWindow() != nullptr ? window->GetOSWindow()->GetWindowHandle() : nullptr;
}

// Keeps the rectangle inside the area: moved right and down first, then left and up (the later moves win).
void KeepInside(RECT& rect, const RECT& area)
{
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    if (rect.left < area.left)
    {
        rect.left = area.left;
    }
    if (rect.top < area.top)
    {
        rect.top = area.top;
    }
    if (rect.left + width > area.right)
    {
        rect.left = area.right - width;
    }
    if (rect.top + height > area.bottom)
    {
        rect.top = area.bottom - height;
    }
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
}

} // namespace

// Chooses between a fixed frame and a resizable one from the layout's size limits.
// CreateMainWindow uses the whole style, CreateRootWindow only looks at the WS_THICKFRAME bit.
DWORD WindowStyleForSizeLimits(const LLayoutDescriptor& layout)
{
    const auto same = [](const SizeLimit& a, const SizeLimit& b)
    { return a.ToControl == b.ToControl && a.Abs == b.Abs && a.Rel == b.Rel; };
    const bool minimumIsZero = layout.XMinSize.Abs == 0 && layout.XMinSize.Rel == 0 &&
                               layout.YMinSize.Abs == 0 && layout.YMinSize.Rel == 0;
    // All-zero limits are equal too, but stand for no limits; the test for a zero minimum keeps
    // such a layout resizable. Equal limits of 400 by 300 give a fixed frame.
    const bool minimumIsMaximum =
        same(layout.XMinSize, layout.XMaxSize) && same(layout.YMinSize, layout.YMaxSize);
    const bool allFollowControls = layout.XMinSize.ToControl && layout.YMinSize.ToControl &&
                                   layout.XMaxSize.ToControl && layout.YMaxSize.ToControl;
    if ((!minimumIsZero && minimumIsMaximum) || allFollowControls)
    {
        return WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    }
    // A maximum on one axis is enough to drop the maximize box, though the frame can still be
    // sized.
    const bool noMaximum = layout.XMaxSize.Abs == 0 && !layout.XMaxSize.ToControl &&
                           layout.YMaxSize.Abs == 0 && !layout.YMaxSize.ToControl;
    return WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | (noMaximum ? WS_MAXIMIZEBOX : 0);
}

// The name also serves as the profile section of the saved window placement. The static object is
// built on first use, so the returned reference and its characters stay valid while the program
// runs.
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

// Pairs with the Load in the constructor; ini handles must not be used after this.
template <class TApplication> LApplicationBase<TApplication>::~LApplicationBase()
{
    m_settings->Unload();
}

// The owner is the active root window, else the first one. Before MFC has a main window the owner
// stays null, so a message can be shown during an early start too.
template <class TApplication>
std::int32_t LApplicationBase<TApplication>::ShowMessageBox(const String& text, const String& caption,
                                                            std::uint32_t style)
{
    HWND owner = nullptr;
    if (AfxGetMainWnd() != nullptr)
    {
        RCPtr<LRootWindow> window = GetActiveRootWindow();
        if (!window && GetRootWindowCount() > 0)
        {
            window = GetRootWindow(0);
        }
        if (window && window->GetOSWindow() != nullptr)
        {
            owner = window->GetOSWindow()->GetWindowHandle();
        }
    }
    return MessageBoxW(owner, text.GetChars(), caption.GetChars(), style);
}

// Only the exit request is treated specially here. CanExit is asked first, and a refusal returns 0
// without telling the framework, so nothing has been taken down when the user stays.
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
        // Posted, not sent, so the window closes from the message loop and not inside this
        // notification. Windows delivers the quit message only once the posted messages are used
        // up, so the WM_CLOSE is still handled before the loop ends.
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
        // GetModuleFileNameW returns the buffer size when the path was cut off; that case gives an
        // empty folder instead of a wrong one. "C:\Apps\Panel.exe" gives "C:\Apps".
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
        // Kind 2 is shared by all users of the machine, kind 3 belongs to the current user.
        folder = ShellFolder(kind == 2 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA);
        if (folder.IsEmpty())
        {
            return;
        }
        String applicationName;
        GetApplicationName(applicationName);
        // Parent first: each level must exist before the next can be created in it, giving
        // base\application name\GUID.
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

// Names missing from the table get the arrow, so the result for an unknown name is a usable
// cursor. A derived class that wants none has to answer before calling this.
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
    // The font Windows uses for icon titles. When it cannot be read the outputs are cleared, so a
    // caller never sees stale values beside the error.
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
    // A negative height is a character height in pixels, so the sign is dropped. Pixels become
    // points at 96 per inch: -12 gives 12 * 72 / 96 = 9.
    size = static_cast<float>(font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) * 72.0f / 96.0f;
    // One bit per attribute: bold 1, italic 2, underline 4, strike-out 8. Bold italic is therefore
    // 3.
    style = (font.lfWeight >= FW_BOLD ? 1 : 0) | (font.lfItalic ? 2 : 0) | (font.lfUnderline ? 4 : 0) |
            (font.lfStrikeOut ? 8 : 0);
    return 0;
}

// The primary monitor without the taskbar, turned from edges into position and size.
template <class TApplication> void LApplicationBase<TApplication>::GetWorkArea(LongRect& area)
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    area = LongRect{work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// Adds the time since the previous call to a running total. From 0xFFFFFFF0 to 0x10 the difference
// is 32, so 0.032 seconds are added. The counter wraps after about 49.7 days, and calls further
// apart than that would lose whole rounds.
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
    // The order follows SYSTEMTIME: the day of the week (0 is Sunday) comes before the day of the
    // month. The time is UTC.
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
    // The state belongs to the messages this thread has already taken from its queue, not to the
    // keyboard at this instant. The high bit means pressed, the lowest one toggled, as for Caps
    // Lock.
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

// Opens the file on first use and keeps its handle. Kind 0 lives in the machine-wide folder, kind
// 1 in the user's. Zero means no file; since a failed open leaves zero behind, the next call tries
// again.
template <class TApplication> std::int32_t LApplicationBase<TApplication>::GetIniFile(std::int32_t kind)
{
    // Must come before the array access, as kind is used as its index.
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

// A negative member means not decided yet. The first call settles the type for the rest of the
// run, including the fallback to GDI+ when no file or value can be read.
template <class TApplication> std::int32_t LApplicationBase<TApplication>::GetRendererType()
{
    if (m_rendererType < 0)
    {
        std::int32_t type = 1;
        IIniFileManager* settings = GetIniFileManager();
        const std::int32_t file = GetIniFile(0);
        if (settings == nullptr || file == 0 ||
            settings->GetIniValueInt(file, L"RendererType", LRenderer::TypeGdiPlus, type) < 0)
        {
            type = LRenderer::TypeGdiPlus;
        }
        else if (type != LRenderer::TypeGdiPlus && type != LRenderer::TypeOpenGL)
        {
            // A type the program does not draw with would end every start; the stored value is left as it is.
            DebugLogInstance.Log() << "RendererType " << type
                                   << " is not a renderer of this program: GDI+ is used" << std::endl;
            type = LRenderer::TypeGdiPlus;
        }
        m_rendererType = type;
    }
    return m_rendererType;
}

// Writes the setting only and leaves the cached type alone, so the new value counts in this run
// only if GetRendererType has not been called before.
template <class TApplication> bool LApplicationBase<TApplication>::SetRendererType(std::int32_t type)
{
    IIniFileManager* settings = GetIniFileManager();
    const std::int32_t file = GetIniFile(0);
    return settings != nullptr && file != 0 && settings->SetIniValueInt(file, L"RendererType", type) >= 0;
}

// Returns Windows' display counter, not a success code. The cursor is visible while the counter is
// 0 or more, so every hide needs its own show.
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
    // The flag records that the 1 ms resolution was really granted, since each successful
    // timeBeginPeriod needs one matching timeEndPeriod. It also keeps a repeated start from
    // raising it twice.
    if (!m_timerPeriodRaised)
    {
        m_timerPeriodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    OSWindow::SetWindowClassName(ControlPanelWindowClass());
    if (LFrameworkApp::RunApplicationStartup() < 0)
    {
        return VOSK_E_FAIL;
    }
    // Makes Receive get the exit request. It follows the framework's start, whose failure has
    // already returned.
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
    // Lowered after the framework has shut down; clearing the flag makes a second shut-down
    // harmless to the count.
    if (m_timerPeriodRaised)
    {
        timeEndPeriod(1);
        m_timerPeriodRaised = false;
    }
    return 0;
}

// Creates the frame from the root control's layout, attaches a renderer, then restores the last
// placement and fits it to the desktop. An unknown root control name throws, while a window that
// cannot be created returns VOSK_E_FAIL.
template <class TApplication>
std::int32_t LApplicationBase<TApplication>::CreateMainWindow(std::int32_t rendererType)
{
    String title;
    GetApplicationName(title);
    String rootName;
    GetRootControlName(rootName);
    const RCPtr<LControlDescriptor> root = GetControlFactory()
                                               ? GetControlFactory()->FindTopLevelDescriptor(rootName)
                                               : RCPtr<LControlDescriptor>();
    ThrowIfNull(root.Get(), "Invalid Control Name",
                VOSK_RAISE_SITE("LApplicationBase<LApplication>::CreateMainWindow", kApplicationBaseSource));
    // Held in a local for the whole function, because layout may be a reference into it.
    const RCPtr<LLayoutDescriptor> defaults = LLayoutDescriptor::Create();
    const LLayoutDescriptor& layout = root->Layout ? *root->Layout : *defaults;

    auto* window = new ApplicationWindow();
    if (!window->CreateEx(0, ControlPanelWindowClass().GetChars(), title.GetChars(),
                          WindowStyleForSizeLimits(layout), static_cast<int>(layout.XPositionAbs),
                          static_cast<int>(layout.YPositionAbs), static_cast<int>(layout.XSizeAbs),
                          static_cast<int>(layout.YSizeAbs), nullptr, nullptr))
    {
        window->Discard();
        return VOSK_E_FAIL;
    }
    const HICON icon = GetApplicationIcon();
    window->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    window->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    CWinApp* shell = AfxGetApp();
    if (shell != nullptr)
    {
        // From here on AfxGetMainWnd finds the window, which ShowMessageBox and Receive rely on.
        shell->m_pMainWnd = window;
    }
    // Kept until the end: the window is still placed when the renderer fails, and the caller gets
    // the renderer's result.
    const std::int32_t result = window->CreateRenderer(rendererType);

    // The placement the program had when it ended last, brought back onto the desktop.
    BYTE* saved = nullptr;
    UINT savedBytes = 0;
    // On success MFC allocates the buffer with new[] and the caller owns it, hence the delete[]
    // below, whatever its size was.
    if (shell != nullptr &&
        shell->GetProfileBinary(ControlPanelWindowClass().GetChars(), L"WP", &saved, &savedBytes))
    {
        // Only a whole placement record: anything else in the profile is not the program's.
        if (savedBytes == sizeof(WINDOWPLACEMENT))
        {
            WINDOWPLACEMENT placement{};
            std::memcpy(&placement, saved, sizeof placement);
            // SetWindowPlacement rejects a record whose length field is wrong, so the stored one
            // is not relied on.
            placement.length = sizeof placement;
            window->SetWindowPlacement(&placement);
        }
        delete[] saved;
    }
    // A program that ended minimised comes back open. It must happen before the measuring below,
    // as a minimised window reports its parking position, not its normal frame.
    if (window->IsIconic())
    {
        window->ShowWindow(SW_RESTORE);
    }
    // The desktop window covers the primary monitor, so a placement saved on another monitor is
    // brought back to this one.
    RECT desktop{};
    ::GetClientRect(::GetDesktopWindow(), &desktop);
    RECT frame{};
    window->GetWindowRect(&frame);
    // Shrunk first, so that KeepInside can fit both edges. A frame at 2500 with width 800 on a
    // 1920 wide desktop ends at 1120.
    frame.right = frame.left + std::min(frame.right - frame.left, desktop.right - desktop.left);
    frame.bottom = frame.top + std::min(frame.bottom - frame.top, desktop.bottom - desktop.top);
    KeepInside(frame, desktop);
    window->MoveWindow(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    return result;
}

// Builds a secondary window around a control and returns its root window index. Kind 0 gets a
// dialog frame and the anchor window as owner, other kinds stand on their own. The anchor, the
// active root window or else the first, also supplies the coordinates and the renderer.
template <class TApplication>
std::int32_t LApplicationBase<TApplication>::CreateRootWindow(const RCPtr<LControl>& control,
                                                              std::int32_t kind, bool systemMenu,
                                                              bool minimizeBox, bool maximizeBox)
{
    if (!control)
    {
        return VOSK_E_FAIL;
    }
    DWORD style = WS_POPUP | WS_CAPTION;
    // Windows shows the minimize and maximize boxes only together with a system menu, so either of
    // them brings it in.
    if (systemMenu || minimizeBox || maximizeBox)
    {
        style |= WS_SYSMENU;
    }
    if (maximizeBox)
    {
        style |= WS_MAXIMIZEBOX;
    }
    if (minimizeBox)
    {
        style |= WS_MINIMIZEBOX;
    }
    const RCPtr<LControlDescriptor>& descriptor = control->GetDescriptor();
    if (descriptor && descriptor->Layout &&
        (WindowStyleForSizeLimits(*descriptor->Layout) & WS_THICKFRAME) != 0)
    {
        style |= WS_THICKFRAME;
    }
    RCPtr<LRootWindow> anchor = GetActiveRootWindow();
    if (!anchor && GetRootWindowCount() > 0)
    {
        anchor = GetRootWindow(0);
    }
    const HWND anchorWindow = WindowOf(anchor);
    // The control's bounds are relative to the anchor's client area and are turned into screen
    // coordinates; without an anchor window they are used as they are.
    const LongRect bounds = control->GetBounds().ToLongRect();
    POINT topLeft{bounds.x, bounds.y};
    if (anchorWindow != nullptr)
    {
        ::ClientToScreen(anchorWindow, &topLeft);
    }
    RECT rect{topLeft.x, topLeft.y, topLeft.x + bounds.width, topLeft.y + bounds.height};
    const DWORD extendedStyle = kind == 0 ? WS_EX_DLGMODALFRAME : 0;

    auto* window = new ApplicationWindow();
    // Created at the client size first; the rectangle is then grown by caption and borders, so
    // that the client area ends up with the control's size.
    if (!window->CreateEx(extendedStyle, L"VoskFrameworkWindow", control->GetText().GetChars(), style,
                          rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                          kind == 0 ? anchorWindow : nullptr, nullptr))
    {
        window->Discard();
        return VOSK_E_FAIL;
    }
    ::AdjustWindowRectEx(&rect, style, FALSE, extendedStyle);
    LongRect work;
    GetWorkArea(work);
    // The work area is used here, not the whole desktop, to keep the window clear of the taskbar.
    KeepInside(rect, RECT{work.x, work.y, work.x + work.width, work.y + work.height});
    window->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    const HICON icon = GetApplicationIcon();
    window->SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    window->SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    // Attaching the renderer is expected to add exactly one root window at the end of the list.
    // With one window before, the count must become 2 and the new index is 1.
    const std::int32_t before = GetRootWindowCount();
    if (!anchor || !anchor->GetRenderer())
    {
        window->DestroyWindow(); // nothing to draw with before the main window exists
        return VOSK_E_FAIL;
    }
    window->AttachRenderer(anchor->GetRenderer());
    if (GetRootWindowCount() != before + 1)
    {
        // Ending the system window also deletes the object, so window must not be used after this.
        window->DestroyWindow();
        return VOSK_E_FAIL;
    }
    // The control is attached last, when the window already has a renderer and its final size.
    GetRootWindow(before)->SetRootControl(control);
    return before;
}

template <class TApplication>
std::int32_t LApplicationBase<TApplication>::CreateControl(RCPtr<LControl>& control,
                                                           const RCPtr<LControlDescriptor>& descriptor)
{
    const ConstRCPtr<LControlFactory>& factory = GetControlFactory();
    // The factory is held through a pointer to const, while creating a control needs a mutable
    // one. The control is made without a parent, and on failure the caller's pointer is left
    // empty.
    control = factory
                  ? const_cast<LControlFactory*>(factory.Get())->CreateControl(descriptor, RCPtr<LControl>())
                  : RCPtr<LControl>();
    return control ? 0 : VOSK_E_FAIL;
}

template <class TApplication>
std::int32_t LApplicationBase<TApplication>::RunModalWindow(const RCPtr<LControl>& control)
{
    const std::int32_t index = CreateRootWindow(control, 0, true, false, false);
    if (index < 0)
    {
        return VOSK_E_FAIL;
    }
    // Blocks until the modal window ends and passes on its result. The index is used at once,
    // before other windows can come or go.
    return GetRootWindow(index)->GetOSWindow()->RunModal();
}

template <class TApplication>
std::int32_t LApplicationBase<TApplication>::OpenWindow(const RCPtr<LControl>& control)
{
    // Returns at once with the window's index; kind 1 leaves it without an owner, so it does not
    // stay above the anchor as a modal one does.
    return CreateRootWindow(control, 1, true, false, false);
}

template <class TApplication> void LApplicationBase<TApplication>::RunMessageLoop()
{
    if (CWinApp* shell = AfxGetApp())
    {
        // The qualified name runs MFC's own loop. A virtual call would enter the shell class's
        // override of Run instead.
        shell->CWinApp::Run();
    }
}

template <class TApplication> HICON LApplicationBase<TApplication>::GetApplicationIcon() const
{
    // An icon loaded this way is shared, so the windows that receive it must not destroy it.
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIcon));
}

// The member definitions are in this source file, so the one instantiation the program needs is
// forced here; other files link against it. It requires the complete LApplication, hence the
// include above.
template class LApplicationBase<LApplication>;

} // namespace Vosk
