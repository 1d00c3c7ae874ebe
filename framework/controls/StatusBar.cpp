/*
 * Carries status texts to a label by two routes that meet in SetLabelText. A posted text travels
 * as a notification parameter through the bar's own queue until OnIdleTick delivers it to the
 * registered handler; a shown text goes to the label directly once the queue is drained.
 * Initialize makes the links this needs, and ReleaseInternalReferences undoes those that were
 * really made.
 */
#include "controls/StatusBar.h"

#include "app/RootWindow.h"
#include "controls/Label.h"
#include "foundation/TaggableObject.h"

namespace Vosk
{

LStatusBar::LStatusBar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LStatusBar::~LStatusBar() = default;

std::int32_t LStatusBar::ShowStatusText(const StringT<wchar_t, char>& text)
{
    ProcessNotifications(false);
    SetLabelText(text);
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef())
    {
        window->RedrawNow();
    }
    return 0;
}

std::int32_t LStatusBar::PostStatusText(const StringT<wchar_t, char>& text)
{
    // The temporary tag dies at the end of this statement, so the pointer must take its own
    // reference here. The handler only reads the text back.
    const RCPtr<LRefCountedObject> parameter(const_cast<LTaggableObject*>(MakeStringTag(text).Get()));
    return Post(LNotification::Create(L"NID_SET_STATUS_TEXT", parameter));
}

std::int32_t LStatusBar::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    m_handler = LNotificationHandler<LStatusBar>::Create(this);
    if (m_handler)
    {
        m_handler->Register(&LStatusBar::OnStatusTextNotification, ConstRCPtr<LNotificationDistributor>(this),
                            L"NID_SET_STATUS_TEXT", NotificationFlagLatestOnly);
    }
    // The reference is counted only when the link succeeded, and the flag lets the release
    // subtract exactly that one.
    if (SetDistributor(RCPtr<LNotificationDistributor>(this)) == VOSK_S_OK)
    {
        // The queue's reference to its own status bar.
        AdjustInternalReferences(1);
        m_queueLinked = true;
    }
    m_holdsIdleRequest = BeginIdleProcessing() >= 0;
    m_label = RCPtr<LLabel>(dynamic_cast<LLabel*>(FindChild(L"label1").Get()));
    m_defaultText = GetStringTableText(L"LABEL");
    return result;
}

std::int32_t LStatusBar::ReadCreateParams()
{
    const std::int32_t result = LControl::ReadCreateParams();
    // Set after the base has read the skin's parameters, so it overrides a NOT_FOCUSABLE of false.
    SetNotFocusable(true);
    return result;
}

void LStatusBar::OnIdleTick()
{
    ProcessNotifications(false);
}

VOSKRESULT LStatusBar::ReleaseInternalReferences()
{
    Detach();
    if (m_queueLinked)
    {
        // Clearing the flag first keeps a repeated release from subtracting twice.
        m_queueLinked = false;
        AdjustInternalReferences(-1);
    }
    if (m_holdsIdleRequest)
    {
        m_holdsIdleRequest = false;
        EndIdleProcessing();
    }
    m_label = RCPtr<LLabel>();
    m_handler = ConstRCPtr<LNotificationHandler<LStatusBar>>();
    return LControl::ReleaseInternalReferences();
}

std::int32_t LStatusBar::OnStatusTextNotification(const ConstRCPtr<LNotificationDistributor>&,
                                                  const RCPtr<LNotification>& notification)
{
    const RCPtr<LRefCountedObject>& parameter = notification->GetParameter();
    // A notification without a parameter clears the line.
    SetLabelText(parameter ? parameter->ToString() : StringT<wchar_t, char>());
    return 1;
}

void LStatusBar::SetLabelText(const StringT<wchar_t, char>& text)
{
    m_currentText = text;
    if (m_label)
    {
        m_label->SetText(text);
    }
}

} // namespace Vosk
