/*
 * Exercises the scroll view through real controls: an XML skin builds a view with two bars and a
 * corner, and the tests change its client extent, its scroll offset or a bar's value. They then
 * read back which bars are displayed, the client size, the bars' ranges and the offset. The
 * expected numbers mostly come from one chain: a bar that appears shrinks the client area, which
 * sets the other axis's need for a bar and the range left to scroll. Later tests cover the wheel,
 * the extent taken from children, a skin change, the hooks for derived views and grab dragging.
 */
#include "controls/ScrollView.h"

#include "controls/ControlTestTree.h"
#include "controls/Panel.h"
#include "controls/Scrollbar.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vosk
{
namespace
{

using Testing::Listener;

// A view 200 by 190 whose bars reach to a docked corner 16 wide and 12 high in its bottom right; a second
// view whose width follows its children.
constexpr const char* ViewSkin = R"(<r><Skin Name="s">
    <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                YSizeRel="1"><Skin Name="t">
      <SubControl Class="Framework.Panel" Name="view" XSizeAbs="200" YSizeAbs="190"><Skin Name="v">
        <SubControl Class="Test.Box" Name="corner" XIsDocked="True" YIsDocked="True" XPositionRel="1"
                    XPlacementAnchor="1" YPositionRel="1" YPlacementAnchor="1" XSizeAbs="16" YSizeAbs="12">
          <Skin Name="x"/></SubControl>
        <SubControl Class="Framework.ScrollBar" Name="hBar" XIsDocked="True" YIsDocked="True" YPositionRel="1"
                    YPlacementAnchor="1" XSizeToControl="corner" XSizeAbs="0" YSizeToControl="corner"
                    YSizeAbs="0"><Skin Name="x"/></SubControl>
        <SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True" XPositionRel="1"
                    XPlacementAnchor="1" XSizeToControl="corner" XSizeAbs="0" YSizeToControl="corner"
                    YSizeAbs="0"><Skin Name="x"/></SubControl>
      </Skin></SubControl>
      <SubControl Class="Framework.Panel" Name="auto" XPositionAbs="300" XSizeAbs="100" YSizeAbs="100">
        <Skin Name="a">
        <SubControl Class="Test.Box" Name="content" XPositionAbs="10" XSizeAbs="250" YSizeAbs="50"><Skin Name="x"/>
        </SubControl>
        <SubControl Class="Test.Box" Name="docked" XIsDocked="True" XPositionAbs="500" XSizeAbs="50" YSizeAbs="50">
          <Skin Name="x"/></SubControl>
      </Skin>
        <CreateParamList><CreateParam ID="AUTO_CLIENT_EXTENT_X"> TRUE </CreateParam>
          <CreateParam ID="AUTO_CLIENT_EXTENT_Y">false</CreateParam></CreateParamList>
      </SubControl>
    </Skin></SubControl></Skin></r>)";

// Opens ViewSkin afresh for each test, so a test starts with a 200 by 190 view that has no extent
// and shows no bar. The auto view shares the window but is used by one test alone.
class ScrollViewTest : public testing::Test
{
protected:
    // The control class has to be registered before Open, because the skin creates Test.Box
    // children by that name. A fatal assertion in SetUp keeps the test body from running, so the
    // tests can use view, hBar and vBar without checking them again.
    void SetUp() override
    {
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.osWindow.active = true;
        skin.Open(ViewSkin, L"top");
        view = skin.Find<LPanel>(L"view");
        ASSERT_TRUE(view);
        hBar = view->GetHorizontalBar();
        vBar = view->GetVerticalBar();
        ASSERT_TRUE(hBar && vBar);
    }
    // Runs while the fixture's members still exist, so the registrations end before the controls
    // they listen to can go.
    void TearDown() override { listener->UnregisterAll(); }

    DoublePoint Client() const
    {
        const DoubleRect client = view->GetClientSize();
        return DoublePoint{client.width, client.height};
    }
    // Codes 0 and 1 go to the vertical wheel handler, 0 moving forward and 1 back; 2 and 3 do the
    // same for the horizontal one. The result is the handler's own: 0 when a bar took the wheel, 1
    // when none is displayed.
    std::int32_t Wheel(std::int32_t code, std::uint32_t modifiers)
    {
        const ConstRCPtr<LMouseWheelParam> wheel =
            LMouseWheelParam::Create(LongPoint{50, 50}, modifiers, code);
        return code < 2 ? view->OnVerticalWheel(wheel) : view->OnHorizontalWheel(wheel);
    }

    // Declared first and so destroyed last: the control pointers below are released before the
    // window that hosts the controls.
    Testing::SkinTestWindow skin;
    RCPtr<LPanel> view;
    RCPtr<LScrollbar> hBar;
    RCPtr<LScrollbar> vBar;
    RCPtr<Listener> listener = Listener::Create();
};

TEST_F(ScrollViewTest, ContentThatFitsShowsNoBarAndResetsTheOffset)
{
    // The thickness is known although no bar shows. It differs from GetScrollBarSize, which gives
    // the room the bars take now and is 0 here.
    EXPECT_EQ(view->GetBarThickness().x, 16) << "the corner's skin width";
    EXPECT_EQ(view->GetBarThickness().y, 12);
    EXPECT_FALSE(hBar->IsDisplayed(0)) << "no content yet";
    EXPECT_FALSE(vBar->IsDisplayed(0));
    EXPECT_EQ(view->GetScrollBarSize().x, 0);
    EXPECT_EQ(view->GetScrollBarSize().y, 0);

    // The large extent comes first so that there is an offset to lose; with an extent that fits,
    // SetScrollOffset would have no range to move in.
    view->SetClientExtent(DoublePoint{400, 1000});
    view->SetScrollOffset(DoublePoint{30, 40});
    view->SetClientExtent(DoublePoint{150, 190});
    EXPECT_FALSE(hBar->IsDisplayed(0));
    EXPECT_FALSE(vBar->IsDisplayed(0));
    EXPECT_EQ(Client().x, 200);
    EXPECT_EQ(Client().y, 190);
    EXPECT_EQ(view->GetScrollOffset().x, 0) << "the offset returns to 0";
    EXPECT_EQ(view->GetScrollOffset().y, 0);
    // The range end is not clamped: 150 - 200 = -50 across and 190 - 190 = 0 down. The page
    // fraction is held at 1, although 200 / 150 is more.
    EXPECT_EQ(hBar->NormalizedToValue(1), -50) << "0 to extent less size";
    EXPECT_EQ(vBar->NormalizedToValue(1), 0);
    EXPECT_EQ(hBar->GetPageFraction(), 1);
    EXPECT_EQ(vBar->GetPageFraction(), 1);
}

TEST_F(ScrollViewTest, WiderContentShowsTheHorizontalBarAndThenTheVerticalOneWhenItTakesTheRoom)
{
    // 300 exceeds the 200 available, so the horizontal bar appears and takes 12 pixels of height:
    // 190 - 12 = 178.
    view->SetClientExtent(DoublePoint{300, 170});
    EXPECT_TRUE(hBar->IsDisplayed(0));
    EXPECT_FALSE(vBar->IsDisplayed(0)) << "170 still fits above the bar";
    EXPECT_EQ(hBar->GetBounds().height, 12);
    EXPECT_EQ(hBar->GetBounds().width, 200) << "to the corner, now 0 wide";
    EXPECT_EQ(Client().x, 200);
    EXPECT_EQ(Client().y, 178);

    // The bars depend on each other. 185 fits until the horizontal bar takes its 12 pixels; the
    // vertical bar then takes 16 of the width, leaving 184 by 178. The ranges follow from that
    // final size: 300 - 184 = 116 and 185 - 178 = 7.
    view->SetClientExtent(DoublePoint{300, 185});
    EXPECT_TRUE(hBar->IsDisplayed(0));
    EXPECT_TRUE(vBar->IsDisplayed(0)) << "185 fits 190, but not the 178 the bar leaves";
    EXPECT_EQ(vBar->GetBounds().width, 16);
    EXPECT_EQ(vBar->GetBounds().height, 178) << "down to the corner";
    EXPECT_EQ(hBar->GetBounds().width, 184);
    EXPECT_EQ(Client().x, 184);
    EXPECT_EQ(Client().y, 178);
    EXPECT_EQ(view->GetScrollBarSize().x, 16);
    EXPECT_EQ(view->GetScrollBarSize().y, 12);
    EXPECT_EQ(hBar->NormalizedToValue(1), 116);
    EXPECT_EQ(vBar->NormalizedToValue(1), 7);
    EXPECT_FLOAT_EQ(static_cast<float>(hBar->GetPageFraction()), 184.0f / 300.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(hBar->GetLargeStep()), 1.0f) << "184 / 116, at most 1";

    // 100 fits even beside the vertical bar (184), so the horizontal bar goes and the vertical one
    // gets the full 190 back.
    view->SetClientExtent(DoublePoint{100, 400});
    EXPECT_FALSE(hBar->IsDisplayed(0));
    EXPECT_TRUE(vBar->IsDisplayed(0)) << "taller only";
    EXPECT_EQ(vBar->GetBounds().height, 190);
    EXPECT_EQ(Client().x, 184);
}

TEST_F(ScrollViewTest, AnExtentChangeBelowTheToleranceSendsNothing)
{
    listener->Listen(RCPtr<LControl>(view.Get()), {L"NID_CLIENT_EXTENT_CHANGE"});
    EXPECT_EQ(view->SetClientExtent(DoublePoint{300, 100}), 0);
    EXPECT_EQ(listener->Take(), std::vector<std::string>{"view NID_CLIENT_EXTENT_CHANGE"});
    // The extent returns to 0 because differences this small can be represented there; next to 300
    // a double would round them away. The Take that follows discards this change's notification so
    // that the next check starts empty.
    EXPECT_EQ(view->SetClientExtent(DoublePoint{0, 0}), 0);
    listener->Take();
    EXPECT_EQ(view->SetClientExtent(DoublePoint{2e-15, 2e-15}), 1);
    EXPECT_TRUE(listener->Take().empty());
    EXPECT_EQ(view->GetClientExtent().x, 0) << "kept";
    // One axis beyond the 2.22e-15 tolerance is enough: the unchanged 0 across does not hold the
    // change back.
    EXPECT_EQ(view->SetClientExtent(DoublePoint{0, 3e-15}), 0);
    EXPECT_EQ(listener->Take().size(), 1u);
}

TEST_F(ScrollViewTest, InStepModeTheVerticalBarCountsWholeSteps)
{
    // SetScrollStep just stores the step, so it comes before SetClientExtent, whose sync of the
    // bars applies it.
    view->SetScrollStep(1, true, 20);
    view->SetClientExtent(DoublePoint{100, 1000});
    ASSERT_TRUE(vBar->IsDisplayed(0));
    ASSERT_EQ(Client().y, 190);
    // 1000 / 20 gives 50 steps and 190 / 20 = 9.5 counts as 9 that fit, so the range is 50 - 9 =
    // 41. The large step is those 9 steps over the range, the page fraction 9 / 50 = 0.18.
    EXPECT_EQ(vBar->NormalizedToValue(1), 41) << "50 steps less the 9 that fit";
    EXPECT_DOUBLE_EQ(vBar->GetSmallStep(), 1.0 / 41);
    EXPECT_DOUBLE_EQ(vBar->GetLargeStep(), 9.0 / 41);
    EXPECT_DOUBLE_EQ(vBar->GetPageFraction(), 0.18);

    vBar->SetValue(vBar->ValueToNormalized(3));
    EXPECT_EQ(view->GetScrollOffset().y, 60);
    // The bar keeps 3.9 while the offset takes the whole part: 3 * 20 = 60.
    vBar->SetValue(vBar->ValueToNormalized(3.9));
    EXPECT_EQ(view->GetScrollOffset().y, 60) << "whole steps";

    // 300 / 20 = 15 steps less 9 leaves 6. The normalized value has to change for the bar to stay
    // at 3.9 steps; keeping 3.9 / 41 would put it near 0.57 and scroll the content back to the
    // top.
    view->SetClientExtent(DoublePoint{100, 300});
    EXPECT_EQ(vBar->NormalizedToValue(1), 6);
    EXPECT_NEAR(vBar->NormalizedToValue(vBar->GetValue()), 3.9, 1e-12) << "the value stays in steps";
    EXPECT_EQ(view->GetScrollOffset().y, 60);
}

TEST_F(ScrollViewTest, AnOffsetSetByCodeMovesTheBarsWithoutScrollingAgain)
{
    view->SetScrollStep(1, true, 20);
    view->SetClientExtent(DoublePoint{400, 1000});
    listener->Listen(RCPtr<LControl>(view.Get()), {L"NID_SCROLL_OFFSET_CHANGE"});
    listener->Listen(RCPtr<LControl>(vBar.Get()), {L"NID_VALUE_CHANGE"});
    // 110 is deliberately no multiple of 20. The bar is set to 110 / 822, about 5.6 of its 42
    // steps; if its value notification scrolled the view, the offset would fall back to 5 * 20 =
    // 100.
    view->SetScrollOffset(DoublePoint{54, 110});
    EXPECT_EQ(view->GetScrollOffset().x, 54);
    EXPECT_EQ(view->GetScrollOffset().y, 110) << "not drawn back to a whole step by the bar";
    // Outside listeners still hear the bar's change, and before the view's own notification; what
    // is held back is the view's reaction to it.
    EXPECT_EQ(listener->Take(),
              (std::vector<std::string>{"vBar NID_VALUE_CHANGE", "view NID_SCROLL_OFFSET_CHANGE"}));
    EXPECT_DOUBLE_EQ(hBar->GetValue(), 54.0 / (400 - 184));
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 110.0 / (1000 - 178));

    // Checks that the hold on the bar's notifications ends with the call: 2 steps of 20 pixels
    // scroll to 40.
    vBar->SetValue(vBar->ValueToNormalized(2));
    EXPECT_EQ(view->GetScrollOffset().y, 40) << "the bar itself still scrolls";
}

