// MFCFrameworkApp<TApplication>: the program's run step. It creates the application object, makes it
// reachable through the program's application pointer for exactly the application's life, runs it until it
// is exiting, and lets it go before static destruction begins.
#pragma once

#include "foundation/RCPtr.h"

#include <windows.h>

namespace Vosk
{

template <typename TApplication> class MFCFrameworkApp
{
public:
    // instance: the program's process-wide application pointer, empty while the program is not running.
    explicit MFCFrameworkApp(ConstRCPtr<TApplication>& instance) : m_instance(instance) {}

    // Stores the new application in the pointer right after creating it, starts the application up, does
    // its idle processing on this (the UI) thread until it is exiting, then empties the pointer, which
    // releases the application. Returns the program's exit code.
    int Run()
    {
        {
            const RCPtr<TApplication> application = TApplication::Create();
            m_instance = application;
            application->RunApplicationStartup();
            while (!application->IsExiting())
            {
                if (!application->ProcessNotifications(true))
                {
                    // Nothing queued: give workers time to post. There is no window message to wait for.
                    Sleep(IdleWaitMilliseconds);
                }
            }
        }
        m_instance = ConstRCPtr<TApplication>();
        return 0;
    }

private:
    static constexpr DWORD IdleWaitMilliseconds = 5;

    ConstRCPtr<TApplication>& m_instance;
};

} // namespace Vosk
