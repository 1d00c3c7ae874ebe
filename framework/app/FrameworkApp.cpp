/*
 * Runs the application's life cycle: the constructor publishes the single instance and creates its
 * services, RunApplicationStartup registers control classes and applies the stored skin,
 * RunMainLoop hands control to the message loop, and RunApplicationShutdown and the destructor
 * take it all down. The list of root windows is the shared state behind most of it: index 0 is the
 * main window, which supplies the renderer and is left out of the exit request. Work posted to
 * notification centers and windows is delivered by OnIdle, so what is posted takes effect only at
 * the next idle pass.
 */
#include "app/FrameworkApp.h"

#include "controls/Control.h"
#include "controls/StatusBar.h"
#include "app/DebugLog.h"
#include "app/FrameworkControlClasses.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionMessage.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace Vosk
{

namespace
{

// Becomes part of the exception text, and FrameworkApp_test.cpp compares that text in full.
constexpr std::string_view Source = "Application\\FrameworkApp";

// The exception texts of the running application's string table.
bool ApplicationExceptionFormat(StringT<wchar_t, char>& format)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const LStringTable* table =
        application != nullptr ? application->GetApplicationStringTable().Get() : nullptr;
    // False means that there is no table at all. A table without the EXCEPTION_ID entry still
    // answers true, with an empty format.
    if (table == nullptr)
    {
        return false;
    }
    if (!table->GetString(L"EXCEPTION_ID", format))
    {
        format = StringT<wchar_t, char>();
    }
    return true;
}

} // namespace

std::atomic<LFrameworkApp*> LFrameworkApp::s_instance{nullptr};

LFrameworkApp::LFrameworkApp(const ConstRCPtr<LControlFactory>& factory,
                             const ConstRCPtr<LStringTable>& frameworkStringTable,
                             const StringT<char, wchar_t>& name)
    : m_factory(factory), m_name(name), m_frameworkStringTable(frameworkStringTable)
{
    // The instance is visible from here on, while the services below are still empty; code reached
    // during construction must expect null hot keys, clipboard and application string table.
    s_instance.store(this, std::memory_order_release);
    m_hotKeys = LGlobalHotKeyManager::Create(GetMainNotificationCenter()->GetPostingReceiver());
    m_clipboard = LClipboard::Create();
    if (m_factory)
    {
        m_applicationStringTable = m_factory->GetApplicationStringTable();
    }
    SetExceptionFormatLookup(&ApplicationExceptionFormat);
}

LFrameworkApp::~LFrameworkApp()
{
    // The lookup goes first, so no exception text is sought in an application that is being
    // destroyed. The instance pointer goes last, so GetInstance still answers while the
    // notification centers are released; the members themselves are destroyed after that, when it
    // answers null.
    SetExceptionFormatLookup(nullptr);
    UnregisterAll();
    NotificationCenterManagerInstance = RCPtr<LNotificationCenterManager>();
    LNotification::SetPoolingEnabled(false);
    s_instance.store(nullptr, std::memory_order_release);
}

std::int32_t LFrameworkApp::Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                                    const RCPtr<LNotification>& notification)
{
    if (notification && InternNotificationID(L"NID_APP_EXIT_REQ") == notification->GetID())
    {
        m_exiting.store(1, std::memory_order_release);
        // The main window's end is the application's decision.
        for (std::int32_t i = m_rootWindows.GetCount() - 1; i >= 1; --i)
        {
            // Going from the end keeps the remaining indexes valid if a window leaves the list
            // during its request. With three windows, 2 and then 1 are asked.
            m_rootWindows.GetAt(i)->RequestClose(0);
        }
    }
    return LNotificationClient::Receive(distributor, notification);
}

std::int32_t LFrameworkApp::SelectRenderer(const StringT<wchar_t, char>&)
{
    return 0;
}

std::int32_t LFrameworkApp::AfterStartup(const StringT<wchar_t, char>&)
{
    return 0;
}

std::int32_t LFrameworkApp::OnCommandLine(const StringT<wchar_t, char>&)
{
    return 0;
}

void LFrameworkApp::RunMainLoop()
{
    try
    {
        if (const RCPtr<LRootWindow> main = GetRootWindow(0))
        {
            main->RedrawNow();
        }
        OnBeforeMainLoop();
        OnIdle(true);
        RunMessageLoop();
    }
    catch (...)
    {
        // The handler covers the redraw, the hook and the first idle pass as well as the message
        // loop, so the same error box appears for a failure in any of them.
        ShowStartupError();
        GetMainNotificationCenter()->Post(
            LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>()));
    }
    // After an exception this pass delivers the exit request posted above, since the message loop
    // no longer runs.
    OnIdle(true);
}

