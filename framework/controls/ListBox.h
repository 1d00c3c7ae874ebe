// LListBox: the framework's list control. It keeps an ordered list of items, each a reference-counted object
// whose text one row shows, with a selection weight and highlighted, empty and hidden flags; it selects,
// activates, finds and sorts items and tells its listeners. It shows the items through a small pool of row
// controls (LListBoxItem) cloned from the skin's "templateItem", one per visible row, docked one below the
// other and re-filled as the list scrolls: scrolling moves the top item, never the rows themselves, so a list
// of any length costs as many controls as rows fit. Without a template the skin's fixed rows "item1",
// "item2", ... are the rows and the items. Hidden items keep their index but take no row.
//
// Derived lists (the checked list, the tree view, the popup menu) replace the entry store through the
// virtual item operations. In hover-select mode (combo boxes and menus) the selection follows the pointer,
// sends no NID_SELECTION_CHANGE, and a release over a row activates it.
#pragma once

#include "controls/ScrollView.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>
#include <vector>

namespace Vosk
{

class LListBoxItem;
class LStringTable;

// One item: its object (null: the empty text), its selection weight (selected from 0.5) and its flags.
struct ListBoxItemEntry
{
    ConstRCPtr<LTaggableObject> Object;
    double SelectionWeight = 0;
    std::uint8_t Highlighted = 0;
    std::uint8_t Empty = 0;
    std::uint8_t Hidden = 0;
};

class LListBox : public LWithOwnHandler<LListBox, LScrollView>
{
public:
    LListBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // Rows are added for the new height and the top item is kept in view.
    void OnSizeChanged() override;
    // A vertical offset of whole rows moves the top item and re-fills the rows.
    void ScrollClientArea(const DoublePoint& oldOffset, const DoublePoint& newOffset) override;
    void IsChildInClientArea(const RCPtr<LControl>& child) override;
    // Look 1 when disabled, else 2 with the focus, else 0 (0 when the list has fewer looks).
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // A row control that leaves the list leaves the row table.
    void OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex) override;
    // Drops the template until the new skin's "templateItem" comes; on a skin change that template is taken
    // at once.
    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // In hover-select mode: a release over a row activates it; a release outside the owning drop-down
    // control hides the list.
    void OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    // In hover-select mode, while the left button is held: the row under the pointer is selected.
    void OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter) override;
    // Up, Down, Return, and the paging keys handed to the bars: 0; any other key 1.
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override;
    // The template row ("templateItem") or the fixed rows ("item1", "item2", ...), then the items of the
    // list's string table.
    std::int32_t Initialize() override;
    // With no child and the "templateItem" descriptor: the descriptor becomes the template. 0; E_FAIL for
    // any other descriptor without a child; 0 and nothing added for a child without a descriptor.
    std::int32_t AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;
    // With an "Expand" template the list widens by the vertical bar it shows.
    void OnScrollBarVisibilityChanged(std::int32_t axis) override;

    // The item store. Derived lists keep a larger entry and override the store's operations together.
    virtual std::uint32_t GetItemCount() const;
    // Inserts or removes items at the end: the count, or minus the count reached when it differs.
    virtual std::int32_t SetItemCount(std::uint32_t count);
    // The new count; E_INVALIDARG past the end.
    virtual std::int32_t RemoveItem(std::uint32_t index);
    // 1 without items; E_FAIL when a removal failed; else 0.
    virtual HRESULT RemoveAllItems();
    // All items by text, ignoring case: true unless the sort was refused.
    virtual bool SortItems();
    // The row template: the list's row height and empty-row width are measured on it. 0.
    virtual std::int32_t SetTemplateItem(const RCPtr<LListBoxItem>& item);
    // Called before NID_SELECTION_CHANGE, and when an item is activated.
    virtual void OnSelectionChanged() {}
    virtual void OnItemActivated() {}
    // The item the row control shows (past the end for an empty row), or -1 for a control that is no row.
    virtual std::int32_t GetItemIndexOfControl(const RCPtr<LControl>& control) const;
    // E_INVALIDARG past the end, 1 when unchanged, else 0. A hidden item is unselected first.
    virtual HRESULT SetItemHidden(std::uint32_t index, bool hidden);
    // One more row control from the template: 0; E_FAIL when it could not be made or has no height.
    virtual std::int32_t AddItemControl();
    // Fills the item's row control: 0 and its row; 1 and row -1 when the item has no row.
    virtual std::int32_t UpdateItemControl(std::uint32_t index, std::int32_t& row);
    // The row that shows the item, or -1.
    virtual std::int32_t GetItemControlRow(std::uint32_t index) const;
    // The text's width in the rows' font plus the empty row's width; 0 past the end or without rows.
    virtual std::int32_t MeasureItemWidth(std::uint32_t index) const;
    // The shown items times the row height.
    virtual std::int32_t GetContentHeight() const;
    // Keyboard and hover selection skip items that are not selectable.
    virtual bool IsItemSelectable(std::uint32_t /*index*/) const { return true; }
    // Exchanges two whole entries. 0.
    virtual std::int32_t SwapItems(std::uint32_t a, std::uint32_t b);
    // 1 for an empty range, E_INVALIDARG for one past the end, else 0 once the items are sorted.
    virtual HRESULT SortRange(std::uint32_t first, std::uint32_t count);
    // The entry; callers keep the index below the count.
    virtual ListBoxItemEntry& GetItemEntry(std::uint32_t index);
    const ListBoxItemEntry& GetItemEntry(std::uint32_t index) const
    {
        return const_cast<LListBox*>(this)->GetItemEntry(index);
    }
    // A new empty entry at the index (0 to the count). 0.
    virtual std::int32_t InsertItemEntry(std::uint32_t index);
    // Erases the entry at the index, releasing its object. 0.
    virtual std::int32_t RemoveItemEntry(std::uint32_t index);

    // The entry, or a shared empty entry past the end.
    const ListBoxItemEntry& GetItemAt(std::uint32_t index) const;
    // The object's text; empty past the end or for a null object.
    StringT<wchar_t, char> GetItemText(std::uint32_t index) const;
    // Inserts the item at the index (0 to the count) without moving the anchor, focus or top rows: the
    // index; E_INVALIDARG past the count.
    std::int32_t InsertItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& object);
    std::int32_t AddItem(const ConstRCPtr<LTaggableObject>& object)
    {
        return InsertItem(GetItemCount(), object);
    }
    // 0; nothing past the end.
    std::int32_t SetItemObject(std::uint32_t index, const ConstRCPtr<LTaggableObject>& object);
    std::int32_t SetItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& object, double weight,
                         bool highlighted, bool empty);
    // False past the end.
    bool SetItemHighlighted(std::uint32_t index, bool highlighted);
    bool SetItemEmpty(std::uint32_t index, bool empty);
    bool GetItemHighlighted(std::uint32_t index) const { return GetItemAt(index).Highlighted != 0; }
    bool IsItemHidden(std::uint32_t index) const { return GetItemAt(index).Hidden != 0; }
    // Shows the item's current text on its row.
    void RefreshItemText(std::uint32_t index);
    // One item per "ITEM.<n>" string of the table, at index n (gaps stay empty; numbers outside 0 to
    // 65535 are skipped): 0; E_INVALIDARG for a null table.
    HRESULT AddItemsFromStringTable(const ConstRCPtr<LStringTable>& table);

    // The highest index whose text matches (the same buffer, or equal: unit by unit, else ignoring case),
    // or -1. Items without an object never match.
    std::int32_t FindItemByText(const StringT<wchar_t, char>& text, bool caseSensitive) const;
    // Selects the first match after the index, wrapping: SelectRange's answer, or -1 without a match.
    std::int32_t SelectItemByText(const StringT<wchar_t, char>& text, std::int32_t after, bool caseSensitive);

    // Selection. SetSelectionWeight sends nothing; the others send NID_SELECTION_CHANGE when a weight
    // changed (not in hover-select mode).
    std::int32_t SetSelectionWeight(std::uint32_t index, double weight);
    double GetSelectionWeight(std::uint32_t index) const { return GetItemAt(index).SelectionWeight; }
    bool IsItemSelected(std::uint32_t index) const { return GetItemAt(index).SelectionWeight >= 0.5; }
    const Array<std::uint32_t>& GetSelectedIndices();
    std::int32_t GetSelectedCount() const { return m_selectedCount; }
    // Mode 1 selects exactly first to last (last < 0: first alone), mode 0 adds them; the anchor becomes
    // first and the focus last. First, or E_INVALIDARG past the end.
    std::int32_t SelectRange(std::uint32_t first, std::int32_t last, std::int32_t mode);
    // 1 when the item is not selected; else 0 once it is unselected and the anchor and focus moved.
    std::int32_t UnselectItem(std::uint32_t index);
    void DeselectAll();
    void NotifySelectionChange();
    // NID_ITEM_ACTIVATED for a selectable item (in hover-select mode the list hides first).
    void ActivateItem(std::uint32_t index);
    std::int32_t GetAnchorRow() const { return m_anchorRow; }
    std::int32_t GetFocusRow() const { return m_focusRow; }

    // Rows and layout.
    // E_INVALIDARG past the end; 1 when nothing can show it; else 0 once the item is in view.
    HRESULT ScrollToItem(std::uint32_t index);
    // Fills the rows from the item on: the last answer, 1 without rows.
    std::int32_t UpdateItemControlsFrom(std::uint32_t index);
    // Adds row controls until they reach the bottom of the visible area: 0; 1 when no template is ready.
    std::int32_t FillViewWithItemControls();
    // The row control of the row, or null.
    RCPtr<LListBoxItem> GetItemControlAt(std::int32_t row) const;
    std::int32_t GetItemControlCount() const { return static_cast<std::int32_t>(m_itemControls.size()); }
    // The item a row shows (indices past the end count as shown).
    std::uint32_t FindItemControlRow(std::int32_t row) const;
    // The rectangle of the item's row control; zeros when the item has no row.
    DoubleRect GetItemRect(std::uint32_t index) const;
    // The item under the point (the list's coordinates), or -1.
    std::int32_t ItemAtPoint(const LongPoint& point) const;
    std::int32_t SetItemForcedHover(std::uint32_t index, bool on);
    std::int32_t ShowItemLook(std::uint32_t index, std::int32_t look);
    std::int32_t SetHoverSelect(bool on);
    bool IsHoverSelect() const { return m_hoverSelect; }
    // The list's width (height) for content of that size.
    void SetContentWidth(double width);
    std::int32_t SetContentHeight(double height);
    // Height limits and height in whole rows.
    void SizeToContent();
    std::int32_t SetWidestItemWidth(std::int32_t width);
    std::int32_t RecomputeWidestItem();
    // The client extent from the widest item and the content height; rows as wide as the widest item when
    // the template sizes itself.
    std::int32_t LayoutItemControls();
    std::int32_t GetRowHeight() const { return m_rowHeight; }
    std::int32_t GetWidestItemWidth() const { return m_widestItemWidth; }
    std::int32_t GetEmptyItemWidth() const { return m_emptyItemWidth; }
    std::uint32_t GetTopItem() const { return m_topItem; }

