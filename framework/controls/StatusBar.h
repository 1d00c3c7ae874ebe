// LStatusBar: the line of status text at the foot of a window, shown in its label child "label1". The status
// bar is its own notification queue: texts posted from any thread wait in it and reach the label on the next
// idle pass of the UI thread, where of several waiting texts only the newest is shown. A text shown at once
// first lets the waiting ones through, so that none of them overwrites it later.
#pragma once

#include "controls/Control.h"
#include "controls/WithOwnHandler.h"
#include "foundation/NotificationQueue.h"

namespace Vosk
{

class LLabel;

class LStatusBar : public LWithOwnHandler<LStatusBar, LControl>, public LNotificationQueue
{
public:
    LStatusBar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // The default text: the status bar's string-table text "LABEL", empty without one.
    void GetStatusText(StringT<wchar_t, char>& text) const { text = m_defaultText; }
    // UI thread. Delivers the waiting texts, then shows this one and redraws the window at once. 0.
    std::int32_t ShowStatusText(const StringT<wchar_t, char>& text);
    // Any thread. Queues the text for the next idle pass: 0, or the queue's E_INVALIDARG or E_FAIL (a status
    // bar not initialized or already released).
    std::int32_t PostStatusText(const StringT<wchar_t, char>& text);
    // The text last given to the label; a status bar without "label1" keeps it and shows nothing.
    const StringT<wchar_t, char>& GetCurrentText() const { return m_currentText; }

    void OnIdleTick() override;
    std::int32_t Initialize() override;
    std::int32_t ReadCreateParams() override;
    // Cuts the queue's links to the status bar, the idle request, the label and the handler, then what
    // every control cuts: 0 when only the caller's reference is left, else E_FAIL.
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    ~LStatusBar() override;

private:
    std::int32_t OnStatusTextNotification(const ConstRCPtr<LNotificationDistributor>& distributor,
                                          const RCPtr<LNotification>& notification);
    void SetLabelText(const StringT<wchar_t, char>& text);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LStatusBar>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LStatusBar>> m_handler;
    RCPtr<LLabel> m_label;
    StringT<wchar_t, char> m_defaultText;
    StringT<wchar_t, char> m_currentText;
    bool m_queueLinked = false;
    // The idle request held from Initialize to the release: the queue is emptied on every idle pass.
    bool m_holdsIdleRequest = false;
};

} // namespace Vosk
