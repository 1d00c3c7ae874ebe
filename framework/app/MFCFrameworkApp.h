// MFCFrameworkApp<TApplication>: the program's MFC application object, the shell around a framework
// application. Its start-up shows the splash screen, loads the control factory's string tables and skins from
// the program's embedded resources and lets one instance of the program run per machine: a second start hands
// its command line to the running one, brings that one's window to the front and ends. Its run step creates
// the application object, makes it reachable through the program's application pointer for exactly the
// application's life, starts it up, creates the main window with its root control and runs the message loop,
// then shuts everything down in order. Every start-up failure shows the start-up error box and ends the
// program cleanly.
//
// TApplication provides:
//   static RCPtr<TApplication> Create(factory, framework string table, command line, language);
//   static const StringT<wchar_t, char>& MainWindowClassName();  // the class a second instance looks for
// and the hooks of LFrameworkApp.
#pragma once

#include "app/Bitmap.h"
#include "app/ControlFactory.h"
#include "app/DebugLog.h"
#include "app/File.h"
#include "app/RootWindow.h"
#include "app/SplashScreen.h"
#include "app/WindowProcedureExceptions.h"
#include "foundation/Exception.h"
#include "foundation/RCPtr.h"
#include "foundation/StringT.h"
#include "foundation/Version.h"

#include <afxdisp.h>
#include <afxwin.h>
#include <windows.h>

