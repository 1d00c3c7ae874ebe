// LMenuListBoxItem: the row control of popup menus. It is a checked list row whose skin may also carry a
// "hotKeyLabel" label for the item's shortcut text; the popup finds and fills the row's sub-controls by name
// and skips those a skin leaves out.
#pragma once

#include "controls/CheckedListBoxItem.h"

namespace Vosk
{

class LMenuListBoxItem : public LCheckedListBoxItem
{
public:
    LMenuListBoxItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Shows the look as a checked row does; a look the row or its check box lacks is no failure of the
    // menu, so the answer is always true.
    bool ShowItemLook(std::int32_t look, std::int32_t flag) override;

protected:
    ~LMenuListBoxItem() override = default;
};

} // namespace Vosk
