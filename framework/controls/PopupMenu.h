// LPopupMenu: one level of a menu tree shown as a checked list whose rows are menu rows (LMenuListBoxItem).
// A control shows its context menu by creating a popup from the skin as its own child, handing it a menu (the
// popup keeps a deep copy, so the states it refreshes never change the caller's descriptor) and opening it
// at the pointer. As it opens it asks the control that owns it, through a menu item updater, for the state
// of each command item. A chosen item sends NID_ITEM_ACTIVATED from the popup, then the item's command to the
// owner (a control, or a queue given with SetOwner that delivers it on the next idle pass), and the popup
// goes.
//
// A submenu entry opens a child popup beside its row after the pointer rested on it for 250 ms (timed on idle
// ticks), at once by a click, Return or Right; Left closes a submenu, Escape the whole chain, and the chain
// goes when the focus leaves it. A press can be dragged across the levels and released on a row of any.
#pragma once

#include "controls/CheckedListBox.h"
#include "controls/WithOwnHandler.h"
#include "foundation/NotificationQueue.h"

#include <cstdint>

namespace Vosk
{

class LMenuListBoxItem;

class LPopupMenu : public LWithOwnHandler<LPopupMenu, LCheckedListBox>
{
public:
    LPopupMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Shows a deep copy of the menu, its empty shortcut texts filled from the key bindings of its commands;
    // an open submenu closes first. The rows' rebuild answer, or E_INVALIDARG for null (nothing changes).
    std::int32_t SetMenu(const RCPtr<LMenuDescriptor>& menu);
    const RCPtr<LMenuDescriptor>& GetMenu() const { return m_menu; }
    // Commands go into the queue instead of to a control. E_INVALIDARG for null, E_FAIL when an owner is
    // set already; else 0.
    std::int32_t SetOwner(const ConstRCPtr<LNotificationQueue>& queue);
    // The queue's receiver given with SetOwner, else the nearest ancestor that is not a popup; null without.
    ConstRCPtr<LNotificationReceiver> GetOwner() const;
    // The updater asked for the items' states; without one the owner control's is fetched on first use.
    void SetCommandUpdater(const RCPtr<LMenuItemUpdater>& updater) { m_commandUpdater = updater; }
    // The menu of every entry of the popup's string table, as path list: SetMenu's answer, or 1 without a
    // table.
    std::int32_t LoadMenuFromStringTable();

    // Places the popup's corner at the pointer, moved inside the window, shows it and gives it the focus. 0.
    std::int32_t PopupAtPointer();
    // Ends the whole chain: the top popup hides and has its parent remove it. 0.
    std::int32_t Dismiss();
    // The item at the index was chosen: NID_ITEM_ACTIVATED from the popup, then the item's command with an
    // LMenuActivationParam to the owner, and the chain is dismissed (with auto-dismiss on). 0; E_INVALIDARG
    // for an index without an enabled plain item.
    std::int32_t ChooseItem(std::int32_t index);
    // Takes the state for the item: Enabled unless it is a separator, Checked unless it is a separator or a
    // submenu entry, and a changed text as its label (the rows are measured again). 0; 1 when the state is
    // the item's already; E_INVALIDARG past the items.
    std::int32_t SetItemInfo(std::int32_t index, const MenuItemState& state);

    // Opens the submenu of the item at the index beside its row, inside the window: 0, or E_INVALIDARG for an
    // item without a submenu.
    std::int32_t OpenSubmenu(std::int32_t index);
    // Closes the open submenu and its own, and stops a pending submenu timer. 0.
    std::int32_t CloseSubmenu();
    const RCPtr<LPopupMenu>& GetSubmenu() const { return m_submenu; }
    // The popup whose submenu this one is, or null for the top popup.
    RCPtr<LPopupMenu> GetParentPopup() const;

