// LTabControl: switches between pages. The skin gives it "buttonHolder", whose children are the tab buttons,
// and "pageHolder", whose children are the pages; tab button i belongs to page i (both in the order they were
// added), and a tab is named by its button's control name. Selecting a tab shows its page, hides the other
// pages of the tabs and announces the page with NID_TAB_SELECTED; pages beyond the tabs are never touched.
// The tab control draws nothing of its own; skins that mark the selected tab make the buttons radio buttons.
#pragma once

#include "controls/Panel.h"
#include "controls/WithOwnHandler.h"

namespace Vosk
{

class LTabControl : public LWithOwnHandler<LTabControl, LPanel>
{
public:
    LTabControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // A skin applied again to a created tab control keeps the selected tab.
    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // Selects the first tab in layout order (E_FAIL without one) and listens to the tab buttons' clicks.
    std::int32_t Initialize() override;

    // The number of tab buttons; 0 without a button holder.
    virtual std::int32_t GetTabCount() const;
    // The index of the last tab button of the name; -1 when none.
    virtual std::int32_t FindTab(const StringT<wchar_t, char>& name) const;
    virtual std::int32_t GetSelectedIndex() const;
    // The selected tab's page; null when it has none.
    virtual RCPtr<LControl> GetSelectedPage() const;
    virtual const StringT<wchar_t, char>& GetSelectedName() const { return m_selectedName; }
    virtual RCPtr<LControl> GetPageByName(const StringT<wchar_t, char>& name) const;
    // The page of the tab at the index; null for an index outside the tabs or a tab without a page.
    virtual RCPtr<LControl> GetPageAt(std::int32_t index) const;
    virtual RCPtr<LControl> GetTabByName(const StringT<wchar_t, char>& name) const;
    virtual RCPtr<LControl> GetTabAt(std::int32_t index) const;
    // Shows the tab's page and hides the other tabs' pages, keeps the name (also one no tab has) and sends
    // NID_TAB_SELECTED with the page (null for none): 0; E_FAIL without both holders.
    virtual std::int32_t SelectTab(const StringT<wchar_t, char>& name);
    // The tab at the index in layout order: E_FAIL for an index outside the tabs.
    virtual std::int32_t SelectTabAt(std::int32_t index);
    // After the name is kept and before the page shows.
    virtual void OnTabSelected(std::int32_t /*index*/) {}

protected:
    ~LTabControl() override = default;

private:
    // A tab button was clicked: its tab is selected. 1.
    std::int32_t OnTabClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                            const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LTabControl>>& GetOwnHandler() const { return m_tabHandler; }

    ConstRCPtr<LNotificationHandler<LTabControl>> m_tabHandler;
    RCPtr<LControl> m_buttonHolder;
    RCPtr<LControl> m_pageHolder;
    StringT<wchar_t, char> m_selectedName;
};

} // namespace Vosk
