// MFCFrameworkApp<TApplication>: the program's run step. It creates the application object, makes it
// reachable through the program's application pointer for exactly the application's life, starts it up,
// creates the main window with its root control and runs the main loop (the application's message loop), then
// shuts it down and lets it go before static destruction begins. A start-up that fails shows the framework's
// start-up error. Its initialisation shows a splash screen while the program loads, when the program names a
// splash picture, and sets the debug log up from the command line.
#pragma once

#include "app/Bitmap.h"
#include "app/DebugLog.h"
#include "app/File.h"
#include "app/RootWindow.h"
#include "app/SplashScreen.h"
#include "foundation/RCPtr.h"
#include "foundation/StringT.h"

#include <windows.h>

#include <exception>
#include <memory>

namespace Vosk
{

template <typename TApplication> class MFCFrameworkApp
{
public:
    // instance: the program's process-wide application pointer, empty while the program is not running.
    explicit MFCFrameworkApp(ConstRCPtr<TApplication>& instance) : m_instance(instance) {}
    virtual ~MFCFrameworkApp() = default;
    MFCFrameworkApp(const MFCFrameworkApp&) = delete;
    MFCFrameworkApp& operator=(const MFCFrameworkApp&) = delete;

    // The folder of the program's resources: "::", its embedded ones.
    static StringT<wchar_t, char> GetResourceFolder() { return L"::"; }

    // Application initialisation: the splash screen, while the program loads.
    void InitApplication() { ShowSplash(); }
    // The debug log's switches of the program's command line.
    void InitInstance() { DebugLogInstance.ApplyCommandLine(GetCommandLineW()); }

    // The program's exit code: 1 once the application ran and shut down, 0 when it did not start.
    int Run()
    {
        int exitCode = 0;
        {
            const RCPtr<TApplication> application = TApplication::Create();
            m_instance = application;
            application->SelectRenderer(StringT<wchar_t, char>());
            if (application->RunApplicationStartup() >= 0 && BuildMainWindow(*application))
            {
                HideSplash();
                application->RunMainLoop();
                exitCode = 1;
            }
            else
            {
                application->ShowStartupError();
            }
            application->RunApplicationShutdown();
        }
        m_instance = ConstRCPtr<TApplication>();
        HideSplash();
        return exitCode;
    }

    // The splash picture: "Splash.png" in the resource folder when that names a file, else empty (no
    // splash). The embedded resources are no files, so the program as built shows none.
    virtual StringT<wchar_t, char> GetSplashImagePath()
    {
        const StringT<wchar_t, char> path = GetResourceFolder() + L"/Splash.png";
        return File::IsFile(path) ? path : StringT<wchar_t, char>();
    }
    // Shows the splash picture, if any, with its bar moving from 0 to 100 over 8 seconds.
    void ShowSplash()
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
    void HideSplash()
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

private:
    // The after-start-up hook, the main window and root window 0's root control. False when a step fails or
    // throws (a skin naming a class nobody registered makes the factory throw); the text goes to the debug
    // log.
    static bool BuildMainWindow(TApplication& application)
    {
        try
        {
            application.AfterStartup(StringT<wchar_t, char>());
            if (application.CreateMainWindow(application.GetRendererType()) < 0)
            {
                return false;
            }
            if (const RCPtr<LRootWindow> window = application.GetRootWindow(0))
            {
                StringT<wchar_t, char> name;
                application.GetRootControlName(name);
                window->CreateRootControl(name);
            }
            return true;
        }
        catch (const std::exception& error)
        {
            DebugLogInstance.Log() << error.what() << std::endl;
            return false;
        }
    }

    ConstRCPtr<TApplication>& m_instance;
    std::unique_ptr<SplashScreen> m_splash;
};

} // namespace Vosk
