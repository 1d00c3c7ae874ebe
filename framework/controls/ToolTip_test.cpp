/*
 * Drives tooltips through mouse moves and idle passes on a clock that the tests step by hand, so
 * the 50, 500 and 5000 ms limits are checked on both sides without real waiting. The fixture
 * builds a window from the skin and the string table below; Move opens or closes tooltips, Wait
 * lets time pass and ticks them, and TipOf and Shown look at the outcome. The last test draws into
 * a window made with CreateEx and reads its pixels back instead.
 */
#include "controls/ToolTip.h"

#include "app/OSWindow.h"
#include "controls/ControlTestTree.h"
#include "controls/SkinTestWindow.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Both have to match the colorizer values in the skin, as the pixel test compares what it reads
// with them.
constexpr std::uint32_t Grey = 0xFF808080;
constexpr std::uint32_t Yellow = 0xFFFFFF00;

// Grey boxes in a 640 x 480 window: "left" and "right" with tooltips, "plain" without, and a 120 x 24 yellow
// tooltip in the skin.
const char* const Skin = R"(<r>
    <Colorizers><Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/>
      <Colorizer Name="yellow" ColorType="SolidFill" Color="0xFFFFFF00"/></Colorizers>
    <Parts><Part Name="grey" Width="1" Height="1" ResizeType="Stretch" ColorizerName="grey"/>
      <Part Name="yellow" Width="1" Height="1" ResizeType="Stretch" ColorizerName="yellow"/></Parts>
    <Looks>
      <Look Name="grey"><ClientPart Name="grey" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
      <Look Name="yellow"><ClientPart Name="yellow" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      </Look></Looks>
    <LookLists><LookList Name="grey" NumLooks="1"><Look Name="grey" Index="0"/></LookList>
      <LookList Name="yellow" NumLooks="1"><Look Name="yellow" Index="0"/></LookList></LookLists>
    <Skin Name="s">
      <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0"
                  YSizeToControl="Client" YSizeRel="1" YSizeAbs="0"><Skin Name="t">
        <SubControl Class="Test.Box" Name="left" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100"
                    YSizeAbs="100"><Skin Name="l" LookList="grey"/></SubControl>
        <SubControl Class="Test.Box" Name="right" XPositionAbs="200" YPositionAbs="10" XSizeAbs="100"
                    YSizeAbs="100"><Skin Name="r" LookList="grey"/></SubControl>
        <SubControl Class="Test.Box" Name="plain" XPositionAbs="400" YPositionAbs="10" XSizeAbs="100"
                    YSizeAbs="100"><Skin Name="p" LookList="grey"/></SubControl>
        <SubControl Class="Test.Box" Name="corner" XPositionAbs="500" YPositionAbs="380" XSizeAbs="140"
                    YSizeAbs="100"><Skin Name="c" LookList="grey"/></SubControl>
      </Skin></SubControl>
      <SubControl Class="Framework.ToolTip" Name="toolTip" ClipToParent="False" XSizeAbs="120" YSizeAbs="24">
        <Skin Name="tip" LookList="yellow"/></SubControl>
    </Skin></r>)";

// The tables are keyed by class and control name. "plain" has no entry, so its tooltip text is
// empty and no tooltip is made for it.
const char* const Strings = R"(<StringTables>
    <StringTable ID="Test.Box|left"><String ID="TOOLTIP"><Locale LCID="0x0009">Input gain</Locale></String>
    </StringTable>
    <StringTable ID="Test.Box|right"><String ID="TOOLTIP"><Locale LCID="0x0009">Output</Locale></String>
    </StringTable>
    <StringTable ID="Test.Box|corner"><String ID="TOOLTIP"><Locale LCID="0x0009">Clock</Locale></String>
    </StringTable></StringTables>)";

