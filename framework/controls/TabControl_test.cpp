/*
 * Builds a skin with four tab controls as a markup string, opens it afresh for each test and
 * drives the controls by simulated clicks and direct calls. The checks compare the names of the
 * visible pages, and the pages carried by the announcements, with expected lists. The controls
 * differ in how many buttons and pages they have, which covers matching, surplus and absent pages
 * as well as a control without tabs.
 */
#include "controls/TabControl.h"

#include "controls/ControlTestTree.h"
#include "controls/SkinTestWindow.h"
#include "foundation/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

// Builds a holder with one child box per name. The children keep the order of the list, so the
// name at position i becomes the button or page at index i. The extra text goes unchanged into
// each child's opening tag and therefore needs its own leading space; an empty list gives a holder
// without children.
std::string Boxes(const char* holder, std::initializer_list<const char*> names, const char* extra = "")
{
    std::string boxes =
        std::string("<SubControl Class=\"Test.Box\" Name=\"") + holder + "\"><Skin Name=\"h\">";
    for (const char* name : names)
    {
        boxes += std::string("<SubControl Class=\"Test.Box\" Name=\"") + name + "\"" + extra +
                 "><Skin Name=\"x\"/></SubControl>";
    }
    return boxes + "</Skin></SubControl>";
}

std::string Tabs(const char* name, const std::string& buttons, const std::string& pages)
{
    return std::string("<SubControl Class=\"Framework.TabControl\" Name=\"") + name + "\"><Skin Name=\"c\">" +
           buttons + pages + "</Skin></SubControl>";
}

// Three tabs with their pages; two tabs with three pages, the last hidden; three tabs with two pages; a tab
// control without buttons.
std::string Skin()
{
    return R"(<r><Skin Name="s"><SubControl Class="Test.Box" Name="top"><Skin Name="t">)" +
           Tabs("three", Boxes("buttonHolder", {"one", "two", "three"}),
                Boxes("pageHolder", {"p1", "p2", "p3"})) +
           Tabs("extra", Boxes("buttonHolder", {"one", "two"}),
                R"(<SubControl Class="Test.Box" Name="pageHolder"><Skin Name="h">
                      <SubControl Class="Test.Box" Name="p1"><Skin Name="x"/></SubControl>
                      <SubControl Class="Test.Box" Name="p2"><Skin Name="x"/></SubControl>
                      <SubControl Class="Test.Box" Name="p3" IsVisible="False"><Skin Name="x"/></SubControl>
                      <SubControl Class="Test.Box" Name="p4"><Skin Name="x"/></SubControl>
                    </Skin></SubControl>)") +
           Tabs("short", Boxes("buttonHolder", {"one", "two", "three"}), Boxes("pageHolder", {"p1", "p2"})) +
           Tabs("empty", Boxes("buttonHolder", {}), Boxes("pageHolder", {"p1"})) +
           "</Skin></SubControl></Skin></r>";
}

class TabControlTest : public testing::Test
{
protected:
    // The Test.Box class has to be registered before the skin opens, because the skin names it for
    // its root, its holders and their children.
    void SetUp() override
    {
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(Skin(), L"top");
    }
    // The recorder's action captures the fixture, so it is unregistered before the fixture's
    // members are destroyed.
    void TearDown() override { recorder->UnregisterAll(); }

    // The pages of the tab control that are visible, by name.
    std::string Shown(const wchar_t* tabs)
    {
        std::string shown;
        const RCPtr<LControl> holder = skin.Find(std::wstring(tabs) + L"/pageHolder");
        for (std::int32_t i = 0; i < holder->GetChildren().GetCount(); ++i)
        {
            const RCPtr<LControl> page =
                holder->GetChildren().GetAt(i, LControl::ChildControlList::InsertionOrder);
            // Reads the page's own flag, so the result does not depend on whether its holder or
            // the tab control is visible.
            if (page->GetLayoutDescriptor()->IsVisible)
            {
                // The separator is added only after a first name: two visible pages give "p1 p4",
                // none gives an empty string.
                shown += (shown.empty() ? "" : " ") + Testing::Narrow(page->GetName());
            }
        }
        return shown;
    }
    // Clicks the tab button as the pointer would.
    void Click(const wchar_t* tabs, const wchar_t* button)
    {
        // Calls the button's click handler directly, so no hit testing decides which control
        // receives the click.
        skin.Find(std::wstring(tabs) + L"/buttonHolder/" + button)
            ->OnLeftClick(LMouseButtonParam::Create(MouseButtonLeft, LongPoint{1, 1}, 0, false, 0, 0));
    }
    // Records the page each NID_TAB_SELECTED carries ("-" for none).
    void Listen(const wchar_t* tabs)
    {
        // Registered after the skin has opened, so the selection made by Initialize is not
        // recorded and the list starts empty.
        recorder->Register(ConstRCPtr<LNotificationDistributor>(skin.Find(tabs).Get()), L"NID_TAB_SELECTED",
                           0);
        recorder->action = [this](const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& n)
        {
            const RCPtr<LControl> page = RCPtr<LControl>::CastFrom(n->GetParameter());
            pages.push_back(page ? Testing::Narrow(page->GetName()) : "-");
        };
    }

