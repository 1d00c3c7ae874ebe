/*
 * Drives splitters with simulated pointer input in a test window and checks the sizes and
 * positions that the layout gives afterwards. The fixture's panel stacks pane, splitter and
 * remaining area along Y, so one drag or size change moves all three and their heights add up to
 * the panel's. The tests work through placements: they change a height, drag or shrink, then read
 * bounds straight after the call. The last test needs no layout chain; it draws a vertical
 * splitter alone and reads its look from pixels.
 */
#include "controls/Splitter.h"

#include "controls/DrawnSkinWindow.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"

#include <core/Clock.h>

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{
namespace
{

// A panel 100 by 300 at the window's corner, split by a horizontal splitter 10 high placed under its pane
// (100 high, between 40 and 150); the area below the splitter fills the rest of the panel and needs at least
// 60. Beside it at x 200, a panel whose vertical splitter at x 50 names no pane.
class SplitterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Testing::OpenBoxed(skin, Testing::BoxedSkin(Testing::SolidLooks({{"bar", {0xFF204060}}}), R"(
              <SubControl Class="Test.Box" Name="panel" XSizeAbs="100" YSizeAbs="300"><Skin Name="p">
                <SubControl Class="Test.Box" Name="pane" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="100"
                            YMinSizeAbs="40" YMaxSizeAbs="150"><Skin Name="a"/></SubControl>
                <SubControl Class="Framework.SplitterH" Name="splitter" LayoutOrder="1" XSizeToControl="Client"
                            XSizeRel="1" XSizeAbs="0" YPositionToControl="pane" YPositionRel="1" YSizeAbs="10">
                  <Skin Name="h" LookList="bar"/></SubControl>
                <SubControl Class="Test.Box" Name="rest" LayoutOrder="2" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0"
                            YPositionToControl="splitter" YPositionRel="1" YSizeToControl="Client" YSizeRel="1"
                            YSizeAbs="0" YMinSizeAbs="60"><Skin Name="r"/></SubControl>
              </Skin></SubControl>
              <SubControl Class="Test.Box" Name="other" XPositionAbs="200" XSizeAbs="150" YSizeAbs="100">
                <Skin Name="o">
                <SubControl Class="Test.Box" Name="left" XSizeAbs="50" YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
                  <Skin Name="l"/></SubControl>
                <SubControl Class="Framework.SplitterV" Name="free" LayoutOrder="1" XPositionAbs="50"
                            XSizeAbs="6" YSizeToControl="Client" YSizeRel="1" YSizeAbs="0"><Skin Name="v" LookList="bar"/></SubControl>
              </Skin></SubControl>)"),
                           LongPoint{400, 400});
        panel = skin.Find(L"panel");
        pane = skin.Find(L"panel/pane");
        rest = skin.Find(L"panel/rest");
        splitter = skin.Find<LSplitterBase>(L"panel/splitter");
        ASSERT_TRUE(panel && pane && rest && splitter);
        // The tests count on this start: the pane takes 100 of the panel's 300 and the splitter
        // 10, which leaves 190 for the area below.
        ASSERT_EQ(splitter->GetBounds().y, 100);
        ASSERT_EQ(rest->GetBounds().height, 190);
    }

    // Moves to the point and presses there.
    void PressAt(std::int32_t x, std::int32_t y)
    {
        pointer.Move(x, y);
        pointer.Press(x, y);
    }
    // Drags the splitter by its middle to y.
    void DragTo(std::int32_t y)
    {
        // The splitter must stand at 100 when this is called, because the press has to land on it.
        // It then covers 100 to 110 and is held 5 below its top, so a release at 65 puts its top
        // at 60.
        PressAt(50, 105);
        pointer.Move(50, y);
        pointer.Release(50, y);
    }

    // Changes only the absolute part of the height. The placement is read first because
    // SetPlacement takes position and size together, and a fresh position would cut the control's
    // tie to its neighbour.
    static void SetHeight(const RCPtr<LControl>& control, double height)
    {
        PositionSpec position;
        SizeSpec size;
        control->GetLayoutDescriptor()->GetPlacement(1, position, size);
        size.Abs = height;
        control->SetPlacement(1, position, size);
    }

    // The window has to be declared before the pointer, which is constructed from it.
    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<LControl> panel;
    RCPtr<LControl> pane;
    RCPtr<LControl> rest;
    RCPtr<LSplitterBase> splitter;
};

