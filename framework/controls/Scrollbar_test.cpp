/*
 * Drives two scroll bars in a skinned window with made-up pointer, key and idle events and checks
 * their value, thumb placement and looks. The fixture's helpers set the pointer, buttons or clock
 * first and then deliver the event, because the bar reads the current state as well as the
 * message. The application's clock is set by the tests, so paging and repeat steps fall at known
 * seconds. The last test draws the same skin in a window of its own and reads pixels back. Thumb
 * positions are counted from the start of the channel, which lies 16 pixels into the window.
 */
#include "controls/Scrollbar.h"

#include "app/OSWindow.h"
#include "controls/Button.h"
#include "controls/ControlParams.h"
#include "controls/SkinTestWindow.h"
#include "render/GdiplusTestWindow.h"
#include "render/Look.h"
#include "render/RectRegion.h"
#include "render/Renderer.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{
namespace
{

// A vertical bar 16 by 232 at the window's origin: "dec" and "inc" at its ends, and between them a channel
// of 200 pixels with a thumb 16 thick and two looks (the second lights the paged part); a horizontal bar
// below it with a track of 100 pixels; a focusable box whose unhandled keys reach both bars.
std::string BarsSkin()
{
    // Gives the button list all of its 14 looks in the same grey, so a button or thumb has one
    // colour whatever its state and the pixel checks need not allow for hover or press.
    std::string buttonLooks;
    for (int i = 0; i < 14; ++i)
    {
        buttonLooks += R"(<Look Name="grey" Index=")" + std::to_string(i) + R"("/>)";
    }
    // In the vertical bar dec covers 0 to 16, the channel 16 to 216 and inc 216 to 232, so a
    // channel coordinate is the window's y less 16. The 30 pixels given to the thumbs along their
    // axis do not last: the bars compute 20 for the vertical thumb and 12, its minimum, for the
    // horizontal one.
    return R"(<r>
    <Colorizers><Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/>
      <Colorizer Name="dark" ColorType="SolidFill" Color="0xFF202020"/>
      <Colorizer Name="lit" ColorType="SolidFill" Color="0xFFE0E0E0"/></Colorizers>
    <Parts><Part Name="grey" Width="1" Height="1" ResizeType="Stretch" ColorizerName="grey"/>
      <Part Name="dark" Width="1" Height="1" ResizeType="Stretch" ColorizerName="dark"/>
      <Part Name="lit" Width="1" Height="1" ResizeType="Stretch" ColorizerName="lit"/></Parts>
    <Looks>
      <Look Name="grey"><ClientPart Name="grey" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
      <Look Name="dark"><ClientPart Name="dark" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
      <Look Name="lit"><ClientPart Name="lit" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    </Looks>
    <LookLists><LookList Name="channel" NumLooks="2"><Look Name="dark" Index="0"/><Look Name="lit" Index="1"/>
      </LookList><LookList Name="dark" NumLooks="1"><Look Name="dark" Index="0"/></LookList>
      <LookList Name="button" NumLooks="14">)" +
           buttonLooks + R"(</LookList></LookLists>
    <Skin Name="s">
    <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                YSizeRel="1"><Skin Name="t">
      <SubControl Class="Framework.ScrollBar" Name="bar" XSizeAbs="16" YSizeAbs="232"><Skin Name="v">
        <SubControl Class="Framework.Button" Name="dec" XSizeAbs="16" YSizeAbs="16"><Skin Name="b" LookList="button"/></SubControl>
        <SubControl Class="Framework.ScrollChannel" Name="channel" YPositionAbs="16" XSizeAbs="16" YSizeAbs="200">
          <Skin Name="c" LookList="channel">
          <SubControl Class="Framework.Button" Name="thumb" XSizeAbs="16" YSizeAbs="30"><Skin Name="b" LookList="button"/></SubControl>
        </Skin></SubControl>
        <SubControl Class="Framework.Button" Name="inc" YPositionAbs="216" XSizeAbs="16" YSizeAbs="16"><Skin Name="b" LookList="button"/>
        </SubControl>
      </Skin></SubControl>
      <SubControl Class="Framework.ScrollBar" Name="across" YPositionAbs="250" XSizeAbs="132" YSizeAbs="16">
        <Skin Name="h">
        <SubControl Class="Framework.Button" Name="dec" XSizeAbs="16" YSizeAbs="16"><Skin Name="b" LookList="button"/></SubControl>
        <SubControl Class="Framework.ScrollChannel" Name="channel" XPositionAbs="16" XSizeAbs="100" YSizeAbs="16">
          <Skin Name="c" LookList="dark">
          <SubControl Class="Framework.Button" Name="thumb" XSizeAbs="30" YSizeAbs="12"><Skin Name="b" LookList="button"/></SubControl>
        </Skin></SubControl>
        <SubControl Class="Framework.Button" Name="inc" XPositionAbs="116" XSizeAbs="16" YSizeAbs="16"><Skin Name="b" LookList="button"/>
        </SubControl>
      </Skin></SubControl>
      <SubControl Class="Test.Box" Name="box" XPositionAbs="300" XSizeAbs="20" YSizeAbs="20"><Skin Name="x"/>
      </SubControl>
    </Skin></SubControl></Skin></r>)";
}

