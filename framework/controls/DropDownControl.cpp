#include "controls/DropDownControl.h"

namespace Vosk
{

LDropDownControl::LDropDownControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                                   bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LDropDownControl::~LDropDownControl() = default;

std::int32_t LDropDownControl::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    m_dropDownHandler = LNotificationHandler<LDropDownControl>::Create(this);
    if (m_dropDownHandler)
    {
        m_dropDownHandler->Register(&LDropDownControl::OnMouseDownNotification,
                                    ConstRCPtr<LNotificationDistributor>(this), L"NID_MOUSE_DOWN", 0);
    }
    return result;
}

HRESULT LDropDownControl::SetFocus(bool first)
{
    const RCPtr<LControl> self(this);
    const HRESULT result = LControl::SetFocus(first);
    // Finding the drop-down closed also clears a mark left by a middle or right press that closed it, which
    // no left press consumed: every left press on a closed control opens it.
    if (IsDropDownShown())
    {
        ShowDropDown(false);
        m_closedOnPress = true;
    }
    else
    {
        m_closedOnPress = false;
        m_suppressOpen = false;
    }
    return result;
}

std::int32_t LDropDownControl::OnMouseDownNotification(
    const ConstRCPtr<LNotificationDistributor>& /*distributor*/, const RCPtr<LNotification>& /*notification*/)
{
    if (m_closedOnPress)
    {
        m_suppressOpen = true;
    }
    return 0;
}

void LDropDownControl::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    // The left press: pressed, or dragging at once with a threshold of 0.
    const std::uint32_t left = ConditionLeftPressed | ConditionLeftDrag;
    if ((parameter->current & left) == 0 || (parameter->previous & left) != 0)
    {
        return;
    }
    if (!m_suppressOpen)
    {
        ShowDropDown(true);
    }
    else
    {
        m_suppressOpen = false;
    }
}

bool LDropDownControl::OnFocusLost()
{
    ShowDropDown(false);
    return LControl::OnFocusLost();
}

} // namespace Vosk
