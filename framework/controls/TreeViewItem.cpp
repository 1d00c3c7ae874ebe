/*
 * Indents a tree row by rewriting the offset in its layout placement, with the check box's current
 * width as the unit.
 */
#include "controls/TreeViewItem.h"

#include "controls/Button.h"
#include "controls/ControlParams.h"

namespace Vosk
{

LTreeViewItem::LTreeViewItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                             bool mostDerived)
    : LCheckedListBoxItem(parent, name, mostDerived)
{
}

LTreeViewItem::~LTreeViewItem() = default;

void LTreeViewItem::SetIndent(std::uint32_t depth)
{
    const RCPtr<LButton> checkBox = GetCheckBox();
    PositionSpec position;
    SizeSpec size;
    if (!checkBox || !GetLayoutDescriptor() || GetLayoutDescriptor()->GetPlacement(0, position, size) < 0)
    {
        return;
    }
    // Computed from the depth alone, so repeated calls do not add up: depth 2 with a 12 wide check
    // box gives 24.
    position.Abs = static_cast<double>(depth) * checkBox->GetBounds().width;
    SetPlacement(0, position, size);
}

} // namespace Vosk