KeyCode Key(std::uint8_t virtualKey)
{
    return KeyCode::FromKey(virtualKey, true, 0, 0);
}

// Opens the skin afresh for each test. With the default page fraction the thumb has 180 pixels of
// travel in the vertical bar and 88 in the horizontal one.
class ScrollbarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skin names Test.Box, so the class is registered before the skin is opened.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.osWindow.active = true;
        skin.Open(BarsSkin(), L"top");
        bar = skin.Find<LScrollbar>(L"bar");
        across = skin.Find<LScrollbar>(L"across");
        ASSERT_TRUE(bar && across);
        channel = skin.Find(L"bar/channel");
        thumb = skin.Find(L"bar/channel/thumb");
        ASSERT_TRUE(channel && thumb);
    }

    // The pointer in window coordinates; the vertical channel begins at y 16.
    void Move(std::int32_t x, std::int32_t y)
    {
        // Stored as well as sent: PointerZone asks the window for the cursor instead of using the
        // last message, so the two have to agree.
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, 0, 0);
    }
    void Press(std::int32_t x, std::int32_t y)
    {
        // Moving first puts the hover on the control below, without which PointerZone gives 0 and
        // the channel would not light.
        Move(x, y);
        skin.osWindow.buttons |= MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonPress, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void Release(std::int32_t x, std::int32_t y)
    {
        Move(x, y);
        skin.osWindow.buttons &= ~MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void IdleAt(double seconds)
    {
        // One idle pass at that time. A jump over several paging intervals still gives one step at
        // most, since OnIdleTick starts its countdown afresh.
        skin.app->seconds = seconds;
        skin.app->OnIdle(true);
    }
    double ThumbTop() const { return thumb->GetBounds().y; }
    // The box leaves the key; its parent offers it to the bars.
    void KeyFromSibling(std::uint8_t virtualKey)
    {
        skin.Find(L"box")->OnKey(LKeyParam::Create(Key(virtualKey), 1));
    }

    // The key as the bar's parent routes it: the sibling parameter's result (0 when taken).
    std::int32_t Offer(LScrollbar& target, std::uint8_t virtualKey)
    {
        // Goes to the bar directly instead of through the parent, so the answer of this one bar
        // can be read. The result stays -1 if the bar leaves the key.
        const RCPtr<LSiblingKeyParam> sibling =
            LSiblingKeyParam::Create(Key(virtualKey), ConstRCPtr<LControl>());
        target.Receive(ConstRCPtr<LNotificationDistributor>(skin.root.Get()),
                       LNotification::Create(L"NID_SIBLING_KEY", RCPtr<LRefCountedObject>(sibling.Get())));
        return sibling->result;
    }

    // Declared first and so destroyed last, after the references below have been let go.
    Testing::SkinTestWindow skin;
    RCPtr<LScrollbar> bar;
    RCPtr<LScrollbar> across;
    RCPtr<LControl> channel;
    RCPtr<LControl> thumb;
};

TEST_F(ScrollbarTest, TheThumbIsThePageFractionOfTheTrackButNeverShorterThanItIsThick)
{
    EXPECT_EQ(bar->GetOrientation(), LScrollbar::Vertical) << "inc below dec";
    EXPECT_EQ(across->GetOrientation(), LScrollbar::Horizontal) << "inc right of dec";
    EXPECT_EQ(bar->GetMinimumThumbLength(), 16) << "the thumb's width in a vertical bar";
    EXPECT_EQ(across->GetMinimumThumbLength(), 12) << "its height in a horizontal one";
    EXPECT_TRUE(bar->IsNotFocusable());
    EXPECT_TRUE(thumb->IsNotFocusable());
    EXPECT_TRUE(channel->IsNotFocusable());
    EXPECT_EQ(bar->NormalizedToValue(1), 100) << "0 to 100 until the owner sets a range";

    EXPECT_EQ(bar->GetPageFraction(), 0.1);
    EXPECT_EQ(thumb->GetBounds().height, 20) << "0.1 of 200 pixels";
    EXPECT_EQ(thumb->GetBounds().width, 16);
    // The setter only stores the fraction; the thumb keeps its length until UpdateThumbSize.
    bar->SetPageFraction(0.05);
    bar->UpdateThumbSize();
    EXPECT_EQ(thumb->GetBounds().height, 16) << "10 pixels would be thinner than the thumb";

    // The shorter thumb leaves 184 pixels of travel instead of 180.
    bar->SetValue(0.5);
    EXPECT_EQ(ThumbTop(), 92) << "(200 - 16) x 0.5";
    bar->SetValue(1.5);
    EXPECT_EQ(bar->GetValue(), 1);
    EXPECT_EQ(ThumbTop(), 184);
    across->SetValue(1);
    EXPECT_EQ(skin.Find(L"across/channel/thumb")->GetBounds().x, 88) << "100 - 12 along X";
}

TEST_F(ScrollbarTest, ARangeChangeKeepsTheValueInRangeUnitsAndABadRangeIsRefused)
{
    bar->SetValue(0.4);
    EXPECT_EQ(bar->SetValueRange(0, 50, 0), 0);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.8) << "40 of 0..50";
    // A refused range still runs through the conversion to units and back, in the old range, which
    // is why 0.8 has to come out unchanged.
    EXPECT_EQ(bar->SetValueRange(0, 100, 1), VOSK_E_INVALIDARG) << "logarithmic with a bound of 0";
    EXPECT_EQ(bar->SetValueRange(1, 10, 2), VOSK_E_INVALIDARG) << "no taper 2";
    EXPECT_EQ(bar->NormalizedToValue(1), 50) << "the old range stays";
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.8);
    // 40 units do not fit, so the clamp in SetValue leaves 10; the 40 is not remembered.
    EXPECT_EQ(bar->SetValueRange(0, 10, 0), 0);
    EXPECT_EQ(bar->GetValue(), 1) << "40 lies beyond 0..10";
}

