/*
 * Drives sliders in a skin window with a simulated pointer, keys, wheel and clock, and checks the
 * thumb's place, the position and the notifications sent. The fixture opens the same skin document
 * for each of its tests and has one log listen to the horizontal and the diagonal slider. Taking
 * the log's lines also empties it, so an expectation covers just what happened since the last
 * take, and steps within a test build on the state left by earlier ones. The last test opens a
 * drawn window of its own and compares pixels instead.
 */
#include "controls/Slider.h"

#include "controls/DrawnSkinWindow.h"
#include "controls/SolidLookSkin.h"
#include "controls/ValueControlTesting.h"

#include <core/Clock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Lines = std::vector<std::string>;

// These values are written into the skin as fill colours and compared unchanged with the pixels
// read back, so a look must differ in colour from the others to be told apart.
constexpr std::uint32_t Grey = 0xFF808080;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t White = 0xFFFFFFFF;

// A marker 10 by 20 at (x, y) of the slider; the start marker's thumb takes the focus.
std::string Marker(const char* name, int x, int y)
{
    return std::string(R"(<SubControl Class="Test.Box" Name=")") + name + R"(" XPositionAbs=")" +
           std::to_string(x) + R"(" YPositionAbs=")" + std::to_string(y) +
           R"(" XSizeAbs="10" YSizeAbs="20"><Skin Name="m" LookList="thumb"/>
           <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList></SubControl>)";
}

// A slider 200 by 40 at the window's corner with its track from (10, 10) to (110, 10); a diagonal one 200 by
// 100 at y 100 from (10, 10) to (110, 60); one whose markers coincide at y 250; and a focusable box.
std::string Sliders()
{
    // The slider's three looks fill it grey (idle), blue (focused) and red (disabled); its thumb is white.
    return Testing::BoxedSkin(
        Testing::SolidLooks({{"slider", {Grey, Blue, Red}}, {"thumb", {White}}}), R"(
        <SubControl Class="Framework.Slider" Name="horizontal" XSizeAbs="200" YSizeAbs="40">
          <Skin Name="h" LookList="slider">)" + Marker("thumbStart", 10, 10) + Marker("thumbEnd", 110, 10) +
                                                                                      R"(</Skin></SubControl>
        <SubControl Class="Framework.Slider" Name="diagonal" YPositionAbs="100" XSizeAbs="200" YSizeAbs="100">
          <Skin Name="d" LookList="slider">)" + Marker("thumbStart", 10, 10) + Marker("thumbEnd", 110, 60) +
                                                                                      R"(</Skin></SubControl>
        <SubControl Class="Framework.Slider" Name="point" YPositionAbs="250" XSizeAbs="200" YSizeAbs="40">
          <Skin Name="p" LookList="slider">)" + Marker("thumbStart", 10, 10) + Marker("thumbEnd", 10, 10) +
                                                                                      R"(</Skin></SubControl>
        <SubControl Class="Test.Box" Name="box" YPositionAbs="300" XSizeAbs="20" YSizeAbs="20"><Skin Name="b"/>
          <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList></SubControl>)");
}

// The slider "point" is not listened to, so a test that uses it can check its position and thumb
// but finds nothing of it in the log.
class SliderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Testing::OpenBoxed(skin, Sliders(), LongPoint{640, 480});
        horizontal = skin.Find<LSlider>(L"horizontal");
        diagonal = skin.Find<LSlider>(L"diagonal");
        // A failure here ends the set-up and skips the test body, so the log is never handed a
        // null slider.
        ASSERT_TRUE(horizontal && diagonal);
        log->Listen(horizontal);
        log->Listen(diagonal);
    }
    // Undoes the Listen calls while the window and the sliders still exist; the members are
    // destroyed after this.
    void TearDown() override { log->UnregisterAll(); }

    // The thumb's top-left corner in the slider's content coordinates, cut to whole pixels. On the
    // horizontal track, which runs from x 10 to 110, a corner at x 60 means the position 0.5.
    static LongPoint ThumbAt(const RCPtr<LSlider>& slider)
    {
        const DoubleRect& bounds = slider->GetThumb()->GetBounds();
        return LongPoint{static_cast<std::int32_t>(bounds.x), static_cast<std::int32_t>(bounds.y)};
    }
    // Sets the clock to an absolute time, not forward by an amount, and then lets the window do
    // its idle work. Times within a test must therefore rise.
    void Idle(double seconds)
    {
        skin.app->seconds = seconds;
        skin.window->OnIdle(true);
    }

    // The window must stay declared before the pointer, which is constructed from it.
    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<LSlider> horizontal;
    RCPtr<LSlider> diagonal;
    RCPtr<Testing::ValueLog> log = Testing::ValueLog::Create();
};

