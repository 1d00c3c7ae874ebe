// LApplicationBase<TApplication>: the framework application's face to Windows for a program of this package:
// its folders, the system cursors, the system font, the clocks, the settings files and the renderer choice.
// The program's own application class derives from it and adds what is particular to it. UI thread only.
#pragma once

#include "app/FrameworkApp.h"
#include "app/IniFileManagerProxy.h"
#include "app/OSWindow.h"

#include <windows.h>

#include <cstdint>

namespace Vosk
{

// "{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_ControlPanel": the class of the control panel's main window, by
// which a second instance and the ASIO driver find it.
const StringT<wchar_t, char>& ControlPanelWindowClass();

class LLayoutDescriptor;

// The frame of a top-level window for a control's size limits: fixed (caption, system menu, minimize box)
// when the limits pin the size (a non-zero minimum equal to the maximum) or every limit follows another
// control; else a sizing frame, with a maximize box when no maximum applies.
DWORD WindowStyleForSizeLimits(const LLayoutDescriptor& layout);

template <class TApplication> class LApplicationBase : public LFrameworkApp
{
public:
    // The class of the program's main window (ControlPanelWindowClass), by which a second start finds it.
    static const StringT<wchar_t, char>& MainWindowClassName() { return ControlPanelWindowClass(); }

    // Folders without a trailing separator: 0 the program's, 1 "::" (the embedded resources), 2 and 3 the
    // common and the user's local application data followed by the application name and the driver's GUID
    // (each level created when missing), 4 the user's documents. Other kinds throw an out-of-range error.
    void GetFolder(StringT<wchar_t, char>& folder, std::int32_t kind) override;
    // The system cursor of a "UI_CURSOR_" name; the arrow for names it does not know.
    HCURSOR GetCursor(const StringT<wchar_t, char>& cursorName) override;
    // The icon-title font: face, size in points, style bits (1 bold, 2 italic, 4 underline, 8 strike-out).
    std::int32_t GetDefaultFont(StringT<wchar_t, char>& faceName, float& size, std::int32_t& style) override;
    void GetWorkArea(LongRect& area) override;
    // Seconds since construction, accumulated from the millisecond timer so that its wrap does not show.
    double GetTimeSeconds() override;
    std::uint32_t GetTimeMilliseconds() override;
    void GetSystemTime(std::int32_t (&fields)[8]) override;
    std::int32_t GetKeyState(std::int32_t virtualKey, bool& down, bool& toggled) override;
    void GetSettingsVersion(StringT<wchar_t, char>& version) override;
    void GetRootControlName(StringT<wchar_t, char>& name) override;
    std::int32_t GetLanguageID() override { return m_language; }
    // The handle of "AppSettings.ini" (0, in folder 2) or "UserSettings.ini" (1, in folder 3), opened on
    // first use; 0 for other kinds and while the file cannot be opened.
    std::int32_t GetIniFile(std::int32_t kind) override;
    // "RendererType" of the application settings, read once; 1 (GDI+) without one or for a type other than
    // GDI+ (1) and OpenGL (0).
    std::int32_t GetRendererType() override;
    // Stores the renderer type for every later start: true when the settings took it.
    bool SetRendererType(std::int32_t type);
    std::int32_t ShowCursor(bool show) override;
    std::int32_t SetCursorPos(std::int32_t x, std::int32_t y) override;
    void GetSystemCursorPos(LongPoint& point) override;
    // The timer resolution is 1 ms while the application runs. Start-up subscribes the application to the
    // exit request and binds Alt+F4 to it unless that key is bound already.
    std::int32_t RunApplicationStartup() override;
    std::int32_t RunApplicationShutdown() override;
    // A message box owned, while the program has its main window, by the active root window's window, else
    // root window 0's; the button pressed.
    std::int32_t ShowMessageBox(const StringT<wchar_t, char>& text, const StringT<wchar_t, char>& caption,
                                std::uint32_t style) override;
    // The settings library, loaded by the constructor from the normal library search.
    IIniFileManager* GetIniFileManager() override { return m_settings.Get(); }
    // The main window over the skin's root control: its frame from the root's size limits, its place from
    // the root's layout, then the placement the program saved last, kept on the desktop. The renderer's
    // answer; throws when the skin has no root control of that name.
    std::int32_t CreateMainWindow(std::int32_t rendererType) override;
    // A further root window for the control, sharing the active window's renderer: kind 0 a dialog owned by
    // the active root window's window, kind 1 a popup. Placed at the control's bounds, kept inside the work
    // area. The new root window's index, or E_FAIL.
    std::int32_t CreateRootWindow(const RCPtr<LControl>& control, std::int32_t kind, bool systemMenu,
                                  bool minimizeBox, bool maximizeBox);
    // A control without parent from the descriptor, through the control factory.
    std::int32_t CreateControl(RCPtr<LControl>& control,
                               const RCPtr<LControlDescriptor>& descriptor) override;
    // A dialog for the control, run modally: its end result, or E_FAIL.
    std::int32_t RunModalWindow(const RCPtr<LControl>& control) override;
    // A popup window for the control: its index, or E_FAIL.
    std::int32_t OpenWindow(const RCPtr<LControl>& control) override;
    // The MFC application's message loop.
    void RunMessageLoop() override;
    // The program's icon (resource 128).
    HICON GetApplicationIcon() const;

    // Whether the program may end now; the exit request is refused otherwise.
    virtual bool CanExit() { return true; }
    // The exit request, when the application agrees to it, also closes the main window and ends the message
    // loop.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;

protected:
    LApplicationBase(const ConstRCPtr<LControlFactory>& factory,
                     const ConstRCPtr<LStringTable>& frameworkStringTable, const StringT<char, wchar_t>& name,
                     std::int32_t language);
    // Unloads the settings library.
    ~LApplicationBase() override;

private:
    RCPtr<LIniFileManager> m_settings;
    std::int32_t m_language;
    double m_seconds = 0;
    DWORD m_lastMilliseconds;
    std::int32_t m_iniFiles[2] = {0, 0};
    std::int32_t m_rendererType = -1; // not read yet
    bool m_timerPeriodRaised = false;
};

} // namespace Vosk