    Testing::SkinTestWindow skin;
    std::vector<std::string> log;
    std::vector<std::string> pages;
    // Members are initialised in declaration order, so the log that the recorder takes must stay
    // declared above it.
    RCPtr<Testing::Recorder> recorder = Testing::Recorder::Create(log, "tab");
};

TEST_F(TabControlTest, AClickedTabShowsItsPageOnlyAndAnnouncesIt)
{
    const RCPtr<LTabControl> tabs = skin.Find<LTabControl>(L"three");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(Shown(L"three"), "p1") << "the first tab from the start";
    EXPECT_EQ(tabs->GetTabCount(), 3);
    EXPECT_EQ(tabs->FindTab(L"three"), 2);
    EXPECT_EQ(tabs->FindTab(L"four"), -1);
    Listen(L"three");

    Click(L"three", L"two");
    EXPECT_EQ(Shown(L"three"), "p2");
    EXPECT_EQ(tabs->GetSelectedIndex(), 1);
    EXPECT_EQ(Testing::Narrow(tabs->GetSelectedName()), "two");
    EXPECT_EQ(tabs->GetSelectedPage().Get(), tabs->GetPageByName(L"two").Get());
    EXPECT_EQ(tabs->GetTabAt(1).Get(), tabs->GetTabByName(L"two").Get());
    EXPECT_EQ(pages, std::vector<std::string>{"p2"});

    EXPECT_EQ(tabs->SelectTabAt(2), 0);
    EXPECT_EQ(Shown(L"three"), "p3");
    EXPECT_EQ(tabs->SelectTabAt(3), VOSK_E_FAIL);
    EXPECT_EQ(tabs->SelectTabAt(-1), VOSK_E_FAIL);
    EXPECT_EQ(tabs->SelectTab(L"none"), 0);
    EXPECT_EQ(Shown(L"three"), "") << "a name no tab has hides every page";
    // Three entries for five calls after the click's page was checked: the two failed SelectTabAt
    // calls announce nothing, while the unknown name is announced without a page.
    EXPECT_EQ(pages, (std::vector<std::string>{"p2", "p3", "-"}));
}

TEST_F(TabControlTest, ASkinAppliedAgainKeepsTheSelectedTab)
{
    const RCPtr<LTabControl> tabs = skin.Find<LTabControl>(L"three");
    Click(L"three", L"three");
    // The skin shows its pages again as it gives them their descriptors.
    skin.Find(L"three/pageHolder/p1")->SetVisible(true);
    // The selected name is still "three", so the reselection at the end of ApplyDescriptor has to
    // hide p1 again and keep p3.
    tabs->ApplyDescriptor(tabs->GetDescriptor());
    EXPECT_EQ(Shown(L"three"), "p3");
    EXPECT_EQ(Testing::Narrow(tabs->GetSelectedName()), "three");
}

TEST_F(TabControlTest, PagesBeyondTheTabsAndTabsWithoutPagesAreLeftAlone)
{
    // Only indexes 0 and 1 have tabs, so the hiding loop reaches p2 but neither p3 nor p4,
    // whatever their visibility in the skin.
    EXPECT_EQ(Shown(L"extra"), "p1 p4") << "the third page stays hidden, the fourth shown";
    Click(L"extra", L"two");
    EXPECT_EQ(Shown(L"extra"), "p2 p4");

    const RCPtr<LTabControl> tabs = skin.Find<LTabControl>(L"short");
    Listen(L"short");
    Click(L"short", L"three");
    // The third tab has index 2 and there are only two pages: both are hidden, nothing takes their
    // place, and the announcement carries null, recorded as "-".
    EXPECT_EQ(Shown(L"short"), "");
    EXPECT_FALSE(tabs->GetPageAt(2));
    EXPECT_FALSE(tabs->GetSelectedPage());
    EXPECT_EQ(pages, std::vector<std::string>{"-"});
    Click(L"short", L"two");
    EXPECT_EQ(Shown(L"short"), "p2");

    const RCPtr<LTabControl> empty = skin.Find<LTabControl>(L"empty");
    EXPECT_EQ(empty->GetTabCount(), 0);
    // Without tabs even index 0 is out of range, and GetPageAt refuses it too although the holder
    // has a page p1.
    EXPECT_EQ(empty->SelectTabAt(0), VOSK_E_FAIL);
    EXPECT_FALSE(empty->GetPageAt(0));
}

} // namespace
} // namespace Vosk