TEST_F(SplitterTest, ADragStopsWhereThePaneOrATiedSiblingReachesItsLimit)
{
    struct Case
    {
        std::int32_t pointerY;
        double paneMaximum;
        double paneHeight;
        const char* what;
    };
    // Each expected height is the pointer's y less the grab offset of 5, held within the range.
    // Pointer 0 asks for -5 and gets 40; pointer 290 asks for 285 and gets 150. With no maximum on
    // the pane, the limit is 300 - 60 - 10 = 230.
    const Case cases[] = {
        {65, 150, 60, "a drag inside the range"},
        {0, 150, 40, "towards the pane: its minimum"},
        {290, 150, 150, "away from it: its maximum"},
        {290, 0, 230, "without a maximum the area below keeps its 60"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // The cases share one window, so the pane goes back to 100 before each drag; otherwise the
        // press at y 105 would miss the splitter left elsewhere by the case before.
        SetHeight(pane, 100);
        // A maximum of 0 stands for no maximum, which the last case uses to let the area below set
        // the limit.
        pane->SetSizeLimits(1, SizeLimit{false, {}, 0, 40}, SizeLimit{false, {}, 0, test.paneMaximum});
        ASSERT_EQ(splitter->GetBounds().y, 100);
        DragTo(test.pointerY);
        EXPECT_EQ(pane->GetBounds().height, test.paneHeight);
        EXPECT_EQ(splitter->GetBounds().y, test.paneHeight);
        EXPECT_EQ(rest->GetBounds().y, test.paneHeight + 10);
        // The 290 is the panel's 300 less the splitter's 10, shared between the pane and the area
        // below.
        EXPECT_EQ(rest->GetBounds().height, 290 - test.paneHeight);
    }
}

TEST_F(SplitterTest, AHorizontalSplittersRangeLandsOnTheYBounds)
{
    PressAt(50, 105);
    // The button stays down after a move of one pixel, so that the pane and the range can be
    // looked at in the middle of a drag.
    pointer.Move(50, 104);
    EXPECT_TRUE(splitter->GetPane()) << "found when the drag began";
    // Four different values show which fields are written: x and width must come back as 1 and 3,
    // while y and height are replaced.
    DoubleRect bounds{1, 2, 3, 4};
    splitter->GetDragBounds(bounds);
    EXPECT_EQ(bounds.x, 1);
    EXPECT_EQ(bounds.width, 3);
    // The splitter between 40 and 150, held 5 pixels below its top.
    EXPECT_EQ(bounds.y, 45);
    // The grab offset shifts the range but does not change its length: 150 - 40 = 110.
    EXPECT_EQ(bounds.height, 110);
    pointer.Release(50, 104);
    EXPECT_FALSE(splitter->GetPane()) << "dropped at the release";
}

TEST_F(SplitterTest, AfterTheDragTheSplitterFollowsItsPaneAgain)
{
    PressAt(50, 105);
    // Held 5 below its top, the splitter goes to 70, which is the pane height expected after the
    // release.
    pointer.Move(50, 75);
    PositionSpec position;
    SizeSpec size;
    splitter->GetLayoutDescriptor()->GetPlacement(1, position, size);
    EXPECT_EQ(position.ToControl, PositionReferenceClient) << "placed where it stands during the drag";
    pointer.Release(50, 75);
    splitter->GetLayoutDescriptor()->GetPlacement(1, position, size);
    EXPECT_EQ(position.ToControl, PositionReferenceControl);
    EXPECT_TRUE(position.ControlName == L"pane");
    // Rel 1 with Abs 0 puts the splitter's top exactly at the pane's lower edge. A leftover drag
    // offset in Abs would open a gap between them.
    EXPECT_EQ(position.Rel, 1);
    EXPECT_EQ(position.Abs, 0);
    EXPECT_EQ(pane->GetBounds().height, 70);

    SetHeight(pane, 80);
    EXPECT_EQ(splitter->GetBounds().y, 80) << "the splitter follows the pane";
    // The 50 added to the panel go to the area below alone: 350 - 80 - 10 = 260.
    SetHeight(panel, 350);
    EXPECT_EQ(pane->GetBounds().height, 80) << "a larger panel keeps the pane's size";
    EXPECT_EQ(splitter->GetBounds().y, 80);
    EXPECT_EQ(rest->GetBounds().height, 260);
}

TEST_F(SplitterTest, ShrinkingThePanelMovesTheSplitterBackIntoItsRange)
{
    // The area below would get 40 of its 60: the pane gives up the difference.
    SetHeight(panel, 150);
    // In a panel of 150 the splitter may stand no lower than 150 - 60 - 10 = 80, so the pane
    // shrinks from 100 to 80.
    EXPECT_EQ(pane->GetBounds().height, 80);
    EXPECT_EQ(splitter->GetBounds().y, 80);
    EXPECT_EQ(rest->GetBounds().y, 90);
    EXPECT_EQ(rest->GetBounds().height, 60);
    // A panel that still leaves room changes nothing.
    SetHeight(panel, 200);
    // The pane does not grow back to its former 100, since the correction changed its size for
    // good. The area below takes the new room: 200 - 80 - 10 = 110.
    EXPECT_EQ(pane->GetBounds().height, 80);
    EXPECT_EQ(rest->GetBounds().height, 110);
}

TEST_F(SplitterTest, ASplitterWithoutAPaneMovesAndResizesNothing)
{
    const RCPtr<LSplitterBase> free = skin.Find<LSplitterBase>(L"other/free");
    const RCPtr<LControl> left = skin.Find(L"other/left");
    ASSERT_TRUE(free && left);
    EXPECT_EQ(free->GetOrientation(), LSplitterBase::Vertical);
    // The panel starts at x 200, so the splitter covers 250 to 256 in the window. The pointer
    // moves 30 to the right and 10 down; only the 30 count, and 50 becomes 80.
    PressAt(253, 50);
    pointer.Move(283, 60);
    EXPECT_FALSE(free->GetPane());
    pointer.Release(283, 60);
    EXPECT_EQ(free->GetBounds().x, 80) << "moved along X only";
    EXPECT_EQ(free->GetBounds().y, 0);
    // The neighbour touches the splitter, but the splitter's placement does not name it, so its
    // width stays.
    EXPECT_EQ(left->GetBounds().width, 50);
    PositionSpec position;
    SizeSpec size;
    free->GetLayoutDescriptor()->GetPlacement(0, position, size);
    EXPECT_EQ(position.ToControl, PositionReferenceClient) << "its placement kind is kept";
}

// A vertical splitter drawn through GDI+ in a headless window: its looks read back as pixels.
TEST(SplitterPixels, DisabledShowsLookSixFocusedAndHoveredLookFour)
{
    constexpr std::uint32_t Normal = 0xFFFF0000;
    constexpr std::uint32_t Hover = 0xFF00FF00;
    constexpr std::uint32_t Focused = 0xFF00FFFF;
    constexpr std::uint32_t FocusedHover = 0xFF0000FF;
    constexpr std::uint32_t Disabled = 0xFFFFFF00;
    // Declared first and so destroyed last: virtual time stays in force for as long as the window
    // exists.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    // The place in the list is the look number. The zeros at 2 and 5 are the pressed looks, which
    // this test does not reach.
    const std::string looks =
        Testing::SolidLooks({{"bar", {Normal, Hover, 0, Focused, FocusedHover, 0, Disabled}}});
    Testing::DrawnSkinWindow drawn;
    ASSERT_NO_FATAL_FAILURE(drawn.Open(skin, Testing::BoxedSkin(looks, R"(
                    <SubControl Class="Test.Box" Name="box" XSizeAbs="20" YSizeAbs="20"><Skin Name="b"/>
                      <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                    </SubControl>
                    <SubControl Class="Framework.SplitterV" Name="splitter" XPositionAbs="40" XSizeAbs="10"
                                YSizeAbs="60"><Skin Name="v" LookList="bar"/>
                      <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                    </SubControl>)"),
                                       L"top", 120, 80));
    const RCPtr<LControl> splitter = drawn.Find(L"splitter");
    ASSERT_TRUE(dynamic_cast<LSplitterV*>(splitter.Get()));
    // The focus starts on the box, so the splitter's first two looks are those without focus.
    drawn.Find(L"box")->SetFocus(true);

    // Compares two opposite corners of the bar, which covers x 40 to 49 and y 0 to 59, so a bar
    // painted only in part does not pass.
    const auto shows = [&](std::uint32_t color)
    { return drawn.Pixel(40, 0) == color && drawn.Pixel(49, 59) == color; };
    EXPECT_TRUE(shows(Normal));
    drawn.rootWindow->OnMouseMove(LongPoint{45, 30}, 0, 0);
    EXPECT_TRUE(shows(Hover));
    splitter->SetFocus(true);
    EXPECT_TRUE(shows(FocusedHover));
    // The pointer leaves while the focus stays, which takes the look from 4 to 3.
    drawn.rootWindow->OnMouseMove(LongPoint{100, 30}, 0, 0);
    EXPECT_TRUE(shows(Focused));
    splitter->SetEnabled(false);
    EXPECT_TRUE(shows(Disabled));
    EXPECT_EQ(drawn.Pixel(50, 30), drawn.Pixel(100, 30)) << "nothing beside the splitter";
}

} // namespace
} // namespace Vosk
