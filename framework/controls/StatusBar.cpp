#include "controls/StatusBar.h"

#include "app/RootWindow.h"
#include "foundation/TaggableObject.h"

namespace Vosk
{

LStatusBar::LStatusBar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LStatusBar::ShowStatusText(const StringT<wchar_t, char>& text)
{
    m_shownText = text;
    return 0;
}

std::int32_t LStatusBar::PostStatusText(const StringT<wchar_t, char>& text)
{
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (!window)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LRefCountedObject> parameter(const_cast<LTaggableObject*>(MakeStringTag(text).Get()));
    return window->Post(LNotification::Create(L"NID_SET_STATUS_TEXT", parameter)) < 0 ? VOSK_E_FAIL : 0;
}

std::int32_t LStatusBar::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    m_statusHandler = LNotificationHandler<LStatusBar>::Create(this);
    return result;
}

void LStatusBar::OnAttachedToRoot()
{
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef(); window && m_statusHandler)
    {
        m_statusHandler->Register(&LStatusBar::OnSetStatusText,
                                  ConstRCPtr<LNotificationDistributor>(window.Get()), L"NID_SET_STATUS_TEXT",
                                  0);
    }
    LControl::OnAttachedToRoot();
}

std::int32_t LStatusBar::Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification)
{
    if (!IsCreated())
    {
        return 0;
    }
    if (m_statusHandler && m_statusHandler->Dispatch(distributor, notification) != 0)
    {
        return 1;
    }
    return LControl::Receive(distributor, notification);
}

VOSKRESULT LStatusBar::RemoveNotificationHandler(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                 const wchar_t* name)
{
    if (m_statusHandler)
    {
        m_statusHandler->Unregister(distributor, name);
    }
    return LControl::RemoveNotificationHandler(distributor, name);
}

std::int32_t LStatusBar::OnSetStatusText(const ConstRCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>& notification)
{
    const RCPtr<LRefCountedObject>& parameter = notification->GetParameter();
    m_statusText = parameter ? parameter->ToString() : StringT<wchar_t, char>();
    m_shownText = m_statusText;
    return 1;
}

} // namespace Vosk
