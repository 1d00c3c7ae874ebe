// LMainControl: the control panel's root control, the skin's "mainControl" of class
// "ControlPanel.MainControl". It holds the views of the device; the application asks it whether the program
// may end.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

class LMainControl : public LControl
{
public:
    LMainControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }

    // The program may end at any time: nothing here waits to be saved.
    bool CanExit() const { return true; }

protected:
    ~LMainControl() override = default;
};

} // namespace Vosk