TEST_F(ScrollbarTest, KeysActInTheirOrientationAndTheMask)
{
    bar->SetValue(0.5);
    across->SetValue(0.5);
    // Only the bar whose orientation matches the key's row in the table moves: Down leaves across
    // at 0.5, and Left then leaves bar at 0.52.
    KeyFromSibling(VK_DOWN);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.52) << "a small step, from the box that left it";
    KeyFromSibling(VK_LEFT);
    EXPECT_DOUBLE_EQ(across->GetValue(), 0.48);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.52);

    EXPECT_EQ(Offer(*bar, VK_NEXT), 0);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.72) << "Page Down: a large step";
    EXPECT_EQ(Offer(*across, VK_NEXT), -1) << "paging keys are not the horizontal bar's";
    EXPECT_EQ(Offer(*across, VK_DOWN), -1);
    EXPECT_DOUBLE_EQ(across->GetValue(), 0.48);
    EXPECT_EQ(Offer(*bar, VK_END), 0);
    EXPECT_EQ(Offer(*across, VK_END), 0);
    EXPECT_EQ(bar->GetValue(), 1);
    EXPECT_EQ(across->GetValue(), 1) << "End in both orientations";
    EXPECT_EQ(Offer(*bar, VK_HOME), 0);
    EXPECT_EQ(Offer(*across, VK_HOME), 0);
    EXPECT_EQ(bar->GetValue(), 0);
    EXPECT_EQ(across->GetValue(), 0);
    EXPECT_EQ(Offer(*bar, VK_F5), -1) << "no bar key";

    EXPECT_EQ(bar->SetKeyMask(0x1FF), VOSK_E_INVALIDARG);
    EXPECT_EQ(bar->GetKeyMask(), 0xFF) << "the low bits are stored all the same";
    EXPECT_EQ(bar->SetKeyMask(0x40), 0);
    // With only the 0x40 bit left, the row for End fails its mask test and the result is not
    // touched.
    EXPECT_EQ(Offer(*bar, VK_END), -1) << "End is masked out";
    EXPECT_EQ(Offer(*bar, VK_HOME), 0);

    // The mask of this bar still allows End; it is the check of IsDisplayed that turns the key
    // away.
    across->SetVisible(false);
    EXPECT_EQ(Offer(*across, VK_END), -1) << "a hidden bar ignores keys";
    EXPECT_EQ(across->GetValue(), 0);
}