protected:
    ~LListBox() override;

    bool IsBatchUpdate() const { return m_batchUpdate; }
    void SetBatchUpdate(bool batch) { m_batchUpdate = batch; }
    // Subscribes the list to a row control and hands it the list's row settings.
    void AdoptItemControl(LListBoxItem& item);

private:
    // Sets an entry's selection weight, keeping the selected count in step.
    void WeighEntry(ListBoxItemEntry& entry, double weight);
    std::int32_t OnItemMouseDown(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);
    std::int32_t OnItemMouseUp(const ConstRCPtr<LNotificationDistributor>& distributor,
                               const RCPtr<LNotification>& notification);
    std::int32_t OnItemHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                            const RCPtr<LNotification>& notification);
    std::int32_t OnItemLeftDragConditionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                               const RCPtr<LNotification>& notification);
    void ClickItem(const RCPtr<LControl>& item, const LMouseButtonParam& parameter);
    void RightClickItem(const RCPtr<LControl>& item, const LMouseButtonParam& parameter);
    void SendItemConditions(const wchar_t* name, const ConstRCPtr<LNotificationDistributor>& distributor,
                            const RCPtr<LNotification>& notification);
    void Send(const wchar_t* name, const ConstRCPtr<LRefCountedObject>& parameter);
    // Hidden flag of an existing item (indices past the end count as shown).
    bool IsHiddenItem(std::uint32_t index) const;
    // The top item for a vertical offset of that many rows.
    std::uint32_t ItemForRow(std::int64_t rows) const;
    // The bottom of the visible client area in content coordinates.
    double VisibleBottom() const;
    double VerticalStep() const;
    // The list's height less its active look's client height.
    double LookMarginY() const;
    bool TemplateExpands() const;
    void ReadTemplateFromDescriptor(const RCPtr<LControlDescriptor>& descriptor);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LListBox>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LListBox>> m_handler;
    std::int32_t m_emptyItemWidth = 0;
    std::int32_t m_widestItemWidth = 0;
    std::vector<ListBoxItemEntry> m_entries;
    std::vector<std::uint32_t> m_itemControls;
    RCPtr<LControlDescriptor> m_template;
    std::int32_t m_anchorRow = -1;
    std::int32_t m_focusRow = -1;
    bool m_hoverSelect = false;
    std::int32_t m_rowHeight = 14;
    Array<std::uint32_t> m_selectedIndices;
    std::int32_t m_selectedCount = 0;
    std::int32_t m_itemDragThreshold = 1;
    std::uint32_t m_topItem = 0;
    bool m_filling = false;
    bool m_applyingDescriptor = false;
    bool m_templateReady = false;
    bool m_batchUpdate = false;
};

} // namespace Vosk