// Also pins the defaults the other tests count on: the hot spot is half the thumb's 10 by 20, and
// the mapped range ends at 127.
TEST_F(SliderTest, TheThumbIsMadeFromTheStartMarkerAndTheMarkersHide)
{
    const RCPtr<LControl> thumb = horizontal->GetThumb();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb.Get(), skin.Find(L"horizontal/thumb").Get());
    EXPECT_TRUE(thumb->GetLayoutDescriptor()->IsVisible);
    EXPECT_EQ(thumb->GetBounds().width, 10);
    EXPECT_EQ(thumb->GetBounds().height, 20);
    EXPECT_EQ(ThumbAt(horizontal).x, 10);
    EXPECT_EQ(ThumbAt(horizontal).y, 10);
    EXPECT_FALSE(skin.Find(L"horizontal/thumbStart")->GetLayoutDescriptor()->IsVisible);
    EXPECT_FALSE(skin.Find(L"horizontal/thumbEnd")->GetLayoutDescriptor()->IsVisible);
    EXPECT_EQ(horizontal->GetHotSpot().x, 5);
    EXPECT_EQ(horizontal->GetHotSpot().y, 10);
    EXPECT_EQ(horizontal->NormalizedToValue(1), 127);
    EXPECT_EQ(horizontal->NormalizedToValue(0), 0);
    EXPECT_EQ(horizontal->GetDragThreshold(), 0);
}

TEST_F(SliderTest, ADraggedThumbFollowsTheTrackAndSetsThePosition)
{
    // The thumb's corner is at (10, 10), so this press holds it at the offset (5, 10), which is
    // taken off each later pointer place.
    pointer.Press(15, 20);
    EXPECT_TRUE(horizontal->IsDragging());
    EXPECT_EQ(log->Take(), Lines{"capture 1"});

    struct Case
    {
        std::int32_t x;
        std::int32_t y;
        std::int32_t thumbX;
        // Null when the move must announce nothing, as when only y changes and the thumb stays
        // where it is.
        const char* logged;
    };
    // The pointer held the thumb 5 pixels right of its corner; the thumb stays on the track's line.
    const Case cases[] = {{65, 20, 60, "value 0.5 63.5"},
                          {65, 38, 60, nullptr},
                          {300, 20, 110, "value 1 127"},
                          {-50, 0, 10, "value 0 0"},
                          {65, 20, 60, "value 0.5 63.5"}};
    // For the pointer at x 65 the corner goes to 65 - 5 = 60, the position is (60 - 10) / 100 =
    // 0.5 and the mapped value 0.5 * 127 = 63.5. At x 300 and -50 the corner stops at the markers,
    // 110 and 10.
    for (const Case& c : cases)
    {
        pointer.Move(c.x, c.y);
        EXPECT_EQ(ThumbAt(horizontal).x, c.thumbX) << c.x;
        EXPECT_EQ(ThumbAt(horizontal).y, 10) << c.x;
        EXPECT_EQ(log->Take(), c.logged != nullptr ? Lines{c.logged} : Lines{}) << c.x;
    }
    pointer.Release(65, 20);
    EXPECT_FALSE(horizontal->IsDragging());
    EXPECT_EQ(log->Take(), Lines{"capture 0"});
    EXPECT_EQ(horizontal->GetPosition(), 0.5);

    // With the square law the same place is a quarter, and a quarter puts the thumb back there.
    EXPECT_EQ(horizontal->SetSquareLaw(true), 0);
    EXPECT_EQ(horizontal->SetSquareLaw(true), 1);
    // The position stays 0.5, whose square root is about 0.707: 10 + 70.7 is placed at the whole
    // pixel 81.
    EXPECT_EQ(ThumbAt(horizontal).x, 81) << "the half moves to the square root's place";
    // The press is again 5 pixels inside the thumb, now at 81, so the move to 65 puts the corner
    // at 60, where 0.5 squared gives 0.25.
    pointer.Press(86, 20);
    pointer.Move(65, 20);
    pointer.Release(65, 20);
    EXPECT_EQ(log->Take(), (Lines{"capture 1", "value 0.25 31.75", "capture 0"}));
    // Moves the thumb away first; it already stands at 60, so setting 0.25 alone would not show
    // that the value places it.
    horizontal->SetValue(1);
    EXPECT_EQ(ThumbAt(horizontal).x, 110);
    horizontal->SetValue(0.25);
    EXPECT_EQ(ThumbAt(horizontal).x, 60);
}