#include <commctrl.h>
#include <gdiplus.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace Vosk
{

template <typename TApplication> class MFCFrameworkApp : public CWinApp
{
public:
    // The code by which a forwarded command line is recognised, in the message's wParam and dwData.
    static constexpr ULONG_PTR ForwardCommandLineCode = 1125;
    // How long a second instance waits for the first one to take its command line.
    static constexpr UINT ForwardTimeoutMilliseconds = 5000;

    // instance: the program's process-wide application pointer, empty while the program is not running.
    explicit MFCFrameworkApp(ConstRCPtr<TApplication>& instance) : m_instance(instance) {}
    // The program's end released all this already; a shell that never ran its entry releases it here.
    ~MFCFrameworkApp() override { ReleaseResources(); }
    MFCFrameworkApp(const MFCFrameworkApp&) = delete;
    MFCFrameworkApp& operator=(const MFCFrameworkApp&) = delete;

    // The body of the program's wWinMain. A language of -1 is the user's default. The exit code is 0.
    static int WinMainBody(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show,
                           std::int32_t language)
    {
        auto* shell = dynamic_cast<MFCFrameworkApp*>(AfxGetApp());
        if (shell != nullptr && AfxWinInit(instance, previous, commandLine, show))
        {
            shell->m_language =
                language == -1 ? static_cast<std::int32_t>(GetUserDefaultLCID() & 0xFFFF) : language;
            if (shell->InitApplication())
            {
                if (shell->InitInstance())
                {
                    shell->Run();
                }
                else
                {
                    if (shell->m_pMainWnd != nullptr)
                    {
                        shell->m_pMainWnd->DestroyWindow();
                    }
                    shell->ExitInstance();
                }
            }
        }
        if (shell != nullptr)
        {
            shell->ReleaseResources();
        }
        AfxWinTerm();
        return 0;
    }

    // The folder of the program's resources: "::", its embedded ones.
    static StringT<wchar_t, char> GetResourceFolder() { return L"::"; }

    // Sets the debug output up from the command line, starts OLE and keys the application profile by the
    // company. FALSE, after the start-up error box, when OLE cannot be started.
    BOOL InitInstance() override
    {
        InitCommonControls();
        DebugLogInstance.ApplyCommandLine(GetCommandLineW());
        if (!AfxOleInit())
        {
            ShowStartupErrorBox();
            return FALSE;
        }
        SetRegistryKey(Version(GetModuleHandleW(nullptr)).GetCompanyName().GetChars());
        return TRUE;
    }

    // Creates, starts and runs the application, then shuts it down. A start-up that fails with one of the
    // quiet codes ends without a word; any other failure shows the start-up error box. TRUE.
    int Run() override
    {
        RCPtr<TApplication> application;
        bool mainWindowCreated = false;
        try
        {
            const StringT<wchar_t, char> commandLine(GetCommandLineW());
            application = TApplication::Create(m_factory, m_frameworkStringTable, commandLine, m_language);
            m_instance = application;
            m_application = application;
            application->SelectRenderer(commandLine);
            const std::int32_t started = application->RunApplicationStartup();
            if (started < 0)
            {
                if (!IsQuietStartupFailure(started))
                {
                    ThrowIfFailed(started,
                                  VOSK_RAISE_SITE("MFCFrameworkApp<LApplication>::Run", ShellSource));
                }
                HideSplash();
                CWinApp::Run(); // ends at once: there is no main window
            }
            else
            {
                application->AfterStartup(commandLine);
                mainWindowCreated = true;
                ThrowIfFailed(application->CreateMainWindow(application->GetRendererType()),
                              VOSK_RAISE_SITE("MFCFrameworkApp<LApplication>::Run", ShellSource));
                StringT<wchar_t, char> rootName;
                application->GetRootControlName(rootName);
                const RCPtr<LRootWindow> mainWindow = application->GetRootWindow(0);
                ThrowIfFailed(mainWindow ? mainWindow->CreateRootControl(rootName) : VOSK_E_FAIL,
                              VOSK_RAISE_SITE("MFCFrameworkApp<LApplication>::Run", ShellSource));
                if (m_pMainWnd != nullptr)
                {
                    m_pMainWnd->ShowWindow(SW_SHOW);
                    m_pMainWnd->UpdateWindow();
                }
                HideSplash();
                application->RunMainLoop();
            }
        }
        catch (const std::exception& error)
        {
            DebugLogInstance.Log() << error.what() << std::endl;
            HideSplash();
            ShowStartupErrorBox();
        }
        // What was started goes in order: the main window, the application's services, the application
        // object with its engine.
        if (mainWindowCreated && m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->GetSafeHwnd()))
        {
            m_pMainWnd->DestroyWindow();
        }
        if (application)
        {
            application->RunApplicationShutdown();
        }
        m_instance = ConstRCPtr<TApplication>();
        m_application = RCPtr<TApplication>();
        application = RCPtr<TApplication>();
        m_splash.reset();
        return TRUE;
    }

    // Idle passes go to the running application until it exits; MFC's own idle work is not done.
    BOOL OnIdle(LONG count) override
    {
        if (!m_application || m_application->IsExiting())
        {
            return FALSE;
        }
        return m_application->OnIdle(count == 0) && count < 2 ? TRUE : FALSE;
    }

    int ExitInstance() override { return 1; }

    // One message, main loop and modal loops alike; what its window procedure kept is thrown here, outside
    // the system, on its way to the main loop's start-up error box.
    BOOL PumpMessage() override
    {
        const BOOL pumped = CWinApp::PumpMessage();
        WindowProcedureExceptions::RethrowKept();
        return pumped;
    }

    // GDI+, the splash screen, the control factory with the embedded string tables and skins, and the
    // single-instance check. FALSE when start-up failed (after the start-up error box) or when another
    // instance runs and took over.
    BOOL InitApplication() override
    {
        CWinApp::InitApplication();
        try
        {
            if (m_gdiplusToken == 0)
            {
                const Gdiplus::GdiplusStartupInput input;
                Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr);
            }
            ShowSplash();
            m_factory = LControlFactory::Create(Version(GetModuleHandleW(nullptr)).GetProductName());
            ThrowIfFailed(m_factory->LoadResources(GetResourceFolder(), m_language),
                          VOSK_RAISE_SITE("MFCFrameworkApp<LApplication>::InitApplication", ShellSource));
            m_frameworkStringTable = m_factory->GetFrameworkStringTable();
            m_firstInstance = ClaimInstance();
        }
        catch (const std::exception& error)
        {
            DebugLogInstance.Log() << error.what() << std::endl;
            HideSplash();
            ShowStartupErrorBox();
            return FALSE;
        }
        return m_firstInstance || !HandOverToRunningInstance() ? TRUE : FALSE;
    }

    // "Splash.png" in the resource folder when that names a file, else empty (no splash). The embedded
    // resources are no files, so the program as built shows none.
    virtual StringT<wchar_t, char> GetSplashImagePath()
    {
        const StringT<wchar_t, char> path = GetResourceFolder() + L"/Splash.png";
        return File::IsFile(path) ? path : StringT<wchar_t, char>();
    }
    // Shows the splash picture, if any, with its bar moving from 0 to 100 over 8 seconds.
    virtual void ShowSplash()
    {
        const StringT<wchar_t, char> path = GetSplashImagePath();
        if (path.IsEmpty() || m_splash)
        {
            return;
        }
        const ConstRCPtr<LBitmap> image = LBitmap::Load(path);
        m_splash = std::make_unique<SplashScreen>();
        m_splash->SetImage(image);
        m_splash->Start();
        m_splash->SetProgress(0, 100, 8);
    }
    // Fills the bar and ends the splash screen; nothing when none is shown.
    virtual void HideSplash()
    {
        if (!m_splash)
        {
            return;
        }
        m_splash->SetPosition(100);
        m_splash->Stop();
        m_splash.reset();
    }

    const SplashScreen* GetSplash() const { return m_splash.get(); }
    bool IsFirstInstance() const { return m_firstInstance; }
    std::int32_t GetLanguage() const { return m_language; }

