// LTreeViewItem: the row of a tree view: a checked list row whose check box is the item's expander and which
// is indented by the item's depth, one expander width per level.
#pragma once

#include "controls/CheckedListBoxItem.h"

#include <cstdint>

namespace Vosk
{

class LTreeViewItem : public LCheckedListBoxItem
{
public:
    LTreeViewItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Moves the row right by the depth times its check box's width; the rest of its placement stays.
    void SetIndent(std::uint32_t depth);

protected:
    ~LTreeViewItem() override;
};

} // namespace Vosk
