// The list box's item store, selection, text lookup and sorting. Rows, layout and input are in
// ListBoxRows.cpp.
#include "controls/ListBox.h"

#include "app/StringTable.h"
#include "controls/ListBoxItem.h"
#include "foundation/WideText.h"

#include <algorithm>
#include <utility>

namespace Vosk
{
namespace
{

// Item numbers of "ITEM." strings: a table read from a file cannot make the list larger than this.
constexpr std::int32_t MaxStringTableItems = 65536;

// One shared default entry, so that GetItemAt can return a reference even for an index outside the
// list.
const ListBoxItemEntry& EmptyEntry()
{
    static const ListBoxItemEntry entry;
    return entry;
}

// Two texts that share a buffer match at once, without comparing characters, whatever the case
// setting.
bool TextsMatch(const StringT<wchar_t, char>& a, const StringT<wchar_t, char>& b, bool caseSensitive)
{
    if (a.GetChars() == b.GetChars())
    {
        return true;
    }
    return caseSensitive ? a == b : WideCompareIgnoringCase(a.GetChars(), b.GetChars()) == 0;
}

} // namespace

LListBox::LListBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LListBox::~LListBox() = default;

// Drops the items, the template and the handler before the base class releases its own references;
// the list is empty afterwards.
VOSKRESULT LListBox::ReleaseInternalReferences()
{
    m_entries.clear();
    m_template = RCPtr<LControlDescriptor>();
    m_handler = ConstRCPtr<LNotificationHandler<LListBox>>();
    return LScrollView::ReleaseInternalReferences();
}

// Create takes a non-const reference, hence the cast; the parameter may be null, as it is for both
// notifications sent in this file.
void LListBox::Send(const wchar_t* name, const ConstRCPtr<LRefCountedObject>& parameter)
{
    Notify(LNotification::Create(name,
                                 RCPtr<LRefCountedObject>(const_cast<LRefCountedObject*>(parameter.Get()))));
}

// --- the entry store ---

std::uint32_t LListBox::GetItemCount() const
{
    return static_cast<std::uint32_t>(m_entries.size());
}

// Unchecked: the index must be below GetItemCount(). The reference does not survive an insertion
// or removal.
ListBoxItemEntry& LListBox::GetItemEntry(std::uint32_t index)
{
    return m_entries[index];
}

// Puts in a default entry; an index equal to the item count appends. Just the store changes here,
// and InsertItem brings the rows and widths up to date.
std::int32_t LListBox::InsertItemEntry(std::uint32_t index)
{
    m_entries.insert(m_entries.begin() + index, ListBoxItemEntry());
    return 0;
}

std::int32_t LListBox::RemoveItemEntry(std::uint32_t index)
{
    m_entries.erase(m_entries.begin() + index);
    return 0;
}

// Swaps whole entries, so the object, selection weight and flags travel together. Rows and the
// anchor and focus are left to the caller.
std::int32_t LListBox::SwapItems(std::uint32_t a, std::uint32_t b)
{
    std::swap(GetItemEntry(a), GetItemEntry(b));
    return 0;
}

// The checked counterpart of GetItemEntry: an index past the end reads as an empty entry.
const ListBoxItemEntry& LListBox::GetItemAt(std::uint32_t index) const
{
    return index < GetItemCount() ? GetItemEntry(index) : EmptyEntry();
}

StringT<wchar_t, char> LListBox::GetItemText(std::uint32_t index) const
{
    const ListBoxItemEntry& entry = GetItemAt(index);
    return entry.Object ? entry.Object->ToString() : StringT<wchar_t, char>();
}

bool LListBox::IsHiddenItem(std::uint32_t index) const
{
    return index < GetItemCount() && GetItemEntry(index).Hidden != 0;
}

// --- items ---

std::int32_t LListBox::InsertItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& object)
{
    // The index may equal the count, which appends.
    if (index > GetItemCount())
    {
        return VOSK_E_INVALIDARG;
    }
    // Keeps the list alive to the end, even if something called below drops the last other
    // reference to it.
    const RCPtr<LControl> self(this);
    InsertItemEntry(index);
    GetItemEntry(index).Object = object;
    FillViewWithItemControls();
    // Rows before the new item still show the same items, so the update starts at it.
    UpdateItemControlsFrom(index);
    LayoutItemControls();
    // An insertion can raise the widest width but not lower it, so one measurement is enough.
    const std::int32_t width = MeasureItemWidth(index);
    if (width > m_widestItemWidth)
    {
        SetWidestItemWidth(width);
    }
    if (m_hoverSelect)
    {
        SetContentHeight(GetContentHeight());
    }
    return static_cast<std::int32_t>(index);
}

