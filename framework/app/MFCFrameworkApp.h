// MFCFrameworkApp<TApplication>: the program's run step. It creates the application object, makes it
// reachable through the program's application pointer for exactly the application's life, starts it up,
// creates the main window and runs the main loop (the application's message loop), then shuts it down and
// lets it go before static destruction begins.
#pragma once

#include "foundation/RCPtr.h"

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
            if (application->RunApplicationStartup() >= 0)
            {
                application->AfterStartup(StringT<wchar_t, char>());
                if (application->CreateMainWindow(application->GetRendererType()) >= 0)
                {
                    application->RunMainLoop();
                    exitCode = 1;
                }
            }
            application->RunApplicationShutdown();
        }
        m_instance = ConstRCPtr<TApplication>();
        return exitCode;
    }

private:
    ConstRCPtr<TApplication>& m_instance;
};

} // namespace Vosk