// Tooltips on the stepped application clock: each test starts its clock at its own second, far from the
// closes of the tests before it, which every tooltip of the process shares.
class ToolTipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        skin.osWindow.active = true;
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(Skin, L"top");
        // The index is static and so grows from test to test: the first starts at 1000 s, the
        // second at 2000 s. No test steps its clock that far, so a close stamped by an earlier one
        // cannot fall within the 50 ms that let a tooltip show at once.
        skin.app->seconds = 1000.0 * ++testIndex;
    }

    // Sets the stored pointer as well as sending the move, because a tooltip reads the pointer
    // again when it shows. The clock stands still and no idle pass runs, so a tooltip opened after
    // the delay's rule stays in state 1 until Wait.
    void Move(std::int32_t x, std::int32_t y)
    {
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, 0, 0);
    }
    // Steps the clock by the milliseconds and runs an idle pass.
    void Wait(std::uint32_t milliseconds)
    {
        // The clock goes first, so that the tick in this idle pass already sees the new time.
        skin.app->seconds += milliseconds / 1000.0;
        skin.app->OnIdle(true);
    }
    // The tooltip is a child of its control, hence the path, such as "left/toolTip". Gives null
    // when there is none. The reference returned lets a test still read the state after the parent
    // has removed the tooltip.
    RCPtr<LToolTip> TipOf(const wchar_t* name) const
    {
        return RCPtr<LToolTip>(dynamic_cast<LToolTip*>(skin.Find(std::wstring(name) + L"/toolTip").Get()));
    }
    // A null tooltip counts as not shown. State and display are both asked, since the state alone
    // does not tell that the control is visible.
    static bool Shown(const RCPtr<LToolTip>& tip)
    {
        return tip && tip->GetState() == 2 && tip->IsDisplayed(1);
    }

    static inline int testIndex = 0;
    Testing::SkinTestWindow skin{Strings};
};

TEST_F(ToolTipTest, ShowsHalfASecondAfterThePointerRestsTwentyPixelsBelowItAndGoesAfterFiveSeconds)
{
    Move(50, 60);
    const RCPtr<LToolTip> tip = TipOf(L"left");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->GetText(), WString(L"Input gain"));
    EXPECT_EQ(tip->GetState(), 1);
    Wait(500);
    EXPECT_FALSE(Shown(tip)) << "500 ms are not yet more than the delay";
    // Brings the total to 501 ms, the first whole millisecond past the delay.
    Wait(1);
    ASSERT_TRUE(Shown(tip));
    // The pointer at (50, 60) gives (50, 80): the same x, and y plus the offset of 20.
    EXPECT_EQ(tip->GetRootPosition().x, 50);
    EXPECT_EQ(tip->GetRootPosition().y, 80);
    EXPECT_EQ(tip->GetBounds().width, 120);

    Move(60, 70);
    EXPECT_TRUE(Shown(tip)) << "moving over the same control keeps it";
    // Counted from the showing at 501 ms, not from the opening, so exactly 5000 ms have passed
    // here and the tooltip stays until the next millisecond.
    Wait(5000);
    EXPECT_TRUE(Shown(tip));
    Wait(1);
    EXPECT_EQ(tip->GetState(), 0);
    EXPECT_FALSE(tip->IsDisplayed(0));
    // The removal is still pending here.
    EXPECT_EQ(skin.Find(L"left")->GetPendingRemovalCount(), 1) << "removed by its parent";
    // Close has to give back the idle request that Open made, or the closed tooltip would go on
    // being ticked.
    EXPECT_EQ(tip->GetIdleRequestCount(), 0);
}

TEST_F(ToolTipTest, LeavingTheControlClosesItsTooltipAndAControlWithoutTextShowsNone)
{
    Move(50, 60);
    Wait(501);
    const RCPtr<LToolTip> tip = TipOf(L"left");
    ASSERT_TRUE(Shown(tip));
    // Moving onto "plain" closes the left tooltip during the move itself, with no idle pass
    // between.
    Move(450, 60);
    EXPECT_EQ(tip->GetState(), 0);
    EXPECT_FALSE(tip->IsDisplayed(0));
    EXPECT_FALSE(skin.Find(L"plain/toolTip"));
    // Asked for directly, without the mouse: still 0, though nothing is created. Closing below,
    // with no tooltip there, gives 0 as well.
    EXPECT_EQ(skin.Find(L"plain")->UpdateToolTip(true), 0);
    EXPECT_FALSE(skin.Find(L"plain/toolTip")) << "an empty text makes no tooltip";
    EXPECT_EQ(skin.Find(L"plain")->UpdateToolTip(false), 0);
}

