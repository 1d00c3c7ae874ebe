// LFileDropper: a token the user drags onto other controls. A left drag that starts on it carries it with
// the pointer (the controls it passes over decide through their drop operations what a drop means), and the
// end of the drag removes it from its parent: a dropper is used once. A press that does not move leaves it
// where it is.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

class LFileDropper : public LControl
{
public:
    LFileDropper(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // The carry ends, then the parent removes the dropper.
    void EndDragAction() override;
    // A left press chooses the carry as its drag action; it begins when the pointer moves.
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // Shown, and never focusable. 0.
    std::int32_t OnCreated() override;

protected:
    ~LFileDropper() override = default;
};

} // namespace Vosk
