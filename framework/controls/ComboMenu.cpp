/*
 * Drives a child popup and keeps the control's look in step with it. Opening comes through
 * ShowDropDown, while the notifications registered in Initialize report when the popup's
 * visibility changes or an item is chosen. The popup itself holds the open state, so there is no
 * flag here that could differ from it. ShowDropDown reads two saved values: the skin's x, taken in
 * OnCreated, and the press offset, which OnConditionsChanged must store before it calls the base
 * class.
 */
#include "controls/ComboMenu.h"

#include "app/SkinDescriptors.h"
#include "controls/ControlParams.h"
#include "controls/PopupMenu.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// Either bit counts as a held button, so a press that turns into a drag is not taken for a new
// press.
constexpr std::uint32_t LeftPress = ConditionLeftPressed | ConditionLeftDrag;

} // namespace

LComboMenu::LComboMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LComboMenu::~LComboMenu() = default;

RCPtr<LPopupMenu> LComboMenu::GetPopupMenu() const
{
    // The cast gives null both for a missing child and for a child of another class.
    return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(FindChild(L"popupMenu").Get()));
}

bool LComboMenu::IsDropDownShown() const
{
    const RCPtr<LPopupMenu> popup = GetPopupMenu();
    return popup && popup->IsDisplayed(0);
}

VOSKRESULT LComboMenu::ReleaseInternalReferences()
{
    m_handler = ConstRCPtr<LNotificationHandler<LComboMenu>>();
    return LDropDownControl::ReleaseInternalReferences();
}

std::int32_t LComboMenu::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LPopupMenu> popup = GetPopupMenu();
    if (!popup)
    {
        return VOSK_E_FAIL;
    }
    m_handler = LNotificationHandler<LComboMenu>::Create(this);
    if (m_handler)
    {
        const ConstRCPtr<LNotificationDistributor> source(popup.Get());
        m_handler->Register(&LComboMenu::OnPopupVisibilityChange, source, L"NID_VISIBLITY_CONDITION_CHANGE",
                            0);
        m_handler->Register(&LComboMenu::OnPopupItemActivated, source, L"NID_ITEM_ACTIVATED", 0);
    }
    popup->SetAutoDismiss(false);
    return 0;
}

std::int32_t LComboMenu::OnCreated()
{
    const RCPtr<LPopupMenu> popup = GetPopupMenu();
    const RCPtr<LControlDescriptor> descriptor = popup ? popup->GetDescriptor() : RCPtr<LControlDescriptor>();
    // Taken from the skin's descriptor, not from the live placement, which ShowDropDown
    // overwrites. Without a layout the x stays 0.
    if (descriptor && descriptor->Layout)
    {
        m_popupX = descriptor->Layout->XPositionAbs;
    }
    return 0;
}

HRESULT LComboMenu::ShowDropDown(bool open)
{
    const RCPtr<LPopupMenu> popup = GetPopupMenu();
    if (!popup)
    {
        return VOSK_E_FAIL;
    }
    // Keeps this control alive while showing the popup and moving the focus run other code.
    const RCPtr<LControl> self(this);
    if (open)
    {
        // Inside the top control: ending at its right edge, never starting before its left edge.
        const RCPtr<LControl> top = GetTopControl();
        double x = m_popupX;
        if (top && top.Get() != this)
        {
            // With the control at 370, a skin x of 0, a popup 60 wide and a top control 400 wide,
            // inTop is 370 and would end at 430. It becomes 340, and x, measured from this
            // control, becomes -30.
            const double offset = GetRootPosition().x - top->GetRootPosition().x;
            const double width = popup->GetBounds().width;
            double inTop = offset + m_popupX;
            if (inTop + width > top->GetBounds().width)
            {
                inTop = std::max(0.0, top->GetBounds().width - width);
            }
            x = inTop - offset;
        }
        PositionSpec position;
        SizeSpec size;
        // GetPlacement fills in the current values, so only the x changes and the rest is written
        // back as it was. A popup that was moved left earlier returns to the skin's x here once it
        // fits again.
        if (popup->GetLayoutDescriptor() &&
            popup->GetLayoutDescriptor()->GetPlacement(0, position, size) >= 0 && position.Abs != x)
        {
            position.Abs = x;
            popup->SetPlacement(0, position, size);
        }
    }
    // The popup is placed before it is shown, so it does not appear at its former place first.
    popup->SetVisible(open);
    if (open)
    {
        if (!popup->ContainsFocus() && !popup->HasFocus())
        {
            popup->SetFocus(true);
        }
        // Skipped when no button is down, as when code opens the popup.
        if ((GetConditions() & LeftPress) != 0)
        {
            // The press that opened the popup drags on in it: a release over a row chooses that row.
            popup->OnDragStart(static_cast<std::int32_t>(MouseButtonLeft),
                               static_cast<std::int32_t>(std::round(m_pressOffset.x)),
                               static_cast<std::int32_t>(std::round(m_pressOffset.y)));
        }
    }
    UpdateLook();
    return 0;
}

