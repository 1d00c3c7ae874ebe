/*
 * Builds a combo box on top of a checked list child and mirrors that list's state into the combo
 * box's look and an optional check box. A click in the list has already updated the list's checked
 * count when its notification reaches OnItemCheckChange, which refreshes the look and sends the
 * event on. SelectItem and OnCreated copy data the other way, from the list's entry to the check
 * box. Everything depends on the list pointer that Initialize finds, so each user tests it for
 * null.
 */
#include "controls/CheckedComboBox.h"

#include "app/Bitmap.h"
#include "controls/CheckedListBox.h"
#include "controls/ControlParams.h"
#include "foundation/Exception.h"
#include "render/Look.h"

namespace Vosk
{

LCheckedComboBox::LCheckedComboBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                                   bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LCheckedComboBox::~LCheckedComboBox() = default;

VOSKRESULT LCheckedComboBox::ReleaseInternalReferences()
{
    m_checkedList = RCPtr<LCheckedListBox>();
    m_checkedHandler = ConstRCPtr<LNotificationHandler<LCheckedComboBox>>();
    return LComboBox::ReleaseInternalReferences();
}

std::int32_t LCheckedComboBox::Initialize()
{
    // Looked up before the base start, so an override called during that start already sees the
    // list. The cast gives null for a list box of another class; the base still starts, then the
    // call fails.
    m_checkedList = RCPtr<LCheckedListBox>(dynamic_cast<LCheckedListBox*>(FindChild(L"listBox").Get()));
    if (LComboBox::Initialize() < 0 || !m_checkedList)
    {
        return VOSK_E_FAIL;
    }
    if (const RCPtr<LControl> checkBox = GetCheckBox())
    {
        checkBox->SetUseParentToolTip(true);
    }
    m_checkedList->SetHoverSelect(true);
    m_checkedHandler = LNotificationHandler<LCheckedComboBox>::Create(this);
    if (m_checkedHandler)
    {
        ThrowIfFailed(m_checkedHandler->Register(&LCheckedComboBox::OnItemCheckChange,
                                                 ConstRCPtr<LNotificationDistributor>(m_checkedList.Get()),
                                                 L"NID_ITEM_CHECK_CHANGE", 0),
                      RaiseSite{"Vosk::LCheckedComboBox::Initialize", "Controls\\CheckedComboBox", __LINE__});
    }
    return 0;
}

std::int32_t LCheckedComboBox::OnCreated()
{
    if (const RCPtr<LControl> checkBox = GetCheckBox())
    {
        const std::int32_t selected = GetSelectedIndex();
        ShowCheckBoxIcon(*checkBox, selected >= 0 && m_checkedList
                                        ? m_checkedList->GetItemIcon(static_cast<std::uint32_t>(selected))
                                        : ConstRCPtr<LBitmap>());
    }
    return LComboBox::OnCreated();
}

std::int32_t LCheckedComboBox::SetItemCount(std::int32_t count)
{
    const RCPtr<LControl> self(this);
    const std::int32_t result = LComboBox::SetItemCount(count);
    UpdateLook();
    return result;
}

std::int32_t LCheckedComboBox::SelectItem(std::int32_t index)
{
    // Holds a reference so that the control outlives whatever the selection sets off.
    const RCPtr<LControl> self(this);
    if (const RCPtr<LControl> checkBox = GetCheckBox())
    {
        ConstRCPtr<LBitmap> icon;
        // The sign is tested before the cast, since -1 as unsigned would be a huge index.
        if (m_checkedList && index >= 0 && static_cast<std::uint32_t>(index) < m_checkedList->GetItemCount())
        {
            const auto item = static_cast<std::uint32_t>(index);
            checkBox->SetValue(m_checkedList->IsItemChecked(item) ? 1.0 : 0.0);
            icon = m_checkedList->GetItemIcon(item);
        }
        ShowCheckBoxIcon(*checkBox, icon);
    }
    return LComboBox::SelectItem(index);
}

std::int32_t LCheckedComboBox::UpdateLook()
{
    const bool anyChecked = m_checkedList && m_checkedList->GetCheckedCount() > 0;
    // With nothing checked a state look of 2 stays 2; with one or more items checked it becomes 9.
    ShowLook(GetStateLook() + (anyChecked ? CheckedLookOffset : 0));
    return 0;
}

std::int32_t LCheckedComboBox::OnItemCheckChange(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                                 const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    // The count is the one after the change. Going from 0 to 1 or from 1 to 0 switches the group;
    // 2 to 1 also passes and merely recomputes the same group, while 1 to 2 is skipped.
    if (m_checkedList && m_checkedList->GetCheckedCount() <= 1)
    {
        UpdateLook();
    }
    Notify(LNotification::Create(notification->GetID(), notification->GetParameter()));
    return 1;
}

void LCheckedComboBox::ShowCheckBoxIcon(LControl& checkBox, const ConstRCPtr<LBitmap>& icon)
{
    for (std::int32_t look = checkBox.GetLookCount(); look-- > 0;)
    {
        if (checkBox.GetLook(look))
        {
            checkBox.SetLookProperty(icon, 0, look, false);
        }
    }
}

} // namespace Vosk
