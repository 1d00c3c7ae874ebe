/*
 * Keeps the label out of keyboard focus and hands its tooltip text to the base class's
 * clipped-text lookup.
 */
#include "controls/Label.h"

namespace Vosk
{

LLabel::LLabel(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LLabel::OnCreated()
{
    SetNotFocusable(true);
    return 0;
}

StringT<wchar_t, char> LLabel::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

} // namespace Vosk
