/*
 * Passes a popup menu row's look changes to the checked list row and reports success whatever that
 * row answers.
 */
#include "controls/MenuListBoxItem.h"

namespace Vosk
{

LMenuListBoxItem::LMenuListBoxItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                                   bool mostDerived)
    : LCheckedListBoxItem(parent, name, mostDerived)
{
}

bool LMenuListBoxItem::ShowItemLook(std::int32_t look, std::int32_t flag)
{
    LCheckedListBoxItem::ShowItemLook(look, flag);
    return true;
}

} // namespace Vosk
