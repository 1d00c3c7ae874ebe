// LLabel: static text. It shows its text through its looks and takes no input: it never takes the keyboard
// focus, and when its text does not fit, its tooltip shows the whole text.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

class LLabel : public LControl
{
public:
    LLabel(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Runs after the create parameters were read: whatever they say, a label is not focusable. 0.
    std::int32_t OnCreated() override;
    // The label's own text while the active look clips it, else its "TOOLTIP" text.
    StringT<wchar_t, char> GetToolTipText() const override;

protected:
    ~LLabel() override = default;
};

} // namespace Vosk