TEST_F(ScrollViewTest, TheWheelsMoveTheBarsAndWithoutABarGoToTheParent)
{
    EXPECT_EQ(Wheel(0, 0), 1) << "no bar displayed: the parent's turn";
    EXPECT_EQ(Wheel(2, 0), 1);

    // Both bars: 178 of 1000 pixels shown down, 184 of 400 across; a small step is a tenth of a page. The
    // bars then follow the whole-pixel offsets.
    view->SetClientExtent(DoublePoint{400, 1000});
    ASSERT_TRUE(hBar->IsDisplayed(0) && vBar->IsDisplayed(0));
    const auto offset = [this] { return std::pair(view->GetScrollOffset().x, view->GetScrollOffset().y); };
    // A tenth of the 178 pixel page is 17.8, which becomes 18. The bar is then set from the
    // rounded offset, so the next step starts at 18 and not at 17.8.
    EXPECT_EQ(Wheel(0, 0), 0);
    EXPECT_EQ(offset(), std::pair(0.0, 18.0)) << "down a small step";
    EXPECT_DOUBLE_EQ(vBar->GetValue(), 18.0 / 822);
    // 18 - 17.8 = 0.2, which rounds to 0.
    EXPECT_EQ(Wheel(1, 0), 0);
    EXPECT_EQ(offset(), std::pair(0.0, 0.0)) << "up";
    EXPECT_EQ(Wheel(0, 0x8), 0);
    EXPECT_EQ(offset(), std::pair(0.0, 178.0)) << "Shift: the large step, a page";
    // A tenth of 184 is 18.4, rounded to 18; the vertical offset stays at 178.
    EXPECT_EQ(Wheel(0, 0x40), 0);
    EXPECT_EQ(offset(), std::pair(18.0, 178.0)) << "Alt: the vertical wheel moves across";
    // A whole page on top of the 18 already scrolled: 18 + 184 = 202, still inside the range of
    // 216.
    EXPECT_EQ(Wheel(2, 0x8), 0);
    EXPECT_EQ(offset(), std::pair(202.0, 178.0)) << "the horizontal wheel, with Shift";
    // 202 - 18.4 = 183.6, rounded to 184.
    EXPECT_EQ(Wheel(3, 0), 0);
    EXPECT_EQ(offset(), std::pair(184.0, 178.0));

    // Without the vertical bar the client is 200 wide again and the range shrinks from 216 to 200.
    // The offset of 184 still lies inside it and is kept, while the vertical one returns to 0.
    view->SetClientExtent(DoublePoint{400, 100});
    ASSERT_FALSE(vBar->IsDisplayed(0));
    EXPECT_EQ(offset(), std::pair(184.0, 0.0));
    EXPECT_EQ(Wheel(1, 0), 0);
    EXPECT_EQ(offset(), std::pair(164.0, 0.0)) << "the only bar takes the vertical wheel: 20 of 200 pixels";
}