// A tooltip shows at once when another that was showing closed less than 50 ms before; one that closed
// before it showed does not count.
TEST_F(ToolTipTest, ShowsAtOnceWithinFiftyMillisecondsOfAnotherClosing)
{
    // The gap runs from the close of the left tooltip to the opening of the right one. 49 is the
    // last that counts and 50 the first that does not, as the comparison is a strict less-than. In
    // the last case the left one closes after 100 ms, still waiting, so even a gap of 10 does not
    // help.
    const struct
    {
        std::uint32_t gap;
        bool firstShown;
        bool atOnce;
    } cases[] = {{0, true, true}, {49, true, true}, {50, true, false}, {10, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << (c.firstShown ? " after a shown tooltip" : ""));
        // Closes what the case before left open, then lets 5000 ms pass, so that only this case's
        // own close can fall within the 50 ms.
        Move(450, 60);
        Wait(5000);
        Move(50, 60);
        Wait(c.firstShown ? 501 : 100);
        Move(450, 60); // closes the left tooltip
        Wait(c.gap);
        Move(250, 60);
        const RCPtr<LToolTip> tip = TipOf(L"right");
        ASSERT_TRUE(tip);
        // No idle pass has run since the move, so a tooltip shown here was shown by Open itself.
        EXPECT_EQ(Shown(tip), c.atOnce);
        if (c.atOnce)
        {
            EXPECT_EQ(tip->GetRootPosition().y, 80) << "placed below the pointer";
        }
    }
}

