// LCheckedListBox: a list box whose rows carry a check box (LCheckedListBoxItem rows). It keeps one check
// state and one optional icon per item and shows them on the rows. In auto-check mode a click toggles the
// check box and the list reports NID_ITEM_CHECK_CHANGE; in click mode the check box stays as it is and the
// list reports NID_ITEM_CHECKBOX_CLICKED with the state before the click, for the owner to decide. Both carry
// an LIndexedDataWithValueParam with the item and the check box's value, and select the item alone first.
// A skin can give the rows icons in place of the check mark: the bitmaps of the docked parts of the list's
// look 3, repeated over the items.
#pragma once

#include "controls/ListBox.h"
#include "controls/WithOwnHandler.h"
#include "foundation/RCPtrArray.h"

#include <cstdint>
#include <vector>

namespace Vosk
{

class LBitmap;
class LCheckedListBoxItem;

struct CheckedListBoxItemEntry : ListBoxItemEntry
{
    bool checked = false;
    ConstRCPtr<LBitmap> icon;
};

class LCheckedListBox : public LWithOwnHandler<LCheckedListBox, LListBox>
{
public:
    LCheckedListBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;
    // The list box's, then the row icons of look 3 (for this class itself, not for derived lists).
    std::int32_t Initialize() override;

    std::uint32_t GetItemCount() const override;
    // The list box's, then the checked items are counted again.
    std::int32_t SetItemCount(std::uint32_t count) override;
    // A new row's check box toggles itself in auto-check mode and is bound for the mode's notification.
    std::int32_t AddItemControl() override;
    // The row's check box shows the item's state and icon; an empty row hides it. Showing a state is not
    // reported back as a change.
    std::int32_t UpdateItemControl(std::uint32_t index, std::int32_t& row) override;
    std::int32_t SwapItems(std::uint32_t a, std::uint32_t b) override;
    ListBoxItemEntry& GetItemEntry(std::uint32_t index) override;
    std::int32_t InsertItemEntry(std::uint32_t index) override;
    // A checked item that goes no longer counts.
    std::int32_t RemoveItemEntry(std::uint32_t index) override;

    // Auto-check on: a click toggles the check box; off: it only reports.
    virtual void SetAutoCheck(bool on);
    virtual void RecountChecked();
    // The entry; callers keep the index below the count.
    virtual CheckedListBoxItemEntry& GetCheckedItemEntry(std::int32_t index);

    bool IsAutoCheck() const { return m_autoCheck; }
    std::int32_t GetCheckedCount() const { return m_checkedCount; }
    // False past the end.
    bool IsItemChecked(std::uint32_t index) const;
    // Stores the state and refreshes the row; nothing is sent.
    void SetItemChecked(std::uint32_t index, bool checked);
    // The skin's icon for the item (repeated over the items), else the entry's own; null past the end.
    ConstRCPtr<LBitmap> GetItemIcon(std::uint32_t index) const;
    std::int32_t GetIconCount() const { return m_icons.GetCount(); }
    // The row control, or null past the last row.
    RCPtr<LCheckedListBoxItem> GetCheckedItemControl(std::int32_t row) const;

protected:
    ~LCheckedListBox() override;

    // Sets the check box's auto-value-set flag to the mode and binds the mode's notification; derived lists
    // bind their own handlers.
    virtual void BindCheckBox(const LCheckedListBoxItem& item, bool autoCheck);
    // For a binding of the row's check box: sets its auto-value-set flag to the mode, drops the binding of
    // the other mode's notification and answers the check box as the source; null when the row has none.
    ConstRCPtr<LNotificationDistributor> SetCheckBoxMode(const LCheckedListBoxItem& item, bool autoCheck);
    // The check box notification a mode binds: its value change in auto-check mode, else its click.
    static const wchar_t* CheckBoxNotification(bool autoCheck);
    // For a check box's notification: stores the box's state in its item's entry (and the checked count) and
    // answers the item's index with the box's value; -1 for a check box on no item.
    std::int32_t StoreCheckBoxState(const ConstRCPtr<LNotificationDistributor>& checkBox, double& value);
    // Selects the item alone and reports the check box's notification: NID_ITEM_CHECK_CHANGE for a value
    // change, NID_ITEM_CHECKBOX_CLICKED for a click.
    void ReportCheckBoxEvent(std::int32_t index, double value, const LNotification& notification);
    // For derived lists that keep the checked flags themselves.
    void AdjustCheckedCount(std::int32_t delta) { m_checkedCount += delta; }
    const CheckedListBoxItemEntry& CheckedEntry(std::uint32_t index) const
    {
        return const_cast<LCheckedListBox*>(this)->GetCheckedItemEntry(static_cast<std::int32_t>(index));
    }

private:
    std::int32_t OnCheckBoxEvent(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LCheckedListBox>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LCheckedListBox>> m_handler;
    std::vector<CheckedListBoxItemEntry> m_entries;
    bool m_autoCheck = true;
    std::int32_t m_checkedCount = 0;
    ConstRCPtrArray<LBitmap> m_icons;
};

} // namespace Vosk