TEST_F(ScrollViewTest, ScrollLimitsFollowTheExtentAndTheClientSize)
{
    view->SetClientExtent(DoublePoint{0, 1000});
    const DoubleRect limit = view->GetMaxScrollOffset();
    EXPECT_EQ(limit.width, 4503599627370496.0) << "no extent across: unlimited";
    // 1000 - 190: an extent of 0 across shows no horizontal bar, so the full height counts.
    EXPECT_EQ(limit.height, 810);
    view->SetClientExtent(DoublePoint{150, 100});
    EXPECT_EQ(view->GetMaxScrollOffset().width, 0);
    EXPECT_EQ(view->GetMaxScrollOffset().height, 0);
}

TEST_F(ScrollViewTest, TheAutomaticExtentFollowsTheChildrenThatAreNotDocked)
{
    const RCPtr<LPanel> automatic = skin.Find<LPanel>(L"auto");
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->GetAutoClientExtentMode(), LScrollView::AutoExtentWidth)
        << "a trimmed TRUE, and false";
    // The content's far edge is 10 + 250 = 260. The docked child would reach 550 if it counted.
    EXPECT_EQ(automatic->GetClientExtent().x, 260) << "the docked child does not count";
    EXPECT_EQ(automatic->GetClientExtent().y, 0);

    const RCPtr<LControl> content = skin.Find(L"auto/content");
    PositionSpec x;
    SizeSpec width;
    // The current placement is read first so that only the width changes and the position of 10 is
    // written back as it was.
    content->GetLayoutDescriptor()->GetPlacement(0, x, width);
    width.Abs = 300;
    content->SetPlacement(0, x, width);
    EXPECT_EQ(automatic->GetClientExtent().x, 310) << "a child that grows widens the extent";

    automatic->SetAutoClientExtent(LScrollView::AutoExtentBoth, 5, 7);
    // The margins are added to the children's far edges, 310 + 5 and 50 + 7; GetChildrenExtent
    // itself leaves them out.
    EXPECT_EQ(automatic->GetClientExtent().x, 315);
    EXPECT_EQ(automatic->GetClientExtent().y, 57);
    EXPECT_EQ(automatic->GetChildrenExtent().x, 310);
}

