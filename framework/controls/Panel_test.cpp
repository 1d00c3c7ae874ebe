/*
 * Checks where the focus lands when Tab walks through panels nested two deep, and which controls
 * an unhandled key passes on its way up. One skin, opened anew for each test, supplies the
 * controls, which the tests focus, hide or disable by path. Tabs are sent to the window, while the
 * tests of unhandled keys call a control's OnKey to read its answer. Recorders log the
 * notifications they receive, and the key parameter itself gathers the route that Route() reads.
 */
#include "controls/Panel.h"

#include "controls/ControlParams.h"
#include "controls/SkinTestWindow.h"
#include "foundation/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;
using Testing::Recorder;

KeyCode Key(std::uint8_t virtualKey, std::uint32_t modifiers = 0)
{
    return KeyCode::FromKey(virtualKey, true, 0, modifiers);
}

// Each wide character is cut to one char, which keeps ASCII names such as those in the skin below
// unchanged.
std::string Narrow(const WString& text)
{
    std::string narrow;
    for (std::int32_t i = 0; i < text.GetLength(); ++i)
    {
        narrow += static_cast<char>(text.GetChars()[i]);
    }
    return narrow;
}

// The names of the controls gathered in the key, in the order they were added: c1, inner, outer
// for a key that started at c1 and was handed up by both nested panels.
std::vector<std::string> Route(const LKeyParam& key)
{
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < key.controls.GetCount(); ++i)
    {
        names.push_back(Narrow(key.controls.GetAt(i)->GetName()));
    }
    return names;
}

// top (a, outer (b1, inner (c1, c2), b2), z): focusable boxes in panels nested two deep.
class PanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The class is registered before the skin that names it is opened. The boxes are plain
        // LControl objects, and the tests expect their stops in the skin's order: a, b1, c1, c2,
        // b2, z.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(R"(<r><Skin Name="s">
            <SubControl Class="Framework.Panel" Name="top" XSizeToControl="Client" XSizeRel="1"
                        YSizeToControl="Client" YSizeRel="1"><Skin Name="t">
              <SubControl Class="Test.Box" Name="a" XSizeAbs="20" YSizeAbs="20"><Skin Name="x"/></SubControl>
              <SubControl Class="Framework.Panel" Name="outer" XPositionAbs="30" XSizeAbs="200" YSizeAbs="100">
                <Skin Name="o">
                <SubControl Class="Test.Box" Name="b1" XSizeAbs="20" YSizeAbs="20"><Skin Name="x"/></SubControl>
                <SubControl Class="Framework.Panel" Name="inner" XPositionAbs="30" XSizeAbs="100" YSizeAbs="50">
                  <Skin Name="i">
                  <SubControl Class="Test.Box" Name="c1" XSizeAbs="20" YSizeAbs="20"><Skin Name="x"/></SubControl>
                  <SubControl Class="Test.Box" Name="c2" XPositionAbs="30" XSizeAbs="20" YSizeAbs="20">
                    <Skin Name="x"/></SubControl>
                </Skin></SubControl>
                <SubControl Class="Test.Box" Name="b2" XPositionAbs="140" XSizeAbs="20" YSizeAbs="20">
                  <Skin Name="x"/></SubControl>
              </Skin></SubControl>
              <SubControl Class="Test.Box" Name="z" YPositionAbs="120" XSizeAbs="20" YSizeAbs="20">
                <Skin Name="x"/></SubControl>
            </Skin></SubControl></Skin></r>)",
                  L"top");
    }

    std::string Focused() const
    {
        const RCPtr<LControl> focused = skin.window->GetFocusedControl();
        return focused ? Narrow(focused->GetName()) : std::string();
    }
    void Focus(const std::wstring& path) { ASSERT_EQ(skin.Find(path)->SetFocus(true), 0); }
    void Tab(std::uint32_t modifiers = 0)
    {
        skin.window->OnKey(LKeyParam::Create(Key(VK_TAB, modifiers), 1));
    }

    Testing::SkinTestWindow skin;
};

TEST_F(PanelTest, TabLeavesANestedPanelAtItsEndsAndATopLevelPanelWraps)
{
    ASSERT_TRUE(skin.Find<LPanel>(L"outer/inner"));
    Focus(L"outer/inner/c1");
    Tab();
    EXPECT_EQ(Focused(), "c2");
    Tab();
    EXPECT_EQ(Focused(), "b2") << "past the inner panel's last stop: the outer panel's next";
    Tab();
    EXPECT_EQ(Focused(), "z");
    Tab();
    EXPECT_EQ(Focused(), "a") << "the top-level panel wraps";

    Tab(KeyCode::FlagShift);
    EXPECT_EQ(Focused(), "z") << "backwards it wraps the other way";
    Focus(L"outer/b2");
    Tab(KeyCode::FlagShift);
    EXPECT_EQ(Focused(), "c2") << "into the inner panel from its end";
    // The first press goes from c2 to c1, the second leaves the inner panel for b1.
    Tab(KeyCode::FlagShift);
    Tab(KeyCode::FlagShift);
    EXPECT_EQ(Focused(), "b1") << "before the inner panel's first stop";
    Tab(KeyCode::FlagShift);
    EXPECT_EQ(Focused(), "a");
}