TEST_F(SliderTest, ADiagonalTrackProjectsThePointerAndKeepsTheThumbInTheMarkersBox)
{
    // The thumb is held by its centre, (5, 10) from its corner; the slider's content starts at window y 100.
    pointer.Press(15, 120);
    struct Case
    {
        std::int32_t x;
        std::int32_t y;
        LongPoint thumb;
        double position;
    };
    // The third case shows the projection. The pointer is at (-100, 300) in the content, less the
    // offset (-105, 290), which is (-115, 280) from the start marker. Its product with the track
    // (100, 50) is 2500, over the squared length 12500 that is 0.2, so the corner lies at (10, 10)
    // + (20, 10). The fourth case comes to exactly 1 in the same way, although the pointer is far
    // above the track.
    const Case cases[] = {{65, 145, {60, 35}, 0.5},
                          {400, 500, {110, 60}, 1},
                          {-100, 400, {30, 20}, std::hypot(20, 10) / std::hypot(100, 50)},
                          {200, 0, {110, 60}, 1},
                          {-300, -300, {10, 10}, 0}};
    for (const Case& c : cases)
    {
        pointer.Move(c.x, c.y);
        EXPECT_EQ(ThumbAt(diagonal).x, c.thumb.x) << c.x << "," << c.y;
        EXPECT_EQ(ThumbAt(diagonal).y, c.thumb.y) << c.x << "," << c.y;
        EXPECT_NEAR(diagonal->GetPosition(), c.position, 1e-12) << c.x << "," << c.y;
    }
    pointer.Release(-300, -300);
}

TEST_F(SliderTest, AValueSetDuringADragWaitsForTheRelease)
{
    pointer.Press(15, 20);
    EXPECT_EQ(horizontal->SetValue(0.75), 0);
    EXPECT_EQ(ThumbAt(horizontal).x, 10) << "the thumb stays where the pointer holds it";
    pointer.Release(15, 20);
    // The waiting value is applied before the end of the capture is announced, so a listener sees
    // it as part of the drag.
    EXPECT_EQ(log->Take(), (Lines{"capture 1", "value 0.75 95.25", "capture 0"}));
    EXPECT_EQ(ThumbAt(horizontal).x, 85);

    // Announced again at the release when it equals the position.
    horizontal->SetNotifyAtRelease(true);
    pointer.Press(90, 20);
    // Equal to the current position, so without the flag set above there would be no value line.
    horizontal->SetValue(0.75);
    pointer.Release(90, 20);
    EXPECT_EQ(log->Take(), (Lines{"capture 1", "value 0.75 95.25", "capture 0"}));

    // Not applied at all, or not a value.
    horizontal->SetApplyPendingValue(false);
    // Here the 0.2 is dropped: no value is announced and the thumb stays at 85, which is why the
    // next press at 90 still hits it.
    pointer.Press(90, 20);
    horizontal->SetValue(0.2);
    pointer.Release(90, 20);
    horizontal->SetApplyPendingValue(true);
    pointer.Press(90, 20);
    horizontal->SetValue(std::nan(""));
    pointer.Release(90, 20);
    EXPECT_EQ(log->Take(), (Lines{"capture 1", "capture 0", "capture 1", "capture 0"}));
    EXPECT_EQ(horizontal->GetPosition(), 0.75);
}

