// LMainMenu: a menu bar, a row of combo menus, one per top-level menu. Its menus come from the skin's combo
// menus and from its string table ("MENU_LABEL.<n>" labels, "CONTEXT_MENU" entries), each run-time menu a
// copy of the skin's "templateMenu" (else of its first combo menu) placed right of the one before. Commands
// chosen from its menus are posted into the window's queue and so arrive on the next idle pass; the control
// that had the focus before the bar was used gets it back first.
#pragma once

#include "controls/Control.h"

#include <cstdint>

namespace Vosk
{

class LComboMenu;

class LMainMenu : public LControl
{
public:
    LMainMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // A run-time combo menu of that name at the end: 0; E_INVALIDARG when a child has the name, E_FAIL
    // without a template or when the control could not be made.
    std::int32_t AddMenu(const StringT<wchar_t, char>& name);
    // Inserts a run-time menu before the one at the index (the end when the index is their count): the
    // index it got; E_INVALIDARG past the end.
    std::int32_t InsertMenu(std::int32_t index, const StringT<wchar_t, char>& name,
                            const StringT<wchar_t, char>& label, const RCPtr<LMenuDescriptor>& menu);
    // Inserts a run-time menu before the one named (the end for an empty name): its run-time index;
    // E_INVALIDARG when no run-time menu has that name. The later menus move right, names and all.
    std::int32_t InsertMenuBefore(const StringT<wchar_t, char>& before, const StringT<wchar_t, char>& name,
                                  const StringT<wchar_t, char>& label, const RCPtr<LMenuDescriptor>& menu);
    // Over all combo menus, the skin's first.
    StringT<wchar_t, char> GetMenuName(std::int32_t index) const;
    std::int32_t FindMenu(const StringT<wchar_t, char>& name) const;
    RCPtr<LComboMenu> GetMenuControlAt(std::int32_t index) const;
    std::int32_t GetMenuControlCount() const;
    // The control that had the focus before the bar was used; null when it had none.
    const RCPtr<LControl>& GetSavedFocus() const { return m_savedFocus; }

    // The control that had the focus, when it takes commands; else the parent's target.
    RCPtr<LControl> GetCommandTarget() override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    void OnAttachedToRoot() override;
    // The popups keep the states their menus carry: 1.
    std::int32_t QueryCommandState(const RCPtr<LMenuDescriptor>& menu, std::int32_t index,
                                   const StringT<wchar_t, char>& command, MenuItemState& state) override;
    // A new skin: the run-time menus come back with their names, labels and menus.
    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    std::int32_t Initialize() override;
    // The first combo menu added becomes the template when the skin has no "templateMenu".
    std::int32_t AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    ~LMainMenu() override;

private:
    // Every combo menu child in insertion order.
    std::vector<RCPtr<LComboMenu>> GetMenus() const;
    std::int32_t GetRuntimeMenuCount() const;
    // The skin's and the string table's menus for a combo menu of the bar.
    void AdoptMenu(LComboMenu& menu);
    void AddMenusFromStringTable();

    RCPtr<LControl> m_savedFocus;
    RCPtr<LControlDescriptor> m_menuTemplate;
    std::int32_t m_skinMenuCount = 0;
    bool m_hasTemplate = false;
};

} // namespace Vosk