void LComboMenu::UpdateLook()
{
    std::int32_t look = (GetConditions() & ConditionHover) != 0 ? LookHovered : LookNormal;
    if (!IsEnabled(1))
    {
        look = LookDisabled;
    }
    else if (IsDropDownShown())
    {
        look = LookOpen;
    }
    // A skin with fewer looks keeps the one it shows: with three looks, a disabled control asks
    // for 3 and nothing changes.
    if (look < GetLookCount())
    {
        ShowLook(look);
    }
}

RCPtr<LComboMenu> LComboMenu::FindOpenSiblingMenu() const
{
    const RCPtr<LControl>& parent = GetParent();
    if (!parent)
    {
        return RCPtr<LComboMenu>();
    }
    const ChildControlList& children = parent->GetChildren();
    // Goes from the last inserted child to the first and stops at the first open menu. The list
    // includes this control, so the result can be this control itself and the caller has to
    // compare.
    for (std::int32_t i = children.GetCount() - 1; i >= 0; --i)
    {
        const RCPtr<LComboMenu> menu(dynamic_cast<LComboMenu*>(
            children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder).Get()));
        if (menu && menu->IsDropDownShown())
        {
            return menu;
        }
    }
    return RCPtr<LComboMenu>();
}

void LComboMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    if (!parameter)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    UpdateLook();
    // The XOR leaves the bits that differ. Hover both changed and now set means that the pointer
    // has just arrived.
    const std::uint32_t changed = parameter->previous ^ parameter->current;
    if ((changed & ConditionHover) != 0 && (parameter->current & ConditionHover) != 0)
    {
        if (const RCPtr<LComboMenu> open = FindOpenSiblingMenu(); open && open.Get() != this)
        {
            // The other popup is hidden before this one is shown, so the two are not open
            // together.
            if (const RCPtr<LPopupMenu> popup = open->GetPopupMenu())
            {
                popup->SetVisible(false);
            }
            open->UpdateLook();
            ShowDropDown(true);
        }
    }
    const RCPtr<LPopupMenu> popup = GetPopupMenu();
    // Only the first event of a press is stored. For a control at (10, 0) with its popup at (0,
    // 20), a press at (30, 10) gives (20, -10): 10 above the popup's first row.
    if ((parameter->current & LeftPress) != 0 && (parameter->previous & LeftPress) == 0 && popup)
    {
        // The press in this control's coordinates, less the popup's corner.
        m_pressOffset = DoublePoint{parameter->value.first - GetBounds().x - popup->GetBounds().x,
                                    parameter->value.second - GetBounds().y - popup->GetBounds().y};
    }
    // Comes last because the base class may open the popup for this very press, and ShowDropDown
    // then needs the new offset.
    LDropDownControl::OnConditionsChanged(parameter);
}

std::int32_t LComboMenu::OnPopupVisibilityChange(const ConstRCPtr<LNotificationDistributor>&,
                                                 const RCPtr<LNotification>&)
{
    UpdateLook();
    return 0;
}

std::int32_t LComboMenu::OnPopupItemActivated(const ConstRCPtr<LNotificationDistributor>&,
                                              const RCPtr<LNotification>&)
{
    const RCPtr<LControl> self(this);
    if (const RCPtr<LPopupMenu> popup = GetPopupMenu())
    {
        popup->SetVisible(false);
    }
    UpdateLook();
    return 1;
}

} // namespace Vosk
