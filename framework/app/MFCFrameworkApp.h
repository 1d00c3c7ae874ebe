// MFCFrameworkApp<TApplication>: the program's run step. It creates the application object, makes it
// reachable through the program's application pointer for exactly the application's life, starts it up,
// creates the main window with its root control and runs the main loop (the application's message loop), then
// shuts it down and lets it go before static destruction begins. A start-up that fails shows the framework's
// start-up error.
#pragma once

#include "app/DebugLog.h"
#include "app/RootWindow.h"
#include "foundation/RCPtr.h"
#include "foundation/StringT.h"

#include <exception>

namespace Vosk
{

template <typename TApplication> class MFCFrameworkApp
{
public:
    // instance: the program's process-wide application pointer, empty while the program is not running.
    explicit MFCFrameworkApp(ConstRCPtr<TApplication>& instance) : m_instance(instance) {}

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
        return exitCode;
    }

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
};

} // namespace Vosk