void LFrameworkApp::ShowStartupError()
{
    StringT<wchar_t, char> message;
    StringT<wchar_t, char> caption;
    if (m_frameworkStringTable)
    {
        m_frameworkStringTable->GetString(L"STARTUP_ERROR", message);
        m_frameworkStringTable->GetString(L"STARTUP_ERROR_CAPTION", caption);
    }
    // Style 16 is the Windows error icon. Without a framework string table the box still appears,
    // with empty texts.
    ShowMessageBox(message, caption, 16);
}

std::int32_t LFrameworkApp::GetCurrentSkinIndex()
{
    const std::int32_t file = GetIniFile(1);
    IIniFileManager* settings = GetSettingsManager();
    if (file == 0 || settings == nullptr)
    {
        return 0;
    }
    // Stays 0 when the settings hold no such key, which is also the default handed to the call.
    std::int32_t index = 0;
    settings->GetIniValueInt(file, L"CurrentSkinIndex", 0, index);
    return index;
}

std::int32_t LFrameworkApp::SetSkin(std::int32_t index)
{
    // Checked before anything is changed, so a refused index leaves skin, font and settings alone.
    // With no skin loaded the count is 0 and every index is refused.
    if (!m_factory || index < 0 || index >= m_factory->GetSkinCount())
    {
        return VOSK_E_INVALIDARG;
    }
    StringT<wchar_t, char> faceName;
    float size = 0;
    std::int32_t style = 0;
    const std::int32_t font = GetDefaultFont(faceName, size, style);
    // The system font is asked for before the factory switches, so the exception leaves the old
    // skin current.
    if (font < 0)
    {
        throw MakeException<FailedResultException>(RaiseSite{"Vosk::LFrameworkApp::SetSkin", Source, 228},
                                                   ResultToText(font));
    }
    auto* factory = const_cast<LControlFactory*>(m_factory.Get());
    factory->SetCurrentSkinIndex(index);
    // The variables go in holding the system font, and the skin replaces what it names. A skin
    // without font settings therefore ends with the system font.
    factory->GetSkinFont(faceName, size, style);
    // Set before the windows are re-applied, so controls that ask for the default font meanwhile
    // get the new skin's.
    m_defaultFont = LFont::GetFont(faceName, size, style);
    for (std::int32_t i = 0; i < m_rootWindows.GetCount(); ++i)
    {
        const RCPtr<LRootWindow> window = m_rootWindows.GetAt(i);
        // Built anew in each round, so the cursor is put back and the status text refresh posted
        // before the next window's turn.
        WaitCursorScope scope(*this, L"Loading Skin...");
        const bool active = window->IsActive();
        // The focus is taken away before the control tree is re-applied and given back afterwards,
        // because the new skin may hide the control that held it. Windows that are not active have
        // no system focus to hand over.
        if (active)
        {
            window->OnSystemFocusLost();
        }
        factory->ReapplyDescriptor(window->GetRootControl());
        const LongRect rect = window->GetWindowRect();
        // The rectangle is relative to the window, so the origin is 0, 0 and only the size comes
        // from the window rectangle: a window of 640 by 480 is invalidated from 0, 0 to its full
        // extent wherever it stands.
        window->InvalidateRect(LongRect{0, 0, rect.width, rect.height});
        if (active)
        {
            window->OnSystemFocusGained();
        }
    }
    const std::int32_t file = GetIniFile(1);
    // Without a user settings file the skin is still switched and the call succeeds; the choice is
    // just not stored.
    if (file != 0 && GetIniFileManager() != nullptr)
    {
        GetIniFileManager()->SetIniValueInt(file, L"CurrentSkinIndex", index);
    }
    return 0;
}

LFrameworkApp::WaitCursorScope::WaitCursorScope(LFrameworkApp& application, const wchar_t* text)
    : m_application(application)
{
    m_window = application.GetActiveRootWindow();
    if (!m_window)
    {
        m_window = application.GetRootWindow(0);
    }
    // With no root window at all the cursor steps are skipped, here and in the destructor.
    if (m_window)
    {
        m_previousCursor =
            m_window->SetCursor(application.GetCursor(StringT<wchar_t, char>(L"UI_CURSOR_WAIT")));
    }
    // Shown at once rather than posted, so the text is there before the slow work begins. The idle
    // pass after it also delivers whatever else was queued, so receivers can run in the middle of
    // a skin switch.
    application.SetStatusText(StringT<wchar_t, char>(text), true);
    application.OnIdle(true);
}

