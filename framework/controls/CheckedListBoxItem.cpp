/*
 * Ties a list row to its "checkBox" child, which is looked up anew on each use, so a row without
 * one still works and the setters do nothing. Initialize creates the handler that listens to the
 * check box's hover, and OnCheckBoxHover turns those changes into forced hover on the row. The
 * remaining methods pass value, visibility, icon and look on to the button.
 */
#include "controls/CheckedListBoxItem.h"

#include "app/Bitmap.h"
#include "controls/Button.h"
#include "render/Look.h"

namespace Vosk
{

LCheckedListBoxItem::LCheckedListBoxItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                                         bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LCheckedListBoxItem::~LCheckedListBoxItem() = default;

VOSKRESULT LCheckedListBoxItem::ReleaseInternalReferences()
{
    // Gives up the handler, which was created on this row, before the base class releases its own
    // references.
    m_handler = ConstRCPtr<LNotificationHandler<LCheckedListBoxItem>>();
    return LListBoxItem::ReleaseInternalReferences();
}

std::int32_t LCheckedListBoxItem::Initialize()
{
    const std::int32_t result = LListBoxItem::Initialize();
    // The handler has to exist before the Register call below. The base result is what gets
    // returned, whether or not a check box is found.
    m_handler = LNotificationHandler<LCheckedListBoxItem>::Create(this);
    if (const RCPtr<LButton> checkBox = GetCheckBox())
    {
        m_handler->Register(&LCheckedListBoxItem::OnCheckBoxHover,
                            ConstRCPtr<LNotificationDistributor>(checkBox.Get()),
                            L"NID_HOVER_CONDITION_CHANGE", 0);
        checkBox->SetNotFocusable(true);
        checkBox->SetUseParentToolTip(true);
    }
    return result;
}

std::int32_t LCheckedListBoxItem::OnCheckBoxHover(const ConstRCPtr<LNotificationDistributor>&,
                                                  const RCPtr<LNotification>& notification)
{
    const auto parameter = ConstRCPtr<LConditionsParam>::CastFrom(notification->GetParameter());
    if (parameter)
    {
        // True just when hover goes from clear to set. A change from set to clear passes false and
        // ends the forced hover.
        SetForcedHover((parameter->current & ConditionHover) != 0 &&
                       (parameter->previous & ConditionHover) == 0);
    }
    return 0;
}

bool LCheckedListBoxItem::ShowItemLook(std::int32_t look, std::int32_t /*flag*/)
{
    // The index is tested before the weight is set, so with 14 looks 13 is accepted, while -1 and
    // 14 give false and change nothing.
    return look >= 0 && look < GetLookCount() && SetLookWeight(look, 1.0f, true) >= 0;
}

RCPtr<LButton> LCheckedListBoxItem::GetCheckBox() const
{
    // The cast gives null both when the child is missing and when it is not a button, so callers
    // test the result.
    return RCPtr<LButton>(dynamic_cast<LButton*>(FindChild(L"checkBox").Get()));
}

void LCheckedListBoxItem::SetCheckBoxValue(bool checked)
{
    if (const RCPtr<LButton> checkBox = GetCheckBox())
    {
        checkBox->SetValue(checked ? 1.0 : 0.0);
    }
}

void LCheckedListBoxItem::ShowCheckBox(bool show)
{
    if (const RCPtr<LButton> checkBox = GetCheckBox())
    {
        checkBox->SetVisible(show);
    }
}

void LCheckedListBoxItem::SetCheckBoxIcon(const ConstRCPtr<LBitmap>& icon)
{
    const RCPtr<LButton> checkBox = GetCheckBox();
    // Runs from the highest look down to 0: with four looks it visits 3, 2, 1, 0. A missing check
    // box starts the count at 0 and skips the loop, so the body can use the pointer untested.
    for (std::int32_t look = checkBox ? checkBox->GetLookCount() : 0; look-- > 0;)
    {
        if (checkBox->GetLook(look) && look < checkBox->GetLookCount())
        {
            checkBox->SetLookProperty(icon, 0, look, false);
        }
    }
}

std::int32_t LCheckedListBoxItem::ShowCheckBoxLook(std::int32_t look, std::int32_t /*flag*/)
{
    const RCPtr<LButton> checkBox = GetCheckBox();
    if (!IsCreated() || !checkBox)
    {
        return 1;
    }
    return checkBox->ShowLook(look);
}

} // namespace Vosk