TEST_F(PanelTest, CtrlTabIsHandedStraightToTheParent)
{
    Focus(L"outer/inner/c1");
    const ConstRCPtr<LKeyParam> key = LKeyParam::Create(Key(VK_TAB, KeyCode::FlagCtrl), 1);
    skin.window->OnKey(key);
    // A control enters the route when it hands the key up. The top panel receives the key but
    // hands it no further, so its name is absent.
    EXPECT_EQ(Route(*key), (std::vector<std::string>{"c1", "inner", "outer"}))
        << "each panel passes it up unwalked, and the top-level panel ends it";
    EXPECT_EQ(Focused(), "c1");

    const ConstRCPtr<LKeyParam> plain = LKeyParam::Create(Key(VK_TAB), 1);
    skin.window->OnKey(plain);
    EXPECT_EQ(Route(*plain), std::vector<std::string>{"c1"}) << "a plain Tab stays inside";
}

TEST_F(PanelTest, HiddenAndDisabledStopsAreSkippedAndAWalkOverOnlySuchHandsTheKeyUp)
{
    skin.Find(L"outer/inner/c2")->SetVisible(false);
    Focus(L"outer/inner/c1");
    Tab();
    EXPECT_EQ(Focused(), "b2") << "the hidden c2 is skipped and the inner panel has no stop left";

    skin.Find(L"outer/inner/c2")->SetVisible(true);
    skin.Find(L"outer/b2")->SetEnabled(false);
    Focus(L"outer/inner/c2");
    Tab();
    EXPECT_EQ(Focused(), "z") << "the disabled b2 is skipped";

    // b2 is still disabled from the step above. With b1 hidden and the inner panel disabled as
    // well, nothing inside the outer panel can take the focus.
    skin.Find(L"outer/b1")->SetVisible(false);
    skin.Find(L"outer/inner")->SetEnabled(false);
    Focus(L"z");
    Tab(KeyCode::FlagShift);
    EXPECT_EQ(Focused(), "outer") << "with no stop left inside, the panel takes the focus itself";
}

TEST_F(PanelTest, AKeyNobodyTakesClimbsPanelByPanelToTheHotKeys)
{
    std::vector<std::string> log;
    skin.window->GetHotKeys()->GetBindings().AddBinding(Key(VK_F5), L"NID_WINDOW_KEY");
    const RCPtr<Recorder> hotKey = Recorder::Create(log, "hot key");
    hotKey->Register(ConstRCPtr<LNotificationDistributor>(skin.window.Get()), L"NID_WINDOW_KEY", 0);
    const RCPtr<Recorder> outerChild = Recorder::Create(log, "outer's child");
    // The outer panel offers keys to its children as NID_SIBLING_KEY, so a recorder on that
    // notification sees what a child would see. This one sets no result, and the climb goes on.
    outerChild->Register(ConstRCPtr<LNotificationDistributor>(skin.Find(L"outer").Get()), L"NID_SIBLING_KEY",
                         0);

    Focus(L"outer/inner/c1");
    const RCPtr<LControl> c1 = skin.Find(L"outer/inner/c1");
    const ConstRCPtr<LKeyParam> f5 = LKeyParam::Create(Key(VK_F5), 1);
    EXPECT_EQ(c1->OnKey(f5), 0) << "the hot key took it";
    EXPECT_EQ(Route(*f5), (std::vector<std::string>{"c1", "inner", "outer"}));
    // The idle pass lets notifications that still wait in a queue arrive before the log is
    // compared. For F6 below it makes the absence of a hot key entry meaningful.
    skin.app->OnIdle(true);
    EXPECT_EQ(log, (std::vector<std::string>{"outer's child", "hot key"}))
        << "the outer panel's children had their turn on the way";

    log.clear();
    EXPECT_EQ(c1->OnKey(LKeyParam::Create(Key(VK_F6), 1)), 1) << "nobody takes F6";
    skin.app->OnIdle(true);
    EXPECT_EQ(log, std::vector<std::string>{"outer's child"});
    // The window outlives this function's log, so the recorders are detached before the log is
    // gone.
    hotKey->UnregisterAll();
    outerChild->UnregisterAll();
}

TEST_F(PanelTest, ASiblingRoutedKeyReachesThePanelsChildrenAndStopsAtTheFirstThatTakesIt)
{
    std::vector<std::string> log;
    // Marks the key as handled: a result of 0 in the sibling parameter ends the routing. The cast
    // is not checked, so the action fits only notifications that carry an LSiblingKeyParam.
    const auto takes =
        [](const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
    { dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get())->result = 0; };
    const ConstRCPtr<LNotificationDistributor> outer(skin.Find(L"outer").Get());
    // Both takers write the same word, so the test holds whichever of them is called first.
    const RCPtr<Recorder> leaves = Recorder::Create(log, "leaves");
    const RCPtr<Recorder> takesFirst = Recorder::Create(log, "takes");
    const RCPtr<Recorder> takesToo = Recorder::Create(log, "takes");
    takesFirst->action = takes;
    takesToo->action = takes;
    leaves->Register(outer, L"NID_SIBLING_KEY", 0);
    takesFirst->Register(outer, L"NID_SIBLING_KEY", 0);
    takesToo->Register(outer, L"NID_SIBLING_KEY", 0);

    // "a" leaves the key; the top panel offers it to its other children, the outer panel among them.
    Focus(L"a");
    const ConstRCPtr<LKeyParam> key = LKeyParam::Create(Key(VK_F7), 1);
    EXPECT_EQ(skin.Find(L"a")->OnKey(key), 0) << "handled inside the sibling panel";
    // Asserted rather than expected, since back() on an empty log would be undefined.
    ASSERT_EQ(std::count(log.begin(), log.end(), "takes"), 1) << "the routing stopped at the first taker";
    EXPECT_EQ(log.back(), "takes");
    EXPECT_EQ(Route(*key), std::vector<std::string>{"a"}) << "nothing climbed past the top panel";

    for (const RCPtr<Recorder>& recorder : {leaves, takesFirst, takesToo})
    {
        recorder->UnregisterAll();
    }
}

} // namespace
} // namespace Vosk