LFrameworkApp::WaitCursorScope::~WaitCursorScope()
{
    if (m_window)
    {
        m_window->SetCursor(m_previousCursor);
    }
    // Posted, not shown at once: the temporary text stays up until the next idle pass brings the
    // regular one back.
    m_application.RefreshStatusText(false);
}

void LFrameworkApp::GetStatusBar(ConstRCPtr<LStatusBar>& statusBar)
{
    statusBar = ConstRCPtr<LStatusBar>();
}

std::int32_t LFrameworkApp::SetStatusText(const StringT<wchar_t, char>& text, bool now)
{
    ConstRCPtr<LStatusBar> statusBar;
    // The GetStatusBar hook is asked only once a main window exists.
    if (m_rootWindows.GetCount() > 0)
    {
        GetStatusBar(statusBar);
    }
    if (!statusBar)
    {
        return VOSK_E_FAIL;
    }
    auto* bar = const_cast<LStatusBar*>(statusBar.Get());
    return now ? bar->ShowStatusText(text) : bar->PostStatusText(text);
}

std::int32_t LFrameworkApp::RefreshStatusText(bool now)
{
    ConstRCPtr<LStatusBar> statusBar;
    if (m_rootWindows.GetCount() > 0)
    {
        GetStatusBar(statusBar);
    }
    if (!statusBar)
    {
        return VOSK_E_FAIL;
    }
    // The bar's own answer from GetStatusText is sent back through SetStatusText, which looks the
    // bar up again.
    StringT<wchar_t, char> text;
    statusBar->GetStatusText(text);
    return SetStatusText(text, now);
}

std::int32_t LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow>& window)
{
    const std::int32_t index = m_rootWindows.IndexOf(window);
    return index >= 0 ? index : m_rootWindows.Add(window);
}

std::int32_t LFrameworkApp::RemoveRootWindow(const RCPtr<LRootWindow>& window)
{
    const std::int32_t index = m_rootWindows.IndexOf(window);
    if (index < 0)
    {
        return -1;
    }
    m_rootWindows.RemoveAt(index, 1);
    // 0 tells the caller that the last window has gone. Later windows move down by one, so
    // removing index 0 makes the next window the main one.
    return m_rootWindows.GetCount();
}

RCPtr<LRenderer> LFrameworkApp::GetRenderer() const
{
    return m_rootWindows.GetCount() > 0 ? m_rootWindows.GetAt(0)->GetRenderer() : RCPtr<LRenderer>();
}

RCPtr<LRootWindow> LFrameworkApp::GetActiveRootWindow() const
{
    for (std::int32_t i = m_rootWindows.GetCount() - 1; i >= 0; --i)
    {
        RCPtr<LRootWindow> window = m_rootWindows.GetAt(i);
        if (window && window->IsActive())
        {
            return window;
        }
    }
    return RCPtr<LRootWindow>();
}

RCPtr<LRootWindow> LFrameworkApp::GetRootWindow(std::int32_t index) const
{
    return index >= 0 && index < m_rootWindows.GetCount() ? m_rootWindows.GetAt(index) : RCPtr<LRootWindow>();
}

void LFrameworkApp::GetCursorPos(LongPoint& point)
{
    const RCPtr<LRootWindow> window = GetActiveRootWindow();
    if (!window)
    {
        GetSystemCursorPos(point);
        return;
    }
    // The window reports the pointer in client coordinates, so its operating-system window
    // converts it to the screen.
    window->GetOSWindow()->ClientToScreen(point, window->GetCursorPos());
}

std::uint32_t LFrameworkApp::GetMouseButtons()
{
    if (const RCPtr<LRootWindow> window = GetActiveRootWindow())
    {
        return window->GetMouseButtons();
    }
    std::uint32_t buttons = 0;
    bool down = false;
    bool toggled = false;
    // The virtual keys and the answer's bits number middle and right differently: virtual key 4
    // (middle) becomes bit 2 and virtual key 2 (right) becomes bit 4. Left and right held together
    // give 1 + 4 = 5.
    const struct
    {
        std::int32_t virtualKey;
        std::uint32_t bit;
    } keys[] = {{1, 1}, {4, 2}, {2, 4}}; // the left, middle and right buttons' virtual keys
    for (const auto& key : keys)
    {
        GetKeyState(key.virtualKey, down, toggled);
        buttons |= down ? key.bit : 0;
    }
    return buttons;
}