TEST_F(ScrollbarTest, PagingRepeatsOnTheClockWhileThePointerStaysInFrontOfTheThumb)
{
    bar->SetValue(1);
    ASSERT_EQ(ThumbTop(), 180);
    skin.app->seconds = 10;
    // The thumb stands at 180, so a press at 50 in the channel lies before it, in zone 1, and
    // pages backwards.
    Press(8, 16 + 50);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.8) << "a large step at once";
    EXPECT_EQ(bar->GetPagingZone(), 1);
    EXPECT_EQ(channel->GetLookWeight(1), 1.0f) << "the paged part is lit";
    EXPECT_EQ(channel->GetLookWeight(0), 1.0f) << "over the plain look";
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    // At 0.8 the thumb starts at 0.8 x 180 = 144, which is where the lit region ends.
    ASSERT_TRUE(channel->GetLook(1)->GetRegion().GetBounds(left, top, right, bottom));
    EXPECT_EQ(std::vector<std::int32_t>({left, top, right, bottom}),
              std::vector<std::int32_t>({0, 0, 16, 144}))
        << "from the channel's start to the thumb";

    // The first delay counts from the press at 10. The tick at 10.39 uses up 0.39 of it and the
    // one at 10.4 the rest.
    IdleAt(10.39);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.8);
    IdleAt(10.4);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6) << "after 0.4 s";
    IdleAt(10.5);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);

    // Off the channel the time does not count, and coming back releases no burst.
    Move(100, 16 + 50);
    IdleAt(11.5);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
    EXPECT_EQ(channel->GetLookWeight(1), 0.0f);
    // Coming back sets the last tick to 11.5, the current clock, with 0.1 s still to go. The tick
    // at 11.55 leaves 0.05 and the one at 11.61 runs over.
    Move(8, 16 + 50);
    IdleAt(11.55);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.6);
    IdleAt(11.61);
    EXPECT_NEAR(bar->GetValue(), 0.4, 1e-12) << "0.2 s of the repeat on the channel: 0.1 before, 0.1 after";
    // 0.21 s after the last step. At 0.2 the thumb covers 36 to 56, so the pointer at 50 is in no
    // zone and the later ticks do nothing, though the button is still held.
    IdleAt(11.82);
    EXPECT_NEAR(bar->GetValue(), 0.2, 1e-12);
    EXPECT_EQ(ThumbTop(), 36) << "the thumb now covers the pointer";
    IdleAt(12.0);
    IdleAt(13.0);
    EXPECT_NEAR(bar->GetValue(), 0.2, 1e-12) << "paging stops once the thumb reaches the pointer";

    Release(8, 16 + 50);
    EXPECT_EQ(bar->GetPagingZone(), 0);
    EXPECT_EQ(bar->GetIdleRequestCount(), 0);
    EXPECT_EQ(channel->GetLookWeight(1), 0.0f);
    EXPECT_FALSE(channel->GetLook(1)->GetRegion().GetBounds(left, top, right, bottom)) << "regions cleared";

    // 150 lies past the thumb's end at 56, so this is zone 2 and the step is added.
    Press(8, 16 + 150);
    EXPECT_NEAR(bar->GetValue(), 0.4, 1e-12) << "behind the thumb: forwards";
    Release(8, 16 + 150);
}

