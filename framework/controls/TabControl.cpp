/*
 * Keeps the selected tab as a name and derives the rest from it: the index is searched among the
 * buttons on each query, and the page is the page holder's child at that index. Clicks, selection
 * by index and a reapplied skin all end in SelectTab, which alone stores the name, switches page
 * visibility and announces the result. Initialize has to find both holders first; until then
 * lookups give null or -1 and selecting fails.
 */
#include "controls/TabControl.h"

namespace Vosk
{
namespace
{

// The range check comes before the cast to unsigned, so the -1 of a failed FindTab gives null
// instead of index 4294967295.
RCPtr<LControl> ChildAt(const RCPtr<LControl>& holder, std::int32_t index)
{
    if (!holder || index < 0 || index >= holder->GetChildren().GetCount())
    {
        return RCPtr<LControl>();
    }
    return holder->GetChildren().GetAt(static_cast<std::uint32_t>(index),
                                       LControl::ChildControlList::InsertionOrder);
}

} // namespace

LTabControl::LTabControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

std::int32_t LTabControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const std::int32_t result = LPanel::ApplyDescriptor(descriptor);
    if (IsCreated())
    {
        // Selecting again hides pages that the reapplied skin made visible; it also sends
        // NID_TAB_SELECTED once more.
        SelectTab(m_selectedName);
    }
    return result;
}

std::int32_t LTabControl::Initialize()
{
    if (LPanel::Initialize() < 0)
    {
        return VOSK_E_FAIL;
    }
    m_buttonHolder = FindChild(L"buttonHolder");
    m_pageHolder = FindChild(L"pageHolder");
    // Success here also proves that the button holder exists, which the loop below relies on
    // without a check.
    const std::int32_t result = SelectTabAt(0);
    if (result < 0)
    {
        return result;
    }
    m_tabHandler = LNotificationHandler<LTabControl>::Create(this);
    for (std::int32_t i = 0; i < m_buttonHolder->GetChildren().GetCount(); ++i)
    {
        m_tabHandler->Register(&LTabControl::OnTabClick,
                               ConstRCPtr<LNotificationDistributor>(ChildAt(m_buttonHolder, i).Get()),
                               L"NID_LEFT_CLICK", 0);
    }
    return result;
}

std::int32_t LTabControl::GetTabCount() const
{
    return m_buttonHolder ? m_buttonHolder->GetChildren().GetCount() : 0;
}

std::int32_t LTabControl::FindTab(const StringT<wchar_t, char>& name) const
{
    // Searching backwards makes the last duplicate win: for the names a, b, a, looking up a gives
    // 2.
    for (std::int32_t i = GetTabCount() - 1; i >= 0; --i)
    {
        if (ChildAt(m_buttonHolder, i)->GetName() == name)
        {
            return i;
        }
    }
    return -1;
}

std::int32_t LTabControl::GetSelectedIndex() const
{
    return FindTab(m_selectedName);
}

RCPtr<LControl> LTabControl::GetSelectedPage() const
{
    return ChildAt(m_pageHolder, GetSelectedIndex());
}

RCPtr<LControl> LTabControl::GetPageByName(const StringT<wchar_t, char>& name) const
{
    return ChildAt(m_pageHolder, FindTab(name));
}

RCPtr<LControl> LTabControl::GetPageAt(std::int32_t index) const
{
    // A page holder with fewer pages than tabs leaves the last tabs without a page.
    return index < GetTabCount() ? ChildAt(m_pageHolder, index) : RCPtr<LControl>();
}

RCPtr<LControl> LTabControl::GetTabByName(const StringT<wchar_t, char>& name) const
{
    return ChildAt(m_buttonHolder, FindTab(name));
}

RCPtr<LControl> LTabControl::GetTabAt(std::int32_t index) const
{
    return ChildAt(m_buttonHolder, index);
}

std::int32_t LTabControl::SelectTab(const StringT<wchar_t, char>& name)
{
    if (!m_buttonHolder || !m_pageHolder)
    {
        return VOSK_E_FAIL;
    }
    // A receiver of the announcement may release the tab control.
    const RCPtr<LControl> self(this);
    const std::int32_t selected = FindTab(name);
    // The selected page is skipped, so choosing the current tab again does not hide it in between.
    // With -1 no index matches, and the pages of all tabs are hidden.
    for (std::int32_t i = GetTabCount() - 1; i >= 0; --i)
    {
        if (i != selected)
        {
            if (const RCPtr<LControl> page = GetPageAt(i))
            {
                page->SetVisible(false);
            }
        }
    }
    // Stored before the hook runs, so that an override of OnTabSelected already reads the new
    // selection.
    m_selectedName = name;
    OnTabSelected(selected);
    if (const RCPtr<LControl> page = GetPageAt(selected))
    {
        page->SetVisible(true);
    }
    // Looked up again by the stored name, because OnTabSelected may have selected another tab.
    const RCPtr<LControl> page = GetSelectedPage();
    Notify(LNotification::Create(L"NID_TAB_SELECTED", RCPtr<LRefCountedObject>(page.Get())));
    return 0;
}

std::int32_t LTabControl::SelectTabAt(std::int32_t index)
{
    if (!m_buttonHolder || index < 0 || index >= GetTabCount())
    {
        return VOSK_E_FAIL;
    }
    // Layout order can differ from insertion order, so the index is turned into a name first: with
    // b added before a but laid out after it, index 0 selects a, which FindTab places at 1.
    const RCPtr<LControl> tab =
        m_buttonHolder->GetChildren().GetAt(static_cast<std::uint32_t>(index), ChildControlList::TabOrder);
    return tab ? SelectTab(tab->GetName()) : VOSK_E_FAIL;
}

std::int32_t LTabControl::OnTabClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                     const RCPtr<LNotification>& /*notification*/)
{
    if (const auto* tab = dynamic_cast<const LControl*>(distributor.Get()))
    {
        SelectTab(tab->GetName());
    }
    return 1;
}

} // namespace Vosk
