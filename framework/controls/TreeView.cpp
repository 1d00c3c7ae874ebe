/*
 * Keeps a tree in one flat vector whose entries point to their parents by index, and answers
 * depth, subtree and ancestor questions by walking those indices. Inserting, removing and
 * reordering entries renumber the parents, since an index changes when an earlier entry comes or
 * goes. A click on a row's expander arrives in OnExpanderEvent, which stores the state, hides or
 * shows the subtree, refreshes the rows and then reports; m_busy cuts that path while the tree
 * itself fills a row. Subtree counts rely on the depth-first order, which code that writes parents
 * directly has to keep.
 */
#include "controls/TreeView.h"

#include "app/Bitmap.h"
#include "controls/Button.h"
#include "controls/TreeViewItem.h"

#include <algorithm>
#include <utility>

namespace Vosk
{

LTreeView::LTreeView(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LTreeView::~LTreeView() = default;

VOSKRESULT LTreeView::ReleaseInternalReferences()
{
    m_treeEntries.clear();
    m_treeHandler = ConstRCPtr<LNotificationHandler<LTreeView>>();
    return LCheckedListBox::ReleaseInternalReferences();
}

void LTreeView::OnIdleTick()
{
    EndIdleProcessing();
}

std::int32_t LTreeView::Initialize()
{
    // BindCheckBox skips registration while the handler is null, so with these two lines swapped,
    // rows made by the base call would have expanders the tree never hears.
    m_treeHandler = LNotificationHandler<LTreeView>::Create(this);
    return LCheckedListBox::Initialize();
}

// --- the entry store ---

std::uint32_t LTreeView::GetItemCount() const
{
    return static_cast<std::uint32_t>(m_treeEntries.size());
}

// The entry getters hand out references into the vector, which an insertion or removal can
// invalidate, and they do not check the index.
ListBoxItemEntry& LTreeView::GetItemEntry(std::uint32_t index)
{
    return m_treeEntries[index];
}

CheckedListBoxItemEntry& LTreeView::GetCheckedItemEntry(std::int32_t index)
{
    return m_treeEntries[static_cast<std::size_t>(index)];
}

TreeViewItemEntry& LTreeView::GetTreeItemEntry(std::int32_t index)
{
    return m_treeEntries[static_cast<std::size_t>(index)];
}

std::int32_t LTreeView::InsertItemEntry(std::uint32_t index)
{
    for (TreeViewItemEntry& entry : m_treeEntries)
    {
        // The 64-bit cast keeps the comparison signed: against an unsigned index a parent of -1
        // would become a huge number and be incremented. Inserting at 2 into parents {-1, 0, -1,
        // 2} makes the last one 3.
        if (entry.parent >= static_cast<std::int64_t>(index))
        {
            ++entry.parent;
        }
    }
    m_treeEntries.insert(m_treeEntries.begin() + index, TreeViewItemEntry());
    return 0;
}

std::int32_t LTreeView::RemoveItemEntry(std::uint32_t index)
{
    if (index >= m_treeEntries.size())
    {
        return VOSK_E_INVALIDARG;
    }
    // Done before the erase, which takes the flag with it.
    if (m_treeEntries[index].checked)
    {
        AdjustCheckedCount(-1);
    }
    m_treeEntries.erase(m_treeEntries.begin() + index);
    const auto removed = static_cast<std::int32_t>(index);
    // Runs from the back so that, when a child at i is removed in turn, the entries after it
    // already use the numbering left by the erase above. Removing 1 from parents {-1, 0, 1, 2, 0,
    // -1} first leaves {-1, 1, 2, 0, -1}; entry 2 gets parent 1, then entry 1 is removed and takes
    // it along, leaving {-1, 0, -1}.
    for (std::size_t i = m_treeEntries.size(); i-- > index;)
    {
        // A recursive removal only takes entries from i on, so the ones before stay where they are.
        if (m_treeEntries[i].parent == removed)
        {
            RemoveItemEntry(static_cast<std::uint32_t>(i));
        }
        else if (m_treeEntries[i].parent > removed)
        {
            --m_treeEntries[i].parent;
        }
    }
    return 0;
}

std::int32_t LTreeView::SwapItems(std::uint32_t a, std::uint32_t b)
{
    std::swap(m_treeEntries[a], m_treeEntries[b]);
    return 0;
}

std::int32_t LTreeView::RemoveItem(std::uint32_t index)
{
    if (index >= GetItemCount())
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    // Read before anything is removed. A parent precedes its item, so this index still names the
    // same entry afterwards.
    const std::int32_t parent = ParentOf(index);
    // The subtree goes from its last entry up, one leaf at a time, so that the list keeps its selection,
    // focus and widths in step with every entry that leaves.
    for (std::uint32_t last = index + GetDescendantCount(index); last > index; --last)
    {
        LCheckedListBox::RemoveItem(last);
    }
    const std::int32_t result = LCheckedListBox::RemoveItem(index);
    if (parent >= 0)
    {
        // A parent that lost its last child has nothing left to expand.
        std::int32_t row = -1;
        UpdateItemControl(static_cast<std::uint32_t>(parent), row);
    }
    return result;
}

bool LTreeView::SortItems()
{
    return false;
}

HRESULT LTreeView::SortRange(std::uint32_t /*first*/, std::uint32_t /*count*/)
{
    return VOSK_E_NOTIMPL;
}

// --- structure ---

std::int32_t LTreeView::ParentOf(std::uint32_t index) const
{
    if (index >= m_treeEntries.size())
    {
        return -1;
    }
    const std::int32_t parent = m_treeEntries[index].parent;
    // An accepted parent is smaller than the index, so a walk strictly descends and ends. A parent
    // of 5 stored in entry 5 or entry 3 counts as -1 here, while GetItemParent answers it as
    // stored.
    return parent >= 0 && static_cast<std::uint32_t>(parent) < index ? parent : -1;
}

std::int32_t LTreeView::GetItemParent(std::uint32_t index) const
{
    return index < m_treeEntries.size() ? m_treeEntries[index].parent : -1;
}

std::uint32_t LTreeView::GetItemDepth(std::uint32_t index) const
{
    std::uint32_t depth = 0;
    for (std::int32_t parent = ParentOf(index); parent >= 0;
         parent = ParentOf(static_cast<std::uint32_t>(parent)))
    {
        ++depth;
    }
    return depth;
}

std::uint32_t LTreeView::GetDescendantCount(std::uint32_t index) const
{
    const std::uint32_t count = GetItemCount();
    if (index >= count)
    {
        return 0;
    }
    const std::uint32_t depth = GetItemDepth(index);
    std::uint32_t next = index + 1;
    // The first entry that is not deeper ends the subtree. With depths 0, 1, 2, 3, 1, 0 and index
    // 0 the loop stops at 5, giving 5 - 0 - 1 = 4.
    while (next < count && GetItemDepth(next) > depth)
    {
        ++next;
    }
    return next - index - 1;
}

bool LTreeView::IsAncestor(std::uint32_t a, std::uint32_t b) const
{
    if (a >= GetItemCount() || b >= GetItemCount())
    {
        return false;
    }
    for (std::int32_t parent = ParentOf(b); parent >= 0;
         parent = ParentOf(static_cast<std::uint32_t>(parent)))
    {
        if (static_cast<std::uint32_t>(parent) == a)
        {
            return true;
        }
    }
    return false;
}

bool LTreeView::IsDepthFirst() const
{
    // The path from the top level to the entry before; each entry's parent must be on it.
    std::vector<std::int32_t> path;
    for (std::size_t i = 0; i < m_treeEntries.size(); ++i)
    {
        const std::int32_t parent = m_treeEntries[i].parent;
        // Path entries are never negative, so a top-level entry empties the path. For parents {-1,
        // 0, -1, 0} the last entry finds only 2 on the path, pops it and is left with nothing: its
        // parent's subtree was already closed.
        while (!path.empty() && path.back() != parent)
        {
            path.pop_back();
        }
        if (parent >= 0 && path.empty())
        {
            return false;
        }
        path.push_back(static_cast<std::int32_t>(i));
    }
    return true;
}

void LTreeView::Reorder(const std::vector<std::uint32_t>& order)
{
    // The order has to name each old index exactly once, as an entry left out is dropped. The map
    // is complete before entries move, so a parent can be translated wherever it ends up.
    std::vector<std::int32_t> placeOf(m_treeEntries.size(), -1);
    for (std::size_t place = 0; place < order.size(); ++place)
    {
        placeOf[order[place]] = static_cast<std::int32_t>(place);
    }
    std::vector<TreeViewItemEntry> entries;
    entries.reserve(order.size());
    for (const std::uint32_t old : order)
    {
        entries.push_back(std::move(m_treeEntries[old]));
        TreeViewItemEntry& entry = entries.back();
        if (entry.parent >= 0 && static_cast<std::size_t>(entry.parent) < placeOf.size())
        {
            entry.parent = placeOf[static_cast<std::size_t>(entry.parent)];
        }
    }
    m_treeEntries = std::move(entries);
}

std::int32_t LTreeView::SetItemParent(std::uint32_t item, std::int32_t newParent)
{
    const auto unchanged = static_cast<std::int32_t>(item);
    const std::int32_t parent = newParent < 0 ? -1 : newParent;
    if (item >= GetItemCount() || item == 0 || unchanged == parent || m_treeEntries[item].parent == parent)
    {
        return unchanged;
    }
    // Only an earlier parent just before the item, with a child just before it, or with children of its own
    // gives the item a place in the depth-first order.
    if (parent < 0 || static_cast<std::uint32_t>(parent) > item)
    {
        return unchanged;
    }
    const auto parentIndex = static_cast<std::uint32_t>(parent);
    if (parentIndex != item - 1 && m_treeEntries[item - 1].parent != parent &&
        GetDescendantCount(parentIndex) == 0)
    {
        return unchanged;
    }
    const RCPtr<LControl> self(this);
    const std::int32_t oldParent = m_treeEntries[item].parent;
    // Counted before the parent changes, because the count compares depths. With parents {-1, 0,
    // 1, 1}, giving item 2 the parent 0 first would put it at depth 1, and item 3, at depth 2,
    // would be taken for its child.
    const std::uint32_t subtree = GetDescendantCount(item);
    std::uint32_t place = item;
    m_treeEntries[item].parent = parent;
    // The new parent is tried where the item stands; entries move only when the whole list fails
    // the check.
    if (!IsDepthFirst())
    {
        // The item and its subtree go to the end of the new parent's subtree, the entries they pass keep
        // their parents.
        m_treeEntries[item].parent = oldParent;
        std::vector<std::uint32_t> rest;
        for (std::uint32_t i = 0; i < GetItemCount(); ++i)
        {
            if (i < item || i > item + subtree)
            {
                rest.push_back(i);
            }
        }
        auto at = std::find(rest.begin(), rest.end(), parentIndex) + 1;
        // Passes the new parent's existing descendants. For parents {-1, 0, -1, -1} and item 3
        // going under 0, rest is {0, 1, 2}, the scan stops at 2 and the final order is {0, 1, 3,
        // 2}, so the answer is 2.
        while (at != rest.end() && IsAncestor(parentIndex, *at))
        {
            ++at;
        }
        std::vector<std::uint32_t> order(rest.begin(), at);
        place = static_cast<std::uint32_t>(order.size());
        for (std::uint32_t i = item; i <= item + subtree; ++i)
        {
            order.push_back(i);
        }
        order.insert(order.end(), at, rest.end());
        Reorder(order);
        // The new parent precedes the item, so it keeps its index.
        m_treeEntries[place].parent = parent;
    }
    ExpandItem(parentIndex);
    // When ExpandItem goes through the check box it leaves visibility to the expander's event, so
    // this pass settles the moved entries directly.
    UpdateSubtreeVisibility(parentIndex);
    // From the top because the old parent, which may have lost its last child, can stand before
    // the new one.
    UpdateItemControlsFrom(0);
    LayoutItemControls();
    return static_cast<std::int32_t>(place);
}

// --- visibility ---

void LTreeView::UpdateSubtreeVisibility(std::uint32_t index)
{
    for (std::uint32_t i = index + 1; i < GetItemCount() && IsAncestor(index, i); ++i)
    {
        bool hidden = false;
        // The walk goes past index up to the top level, so expanding an item under a collapsed
        // ancestor shows nothing yet.
        for (std::int32_t parent = ParentOf(i); parent >= 0 && !hidden;
             parent = ParentOf(static_cast<std::uint32_t>(parent)))
        {
            hidden = !IsItemChecked(static_cast<std::uint32_t>(parent));
        }
        SetItemHidden(i, hidden);
    }
}

void LTreeView::ExpandItem(std::uint32_t index)
{
    if (index >= GetItemCount())
    {
        return;
    }
    const RCPtr<LControl> self(this);
    const std::int32_t row = GetItemControlRow(index);
    const RCPtr<LTreeViewItem> item = GetTreeItemControl(row);
    const RCPtr<LButton> checkBox = item ? item->GetCheckBox() : RCPtr<LButton>();
    if (checkBox && IsAutoCheck())
    {
        // The expander's notification leads to OnExpanderEvent, which stores the state, updates
        // visibility and reports the change. The lines after this branch work on the entry
        // instead.
        checkBox->SetValue(1.0);
        return;
    }
    SetItemChecked(index, true);
    UpdateSubtreeVisibility(index);
}

RCPtr<LTreeViewItem> LTreeView::GetTreeItemControl(std::int32_t row) const
{
    return RCPtr<LTreeViewItem>(dynamic_cast<LTreeViewItem*>(GetItemControlAt(row).Get()));
}

// --- rows ---

void LTreeView::BindCheckBox(const LCheckedListBoxItem& item, bool autoCheck)
{
    if (!m_treeHandler)
    {
        return;
    }
    if (const ConstRCPtr<LNotificationDistributor> source = SetCheckBoxMode(item, autoCheck))
    {
        m_treeHandler->Register(&LTreeView::OnExpanderEvent, source, CheckBoxNotification(autoCheck), 0);
    }
}

std::int32_t LTreeView::UpdateItemControl(std::uint32_t index, std::int32_t& row)
{
    // The earlier value is put back at the end, so a nested call does not clear the flag while an
    // outer one still fills its row.
    const bool wasBusy = std::exchange(m_busy, true);
    const std::int32_t result = LCheckedListBox::UpdateItemControl(index, row);
    if (const RCPtr<LTreeViewItem> item = result == 0 ? GetTreeItemControl(row) : RCPtr<LTreeViewItem>())
    {
        if (const RCPtr<LButton> checkBox = item->GetCheckBox())
        {
            checkBox->SetEnabled(GetDescendantCount(index) != 0);
        }
        item->SetIndent(GetItemDepth(index));
    }
    m_busy = wasBusy;
    return result;
}

std::int32_t LTreeView::OnExpanderEvent(const ConstRCPtr<LNotificationDistributor>& distributor,
                                        const RCPtr<LNotification>& notification)
{
    if (m_busy)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    double value = 0;
    const std::int32_t index = StoreCheckBoxState(distributor, value);
    if (index < 0)
    {
        return 1;
    }
    const auto item = static_cast<std::uint32_t>(index);
    UpdateSubtreeVisibility(item);
    UpdateItemControlsFrom(item);
    LayoutItemControls();
    // Reported last, so a listener that queries the tree finds the state, visibility and rows
    // already updated.
    ReportCheckBoxEvent(index, value, *notification);
    return 1;
}

} // namespace Vosk