TEST_F(SliderTest, HoldingTheButtonOnTheTrackPagesTowardThePointerOnTheClock)
{
    // The thumb's centre aims at the pointer: x 100 is the place 0.85.
    pointer.Press(100, 20);
    // The pointer is right of the thumb, on the bare track, so the press starts paging and not a
    // drag.
    EXPECT_TRUE(horizontal->IsPaging());
    struct Step
    {
        double seconds;
        double position;
    };
    // The first page comes at 0.3 seconds and the next ones 0.1 seconds apart; the ticks at 0.29
    // and 0.35 fall between and must change nothing.
    const Step steps[] = {{0.1, 0}, {0.29, 0}, {0.3, 0.1}, {0.35, 0.1}, {0.4, 0.2}, {0.5, 0.3}, {0.6, 0.4}};
    for (const Step& step : steps)
    {
        Idle(step.seconds);
        EXPECT_NEAR(horizontal->GetPosition(), step.position, 1e-12) << step.seconds;
    }
    pointer.Release(100, 20);
    EXPECT_FALSE(horizontal->IsPaging());
    EXPECT_NEAR(horizontal->GetPosition(), 0.5, 1e-12) << "the release clicks once more";
    Idle(2);
    EXPECT_NEAR(horizontal->GetPosition(), 0.5, 1e-12);

    // A step never passes the place clicked, toward the end or the start.
    pointer.Press(73, 20);
    pointer.Release(73, 20);
    EXPECT_NEAR(horizontal->GetPosition(), 0.58, 1e-12);
    pointer.Press(25, 20);
    pointer.Release(25, 20);
    EXPECT_NEAR(horizontal->GetPosition(), 0.48, 1e-12);
    pointer.Press(160, 20);
    pointer.Release(160, 20);
    EXPECT_NEAR(horizontal->GetPosition(), 0.58, 1e-12);

    // Off the slider the paging waits.
    horizontal->SetPageStep(0.25);
    // The clock is set before the press so that the waiting time counts from 10; the tick at 11
    // would be late enough to page if the pointer were still on the slider.
    skin.app->seconds = 10;
    pointer.Press(160, 20);
    pointer.Move(160, 60);
    Idle(11);
    EXPECT_NEAR(horizontal->GetPosition(), 0.58, 1e-12);
    // Back on the slider, the release counts as a click and makes the single page of 0.25.
    pointer.Move(160, 20);
    pointer.Release(160, 20);
    EXPECT_NEAR(horizontal->GetPosition(), 0.83, 1e-12);
}

TEST_F(SliderTest, ArrowKeysAndWheelsStepTheValueByOne)
{
    // The thumb has the focus, not the slider, yet the slider does the stepping.
    horizontal->GetThumb()->SetFocus(true);
    struct Case
    {
        std::uint8_t key;
        bool down;
        Lines logged;
    };
    // One step is 1 / 127, about 0.00787402. A second key pressed during a series adds no further
    // "key down", a release ends the series, and a step at the lower end of the range announces
    // nothing. The last key is left held for the check below.
    const Case cases[] = {
        {VK_UP, true, {"key down", "value 0.00787402 1"}},
        {VK_RIGHT, true, {"value 0.015748 2"}},
        {VK_RIGHT, false, {"key up"}},
        {VK_DOWN, true, {"key down", "value 0.00787402 1"}},
        {VK_LEFT, true, {"value 0 0"}},
        {VK_LEFT, true, {}},
        {VK_LEFT, false, {"key up"}},
        {VK_UP, true, {"key down", "value 0.00787402 1"}},
    };
    for (const Case& c : cases)
    {
        pointer.Key(c.key, c.down);
        EXPECT_EQ(log->Take(), c.logged) << int{c.key} << " " << c.down;
    }
    // The focus leaves with the key held: the series ends without a key.
    skin.Find(L"box")->SetFocus(true);
    EXPECT_EQ(log->Take(), Lines{"key up -"});

    const std::int32_t codes[] = {LRootWindow::WheelUp, LRootWindow::WheelRight, LRootWindow::WheelDown,
                                  LRootWindow::WheelLeft};
    // Starts from the mapped value 1 left by the keys: up and right each add 1, down and left each
    // take 1 off.
    for (const std::int32_t code : codes)
    {
        pointer.Wheel(150, 30, code);
    }
    EXPECT_EQ(log->Take(),
              (Lines{"value 0.015748 2", "value 0.023622 3", "value 0.015748 2", "value 0.00787402 1"}));
}