TEST_F(ScrollbarTest, ADraggedThumbSetsTheValueAndAValueSetMeanwhileWaitsForTheRelease)
{
    // 10 is inside the thumb, which covers 0 to 20, so this begins a drag with a grab offset of 10
    // and no paging.
    Press(8, 16 + 10);
    EXPECT_TRUE(bar->IsDragging());
    Move(8, 16 + 100);
    EXPECT_EQ(ThumbTop(), 90) << "grabbed 10 pixels into it";
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5) << "90 of 180";

    EXPECT_EQ(bar->SetValue(0.9), 0.5) << "held while dragging";
    Move(8, 16 + 400);
    EXPECT_EQ(ThumbTop(), 180) << "kept in the track";
    EXPECT_EQ(bar->GetValue(), 1);
    // 0.9 replaces the drag's value of 1 and puts the thumb at 0.9 x 180 = 162.
    Release(8, 16 + 400);
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.9) << "the held value applies at the release";
    EXPECT_EQ(ThumbTop(), 162);

    // The thumb covers 162 to 182, so this grabs it at 8; moved to 98 it stands at 90.
    Press(8, 16 + 170);
    Move(8, 16 + 98);
    bar->SetValue(1.5);
    // 1.5 is not clamped to 1 here: outside 0 to 1 it counts as no waiting value, and the drag's
    // own 0.5 remains.
    Release(8, 16 + 98);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.5) << "a held value outside 0..1 is dropped";
    EXPECT_EQ(ThumbTop(), 90);
}

TEST_F(ScrollbarTest, AHeldStepButtonRepeatsTheSmallStepOnTheButtonsClock)
{
    EXPECT_TRUE(skin.Find<LButton>(L"bar/inc")->IsAutoRepeat());
    EXPECT_TRUE(skin.Find(L"bar/dec")->IsNotFocusable());
    Press(8, 216 + 8);
    EXPECT_DOUBLE_EQ(bar->GetValue(), 0.02) << "a small step at once";
    // The ticks at 0.1, 0.2, 0.35, 0.45 and 0.55 bring no step, so three repeats follow the first
    // one: 4 x 0.02 = 0.08.
    for (const double seconds : {0.1, 0.2, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55})
    {
        IdleAt(seconds);
    }
    Release(8, 216 + 8);
    EXPECT_NEAR(bar->GetValue(), 0.08, 1e-12) << "then at 0.3, 0.4 and 0.5 s";
    IdleAt(1.0);
    EXPECT_NEAR(bar->GetValue(), 0.08, 1e-12);

    Press(8, 8);
    Release(8, 8);
    EXPECT_NEAR(bar->GetValue(), 0.06, 1e-12) << "dec steps back";
}

