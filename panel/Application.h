// LApplication: the control panel's application object, and ApplicationInstance, the process-wide pointer
// to it. The pointer is null while the program loads; the program's run step
// (MFCFrameworkApp<LApplication>::Run) stores the application in it and empties it again after the
// application's shut-down, before static destruction begins.
#pragma once

#include "app/FrameworkApp.h"

namespace Vosk
{

class LApplication : public LFrameworkApp
{
protected:
    LApplication(const ConstRCPtr<LControlFactory>& factory,
                 const ConstRCPtr<LStringTable>& frameworkStringTable, const StringT<char, wchar_t>& name)
        : LFrameworkApp(factory, frameworkStringTable, name)
    {
    }
    ~LApplication() override = default;
};

extern ConstRCPtr<LApplication> ApplicationInstance;

} // namespace Vosk
