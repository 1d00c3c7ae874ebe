// LPopupMenu: one level of a menu tree shown near the pointer. A control shows its context menu by creating a
// popup from the skin as its own child, handing it a menu (the popup keeps a deep copy, so the states it
// refreshes never change the caller's descriptor) and opening it at the pointer. As it opens it asks the
// control that owns it, through that control's menu item updater, for the state of each command item; a
// chosen item sends NID_ITEM_ACTIVATED from the popup, then the item's command to the owner, and the popup
// goes. Escape and a focus that leaves the popup dismiss it.
#pragma once

#include "controls/Control.h"

#include <cstdint>

namespace Vosk
{

class LPopupMenu : public LControl
{
public:
    LPopupMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Shows a deep copy of the menu, its shortcut texts filled from the key bindings of its commands: 0, or
    // E_INVALIDARG for null (nothing changes).
    std::int32_t SetMenu(const RCPtr<LMenuDescriptor>& menu);
    const RCPtr<LMenuDescriptor>& GetMenu() const { return m_menu; }
    // The control the commands go to: the nearest ancestor that is not a popup; null without one.
    RCPtr<LControl> GetOwner() const;
    // The menu of every entry of the popup's string table, as path list: SetMenu's answer, or 1 without a
    // table.
    std::int32_t LoadMenuFromStringTable();

    // Places the popup's corner at the pointer, moved inside the window, shows it and gives it the focus. 0.
    std::int32_t PopupAtPointer();
    // Hides the popup and has its parent remove it. 0.
    std::int32_t Dismiss();
    // The item at the index was chosen: NID_ITEM_ACTIVATED from the popup, then the item's command with an
    // LMenuActivationParam to the owner, and the popup is dismissed. 0; E_INVALIDARG for an index without an
    // enabled plain item.
    std::int32_t ChooseItem(std::int32_t index);
    // Takes the state for the item: Enabled unless it is a separator, Checked unless it is a separator or a
    // submenu entry, and the text as its label. 0; 1 when the state is the item's already; E_INVALIDARG
    // past the items.
    std::int32_t SetItemInfo(std::int32_t index, const MenuItemState& state);

    // Popups go when they are chosen from or dismissed (on); a popup that its owner shows and hides keeps it
    // off.
    void SetAutoDismiss(bool autoDismiss) { m_autoDismiss = autoDismiss; }

    std::int32_t Initialize() override;
    std::int32_t OnCreated() override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override;

protected:
    ~LPopupMenu() override = default;

private:
    // Each plain item's state as the owner reports it, refreshed whenever the popup becomes shown.
    void UpdateItemStates();
    // Fills the empty shortcut texts of the plain items: the first key bound to the command in the owner's
    // own keys, its window's or the application's hot keys. 0; E_FAIL without owner or menu.
    std::int32_t AssignHotKeyLabels(const RCPtr<LMenuDescriptor>& menu) const;

    RCPtr<LMenuDescriptor> m_menu;
    RCPtr<LMenuItemUpdater> m_commandUpdater;
    bool m_autoDismiss = true;
    bool m_dismissing = false;
};

} // namespace Vosk