TEST_F(ScrollViewTest, ASkinChangeDecidesTheBarsAnewWithTheNewCornersThickness)
{
    view->SetClientExtent(DoublePoint{400, 1000});
    view->SetScrollOffset(DoublePoint{20, 100});
    std::string second = ViewSkin;
    // The counts passed to replace are the exact lengths of the strings searched for, so an edit
    // to ViewSkin or to these strings must keep them in step. The new name keeps the second skin
    // apart from the first in the same factory.
    second.replace(second.find(R"(<Skin Name="s">)"), 15, R"(<Skin Name="s2">)");
    second.replace(second.find(R"(XSizeAbs="16" YSizeAbs="12")"), 27, R"(XSizeAbs="20" YSizeAbs="14")");
    ASSERT_EQ(skin.Factory().ParseXML(second.c_str(), 0), 0);
    ASSERT_EQ(skin.app->SetSkin(1), 0);

    ASSERT_EQ(skin.Find<LPanel>(L"view").Get(), view.Get()) << "the same view, its descriptor applied again";
    EXPECT_EQ(view->GetBarThickness().x, 20);
    EXPECT_EQ(view->GetBarThickness().y, 14);
    EXPECT_TRUE(hBar->IsDisplayed(0));
    EXPECT_TRUE(vBar->IsDisplayed(0));
    EXPECT_EQ(vBar->GetBounds().width, 20);
    EXPECT_EQ(hBar->GetBounds().height, 14);
    // 200 - 20 and 190 - 14; the vertical range becomes 1000 - 176 = 824. The offset of 100 stays
    // in pixels, so the bar's value has to follow the new range.
    EXPECT_EQ(Client().x, 180);
    EXPECT_EQ(Client().y, 176);
    EXPECT_EQ(vBar->NormalizedToValue(1), 824);
    EXPECT_EQ(view->GetScrollOffset().y, 100) << "the content stays where it was";

    // The bars still react to the extent after the skin change, so hBar and vBar, fetched in
    // SetUp, remain the view's bars.
    view->SetClientExtent(DoublePoint{100, 100});
    EXPECT_FALSE(hBar->IsDisplayed(0));
    EXPECT_FALSE(vBar->IsDisplayed(0));
}