protected:
    // The start-up error box, without owner: the framework string table's texts, else the built-in ones.
    void ShowStartupErrorBox()
    {
        StringT<wchar_t, char> text(
            L"The application encountered problems during startup and will now close.");
        StringT<wchar_t, char> caption(L"Error");
        if (m_frameworkStringTable)
        {
            m_frameworkStringTable->GetString(L"STARTUP_ERROR", text);
            m_frameworkStringTable->GetString(L"STARTUP_ERROR_CAPTION", caption);
        }
        MessageBoxW(nullptr, text.GetChars(), caption.GetChars(), MB_ICONERROR);
    }

    // What InitApplication made, for shells that start up differently.
    RCPtr<LControlFactory> m_factory;
    ConstRCPtr<LStringTable> m_frameworkStringTable;

private:
    static constexpr std::string_view ShellSource = "Application\\ApplicationBaseWin";

    // Codes an application's start-up gives when it ends the program on purpose, without a message.
    static bool IsQuietStartupFailure(std::int32_t result)
    {
        const auto code = static_cast<std::uint32_t>(result);
        return code == 0x8000A000u || code == 0x8000A001u || code == 0x8000A002u || code == 0x8000A003u ||
               code == 0x8000A010u || code == 0x8000A020u;
    }

    // The named mutex marks the running instance for as long as this process lives: its handle is never
    // closed. True when no other process holds it.
    bool ClaimInstance()
    {
        if (m_instanceMutex == nullptr)
        {
            const StringT<wchar_t, char> name = TApplication::MainWindowClassName() + L"Prevent";
            m_instanceMutex = CreateMutexW(nullptr, TRUE, name.GetChars());
            const bool exists = GetLastError() == ERROR_ALREADY_EXISTS;
            if (m_instanceMutex != nullptr)
            {
                ReleaseMutex(m_instanceMutex);
            }
            return !exists;
        }
        return true; // this process holds the mark already
    }

    // Raises the running instance's window and hands it this start's command line. False when no window of
    // the program is there (the other instance is still starting or ending): then this one runs.
    bool HandOverToRunningInstance()
    {
        const HWND window = FindWindowW(TApplication::MainWindowClassName().GetChars(), nullptr);
        if (window == nullptr)
        {
            return false;
        }
        const HWND popup = GetLastActivePopup(window);
        BringWindowToTop(window);
        if (IsIconic(window))
        {
            ShowWindow(window, SW_RESTORE);
        }
        if (popup != nullptr && popup != window)
        {
            BringWindowToTop(popup);
        }
        const StringT<char, wchar_t> line = StringT<wchar_t, char>(GetCommandLineW()).ToUTF8();
        if (line.GetLength() > 0)
        {
            std::string text(line.GetChars(), static_cast<std::size_t>(line.GetLength()));
            COPYDATASTRUCT data{ForwardCommandLineCode, static_cast<DWORD>(text.size() + 1), text.data()};
            // A first instance that hangs must not hold this one: it ends as after a delivered hand-over.
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(window, WM_COPYDATA, ForwardCommandLineCode, reinterpret_cast<LPARAM>(&data),
                                SMTO_ABORTIFHUNG, ForwardTimeoutMilliseconds, &answer);
        }
        return true;
    }

    // The end of the program: GDI+ and what start-up loaded.
    void ReleaseResources()
    {
        m_splash.reset();
        if (m_gdiplusToken != 0)
        {
            Gdiplus::GdiplusShutdown(m_gdiplusToken);
            m_gdiplusToken = 0;
        }
        m_factory = RCPtr<LControlFactory>();
        m_frameworkStringTable = ConstRCPtr<LStringTable>();
    }

    ConstRCPtr<TApplication>& m_instance;
    RCPtr<TApplication> m_application; // the running application, for the idle passes
    std::unique_ptr<SplashScreen> m_splash;
    bool m_firstInstance = true;
    HANDLE m_instanceMutex = nullptr;
    ULONG_PTR m_gdiplusToken = 0;
    std::int32_t m_language = 0;
};

} // namespace Vosk