// Drawn through GDI+ in a headless window and pressed with the stand-in's pointer: the channel's second look
// lights the paged part, from the channel's start to the thumb, while the pointer stays there.
TEST(ScrollbarPixels, ThePagedPartOfTheChannelIsLit)
{
    // The colours BarsSkin gives to the buttons and thumb, to the channel's look 0 and to its look
    // 1.
    constexpr std::uint32_t Grey = 0xFF808080;
    constexpr std::uint32_t Dark = 0xFF202020;
    constexpr std::uint32_t Lit = 0xFFE0E0E0;
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.LoadSkin(BarsSkin());
    // The press below happens at 10, so the first repeat is due at 10.4.
    skin.app->seconds = 10;
    auto* window = new OSWindow();
    ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 340, 280,
                                 nullptr, nullptr));
    const HWND handle = window->m_hWnd;
    ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
    ASSERT_EQ(window->GetRootWindow()->CreateRootControl(L"top"), 0);
    const RCPtr<LScrollbar> bar(
        dynamic_cast<LScrollbar*>(window->GetRootWindow()->GetRootControl()->FindChild(L"bar").Get()));
    ASSERT_TRUE(bar);
    bar->SetValue(1);
    tessel::um::RunUntilIdle();
    // 30 is row 14 of the channel, well before the thumb, which covers rows 180 to 199; the next
    // read, at row 190, falls inside it.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 30), Dark);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 190), Grey) << "the thumb at the end";

    // The pointer rests 50 pixels into the channel before the press, so the hover that the light
    // depends on is already there.
    tessel::um::MovePointer(8, 16 + 50);
    tessel::um::PressButton(VK_LBUTTON, true);
    tessel::um::RunUntilIdle();
    ASSERT_DOUBLE_EQ(bar->GetValue(), 0.8);
    // The thumb moved to 144 in the channel: lit from the channel's start to it, dark behind it.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 0, 16), Lit);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 15, 16 + 143), Lit);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 144), Grey);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 163), Grey);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 164), Dark);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 199), Dark);

    // The repeat moves the thumb on and the light follows it.
    skin.app->seconds = 10.4;
    // Now 0.4 s after the press, so one step: 0.6 x 180 puts the thumb on rows 108 to 127.
    skin.app->OnIdle(true);
    tessel::um::RunUntilIdle();
    ASSERT_DOUBLE_EQ(bar->GetValue(), 0.6);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 107), Lit);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 108), Grey);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 128), Dark) << "dark again behind the thumb";

    // Off the channel the light goes out; the release ends the paging.
    tessel::um::MovePointer(100, 16 + 50);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 30), Dark);
    // The clock has not moved since the last step, so coming back lights the channel again without
    // a step.
    tessel::um::MovePointer(8, 16 + 50);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 30), Lit);
    tessel::um::PressButton(VK_LBUTTON, false);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(bar->GetPagingZone(), 0);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 30), Dark);

    // Behind the thumb the light runs from the thumb to the channel's end.
    tessel::um::MovePointer(8, 16 + 190);
    // The thumb covers rows 108 to 127, so the press at 190 is in zone 2. One step forward brings
    // it to rows 144 to 163, and the light starts at 164.
    tessel::um::PressButton(VK_LBUTTON, true);
    tessel::um::RunUntilIdle();
    ASSERT_DOUBLE_EQ(bar->GetValue(), 0.8);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 163), Grey);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 0, 16 + 164), Lit);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 15, 16 + 199), Lit);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 8, 16 + 143), Dark);
    // Ends the paging while the window still exists.
    tessel::um::PressButton(VK_LBUTTON, false);
    tessel::um::RunUntilIdle();

    ::DestroyWindow(handle);
    tessel::um::RunUntilIdle();
}

} // namespace
} // namespace Vosk
