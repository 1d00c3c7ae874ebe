// LComboMenu: a drop-down button that opens its "popupMenu" popup below it. A press shows the popup, the
// chosen item's command goes to the popup's owner (the combo menu itself unless one is set) and the popup
// hides. While one combo menu of a row is open, moving the pointer onto another switches the open menu, as
// in a menu bar. The popup's auto-dismiss is off: the combo menu alone shows and hides it.
#pragma once

#include "controls/DropDownControl.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LPopupMenu;

class LComboMenu : public LWithOwnHandler<LComboMenu, LDropDownControl>
{
public:
    // The looks by state.
    static constexpr std::int32_t LookNormal = 0;
    static constexpr std::int32_t LookHovered = 1;
    static constexpr std::int32_t LookOpen = 2;
    static constexpr std::int32_t LookDisabled = 3;

    LComboMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // The child "popupMenu" when it is a popup menu, else null.
    RCPtr<LPopupMenu> GetPopupMenu() const;
    bool IsDropDownShown() const override;
    // Shows the popup below the combo menu, moved left to end at the top control's edge (never past its
    // start), with the focus and a press that is still held; or hides it. 0; E_FAIL without a popup.
    HRESULT ShowDropDown(bool open) override;

    VOSKRESULT ReleaseInternalReferences() override;
    // Looks by state; the hover of a closed combo menu takes over from an open sibling.
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // E_FAIL without a "popupMenu" popup: such a combo menu opens nothing.
    std::int32_t Initialize() override;
    std::int32_t OnCreated() override;

protected:
    ~LComboMenu() override;

private:
    std::int32_t OnPopupVisibilityChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         const RCPtr<LNotification>& notification);
    std::int32_t OnPopupItemActivated(const ConstRCPtr<LNotificationDistributor>& distributor,
                                      const RCPtr<LNotification>& notification);
    // Look 1 when hovered, else 0; 2 while the popup is shown; 3 when disabled.
    void UpdateLook();
    // The sibling combo menu whose popup is shown, or null.
    RCPtr<LComboMenu> FindOpenSiblingMenu() const;

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LComboMenu>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LComboMenu>> m_handler;
    double m_popupX = 0;
    // Where the press that opened the popup lies in the popup's coordinates.
    DoublePoint m_pressOffset;
};

} // namespace Vosk