std::int32_t LListBox::RemoveItem(std::uint32_t index)
{
    if (index >= GetItemCount())
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    // Measured while the item still exists; it tells below whether the widest item may have gone.
    const std::int32_t width = MeasureItemWidth(index);
    // Runs before the entry is erased, so that m_selectedCount stays right and the anchor and
    // focus move while the index still names this item. It also sends the selection change.
    UnselectItem(index);
    RemoveItemEntry(index);
    const auto at = static_cast<std::int64_t>(index);
    // Both ends lie behind the removed item and move up with their items: anchor 4 and focus 6
    // become 3 and 5 when item 2 goes.
    if (at < m_anchorRow && at < m_focusRow)
    {
        --m_anchorRow;
        --m_focusRow;
    }
    else if (at < m_anchorRow || at < m_focusRow)
    {
        // Between the two: the range no longer means what it did.
        m_anchorRow = -1;
        m_focusRow = -1;
    }
    FillViewWithItemControls();
    UpdateItemControlsFrom(index);
    // Another item can be just as wide, so the width is searched again rather than lowered.
    if (width == m_widestItemWidth)
    {
        RecomputeWidestItem();
    }
    if (m_hoverSelect)
    {
        SetContentHeight(GetContentHeight());
    }
    const std::uint32_t count = GetItemCount();
    if (count > 0)
    {
        const std::uint32_t last = count - 1;
        // Keeps the top item where it was, or falls back to the new last item when the top one no
        // longer exists.
        ScrollToItem(last <= m_topItem ? last : m_topItem);
    }
    return static_cast<std::int32_t>(count);
}

HRESULT LListBox::RemoveAllItems()
{
    if (GetItemCount() == 0)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    bool failed = false;
    // Goes from the end, so that no remaining item has to shift; it stops at the first failure and
    // keeps the items before it.
    for (std::uint32_t i = GetItemCount(); i-- > 0;)
    {
        if (RemoveItem(i) < 0)
        {
            failed = true;
            break;
        }
    }
    m_anchorRow = -1;
    m_focusRow = -1;
    return failed ? VOSK_E_FAIL : 0;
}

std::int32_t LListBox::SetItemCount(std::uint32_t count)
{
    if (count == GetItemCount())
    {
        return static_cast<std::int32_t>(count);
    }
    const RCPtr<LControl> self(this);
    // Set for the whole loop; the layout, the widest width and the content height are then brought
    // up to date once, after it is cleared.
    m_batchUpdate = true;
    std::int32_t result = 0;
    while (GetItemCount() < count && result >= 0)
    {
        // New items are appended without an object and so have an empty text.
        result = InsertItem(GetItemCount(), ConstRCPtr<LTaggableObject>());
    }
    while (GetItemCount() > count && result >= 0)
    {
        result = RemoveItem(GetItemCount() - 1);
    }
    m_batchUpdate = false;
    LayoutItemControls();
    RecomputeWidestItem();
    if (m_hoverSelect)
    {
        SetContentHeight(GetContentHeight());
    }
    const std::uint32_t reached = GetItemCount();
    // A loop that stopped early is reported as the negative count it reached: asked for 10 and
    // stuck at 7, it returns -7.
    return reached == count ? static_cast<std::int32_t>(count) : -static_cast<std::int32_t>(reached);
}

std::int32_t LListBox::SetItemObject(std::uint32_t index, const ConstRCPtr<LTaggableObject>& object)
{
    if (index >= GetItemCount())
    {
        return 0;
    }
    // If the old text was the widest, the new one may be narrower and the whole list must be
    // searched. Otherwise comparing the new width is enough.
    const std::int32_t before = MeasureItemWidth(index);
    GetItemEntry(index).Object = object;
    RefreshItemText(index);
    if (before == m_widestItemWidth)
    {
        RecomputeWidestItem();
    }
    else
    {
        const std::int32_t after = MeasureItemWidth(index);
        if (after > m_widestItemWidth)
        {
            SetWidestItemWidth(after);
        }
    }
    return 0;
}