    // Popups go when they are chosen from or dismissed (on); a popup that its owner shows and hides keeps it
    // off.
    void SetAutoDismiss(bool autoDismiss) { m_autoDismiss = autoDismiss; }
    bool IsAutoDismiss() const { return m_autoDismiss; }
    // The width of the item's row: its texts in the rows' fonts and the row's chrome; 0 without menu or past
    // the end.
    virtual std::int32_t MeasureRowWidth(std::int32_t index);
    std::int32_t GetSeparatorHeight() const { return m_separatorHeight; }

    VOSKRESULT ReleaseInternalReferences() override;
    // A focused chain that is given the focus again (a click outside it) is dismissed first.
    HRESULT SetFocus(bool first) override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // A popup never hands the focus on: 0.
    std::int32_t RequestFocus(const ConstRCPtr<LControl>& requester) override;
    void OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter) override;
    void OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdleTick() override;
    std::int32_t Initialize() override;
    std::int32_t OnCreated() override;

    void OnSelectionChanged() override;
    void OnItemActivated() override;
    std::int32_t AddItemControl() override;
    std::int32_t UpdateItemControl(std::uint32_t index, std::int32_t& row) override;
    std::int32_t GetContentHeight() const override;
    // The vertical bar came or went: the rows follow the visible client area.
    void OnClientSizeChanged() override;
    bool IsItemSelectable(std::uint32_t index) const override;
    // Menu rows keep the menu's order: E_NOTIMPL.
    std::int32_t SwapItems(std::uint32_t a, std::uint32_t b) override;

protected:
    ~LPopupMenu() override;

private:
    std::int32_t OnRowHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                           const RCPtr<LNotification>& notification);
    // Shows the parent popup's item at the index as this submenu's menu (the item itself, no copy).
    std::int32_t ShowSubmenuOf(std::int32_t index);
    // Rows from the menu's items, the separators' height, the widths. 0; 1 without a row control.
    std::int32_t RebuildItems();
    // Sizes every row (one row) to end at the right edge of the visible client area: barWidth left of the
    // look's client edge, the width of the vertical bar while it shows.
    void FitRowsToClient();
    static void FitRowToClient(LListBoxItem& row, double barWidth);
    // Each plain item's state as the owner reports it, refreshed whenever the popup becomes shown.
    void UpdateItemStates();
    // Fills the empty shortcut texts of the plain items from the key bindings of their commands. 0; E_FAIL
    // without owner or menu, or with an owner queue but no window.
    std::int32_t AssignHotKeyLabels(const RCPtr<LMenuDescriptor>& menu) const;
    // The skin's size limits with the current width and one row as minimums where the skin gives none.
    void UpdateSizeLimits();
    // The nearest ancestor that is not a popup.
    RCPtr<LControl> GetOwnerControl() const;
    RCPtr<LMenuItemDescriptor> GetFocusItem() const;
    bool IsPointerOverRow(std::uint32_t index) const;
    void StartSubmenuTimer();
    void StopSubmenuTimer();
    // When the parent's focus row moved off this submenu's entry, it goes back there.
    void SelectOpenSubmenuRow();
    bool IsInMenuChain(const LPopupMenu& popup) const;
    // Opens the focus row's submenu at once and selects its first row, which takes the focus with it.
    void EnterSubmenu();

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LPopupMenu>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LPopupMenu>> m_handler;
    RCPtr<LMenuDescriptor> m_menu;
    RCPtr<LPopupMenu> m_submenu;
    RCPtr<LMenuItemDescriptor> m_openItem;
    ConstRCPtr<LNotificationReceiver> m_owner;
    RCPtr<LMenuItemUpdater> m_commandUpdater;
    bool m_timerPending = false;
    std::uint32_t m_timerStart = 0;
    bool m_closingSubmenu = false;
    bool m_autoDismiss = true;
    bool m_dismissing = false;
    std::int32_t m_separatorHeight = 0;
    std::int32_t m_separatorCount = 0;
    // The width of a row without its two texts; -1 until measured on a row.
    std::int32_t m_rowChromeWidth = -1;
};

} // namespace Vosk
