// LTreeView: a hierarchy shown as a flat checked list. Each item records its parent's index, and the items
// are kept in depth-first order: a parent precedes its children and the descendants of an item follow it
// contiguously. A row's check box is the item's expander (enabled only for items with children), its
// checked state means expanded, and the descendants of a collapsed item are hidden. Rows are indented by
// depth. Removing an item removes its subtree and renumbers the parents after it. A tree is never sorted.
#pragma once

#include "controls/CheckedListBox.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>
#include <vector>

namespace Vosk
{

class LTreeViewItem;

struct TreeViewItemEntry : CheckedListBoxItemEntry
{
    // The parent item's index, -1 at the top level.
    std::int32_t parent = -1;
};

class LTreeView : public LWithOwnHandler<LTreeView, LCheckedListBox>
{
public:
    LTreeView(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;
    // Idle requests on the tree (the scrolling that goes on after a scroll drag) end after one tick.
    void OnIdleTick() override;
    // The expanders' handler comes first, so the rows the checked list makes are bound to it.
    std::int32_t Initialize() override;

    std::uint32_t GetItemCount() const override;
    // The item and its whole subtree: the new count; E_INVALIDARG past the end.
    std::int32_t RemoveItem(std::uint32_t index) override;
    // Refused: sorting would tear subtrees apart.
    bool SortItems() override;
    HRESULT SortRange(std::uint32_t first, std::uint32_t count) override;
    // The checked list's row, with the expander enabled only for an item with children and the row indented
    // by the item's depth. Showing a state is never reported as a change.
    std::int32_t UpdateItemControl(std::uint32_t index, std::int32_t& row) override;
    // Exchanges two whole entries, parents included; other entries' parents are not adjusted.
    std::int32_t SwapItems(std::uint32_t a, std::uint32_t b) override;
    ListBoxItemEntry& GetItemEntry(std::uint32_t index) override;
    // A collapsed top-level entry; the parents at or after the index move with their items.
    std::int32_t InsertItemEntry(std::uint32_t index) override;
    // The entry and every entry below it; later parents are renumbered. E_INVALIDARG past the end.
    std::int32_t RemoveItemEntry(std::uint32_t index) override;
    CheckedListBoxItemEntry& GetCheckedItemEntry(std::int32_t index) override;

    // Makes the earlier item the new parent and answers the item's index afterwards. The item (with its
    // subtree) stays where it is when that keeps the depth-first order, else it moves to the end of the new
    // parent's subtree. Moves that the order cannot take as they stand (to a later parent, to the top level,
    // under an earlier item without children that is not just before it) change nothing, nor does a move of
    // item 0.
    virtual std::int32_t SetItemParent(std::uint32_t item, std::int32_t newParent);
    // -1 at the top level and past the end.
    virtual std::int32_t GetItemParent(std::uint32_t index) const;
    // The number of ancestors; 0 past the end.
    virtual std::uint32_t GetItemDepth(std::uint32_t index) const;
    // The size of the item's subtree: the entries after it that are deeper; 0 past the end.
    virtual std::uint32_t GetDescendantCount(std::uint32_t index) const;
    // The entry; callers keep the index below the count.
    virtual TreeViewItemEntry& GetTreeItemEntry(std::int32_t index);
    // Hides each descendant of the item that has a collapsed ancestor and shows the others.
    virtual void UpdateSubtreeVisibility(std::uint32_t index);

    // A is a strict ancestor of b; false when either is past the end.
    bool IsAncestor(std::uint32_t a, std::uint32_t b) const;
    // Expands the item: through its expander, as a click would, when it has a row in auto-check mode.
    void ExpandItem(std::uint32_t index);
    // The row control, or null past the last row.
    RCPtr<LTreeViewItem> GetTreeItemControl(std::int32_t row) const;

protected:
    ~LTreeView() override;

    // The rows' expanders report to the tree.
    void BindCheckBox(const LCheckedListBoxItem& item, bool autoCheck) override;

private:
    std::int32_t OnExpanderEvent(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);
    // The parent of an existing entry, -1 for a parent that is not an earlier entry (an entry written by an
    // owner), so that no walk up the tree leaves the entries or goes round.
    std::int32_t ParentOf(std::uint32_t index) const;
    // Every parent precedes its child and every subtree is contiguous.
    bool IsDepthFirst() const;
    // Puts the entries in the order of the old indices given, parents following their items.
    void Reorder(const std::vector<std::uint32_t>& order);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LTreeView>>& GetOwnHandler() const { return m_treeHandler; }

    ConstRCPtr<LNotificationHandler<LTreeView>> m_treeHandler;
    std::vector<TreeViewItemEntry> m_treeEntries;
    // True while the tree fills a row: the expander's echo of the shown state is not a user's change.
    bool m_busy = false;
};

} // namespace Vosk