std::int32_t LListBox::SetItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& object, double weight,
                               bool highlighted, bool empty)
{
    if (index >= GetItemCount())
    {
        return 0;
    }
    ListBoxItemEntry& entry = GetItemEntry(index);
    // Goes through WeighEntry so that m_selectedCount follows the weight. No selection change is
    // sent, and the anchor and focus stay as they are.
    WeighEntry(entry, weight);
    entry.Object = object;
    entry.Highlighted = highlighted ? 1 : 0;
    entry.Empty = empty ? 1 : 0;
    RefreshItemText(index);
    return 0;
}

HRESULT LListBox::SetItemHidden(std::uint32_t index, bool hidden)
{
    if (index >= GetItemCount())
    {
        return VOSK_E_INVALIDARG;
    }
    // Returns 1 when the state is already the one asked for, with no layout work.
    if ((GetItemEntry(index).Hidden != 0) == hidden)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    GetItemEntry(index).Hidden = hidden ? 1 : 0;
    if (hidden)
    {
        // A hidden item does not stay selected; this may move the anchor and focus and notify
        // receivers.
        UnselectItem(index);
    }
    // The rows stay at the same scroll position and show the items that are shown now; the content grows
    // or shrinks by the row.
    m_topItem = ItemForRow(static_cast<std::int64_t>(GetScrollOffset().y / VerticalStep()));
    UpdateItemControlsFrom(m_topItem);
    LayoutItemControls();
    if (m_hoverSelect)
    {
        SetContentHeight(GetContentHeight());
    }
    return 0;
}

bool LListBox::SetItemHighlighted(std::uint32_t index, bool highlighted)
{
    if (index >= GetItemCount())
    {
        return false;
    }
    GetItemEntry(index).Highlighted = highlighted ? 1 : 0;
    // UpdateItemControl reports a row here that this method has no use for.
    std::int32_t row = -1;
    UpdateItemControl(index, row);
    return true;
}

bool LListBox::SetItemEmpty(std::uint32_t index, bool empty)
{
    if (index >= GetItemCount())
    {
        return false;
    }
    GetItemEntry(index).Empty = empty ? 1 : 0;
    std::int32_t row = -1;
    UpdateItemControl(index, row);
    return true;
}

void LListBox::RefreshItemText(std::uint32_t index)
{
    // A negative row means that no row control shows the item now, so there is no text to replace.
    const std::int32_t row = GetItemControlRow(index);
    if (row >= 0)
    {
        if (const RCPtr<LListBoxItem> control = GetItemControlAt(row))
        {
            control->SetText(GetItemText(index));
        }
        std::int32_t shown = -1;
        UpdateItemControl(index, shown);
    }
    if (m_hoverSelect)
    {
        LayoutItemControls();
        SetContentHeight(GetContentHeight());
    }
}

// Replaces the whole content with the table's "ITEM.n" strings, where n is the item's index. The
// order in which the table returns them does not matter.
HRESULT LListBox::AddItemsFromStringTable(const ConstRCPtr<LStringTable>& table)
{
    if (!table)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    RemoveAllItems();
    const StringT<wchar_t, char> prefix(L"ITEM.");
    Array<LStringTable::Entry> strings;
    table->GetStringsWithPrefix(prefix, strings);
    std::vector<StringT<wchar_t, char>> texts;
    for (std::int32_t i = 0; i < strings.GetCount(); ++i)
    {
        const LStringTable::Entry& entry = strings.GetAt(i);
        const std::int32_t n = entry.first.Mid(prefix.GetLength()).ToInt32();
        // Checked before n sizes the vector, so a negative or huge number in the table is skipped.
        if (n < 0 || n >= MaxStringTableItems)
        {
            continue;
        }
        // Gaps are filled with empty texts: a table with just ITEM.0 and ITEM.3 makes four items,
        // of which 1 and 2 are empty.
        if (texts.size() <= static_cast<std::size_t>(n))
        {
            texts.resize(static_cast<std::size_t>(n) + 1);
        }
        texts[static_cast<std::size_t>(n)] = entry.second;
    }
    m_batchUpdate = true;
    SetItemCount(static_cast<std::uint32_t>(texts.size()));
    // The second condition covers a SetItemCount that stopped before reaching the full count.
    for (std::size_t i = 0; i < texts.size() && i < GetItemCount(); ++i)
    {
        SetItemObject(static_cast<std::uint32_t>(i), MakeStringTag(texts[i]));
    }
    m_batchUpdate = false;
    LayoutItemControls();
    RecomputeWidestItem();
    if (m_hoverSelect)
    {
        SetContentHeight(GetContentHeight());
    }
    return 0;
}

