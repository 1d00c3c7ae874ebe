// Menus as plain data. LMenuDescriptor is an ordered list of LMenuItemDescriptor items; every item is
// itself a menu whose items form its submenu. Menus are built by code or from the (path, text) lists of
// string tables. LMenuActivationParam is the parameter of a chosen menu command.
#pragma once

#include "app/StringTable.h"
#include "foundation/Array.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/ReuseAllocator.h"
#include "foundation/StringT.h"
#include "foundation/TaggableObject.h"
#include "foundation/VoskResult.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Vosk
{

// The state of an item as a command target reports it before a menu is shown.
struct MenuItemState
{
    std::uint8_t Enabled = 0;
    std::uint8_t Checked = 0;
    StringT<wchar_t, char> Text;

    bool operator==(const MenuItemState& other) const
    {
        return Enabled == other.Enabled && Checked == other.Checked && Text == other.Text;
    }
};

class LMenuItemDescriptor;

class LMenuDescriptor : public virtual LTaggableObject
{
public:
    // A (path, text) pair of a string table.
    using PathEntry = LStringTable::Entry;
    using PathList = std::vector<PathEntry>;
    // The entries of each named submenu, as (key, text) pairs in display order.
    using PathMap = std::map<StringT<wchar_t, char>, PathList>;

    static RCPtr<LMenuDescriptor> Create() { return RCPtr<LMenuDescriptor>(new LMenuDescriptor()); }

    // A menu tree from string-table pairs ("n.key", "parent.n.key", "key." opens a submenu, "-" is a
    // separator; text "label" or "label|status"). Malformed pairs are skipped; null when building fails.
    static RCPtr<LMenuDescriptor> CreateFromPathList(const IArray<PathEntry>& pairs);
    // Fills menu (emptied first; created when null) from list, taking submenu entries from map. 0.
    static VOSKRESULT BuildFromPathMap(const PathList& list, const PathMap& map,
                                       RCPtr<LMenuDescriptor>& menu);

    // Inserts item at index and makes this menu its owner: the array's result (the index), or
    // E_INVALIDARG past the end, for a null item, an item that belongs to a menu already, or one that
    // contains this menu.
    std::int32_t InsertItem(std::int32_t index, const RCPtr<LMenuItemDescriptor>& item);
    std::int32_t AddItem(std::int32_t index, const StringT<wchar_t, char>& label,
                         const StringT<wchar_t, char>& command, std::uint8_t enabled, std::uint8_t checked);
    std::int32_t InsertSeparator(std::int32_t index);

    std::int32_t GetItemCount() const { return m_items.GetCount(); }
    // Null for an index out of range.
    RCPtr<LMenuItemDescriptor> GetItem(std::int32_t index) const;
    // The menu that contains this one; null for a top-level menu.
    const RCPtr<LMenuDescriptor>& GetOwner() const { return m_owner; }

    // The item's enabled and checked bytes and label: 0, or E_INVALIDARG with a cleared state.
    VOSKRESULT GetItemInfo(std::int32_t index, MenuItemState& state) const;

    // Unlinks and removes every item (last first), then leaves this menu's owner. 0.
    VOSKRESULT DetachItems();
    // The owner links of a tree are cycles: when the last outside reference goes they are broken here.
    VOSKRESULT ReleaseInternalReferences() override;

    // A deep copy with no owner; no item of the copy is shared with this tree.
    RCPtr<LMenuDescriptor> Clone() const;

protected:
    LMenuDescriptor() = default;
    ~LMenuDescriptor() override;

    // Appends a deep copy of each item to copy.
    void CloneItemsInto(LMenuDescriptor& copy) const;

private:
    // The owner link is an ordinary reference to the owner that is also counted as one of the owner's
    // internal references.
    void SetAttachedObject(const RCPtr<LMenuDescriptor>& owner);
    bool IsSelfOrOwnerOf(const LMenuDescriptor& menu) const;

    RCPtrArray<LMenuItemDescriptor, 1, 0> m_items;
    RCPtr<LMenuDescriptor> m_owner;
};

class LMenuItemDescriptor : public LMenuDescriptor
{
public:
    // A plain item (Separator 0).
    static RCPtr<LMenuItemDescriptor> Create(const StringT<wchar_t, char>& label,
                                             const StringT<wchar_t, char>& command, std::uint8_t enabled,
                                             std::uint8_t checked);
    static RCPtr<LMenuItemDescriptor> CreateSeparator();

    StringT<wchar_t, char> ToString() const override { return Label; }

    // A deep copy of the item and its submenu; the copy has no owner.
    RCPtr<LMenuItemDescriptor> Clone() const;

    // An item with submenu items opens the submenu instead of sending a command.
    bool IsSubmenu() const { return GetItemCount() > 0; }

    StringT<wchar_t, char> Label;
    // Shortcut text at the right of the row.
    StringT<wchar_t, char> HotKeyLabel;
    // Help text shown while the row is hovered.
    StringT<wchar_t, char> StatusText;
    // The notification sent when the item is chosen; empty for submenu entries and separators.
    StringT<wchar_t, char> Command;
    std::uint8_t Enabled;
    std::uint8_t Checked;
    std::uint8_t Separator;

protected:
    LMenuItemDescriptor(const StringT<wchar_t, char>& label, const StringT<wchar_t, char>& command,
                        std::uint8_t enabled, std::uint8_t checked, std::uint8_t separator);
    ~LMenuItemDescriptor() override = default;
};

class LMenuActivationParam;
ReuseAllocator<LMenuActivationParam, 4>& MenuActivationParamPool();

class LMenuActivationParam : public virtual LRefCountedObject
{
public:
    VOSK_POOLED_ALLOCATION(MenuActivationParamPool)

    static ConstRCPtr<LMenuActivationParam> Create(const ConstRCPtr<LMenuDescriptor>& menu,
                                                   std::uint32_t value)
    {
        return ConstRCPtr<LMenuActivationParam>(new LMenuActivationParam(menu, value));
    }

    LMenuActivationParam(const ConstRCPtr<LMenuDescriptor>& menu, std::uint32_t value)
        : menu(menu), value(value)
    {
    }

    ConstRCPtr<LMenuDescriptor> menu;
    std::uint32_t value;
};

} // namespace Vosk