TEST_F(ToolTipTest, StaysInsideTheWindowsEdges)
{
    // The tooltip is 120 x 24 in a window of 640 x 480, so its corner can be at most (520, 456).
    // Pointer (600, 400) asks for (600, 420) and only x is pulled back; (530, 470) asks for (530,
    // 490) and both are; (510, 390) asks for (510, 410), which fits.
    const struct
    {
        LongPoint pointer;
        LongPoint expected;
    } cases[] = {{{600, 400}, {520, 420}}, {{530, 470}, {520, 456}}, {{510, 390}, {510, 410}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pointer " << c.pointer.x << ", " << c.pointer.y);
        // Leaves "corner" first, so that each case opens a new tooltip instead of keeping the one
        // placed for the case before.
        Move(450, 60);
        Move(c.pointer.x, c.pointer.y);
        Wait(501);
        const RCPtr<LToolTip> tip = TipOf(L"corner");
        ASSERT_TRUE(Shown(tip));
        EXPECT_EQ(tip->GetRootPosition().x, c.expected.x);
        EXPECT_EQ(tip->GetRootPosition().y, c.expected.y);
    }
}

TEST_F(ToolTipTest, ATooltipWiderThanItsWindowStartsAtTheOrigin)
{
    // Resized before the move, because Open takes the width limit from the client size at that
    // moment.
    skin.osWindow.clientSize = LongPoint{100, 30};
    skin.window->OnClientResized(skin.osWindow.clientSize);
    Move(50, 20);
    Wait(501);
    const RCPtr<LToolTip> tip = TipOf(L"left");
    ASSERT_TRUE(Shown(tip));
    EXPECT_EQ(tip->GetBounds().width, 92) << "at most the window's width less 8";
    // The 92 wide tooltip is pulled back from x 50 to 100 - 92 = 8. Its y would be 20 + 20 = 40
    // and is pulled back to 30 - 24 = 6.
    EXPECT_EQ(tip->GetRootPosition().x, 8);
    EXPECT_EQ(tip->GetRootPosition().y, 6);
}

TEST_F(ToolTipTest, ClicksPassThroughAShownTooltip)
{
    Move(50, 60);
    Wait(501);
    const RCPtr<LToolTip> tip = TipOf(L"left");
    ASSERT_TRUE(Shown(tip));
    LongPoint local;
    // The tooltip covers x 50 to 169 and y 80 to 103, the left box x 10 to 109. (60, 90) lies in
    // both and has to give the box; (160, 90) lies in the tooltip alone and still must not give
    // it.
    EXPECT_EQ(skin.window->HitTest(LongPoint{60, 90}, local, false).Get(), skin.Find(L"left").Get());
    EXPECT_NE(skin.window->HitTest(LongPoint{160, 90}, local, false).Get(), tip.Get());
    EXPECT_TRUE(tip->IsNotFocusable());

    const RCPtr<Testing::Listener> listener = Testing::Listener::Create();
    listener->Listen(skin.Find(L"left"), {L"NID_LEFT_CLICK"});
    skin.osWindow.buttons = MouseButtonLeft;
    skin.window->OnMouseButton(LRootWindow::ButtonPress, 1, 0, LongPoint{60, 90}, 0);
    skin.osWindow.buttons = 0;
    skin.window->OnMouseButton(LRootWindow::ButtonRelease, 1, 0, LongPoint{60, 90}, 0);
    // Press and release over the tooltip arrive as one click of the box below it.
    EXPECT_EQ(listener->Take(), std::vector<std::string>{"left NID_LEFT_CLICK"});
    EXPECT_EQ(tip->GetState(), 0) << "a press closes the tooltip";
    listener->UnregisterAll();
}

// Drawn through GDI+ in a headless window: the tooltip's pixels stand below the pointer and over the boxes.
TEST(ToolTipPixels, AShownTooltipIsDrawnBelowThePointerAndAClosedOneLeavesNothing)
{
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin{Strings};
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.LoadSkin(Skin);
    // Far past the clocks of the fixture's tests, so that none of their closes makes this tooltip
    // show at once.
    skin.app->seconds = 50000;
    auto* window = new OSWindow();
    ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                                 nullptr, nullptr));
    const HWND handle = window->m_hWnd;
    ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
    ASSERT_EQ(window->GetRootWindow()->CreateRootControl(L"top"), 0);
    const RCPtr<LControl> left = window->GetRootWindow()->GetRootControl()->FindChild(L"left");
    // The pointer has to stand here before the idle pass below, as the tooltip reads it when it
    // shows.
    tessel::um::MovePointer(50, 60);
    ASSERT_EQ(left->UpdateToolTip(true), 0);
    // 501 ms, just past the delay.
    skin.app->seconds += 0.501;
    skin.app->OnIdle(true);
    tessel::um::RunUntilIdle();
    // The first and the last pixel of the tooltip: 50 + 120 - 1 = 169 and 80 + 24 - 1 = 103. The
    // two reads after them lie one step outside, to the right and above, where the box shows.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 50, 80), Yellow);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 169, 103), Yellow) << "over the space beside the box too";
    EXPECT_NE(tessel::um::ReadPixel(handle, 170, 90), Yellow);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 50, 79), Grey);

    // Closed after its five seconds, it leaves what lies below it, before and after its removal.
    skin.app->seconds += 5.1;
    skin.app->OnIdle(true);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(tessel::um::ReadPixel(handle, 50, 80), Grey);
    // The box's last column, 10 + 100 - 1 = 109, on the tooltip's last row: a place that the
    // tooltip had covered.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 109, 103), Grey);
    // The pass before closed the tooltip; this one lets the parent finish the removal, and the box
    // has to stay drawn after it.
    skin.app->OnIdle(true);
    tessel::um::RunUntilIdle();
    EXPECT_FALSE(left->FindChild(L"toolTip")) << "removed at the idle pass";
    EXPECT_EQ(tessel::um::ReadPixel(handle, 50, 80), Grey);

    ::DestroyWindow(handle);
    tessel::um::RunUntilIdle();
}

} // namespace
} // namespace Vosk