// --- lookup ---

std::int32_t LListBox::FindItemByText(const StringT<wchar_t, char>& text, bool caseSensitive) const
{
    // Searches from the end, so of several items with the same text the last one is found. Items
    // without an object do not match, even for an empty text.
    for (std::uint32_t i = GetItemCount(); i-- > 0;)
    {
        const ListBoxItemEntry& entry = GetItemEntry(i);
        if (entry.Object && TextsMatch(entry.Object->ToString(), text, caseSensitive))
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t LListBox::SelectItemByText(const StringT<wchar_t, char>& text, std::int32_t after,
                                        bool caseSensitive)
{
    const auto count = static_cast<std::int64_t>(GetItemCount());
    // A starting point outside the list means a search from the first item.
    if (after < -1 || after >= count)
    {
        after = -1;
    }
    // Starts behind "after", wraps around and tries "after" itself last: with 5 items and after 3
    // the order is 4, 0, 1, 2, 3. Repeated calls can so step through equal texts. An empty list
    // never reaches the division.
    for (std::int64_t step = 1; step <= count; ++step)
    {
        const auto i = static_cast<std::uint32_t>((after + step) % count);
        const ListBoxItemEntry& entry = GetItemEntry(i);
        if (entry.Object && TextsMatch(entry.Object->ToString(), text, caseSensitive))
        {
            // Mode 1 makes the match the one selected item.
            return SelectRange(i, -1, 1);
        }
    }
    return -1;
}

// --- selection ---

void LListBox::WeighEntry(ListBoxItemEntry& entry, double weight)
{
    // An item counts as selected from a weight of 0.5, and m_selectedCount changes just when that
    // line is crossed: 0.6 to 1 leaves it alone, 0.4 to 0.5 adds one. Writing a weight without
    // this method would put the count out of step.
    const bool wasSelected = entry.SelectionWeight >= 0.5;
    if (wasSelected != (weight >= 0.5))
    {
        m_selectedCount += wasSelected ? -1 : 1;
    }
    entry.SelectionWeight = weight;
}

// Updates the weight and the row but sends no notification, so callers can change many items and
// notify once.
std::int32_t LListBox::SetSelectionWeight(std::uint32_t index, double weight)
{
    if (index >= GetItemCount())
    {
        return 0;
    }
    WeighEntry(GetItemEntry(index), weight);
    std::int32_t row = -1;
    UpdateItemControl(index, row);
    return 0;
}

// Rebuilds one member array in ascending order and returns a reference to it; the next call
// overwrites what an earlier caller still holds.
const Array<std::uint32_t>& LListBox::GetSelectedIndices()
{
    m_selectedIndices.Clear();
    for (std::uint32_t i = 0; i < GetItemCount(); ++i)
    {
        if (GetItemEntry(i).SelectionWeight >= 0.5)
        {
            m_selectedIndices.Add(i);
        }
    }
    return m_selectedIndices;
}

// Mode 1 selects exactly the range and clears the rest; another mode adds the range to the
// selection. A negative last means just the first item, and last may lie before first.
std::int32_t LListBox::SelectRange(std::uint32_t first, std::int32_t last, std::int32_t mode)
{
    const std::uint32_t count = GetItemCount();
    if (first >= count)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    if (last < 0)
    {
        last = static_cast<std::int32_t>(first);
    }
    // The item is already selected and the request would change nothing, so it is just scrolled
    // into view: the anchor and focus stay and no change is sent.
    if (static_cast<std::uint32_t>(last) == first && IsItemSelected(first) &&
        (mode == 0 || m_selectedCount == 1))
    {
        ScrollToItem(first);
        return static_cast<std::int32_t>(first);
    }
    m_anchorRow = static_cast<std::int32_t>(first);
    m_focusRow = last;
    bool changed = false;
    const auto from = static_cast<std::int64_t>(first);
    const auto to = static_cast<std::int64_t>(last);
    if (mode == 1)
    {
        // The anchor and focus keep the direction, while the test needs ordered ends: first 5 and
        // last 2 select 2 to 5, with the anchor at 5 and the focus at 2.
        const std::int64_t low = std::min(from, to);
        const std::int64_t high = std::max(from, to);
        for (std::uint32_t i = count; i-- > 0;)
        {
            const bool inside = i >= low && i <= high;
            // Touches just the items whose state differs, so a range that is already selected
            // exactly sends no notification.
            if (inside != IsItemSelected(i))
            {
                SetSelectionWeight(i, inside ? 1.0 : 0.0);
                changed = true;
            }
        }
    }
    else
    {
        // Walks from first towards last in either direction and includes both ends.
        const std::int64_t step = to >= from ? 1 : -1;
        for (std::int64_t i = from;; i += step)
        {
            if (i >= static_cast<std::int64_t>(count))
            {
                // Past the end nothing changes, but the range still counts as a change; the rest of it
                // lies past the end too.
                changed = true;
                break;
            }
            if (!IsItemSelected(static_cast<std::uint32_t>(i)))
            {
                SetSelectionWeight(static_cast<std::uint32_t>(i), 1.0);
                changed = true;
            }
            if (i == to)
            {
                break;
            }
        }
    }
    if (m_focusRow >= 0)
    {
        ScrollToItem(static_cast<std::uint32_t>(m_focusRow));
    }
    // One notification for the whole range, sent after the anchor, focus and scroll position are
    // settled.
    if (changed)
    {
        NotifySelectionChange();
    }
    return static_cast<std::int32_t>(first);
}

std::int32_t LListBox::UnselectItem(std::uint32_t index)
{
    // Returns 1 and notifies no one when the item was not selected.
    if (!IsItemSelected(index))
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    SetSelectionWeight(index, 0.0);
    const auto at = static_cast<std::int32_t>(index);
    const auto count = static_cast<std::int64_t>(GetItemCount());
    if (m_selectedCount == 0)
    {
        m_anchorRow = -1;
        m_focusRow = -1;
    }
    else if (m_focusRow == at)
    {
        // The focus moves to the nearest selected neighbour, the next one before the previous one.
        // With 2 to 5 selected, the anchor at 2 and the focus at 5, unselecting 5 moves the focus
        // to 4.
        if (IsItemSelected(index + 1))
        {
            if (m_anchorRow == m_focusRow)
            {
                m_anchorRow = at + 1;
            }
            m_focusRow = at + 1;
        }
        else if (at > 0 && IsItemSelected(index - 1))
        {
            // An anchor that stood on the same item moves along; one that stood elsewhere keeps
            // its place.
            if (m_anchorRow != m_focusRow)
            {
                m_focusRow = at - 1;
            }
            else
            {
                m_anchorRow = m_focusRow = at - 1;
            }
        }
        else if (m_anchorRow < count && m_anchorRow != at)
        {
            m_focusRow = m_anchorRow;
        }
        else
        {
            // Neither neighbour nor a separate anchor is left, so the selected item with the
            // highest index takes both. The array cannot be empty, because m_selectedCount is not
            // 0 here.
            const Array<std::uint32_t>& selected = GetSelectedIndices();
            m_anchorRow = m_focusRow = static_cast<std::int32_t>(selected.GetAt(selected.GetCount() - 1));
        }
    }
    else if (m_anchorRow == at)
    {
        // The focus is elsewhere and stays; the anchor goes to the next or previous selected
        // neighbour, or is cleared.
        m_anchorRow = IsItemSelected(index + 1) ? at + 1 : at > 0 && IsItemSelected(index - 1) ? at - 1 : -1;
    }
    NotifySelectionChange();
    return 0;
}

void LListBox::DeselectAll()
{
    const RCPtr<LControl> self(this);
    bool changed = false;
    for (std::uint32_t i = GetItemCount(); i-- > 0;)
    {
        if (IsItemSelected(i))
        {
            SetSelectionWeight(i, 0.0);
            changed = true;
        }
    }
    // Cleared even when nothing was selected, though a notification is sent just when an item
    // changed.
    m_anchorRow = -1;
    m_focusRow = -1;
    if (changed)
    {
        NotifySelectionChange();
    }
}

void LListBox::NotifySelectionChange()
{
    const RCPtr<LControl> self(this);
    // The virtual-style hook runs in both modes; with m_hoverSelect on, outside receivers are not
    // told.
    OnSelectionChanged();
    if (!m_hoverSelect)
    {
        Send(L"NID_SELECTION_CHANGE", ConstRCPtr<LRefCountedObject>());
    }
}

void LListBox::ActivateItem(std::uint32_t index)
{
    if (index >= GetItemCount() || !IsItemSelectable(index))
    {
        return;
    }
    const RCPtr<LControl> self(this);
    // The hook runs first, then a hover-selecting list hides itself, and receivers hear of it
    // last, when the list is already hidden. The index is not passed on.
    OnItemActivated();
    if (m_hoverSelect)
    {
        SetVisible(false);
    }
    if (GetParent())
    {
        Send(L"NID_ITEM_ACTIVATED", ConstRCPtr<LRefCountedObject>());
    }
}

// --- sorting ---

bool LListBox::SortItems()
{
    // An empty list counts as sorted, because SortRange returns 1 for it.
    return SortRange(0, GetItemCount()) >= 0;
}

HRESULT LListBox::SortRange(std::uint32_t first, std::uint32_t count)
{
    if (count == 0)
    {
        return 1;
    }
    // Added in 64 bits: in 32 bits a first index near the maximum plus the count could wrap round
    // to a small number and pass.
    if (static_cast<std::uint64_t>(first) + count > GetItemCount())
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    struct Key
    {
        std::uint32_t index;
        StringT<wchar_t, char> text;
    };
    // Each text is fetched once here, so the sort does not ask the objects again for every
    // comparison.
    std::vector<Key> keys;
    keys.reserve(count);
    for (std::uint32_t i = first; i < first + count; ++i)
    {
        keys.push_back(Key{i, GetItemText(i)});
    }
    // Not stable: items whose texts compare equal end in no particular order.
    std::sort(keys.begin(), keys.end(),
              [](const Key& a, const Key& b)
              {
                  // Equal buffers must give false, since the sort needs an item never to be less
                  // than itself.
                  return a.text.GetChars() != b.text.GetChars() &&
                         WideCompareIgnoringCase(a.text.GetChars(), b.text.GetChars()) < 0;
              });
    // The new places go into locals, because the loop still compares against the old anchor and
    // focus. They follow their items; those outside the sorted range keep their numbers.
    std::int32_t anchor = m_anchorRow;
    std::int32_t focus = m_focusRow;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const auto position = static_cast<std::int32_t>(first + k);
        if (static_cast<std::int32_t>(keys[k].index) == m_anchorRow)
        {
            anchor = position;
        }
        if (static_cast<std::int32_t>(keys[k].index) == m_focusRow)
        {
            focus = position;
        }
    }
    m_anchorRow = anchor;
    m_focusRow = focus;
    // Each key's index is where its item is now; keyAt finds the key of the item now at a position.
    std::vector<std::uint32_t> keyAt(count);
    for (std::uint32_t k = 0; k < count; ++k)
    {
        keyAt[keys[k].index - first] = k;
    }
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const std::uint32_t position = first + k;
        const std::uint32_t from = keys[k].index;
        if (from == position)
        {
            continue;
        }
        // Each swap puts one item in its final place. For c, a, b the sorted keys come from 1, 2,
        // 0: the first swap gives a, c, b and records that c now stands at 1, the second gives a,
        // b, c, and the third position is already right.
        SwapItems(position, from);
        // The item that stood at the position moved to where the sorted one came from.
        const std::uint32_t moved = keyAt[position - first];
        keys[moved].index = from;
        keyAt[from - first] = moved;
        keys[k].index = position;
        keyAt[k] = k;
    }
    // The entries changed places without their rows being told, so the rows are refreshed once at
    // the end.
    UpdateItemControlsFrom(m_topItem);
    if (m_focusRow >= 0)
    {
        ScrollToItem(static_cast<std::uint32_t>(m_focusRow));
    }
    return 0;
}

} // namespace Vosk