TEST_F(SliderTest, CoincidentMarkersGiveAPositionOfZero)
{
    const RCPtr<LSlider> point = skin.Find<LSlider>(L"point");
    EXPECT_EQ(point->PositionOfPoint(50, 50), 0);
    // The slider begins at window y 250, so this is (15, 20) in its content and hits the thumb: a
    // real drag on a track of no length.
    pointer.Press(15, 270);
    pointer.Move(80, 290);
    pointer.Release(80, 290);
    EXPECT_EQ(point->GetPosition(), 0);
    EXPECT_EQ(ThumbAt(point).x, 10);
    EXPECT_EQ(ThumbAt(point).y, 10);
    // A value set from outside is kept although the track has no length to show it on; the thumb
    // just stays at the marker.
    point->SetValue(0.5);
    EXPECT_EQ(point->GetPosition(), 0.5);
    EXPECT_EQ(ThumbAt(point).x, 10);
}

TEST_F(SliderTest, TheLookFollowsFocusAndEnabling)
{
    // Puts the focus outside the slider first, so that the idle look does not depend on where the
    // focus was after opening.
    skin.Find(L"box")->SetFocus(true);
    EXPECT_EQ(horizontal->GetActiveLookIndex(), 0);
    horizontal->GetThumb()->SetFocus(true);
    EXPECT_EQ(horizontal->GetActiveLookIndex(), 1);
    horizontal->SetEnabled(false);
    EXPECT_EQ(horizontal->GetActiveLookIndex(), 2);
    horizontal->SetEnabled(true);
    EXPECT_EQ(horizontal->GetActiveLookIndex(), 0) << "disabling moved the focus out";
}

// Drawn through GDI+ in a headless window: the slider's look and the thumb's place in pixels.
TEST(SliderPixels, TheLooksAndTheThumbShowInTheWindow)
{
    // Declared first and so destroyed last: time is virtual for the whole life of the window.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    // The fixture's opening helper registers this class; this test opens its window another way
    // and must do it itself.
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    Testing::DrawnSkinWindow drawn;
    ASSERT_NO_FATAL_FAILURE(drawn.Open(skin, Sliders(), L"top", 400, 400));
    const RCPtr<LSlider> slider = drawn.Find<LSlider>(L"horizontal");
    ASSERT_TRUE(slider);
    drawn.Find(L"box")->SetFocus(true);

    // Checks two body pixels clear of the thumb, one of them the slider's last at (199, 39), then
    // two opposite corners of the 10 by 20 thumb and the pixels just beside it, so a thumb one
    // pixel off or too wide fails.
    const auto expect = [&](std::uint32_t body, std::int32_t thumbX)
    {
        EXPECT_EQ(drawn.Pixel(150, 5), body);
        EXPECT_EQ(drawn.Pixel(199, 39), body);
        EXPECT_EQ(drawn.Pixel(thumbX, 10), White) << thumbX;
        EXPECT_EQ(drawn.Pixel(thumbX + 9, 29), White) << thumbX;
        EXPECT_EQ(drawn.Pixel(thumbX - 1, 20), body) << thumbX;
        EXPECT_EQ(drawn.Pixel(thumbX + 10, 20), body) << thumbX;
    };
    expect(Grey, 10);
    slider->SetValue(0.5);
    expect(Grey, 60);
    slider->GetThumb()->SetFocus(true);
    expect(Blue, 60);
    slider->SetEnabled(false);
    expect(Red, 60);
    slider->SetEnabled(true);
    slider->SetValue(1);
    // Grey and not blue, because disabling took the focus away and enabling does not bring it
    // back.
    expect(Grey, 110);
}

} // namespace
} // namespace Vosk
