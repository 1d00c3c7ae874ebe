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
public:
    static RCPtr<LApplication> Create() { return RCPtr<LApplication>(new LApplication()); }

protected:
    LApplication() = default;
    ~LApplication() override = default;
};

extern ConstRCPtr<LApplication> ApplicationInstance;

} // namespace Vosk