// Counts the scroll view's hooks, as the list box uses them to lay its rows out around the bars.
class HookedView : public LScrollView
{
public:
    // Takes the same arguments as LScrollView, so the class can be registered through
    // LControl::CreateFunction and created from the skin.
    HookedView(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
        : LScrollView(parent, name, mostDerived)
    {
    }
    void OnClientSizeChanged() override { ++clientSizeChanges; }
    void OnScrollBarVisibilityChanged(std::int32_t axis) override { ++barChanges[axis]; }

    int clientSizeChanges = 0;
    int barChanges[2] = {0, 0};
};

TEST(ScrollViewHooks, TheHooksTellWhichBarCameOrWentAndThatTheClientSizeChanged)
{
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.Factory().RegisterControlClass(L"Test.View", &LControl::CreateFunction<HookedView>);
    std::string document = ViewSkin;
    // Swaps the class of the view alone; its corner and bars stay as in ViewSkin. The 35 is the
    // length of the text replaced.
    document.replace(document.find(R"(Class="Framework.Panel" Name="view")"), 35,
                     R"(Class="Test.View" Name="view")");
    skin.Open(document, L"top");
    const RCPtr<HookedView> view = skin.Find<HookedView>(L"view");
    ASSERT_TRUE(view);
    const auto counts = [&view] {
        return std::vector<int>{view->clientSizeChanges, view->barChanges[0], view->barChanges[1]};
    };
    // Opening the skin may already have called the hooks, so the checks below compare with this
    // starting point and not with 0.
    const std::vector<int> start = counts();

    view->SetClientExtent(DoublePoint{300, 100});
    EXPECT_EQ(counts(), (std::vector<int>{start[0] + 1, start[1] + 1, start[2]}))
        << "the horizontal bar came";
    view->SetClientExtent(DoublePoint{310, 100});
    EXPECT_EQ(counts(), (std::vector<int>{start[0] + 1, start[1] + 1, start[2]})) << "no bar changed";
    view->SetClientExtent(DoublePoint{310, 1000});
    EXPECT_EQ(counts(), (std::vector<int>{start[0] + 2, start[1] + 1, start[2] + 1}))
        << "the vertical bar came";
    // Both bars go in one update: each axis is reported once, but the client size change is
    // reported a single time for the two.
    view->SetClientExtent(DoublePoint{0, 0});
    EXPECT_EQ(counts(), (std::vector<int>{start[0] + 3, start[1] + 2, start[2] + 2})) << "both went";
}

// A view 100 by 100 at the window's corner, filled with its look, whose content is 300 wide.
TEST(ScrollViewGrab, WithTheGrabOptionALeftDragScrollsTheContentHorizontally)
{
    for (const bool grab : {false, true})
    {
        // A new window for each pass, so no offset or pointer state carries over from the run
        // without the option.
        Testing::SkinTestWindow skin;
        Testing::OpenBoxed(skin, Testing::BoxedSkin(Testing::SolidLooks({{"fill", {0xFF336699}}}), R"(
                <SubControl Class="Framework.Panel" Name="view" XSizeAbs="100" YSizeAbs="100">
                  <Skin Name="v" LookList="fill">
                  <SubControl Class="Test.Box" Name="content" XSizeAbs="300" YSizeAbs="300"><Skin Name="c"/>
                  </SubControl></Skin>
                  <CreateParamList><CreateParam ID="AUTO_CLIENT_EXTENT_X">true</CreateParam>
                    <CreateParam ID="AUTO_CLIENT_EXTENT_Y">true</CreateParam></CreateParamList>
                </SubControl>)"),
                           LongPoint{300, 200});
        const RCPtr<LScrollView> view = skin.Find<LScrollView>(L"view");
        ASSERT_TRUE(view);
        view->SetGrabScrolling(grab);
        Testing::Pointer pointer(skin);
        pointer.Move(80, 80);
        pointer.Press(80, 80);
        skin.app->seconds = 0.01;
        // This move begins the drag, and the scrolling counts from here and not from the press: 70
        // - 40 = 30, where 80 - 40 would give 40.
        pointer.Move(70, 70);
        skin.app->seconds = 0.02;
        pointer.Move(40, 40);
        EXPECT_EQ(view->GetScrollOffset().x, grab ? 30 : 0)
            << "grab " << grab << ": from where the drag began";
        // The content is 300 high in a 100 high view and the pointer also moved 30 up, so there
        // was room to scroll down had the drag allowed it.
        EXPECT_EQ(view->GetScrollOffset().y, 0) << "horizontally only";
        // The button goes up well after the last move and after the checks, so nothing the release
        // sets off can affect them.
        skin.app->seconds = 1;
        pointer.Release(40, 40);
    }
}

} // namespace
} // namespace Vosk
