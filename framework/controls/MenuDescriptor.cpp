/*
 * Turns flat (path, text) pairs from a string table into a tree of menus, and keeps the ownership
 * links of that tree consistent while it is edited, copied and released. CreateFromPathList sorts
 * the pairs into a top-level list and a map of named submenu lists, which BuildFromPathMap passes
 * to BuildLevel to be followed recursively. InsertItem pairs each array entry with an owner link
 * back to the menu. Those two references form a cycle, so DetachItems has to undo both before a
 * menu can be freed.
 */
#include "controls/MenuDescriptor.h"

#include <algorithm>

namespace Vosk
{

namespace
{

using WideString = StringT<wchar_t, char>;

bool IsDecimalDigit(wchar_t unit)
{
    return unit >= L'0' && unit <= L'9';
}

// Builds one level; open holds the submenu lists being built above it, so that a list naming one of its
// own ancestors is skipped instead of recursing without end.
void BuildLevel(const LMenuDescriptor::PathList& list, const LMenuDescriptor::PathMap& map,
                LMenuDescriptor& menu, std::vector<const WideString*>& open)
{
    for (const auto& [key, text] : list)
    {
        // Only the first bar separates: "Recent|Opens the last|one" gives the label "Recent" and
        // the status "Opens the last|one".
        const std::int32_t bar = text.Find(WideString(L"|"));
        const WideString label = bar < 0 ? text : text.Left(bar);
        const WideString status = bar < 0 ? WideString() : text.Mid(bar + 1);
        const std::int32_t length = key.GetLength();
        if (length > 0 && key.GetChars()[length - 1] == L'.')
        {
            const auto submenu = map.find(key.TrimRight(L"."));
            // The search in open compares addresses of map keys, which stay put because nothing
            // changes the map during the build. An entry without a list in the map, or whose list
            // is already being built, yields no item.
            if (submenu == map.end() || std::find(open.begin(), open.end(), &submenu->first) != open.end())
            {
                continue;
            }
            const RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(label, WideString(), 1, 0);
            if (!status.IsEmpty())
            {
                item->StatusText = status;
            }
            menu.InsertItem(menu.GetItemCount(), item);
            // Pushed only around the recursion, so the same submenu may appear again under a
            // sibling entry, built there as separate items.
            open.push_back(&submenu->first);
            BuildLevel(submenu->second, map, *item, open);
            open.pop_back();
        }
        else if (key == "-")
        {
            menu.InsertSeparator(menu.GetItemCount());
        }
        else
        {
            const RCPtr<LMenuItemDescriptor> item = LMenuItemDescriptor::Create(label, key, 1, 0);
            item->StatusText = status;
            menu.InsertItem(menu.GetItemCount(), item);
        }
    }
}

} // namespace

// An item whose owner link is set holds a reference to this menu, so the count cannot reach zero
// until those links are cut.
LMenuDescriptor::~LMenuDescriptor() = default;

RCPtr<LMenuDescriptor> LMenuDescriptor::CreateFromPathList(const IArray<PathEntry>& pairs)
{
    PathList topLevel;
    PathMap submenus;
    Array<WideString> components;
    for (std::int32_t i = 0; i < pairs.GetCount(); ++i)
    {
        const auto& [path, text] = pairs.GetData()[i];
        const std::int32_t count = path.Split(L".", components);
        if (count < 2)
        {
            continue;
        }
        // A leading digit means a top-level entry: "2.More." has order 2 and key "More.".
        // Otherwise the first component names the submenu list and the second is the order:
        // "More.0.NID_B" puts NID_B at 0 in the list More. An empty first component leaves order
        // at -1, which equals no list size, so the pair is dropped.
        const WideString& first = components.GetData()[0];
        WideString parent;
        std::int32_t order = -1;
        if (!first.IsEmpty())
        {
            if (IsDecimalDigit(first.GetChars()[0]))
            {
                order = first.ToInt32();
            }
            else
            {
                parent = first;
                order = components.GetData()[1].ToInt32();
            }
        }
        const std::int32_t keyIndex = parent.IsEmpty() ? 1 : 2;
        WideString key = keyIndex < count ? components.GetData()[keyIndex] : WideString();
        const std::int32_t length = path.GetLength();
        // Splitting took the dots away, but BuildLevel knows a submenu entry by its trailing dot,
        // so it is put back. The path cannot be empty here, since it gave at least two components.
        if (path.GetChars()[length - 1] == L'.')
        {
            key.AppendChar(L'.');
        }
        PathList& list = parent.IsEmpty() ? topLevel : submenus[parent];
        // Each list is numbered 0, 1, 2, ... in the order its pairs arrive; any other number is dropped.
        if (order == static_cast<std::int32_t>(list.size()))
        {
            list.emplace_back(key, text);
        }
    }
    RCPtr<LMenuDescriptor> menu;
    if (BuildFromPathMap(topLevel, submenus, menu) != VOSK_S_OK)
    {
        return RCPtr<LMenuDescriptor>();
    }
    return menu;
}

VOSKRESULT LMenuDescriptor::BuildFromPathMap(const PathList& list, const PathMap& map,
                                             RCPtr<LMenuDescriptor>& menu)
{
    if (menu)
    {
        menu->DetachItems();
    }
    else
    {
        menu = Create();
    }
    std::vector<const WideString*> open;
    BuildLevel(list, map, *menu, open);
    return VOSK_S_OK;
}

std::int32_t LMenuDescriptor::InsertItem(std::int32_t index, const RCPtr<LMenuItemDescriptor>& item)
{
    // An item in two menus, or a menu inside itself, would leave owner links that no release can break.
    if (!item || item->m_owner || item->IsSelfOrOwnerOf(*this))
    {
        return VOSK_E_INVALIDARG;
    }
    // The owner link is made only after the array has accepted the item, so a refused index leaves
    // the item ownerless and free to go into another menu.
    const std::int32_t result = m_items.Insert(index, item);
    if (result >= 0)
    {
        item->SetAttachedObject(RCPtr<LMenuDescriptor>(this));
    }
    return result;
}

std::int32_t LMenuDescriptor::AddItem(std::int32_t index, const StringT<wchar_t, char>& label,
                                      const StringT<wchar_t, char>& command, std::uint8_t enabled,
                                      std::uint8_t checked)
{
    return InsertItem(index, LMenuItemDescriptor::Create(label, command, enabled, checked));
}

std::int32_t LMenuDescriptor::InsertSeparator(std::int32_t index)
{
    return InsertItem(index, LMenuItemDescriptor::CreateSeparator());
}

RCPtr<LMenuItemDescriptor> LMenuDescriptor::GetItem(std::int32_t index) const
{
    if (index < 0 || index >= m_items.GetCount())
    {
        return RCPtr<LMenuItemDescriptor>();
    }
    return m_items.GetAt(index);
}

VOSKRESULT LMenuDescriptor::GetItemInfo(std::int32_t index, MenuItemState& state) const
{
    state = MenuItemState();
    if (index < 0 || index >= m_items.GetCount())
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LMenuItemDescriptor> item = m_items.GetAt(index);
    state.Enabled = item->Enabled;
    state.Checked = item->Checked;
    state.Text = item->Label;
    return VOSK_S_OK;
}

VOSKRESULT LMenuDescriptor::DetachItems()
{
    // Holding this menu keeps the releases of the owner links from starting a second detach.
    const RCPtr<LMenuDescriptor> self(this);
    for (std::int32_t last = m_items.GetCount() - 1; last >= 0; last = m_items.GetCount() - 1)
    {
        // This reference keeps the item alive while its owner link and array entry go. The item's
        // own submenu stays attached, so an item held elsewhere keeps its subtree.
        RCPtr<LMenuItemDescriptor> item = m_items.GetAt(last);
        item->SetAttachedObject(RCPtr<LMenuDescriptor>());
        m_items.RemoveItem(last, item);
    }
    SetAttachedObject(RCPtr<LMenuDescriptor>());
    return VOSK_S_OK;
}

VOSKRESULT LMenuDescriptor::ReleaseInternalReferences()
{
    return DetachItems();
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Clone() const
{
    const RCPtr<LMenuDescriptor> copy = Create();
    CloneItemsInto(*copy);
    return copy;
}

void LMenuDescriptor::CloneItemsInto(LMenuDescriptor& copy) const
{
    for (std::int32_t i = 0; i < m_items.GetCount(); ++i)
    {
        // Clone is not virtual: the array's element type selects the item version, which copies
        // the label and other fields and calls back here for the submenu. The new item has no
        // owner, so InsertItem accepts it.
        copy.InsertItem(copy.GetItemCount(), m_items.GetAt(i)->Clone());
    }
}

void LMenuDescriptor::SetAttachedObject(const RCPtr<LMenuDescriptor>& owner)
{
    if (owner.Get() == m_owner.Get())
    {
        return;
    }
    // The old owner's internal count drops while the link still holds its reference, because
    // assigning m_owner may release the last one. For the new owner the reference is taken first
    // and counted afterwards.
    if (m_owner)
    {
        m_owner->AdjustInternalReferences(-1);
    }
    m_owner = owner;
    if (m_owner)
    {
        m_owner->AdjustInternalReferences(1);
    }
}

// Walks up the owner links from menu. If File contains Open, File answers true for Open, so
// InsertItem refuses to put File into Open. The walk ends because InsertItem never lets a menu
// become its own ancestor.
bool LMenuDescriptor::IsSelfOrOwnerOf(const LMenuDescriptor& menu) const
{
    for (const LMenuDescriptor* current = &menu; current != nullptr; current = current->m_owner.Get())
    {
        if (current == this)
        {
            return true;
        }
    }
    return false;
}

LMenuItemDescriptor::LMenuItemDescriptor(const StringT<wchar_t, char>& label,
                                         const StringT<wchar_t, char>& command, std::uint8_t enabled,
                                         std::uint8_t checked, std::uint8_t separator)
    : Label(label), Command(command), Enabled(enabled), Checked(checked), Separator(separator)
{
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Create(const StringT<wchar_t, char>& label,
                                                       const StringT<wchar_t, char>& command,
                                                       std::uint8_t enabled, std::uint8_t checked)
{
    return RCPtr<LMenuItemDescriptor>(new LMenuItemDescriptor(label, command, enabled, checked, 0));
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::CreateSeparator()
{
    return RCPtr<LMenuItemDescriptor>(
        new LMenuItemDescriptor(StringT<wchar_t, char>(), StringT<wchar_t, char>(), 1, 0, 1));
}

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::Clone() const
{
    // Only the menu fields and the submenu are copied; a tag set on the source is not carried
    // over.
    const RCPtr<LMenuItemDescriptor> copy(
        new LMenuItemDescriptor(Label, Command, Enabled, Checked, Separator));
    copy->StatusText = StatusText;
    copy->HotKeyLabel = HotKeyLabel;
    CloneItemsInto(*copy);
    return copy;
}

// The pool lives to the end of the process: parameters may be released during static destruction.
ReuseAllocator<LMenuActivationParam, 4>& MenuActivationParamPool()
{
    static auto* const pool = new ReuseAllocator<LMenuActivationParam, 4>(false);
    return *pool;
}

} // namespace Vosk