bool LFrameworkApp::OnIdle(bool firstPass)
{
    // The centers come before the windows, so a window asked to close by a notification can carry
    // that out in the same pass. Without a manager nothing counts as pending.
    bool pending = NotificationCenterManagerInstance &&
                   NotificationCenterManagerInstance->ProcessNotifications(firstPass);
    // A window's idle pass may end windows and so take them out of the list: the pass runs over a copy, and
    // each window lives to the end of its own pass.
    std::vector<RCPtr<LRootWindow>> windows;
    for (std::int32_t i = 0; i < m_rootWindows.GetCount(); ++i)
    {
        windows.push_back(m_rootWindows.GetAt(i));
    }
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
    {
        // The call stands left of the || so that every window gets its pass even when something is
        // already pending.
        pending = (*window)->OnIdle(firstPass) || pending;
    }
    return pending;
}

std::int32_t LFrameworkApp::RunApplicationStartup()
{
    constexpr std::string_view function = "Vosk::LFrameworkApp::RunApplicationStartup";
    try
    {
        // The first step, so pooling stays on even when a later step fails; the destructor turns
        // it off.
        LNotification::SetPoolingEnabled(true);
        if (!m_factory)
        {
            ThrowError<std::runtime_error>(VOSK_RAISE_SITE(function, Source), "No control factory");
        }
        auto* factory = const_cast<LControlFactory*>(m_factory.Get());
        for (const FrameworkControlClass& entry : GetFrameworkControlClasses())
        {
            // A name registered before start-up must not count as a failure here: an application
            // may supply its own class under a framework name, and start-up goes on with it.
            const std::int32_t result = factory->RegisterControlClass(entry.name, entry.createFunction);
            if (result < 0)
            {
                // The line in the exception text comes from the table entry, so it tells which
                // class failed to register.
                throw MakeException<FailedResultException>(RaiseSite{function, Source, entry.line},
                                                           ResultToText(result));
            }
        }
        // Only the entries under the GHK prefix are read; others in the same table are left out of
        // the global bindings.
        m_hotKeys->GetBindings().LoadFromStringTable(m_applicationStringTable,
                                                     StringT<wchar_t, char>(L"GHK"));
        m_clipboard->Initialize();
        // Without a skin no window can be built: start-up ends here rather than with an index of -1.
        const std::int32_t skins = m_factory->GetSkinCount();
        if (skins == 0)
        {
            ThrowError<std::runtime_error>(VOSK_RAISE_SITE(function, Source), "No skin loaded");
        }
        // A stored index beyond the skins picks the last; a negative one (a damaged settings file) the first.
        const std::int32_t index = std::clamp(GetCurrentSkinIndex(), 0, skins - 1);
        // SetSkin may answer with a failure code or throw; turning the code into an exception
        // sends both to the handler below.
        ThrowIfFailed(SetSkin(index), VOSK_RAISE_SITE(function, Source));
        return 0;
    }
    catch (const std::exception& error)
    {
        DebugLogInstance.Log() << error.what() << std::endl;
        return VOSK_E_FAIL;
    }
}

std::int32_t LFrameworkApp::RunApplicationShutdown()
{
    // Each member is emptied while a local still holds the object, so the getters already answer
    // null when the last reference goes. The locals are released in reverse order at the end:
    // clipboard, hot keys, factory. A second call finds empty members and also answers 0.
    const ConstRCPtr<LControlFactory> factory = m_factory;
    m_factory = ConstRCPtr<LControlFactory>();
    const ConstRCPtr<LGlobalHotKeyManager> hotKeys = m_hotKeys;
    m_hotKeys = ConstRCPtr<LGlobalHotKeyManager>();
    const ConstRCPtr<LClipboard> clipboard = m_clipboard;
    m_clipboard = ConstRCPtr<LClipboard>();
    return 0;
}

RCPtr<LNotificationCenter> LFrameworkApp::GetMainNotificationCenter() const
{
    return LNotificationCenterManager::GetInstance()->GetCenter(MainNotificationCenterName);
}

HCURSOR LFrameworkApp::GetApplicationCursor(const StringT<wchar_t, char>& cursorName)
{
    // Read once into a local, so the test and the call use the same pointer.
    LFrameworkApp* application = GetInstance();
    return application != nullptr ? application->GetCursor(cursorName) : nullptr;
}

} // namespace Vosk
