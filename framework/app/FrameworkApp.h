// LFrameworkApp: the one application object of a framework program. It owns the services that windows and
// controls reach through it (the control factory, the string tables, the root windows, the default font, the
// global hot keys) and is the framework's face to the operating system: the application class fills its pure
// operations. It handles the exit request, drives the idle processing of every notification center and root
// window, runs the main loop and switches skins.
#pragma once

#include "app/Clipboard.h"
#include "app/ControlFactory.h"
#include "app/Font.h"
#include "app/IniFileManager.h"
#include "app/GlobalHotKeyManager.h"
#include "app/RootWindow.h"
#include "app/StringTable.h"
#include "foundation/NotificationQueue.h"
#include "foundation/RCPtrArray.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace Vosk
{

// "application": the name of the application's main notification center. Defined with the start-up
// objects.
extern const StringT<wchar_t, char> MainNotificationCenterName;

class LStatusBar;

class LFrameworkApp : public LNotificationClient
{
public:
    // The program's one application object, from its construction to its destruction; null otherwise.
    static LFrameworkApp* GetInstance() { return s_instance.load(std::memory_order_acquire); }

    // The exit request: on NID_APP_EXIT_REQ the application is exiting and every root window but the main one
    // is asked to close. An application class that receives other notifications passes them on to this one.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;

    // Hooks the application fills as it needs.
    virtual std::int32_t SelectRenderer(const StringT<wchar_t, char>& text);
    virtual std::int32_t AfterStartup(const StringT<wchar_t, char>& text);
    // A command line handed over by a second instance of the program.
    virtual std::int32_t OnCommandLine(const StringT<wchar_t, char>& commandLine);
    // Redraws the main window, runs one idle pass and the message loop; an exception from any of them shows
    // the start-up error and posts an exit request. One more idle pass ends it either way.
    virtual void RunMainLoop();
    virtual bool IsExiting() const { return m_exiting.load(std::memory_order_acquire) != 0; }
    virtual void GetCompanyName(StringT<wchar_t, char>& name) = 0;
    virtual void GetProductName(StringT<wchar_t, char>& name) = 0;
    virtual void GetProductVersion(StringT<wchar_t, char>& version) = 0;
    virtual void GetSettingsVersion(StringT<wchar_t, char>& version) = 0;
    virtual void GetApplicationName(StringT<wchar_t, char>& name) = 0;
    virtual void GetRootControlName(StringT<wchar_t, char>& name) = 0;
    virtual HCURSOR GetCursor(const StringT<wchar_t, char>& cursorName) = 0;
    // An application with a status bar answers it; the framework's answer is empty.
    virtual void GetStatusBar(ConstRCPtr<LStatusBar>& statusBar);
    virtual std::int32_t GetLanguageID() = 0;
    // Face name, size in points and style bits of the system's default font: 0 or E_FAIL.
    virtual std::int32_t GetDefaultFont(StringT<wchar_t, char>& faceName, float& size,
                                        std::int32_t& style) = 0;
    virtual void GetWorkArea(LongRect& area) = 0;
    virtual void GetFolder(StringT<wchar_t, char>& folder, std::int32_t kind) = 0;
    // The renderer of the first root window, or null.
    virtual RCPtr<LRenderer> GetRenderer() const;
    // The index of the skin the user chose last ("CurrentSkinIndex" of the user settings), 0 without one.
    virtual std::int32_t GetCurrentSkinIndex();
    // Makes the loaded skin of that index current, with its font over the system's default font, and
    // re-applies every root window's top-level descriptor under the wait cursor; the index becomes the user
    // settings' "CurrentSkinIndex". 0, or E_INVALIDARG for an index outside the loaded skins. Throws when the
    // default font is unknown.
    virtual std::int32_t SetSkin(std::int32_t index);
    virtual double GetTimeSeconds() = 0;
    virtual std::uint32_t GetTimeMilliseconds() = 0;
    // Year, month, day of week, day, hour, minute, second, milliseconds.
    virtual void GetSystemTime(std::int32_t (&fields)[8]) = 0;
    virtual std::int32_t GetKeyState(std::int32_t virtualKey, bool& down, bool& toggled) = 0;
    virtual std::int32_t ShowMessageBox(const StringT<wchar_t, char>& message,
                                        const StringT<wchar_t, char>& caption, std::uint32_t style) = 0;
    // The window's index; a window already listed keeps its index.
    virtual std::int32_t AddRootWindow(const RCPtr<LRootWindow>& window);
    // The number of root windows left, or -1 when the window is not listed.
    virtual std::int32_t RemoveRootWindow(const RCPtr<LRootWindow>& window);
    IIniFileManager* GetSettingsManager() { return GetIniFileManager(); }
    virtual IIniFileManager* GetIniFileManager() = 0;
    // The handle of a settings file of the program: 0 the application settings, 1 the user settings; 0 when
    // there is none.
    virtual std::int32_t GetIniFile(std::int32_t kind) = 0;
    // A control without parent made from the descriptor through the factory.
    virtual std::int32_t CreateControl(RCPtr<LControl>& control,
                                       const RCPtr<LControlDescriptor>& descriptor) = 0;
    // Opens a root window for the top-level control and runs it modally: its end result.
    virtual std::int32_t RunModalWindow(const RCPtr<LControl>& control) = 0;
    // Opens a modeless root window for the top-level control: its index, negative on failure.
    virtual std::int32_t OpenWindow(const RCPtr<LControl>& control) = 0;
    virtual std::int32_t ShowCursor(bool show) = 0;
    virtual std::int32_t SetCursorPos(std::int32_t x, std::int32_t y) = 0;
    // The pointer in screen pixels: the active root window's last position, else the system's.
    virtual void GetCursorPos(LongPoint& point);
    virtual void GetSystemCursorPos(LongPoint& point) = 0;
    // Bit 1 left, 2 middle, 4 right: the active root window's answer, else from GetKeyState.
    virtual std::uint32_t GetMouseButtons();
    // Delivers what every notification center and then every root window (last to first) has queued; true
    // while any still holds notifications.
    virtual bool OnIdle(bool firstPass);
    virtual std::int32_t GetRendererType() = 0;
    virtual std::int32_t CreateMainWindow(std::int32_t rendererType) = 0;
    // Start-up of the framework's services: notification pooling on, the framework's control classes, the
    // global hot keys ("GHK" entries of the application string table), the clipboard, then the stored skin
    // (clamped to the loaded ones). 0, or E_FAIL when a step threw (its text goes to the debug log); without
    // a factory or a loaded skin start-up fails.
    virtual std::int32_t RunApplicationStartup();
    // The framework string table's STARTUP_ERROR text under its STARTUP_ERROR_CAPTION, with the error icon.
    void ShowStartupError();
    // Called once before the main loop's first idle pass.
    virtual void OnBeforeMainLoop() {}
    virtual void RunMessageLoop() = 0;
    // Releases the control factory, the global hot keys and the clipboard. 0.
    virtual std::int32_t RunApplicationShutdown();

    // The last root window (from the end) whose operating-system window reports itself active, or null.
    RCPtr<LRootWindow> GetActiveRootWindow() const;
    std::int32_t GetRootWindowCount() const { return m_rootWindows.GetCount(); }
    RCPtr<LRootWindow> GetRootWindow(std::int32_t index) const;
    // Shows the text in the status bar at once, or posts it there: E_FAIL without root window 0 or a status
    // bar, else the status bar's answer.
    std::int32_t SetStatusText(const StringT<wchar_t, char>& text, bool now);
    // Shows the status bar's current text again, after a temporary one.
    std::int32_t RefreshStatusText(bool now);
    // The notification center named "application", created on first use.
    RCPtr<LNotificationCenter> GetMainNotificationCenter() const;
    // The current application's cursor for the name; none without an application.
    static HCURSOR GetApplicationCursor(const StringT<wchar_t, char>& cursorName);

    const ConstRCPtr<LControlFactory>& GetControlFactory() const { return m_factory; }
    const StringT<char, wchar_t>& GetName() const { return m_name; }
    const ConstRCPtr<LStringTable>& GetFrameworkStringTable() const { return m_frameworkStringTable; }
    const ConstRCPtr<LStringTable>& GetApplicationStringTable() const { return m_applicationStringTable; }
    const ConstRCPtr<LFont>& GetDefaultFontObject() const { return m_defaultFont; }
    const ConstRCPtr<LGlobalHotKeyManager>& GetGlobalHotKeyManager() const { return m_hotKeys; }
    const ConstRCPtr<LClipboard>& GetClipboard() const { return m_clipboard; }

protected:
    // Makes this the program's application object; the application string table comes from the factory.
    LFrameworkApp(const ConstRCPtr<LControlFactory>& factory,
                  const ConstRCPtr<LStringTable>& frameworkStringTable, const StringT<char, wchar_t>& name);
    // Ends every notification center and the notification pool with the application.
    ~LFrameworkApp() override;

private:
    // Shows the wait cursor and a status text over the active (else the main) root window for its scope.
    class WaitCursorScope
    {
    public:
        WaitCursorScope(LFrameworkApp& application, const wchar_t* text);
        WaitCursorScope(const WaitCursorScope&) = delete;
        WaitCursorScope& operator=(const WaitCursorScope&) = delete;
        ~WaitCursorScope();

    private:
        LFrameworkApp& m_application;
        RCPtr<LRootWindow> m_window;
        HCURSOR m_previousCursor = nullptr;
    };

    static std::atomic<LFrameworkApp*> s_instance;

    ConstRCPtr<LControlFactory> m_factory;
    StringT<char, wchar_t> m_name;
    RCPtrArray<LRootWindow> m_rootWindows;
    ConstRCPtr<LStringTable> m_frameworkStringTable;
    ConstRCPtr<LStringTable> m_applicationStringTable;
    // Read by workers that stop their loops when the application exits.
    std::atomic<std::uint8_t> m_exiting{0};
    ConstRCPtr<LFont> m_defaultFont;
    ConstRCPtr<LGlobalHotKeyManager> m_hotKeys;
    ConstRCPtr<LClipboard> m_clipboard;
};

} // namespace Vosk
