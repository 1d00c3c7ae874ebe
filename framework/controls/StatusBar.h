// LStatusBar: the line of status text at the foot of a window. It keeps a status text, set through posts that
// its root window delivers at a later idle pass, and shows either that text or a temporary one shown at once
// (a progress message such as the skin switch's), which the next delivered text replaces.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

class LStatusBar : public LControl
{
public:
    LStatusBar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Shows the text at once, leaving the status text as it is. 0.
    std::int32_t ShowStatusText(const StringT<wchar_t, char>& text);
    // Posts NID_SET_STATUS_TEXT with the text to the status bar's root window, where it becomes the status
    // text and is shown: 0, or E_FAIL when the status bar is not in a window.
    std::int32_t PostStatusText(const StringT<wchar_t, char>& text);
    void GetStatusText(StringT<wchar_t, char>& text) const { text = m_statusText; }
    const StringT<wchar_t, char>& GetShownText() const { return m_shownText; }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override;
    VOSKRESULT RemoveNotificationHandler(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         const wchar_t* name) override;
    std::int32_t Initialize() override;
    void OnAttachedToRoot() override;

protected:
    ~LStatusBar() override = default;

private:
    std::int32_t OnSetStatusText(const ConstRCPtr<LNotificationDistributor>& distributor,
                                 const RCPtr<LNotification>& notification);

    ConstRCPtr<LNotificationHandler<LStatusBar>> m_statusHandler;
    StringT<wchar_t, char> m_statusText;
    StringT<wchar_t, char> m_shownText;
};

} // namespace Vosk
