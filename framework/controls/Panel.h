// LPanel: the general container, a scroll view that takes part in keyboard navigation. Tab and Shift+Tab stay
// inside a panel until its last (or first) tab stop is passed and then go on in the parent; Ctrl+Tab leaves
// at once. Keys that the parent routes between its children reach the panel's own children, and a key that
// nothing inside handles climbs panel by panel to the application's global hot keys. Scroll bar channels are
// panels too.
#pragma once

#include "controls/ScrollView.h"
#include "controls/WithOwnHandler.h"

namespace Vosk
{

class LPanel : public LWithOwnHandler<LPanel, LScrollView>
{
public:
    LPanel(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // A panel with a parent does not wrap: a stop at or before the child (backward: at or after it) is
    // refused, and null is answered. A top-level panel wraps.
    RCPtr<LControl> GetNextTabStop(const RCPtr<LControl>& child, bool backward) const override;
    // The children's keys first; then the parent, and at the top the global hot keys. 0 when handled, else 1.
    std::int32_t OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
    // From the child the key came from to the next (Shift: previous) stop that takes the focus; with Ctrl,
    // or when none does, the key goes on to the parent. 0.
    std::int32_t MoveFocus(const ConstRCPtr<LKeyParam>& key) override;
    // A panel with a parent listens to the keys the parent routes among its children. Throws the failed
    // result when the binding is refused.
    std::int32_t Initialize() override;

protected:
    ~LPanel() override;

private:
    // The parent's NID_SIBLING_KEY, routed among the panel's own children; the sibling parameter's result is
    // theirs (0 handled, 1 not). 1.
    std::int32_t OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& distributor,
                              const RCPtr<LNotification>& notification);
    // The child's place in the tab order; -1 for a control that is not a child.
    std::int32_t TabPosition(const LControl* child) const;

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LPanel>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LPanel>> m_handler;
};

} // namespace Vosk
