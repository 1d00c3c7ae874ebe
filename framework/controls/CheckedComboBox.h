// LCheckedComboBox: a combo box whose drop-down list is a checked list box. It opens, closes, types and
// selects as the combo box does, and adds three things: its looks come in two groups of seven (7 to 13 while
// any item is checked), the list's NID_ITEM_CHECK_CHANGE is sent on from the combo box, and an optional
// "checkBox" child shows the selected item's check state and icon.
#pragma once

#include "controls/ComboBox.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LBitmap;
class LCheckedListBox;

class LCheckedComboBox : public LWithOwnHandler<LCheckedComboBox, LComboBox>
{
public:
    // The looks while at least one item is checked start here.
    static constexpr std::int32_t CheckedLookOffset = 7;

    LCheckedComboBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // The combo box's, with "listBox" a checked list box (E_FAIL otherwise); the list's check changes are
    // watched.
    std::int32_t Initialize() override;
    // The "checkBox" child shows the initially selected item's icon (not its check state).
    std::int32_t OnCreated() override;

    // The combo box's, then the look: removed items may have been the checked ones.
    std::int32_t SetItemCount(std::int32_t count) override;
    // The "checkBox" child shows the item's check state and icon; an index outside the items clears the icon
    // and leaves the state.
    std::int32_t SelectItem(std::int32_t index) override;
    // The combo box's look of the state, in the checked group while any item is checked.
    std::int32_t UpdateLook() override;

    const RCPtr<LCheckedListBox>& GetCheckedList() const { return m_checkedList; }

protected:
    ~LCheckedComboBox() override;

private:
    // Re-sends the list's notification; the look follows only when the first item is checked or the last
    // unchecked.
    std::int32_t OnItemCheckChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                   const RCPtr<LNotification>& notification);
    RCPtr<LControl> GetCheckBox() const { return FindChild(L"checkBox"); }
    // Every look of the check box, from the last to the first, shows the icon (null: none).
    static void ShowCheckBoxIcon(LControl& checkBox, const ConstRCPtr<LBitmap>& icon);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LCheckedComboBox>>& GetOwnHandler() const
    {
        return m_checkedHandler;
    }

    ConstRCPtr<LNotificationHandler<LCheckedComboBox>> m_checkedHandler;
    RCPtr<LCheckedListBox> m_checkedList;
};

} // namespace Vosk
