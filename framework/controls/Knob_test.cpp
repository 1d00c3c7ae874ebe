/*
 * Opens knobs from skins built as text, plays pointer, key and wheel input on them, and checks the
 * value, the frame shown and the order of the notifications. The fixture holds five knobs that
 * differ in frame count and create parameters, and one log that listens to both the linear and the
 * radial knob. Taking the log also empties it, so each check sees only what came since the last
 * one. The frames in that skin all look alike and are told apart by index; the last test draws a
 * separate knob and reads its pixels.
 */
#include "controls/Knob.h"

#include "controls/DrawnSkinWindow.h"
#include "controls/SolidLookSkin.h"
#include "controls/ValueControlTesting.h"
#include "render/Look.h"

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

// A look list of n frames, the empty look n, the focus ring n + 1 and the dimmer n + 2.
std::string Frames(const std::string& name, int frames)
{
    // The three extra places are the empty look and the two overlays. For 64 frames the list has
    // 67 places, and index 64 gets no Look element, which is what ends the knob's frame count.
    std::string list = "<LookList Name=\"" + name + "\" NumLooks=\"" + std::to_string(frames + 3) + "\">";
    for (int i = 0; i < frames; ++i)
    {
        list += "<Look Name=\"frame\" Index=\"" + std::to_string(i) + "\"/>";
    }
    return list + "<Look Name=\"ring\" Index=\"" + std::to_string(frames + 1) +
           "\"/><Look Name=\"dim\" Index=\"" + std::to_string(frames + 2) + "\"/></LookList>";
}

std::string Knob(const std::string& name, int y, const std::string& looks, const std::string& parameters = "")
{
    return "<SubControl Class=\"Framework.Knob\" Name=\"" + name + "\" YPositionAbs=\"" + std::to_string(y) +
           "\" XSizeAbs=\"100\" YSizeAbs=\"100\"><Skin Name=\"k\" LookList=\"" + looks +
           "\"/><CreateParamList><CreateParam ID=\"NOT_FOCUSABLE\">false</CreateParam>" + parameters +
           "</CreateParamList></SubControl>";
}

std::string Parameter(const char* id, const char* value)
{
    return std::string("<CreateParam ID=\"") + id + "\">" + value + "</CreateParam>";
}

// Knobs 100 by 100, one above the other every 100 pixels: a linear one of 64 frames, a radial one with the
// gap at the bottom, linear ones of 30, 100 and 64 frames (the last with a full range of 1 and a fine
// multiplier of 0.5), and one without looks.
std::string Knobs()
{
    return std::string(R"(<r>
      <Colorizers><Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/>
        <Colorizer Name="ring" ColorType="SolidFill" Color="0x800000FF"/>
        <Colorizer Name="dim" ColorType="SolidFill" Color="0x80000000"/></Colorizers>
      <Parts><Part Name="grey" Width="4" Height="4" ResizeType="Stretch" ColorizerName="grey"/>
        <Part Name="ring" Width="4" Height="4" ResizeType="Stretch" ColorizerName="ring"/>
        <Part Name="dim" Width="4" Height="4" ResizeType="Stretch" ColorizerName="dim"/></Parts>
      <Looks><Look Name="frame"><NonClientPart Name="grey" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
          OffsetBottom="0"/></Look>
        <Look Name="ring"><NonClientPart Name="ring" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
          OffsetBottom="0"/></Look>
        <Look Name="dim"><NonClientPart Name="dim" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
        </Look></Looks>
      <LookLists>)") +
           Frames("sixtyFour", 64) + Frames("five", 5) + Frames("thirty", 30) + Frames("hundred", 100) +
           R"(</LookLists>
      <Skin Name="s"><SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1"
          YSizeToControl="Client" YSizeRel="1"><Skin Name="t">)" +
           Knob("linear", 0, "sixtyFour") +
           Knob("radial", 100, "five",
                Parameter("RADIAL_GESTURE_START_ANGLE", "-135") +
                    Parameter("RADIAL_GESTURE_END_ANGLE", "135")) +
           Knob("thirty", 200, "thirty") + Knob("hundred", 300, "hundred") +
           Knob("tight", 400, "sixtyFour",
                Parameter("LINEAR_GESTURE_FULL_RANGE", "1") + Parameter("FINE_ADJUST_MULTIPLIER", "0.5")) +
           R"(<SubControl Class="Framework.Knob" Name="bare" YPositionAbs="500" XSizeAbs="60" YSizeAbs="40">
             <Skin Name="b"/></SubControl>
        </Skin></SubControl></Skin></r>)";
}

class KnobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skin names this class, so it must be registered before Open builds the controls.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{200, 600};
        skin.Open(Knobs(), L"top");
        linear = skin.Find<LKnob>(L"linear");
        radial = skin.Find<LKnob>(L"radial");
        ASSERT_TRUE(linear && radial);
        // Listening starts once the skin is open, so values set while the knobs were created are
        // not in the log.
        log->Listen(linear);
        log->Listen(radial);
    }
    void TearDown() override
    {
        log->UnregisterAll();
        // The Ctrl drag test leaves VK_CONTROL marked as down; this lifts it.
        skin.app->keysDown.clear();
    }

    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<LKnob> linear;
    RCPtr<LKnob> radial;
    RCPtr<Testing::ValueLog> log = Testing::ValueLog::Create();
};

TEST_F(KnobTest, TheSkinSetsTheGesturesAndTheFramesTheDefaults)
{
    EXPECT_FALSE(linear->IsRadial());
    EXPECT_EQ(linear->GetFrameCount(), 64);
    EXPECT_EQ(linear->GetFocusOverlayLook(), 65);
    EXPECT_EQ(linear->GetDisabledOverlayLook(), 66);
    EXPECT_EQ(linear->GetFineMultiplier(), 0.25);
    EXPECT_EQ(linear->GetCentre().x, 50);
    EXPECT_EQ(linear->GetCentre().y, 50);
    EXPECT_EQ(linear->NormalizedToValue(1), 127);
    EXPECT_EQ(linear->GetDragThreshold(), 1);

    // Angles come into [0, 360).
    EXPECT_TRUE(radial->IsRadial());
    // The skin's -135 becomes 225, so the start is larger than the end and the arc runs over the
    // top: 225 up to 360, then on to 135, 270 degrees in all.
    EXPECT_EQ(radial->GetStartAngle(), 225);
    EXPECT_EQ(radial->GetEndAngle(), 135);

    struct Case
    {
        const wchar_t* knob;
        const char* label;
        std::int32_t fullRange;
        double fine;
    };
    // 128 pixels shared out whole per frame; a full range below 2 takes the computed one.
    const Case cases[] = {{L"linear", "linear", 128, 0.25},
                          {L"thirty", "thirty", 120, 0.25},
                          {L"hundred", "hundred", 100, 0.25},
                          {L"tight", "tight", 128, 0.5},
                          {L"bare", "bare", 128, 0.25}};
    // 30 frames get 4 pixels each, 120 in all, and 100 frames get 1 each. The knob given a range
    // of 1 falls back to 2 * 64 = 128 but keeps its multiplier of 0.5, and the one without frames
    // takes 128 as it is.
    for (const Case& c : cases)
    {
        const RCPtr<LKnob> knob = skin.Find<LKnob>(c.knob);
        EXPECT_EQ(knob->GetLinearFullRange(), c.fullRange) << c.label;
        EXPECT_EQ(knob->GetFineMultiplier(), c.fine) << c.label;
    }
    const RCPtr<LKnob> bare = skin.Find<LKnob>(L"bare");
    EXPECT_EQ(bare->GetFrameCount(), 0);
    EXPECT_EQ(bare->GetCentre().x, 30) << "the control's own middle";
    EXPECT_EQ(bare->GetCentre().y, 20);
    // The value is stored even though OnValueChanged has no look to switch to.
    EXPECT_EQ(bare->SetValue(0.5), 0.5) << "no frame to show";
}

TEST_F(KnobTest, ARadialPressSetsTheValueFromThePointersAngleAtOnce)
{
    // The radial knob's centre is at window (50, 150); its frames 0 to 4.
    struct Case
    {
        // Clockwise from straight up, like the knob's own angles.
        double degrees;
        double value;
        std::int32_t frame;
    };
    // At 90 degrees the pointer is 90 + 360 - 225 = 225 degrees along the arc of 270, and 4 * 225
    // / 270 = 3.33 shows frame 3. 170 and 200 lie in the dead arc on either side of its middle at
    // 180, so they go to opposite ends.
    const Case cases[] = {{0, 0.5, 2}, {90, 225.0 / 270, 3}, {170, 1, 4},         {200, 0, 0},
                          {225, 0, 0}, {135, 1, 4},          {270, 45.0 / 270, 1}};
    for (const Case& c : cases)
    {
        const double radians = c.degrees * 3.14159265358979323846 / 180;
        // Sine gives x and cosine gives y because the angle starts at the top; y is subtracted as
        // it grows downward. A radius of 40 stays inside the knob.
        const std::int32_t x = 50 + static_cast<std::int32_t>(std::lround(40 * std::sin(radians)));
        const std::int32_t y = 150 - static_cast<std::int32_t>(std::lround(40 * std::cos(radians)));
        // None of the cases expects 0.3, so each press has to change the value itself.
        radial->SetValue(0.3);
        pointer.Press(x, y);
        EXPECT_NEAR(radial->GetValue(), c.value, 0.003) << c.degrees;
        EXPECT_EQ(radial->GetActiveLookIndex(), c.frame) << c.degrees;
        pointer.Release(x, y);
    }
    log->Take();

    // Dragging round follows the pointer; the centre itself changes nothing.
    pointer.Press(50, 110);
    pointer.Move(90, 150);
    pointer.Move(50, 150);
    EXPECT_NEAR(radial->GetValue(), 225.0 / 270, 0.003);
    pointer.Release(50, 150);
    // The first value comes before "capture 1" because a radial press sets it before announcing
    // the capture. The move onto the centre logs nothing. The second number is the mapped value:
    // 0.5 * 127 = 63.5.
    EXPECT_EQ(log->Take(), (Lines{"value 0.5 63.5", "capture 1", "value 0.833333 105.833", "capture 0"}));
}

TEST_F(KnobTest, ALinearDragCoversTheRangeInItsFullRangeAndAQuarterWithCtrl)
{
    pointer.Press(50, 50);
    pointer.Move(114, 50);
    // 64 pixels of the 127 that cover the range; the frame is round(63 * 64 / 127) = round(31.75)
    // = 32.
    EXPECT_NEAR(linear->GetValue(), 64.0 / 127, 1e-12);
    EXPECT_EQ(linear->GetActiveLookIndex(), 32);
    // The pointer is now beyond the knob's right edge at 100, and the gesture still follows it.
    pointer.Move(177, 50);
    EXPECT_EQ(linear->GetValue(), 1);
    EXPECT_EQ(linear->GetActiveLookIndex(), 63);
    // Straight down by 127 pixels, the whole range, so the value falls from 1 to 0.
    pointer.Move(177, 177);
    EXPECT_EQ(linear->GetValue(), 0) << "down decreases";
    pointer.Move(177, 113);
    EXPECT_NEAR(linear->GetValue(), 64.0 / 127, 1e-12) << "up increases";
    pointer.Release(177, 113);

    // With Ctrl the same travel moves a quarter as far, on a grid four times finer.
    linear->SetValue(0);
    skin.app->keysDown[VK_CONTROL] = true;
    pointer.Press(50, 50);
    pointer.Move(177, 50);
    // 127 pixels give a quarter of the range, and the fine grid rounds 0.25 * 511 = 127.75 up to
    // 128, hence the tolerance of one fine step.
    EXPECT_NEAR(linear->GetValue(), 0.25, 1.0 / 511);
    pointer.Move(180, 50);
    const double fine = linear->GetValue();
    EXPECT_NEAR(fine * 511, std::round(fine * 511), 1e-9);
    // Three more pixels lead to 131 / 511, which is 32.56 coarse steps and so nearly midway
    // between two of them.
    EXPECT_GT(std::abs(fine * 127 - std::round(fine * 127)), 0.4) << "off the coarse grid";
    pointer.Release(180, 50);
}

TEST_F(KnobTest, ADiagonalDragDropsTheWobbleAgainstItsDirection)
{
    // A point of the coarse grid, so rounding adds nothing to the changes expected below.
    linear->SetValue(64.0 / 127);
    const double start = linear->GetValue();
    struct Step
    {
        std::int32_t x;
        std::int32_t y;
        double change;
    };
    // Mostly right: a step more down than right counts only its right part; mostly down the other way.
    const Step right[] = {{53, 51, 2}, {54, 53, 1}};
    // The second step goes 1 right and 2 down. Both steps together went 4 right and 3 down, so the
    // drag counts as rightward and only the 1 is added.
    pointer.Press(50, 50);
    double expected = start;
    for (const Step& step : right)
    {
        pointer.Move(step.x, step.y);
        expected += step.change / 127;
        EXPECT_NEAR(linear->GetValue(), expected, 1e-9) << step.x << "," << step.y;
    }
    pointer.Release(54, 53);

    const Step down[] = {{51, 53, -2}, {53, 54, -1}};
    // A new press forgets the last drag's direction. Here the second step goes 2 right and 1 down
    // within 3 right and 4 down in all, so the right part is dropped and the value falls by 1.
    pointer.Press(50, 50);
    for (const Step& step : down)
    {
        pointer.Move(step.x, step.y);
        expected += step.change / 127;
        EXPECT_NEAR(linear->GetValue(), expected, 1e-9) << step.x << "," << step.y;
    }
    pointer.Release(53, 54);
}

TEST_F(KnobTest, AValueSetDuringTheGestureAppliesAtTheRelease)
{
    pointer.Press(50, 50);
    // The answer is the present value, still 0, since 0.75 waits for the release.
    EXPECT_EQ(linear->SetValue(0.75), 0);
    EXPECT_EQ(linear->GetValue(), 0);
    // The gesture's own steps are not held back: 10 pixels give 10 / 127, which the log shows as
    // 0.0787402.
    pointer.Move(60, 50);
    pointer.Release(60, 50);
    // The pending value replaces what the drag had reached. It is not rounded to the drag's grid:
    // 0.75 * 127 = 95.25 is no whole step.
    EXPECT_EQ(linear->GetValue(), 0.75);
    EXPECT_EQ(linear->GetActiveLookIndex(), 47);
    EXPECT_EQ(log->Take(), (Lines{"capture 1", "value 0.0787402 10", "value 0.75 95.25", "capture 0"}));

    // A press without a pending value leaves the gesture's value.
    pointer.Press(50, 50);
    pointer.Release(50, 50);
    EXPECT_EQ(log->Take(), (Lines{"capture 1", "capture 0"}));
}

TEST_F(KnobTest, ArrowKeysAndWheelsStepTheValueByOne)
{
    linear->SetFocus(true);
    ASSERT_TRUE(linear->HasFocus());
    struct Case
    {
        std::uint8_t key;
        bool down;
        Lines logged;
    };
    // "key down" is logged for the first arrow key only: VK_UP, pressed while VK_RIGHT is still
    // down, just steps. The second VK_DOWN finds the value at 0 already and logs nothing. The last
    // row leaves VK_UP held for the focus check that follows.
    const Case cases[] = {
        {VK_RIGHT, true, {"key down", "value 0.00787402 1"}},
        {VK_UP, true, {"value 0.015748 2"}},
        {VK_UP, false, {"key up"}},
        {VK_LEFT, true, {"key down", "value 0.00787402 1"}},
        {VK_DOWN, true, {"value 0 0"}},
        {VK_DOWN, true, {}},
        {VK_DOWN, false, {"key up"}},
        {VK_UP, true, {"key down", "value 0.00787402 1"}},
    };
    for (const Case& c : cases)
    {
        pointer.Key(c.key, c.down);
        // The braces make the key an int; as a std::uint8_t it would be printed as a character.
        EXPECT_EQ(log->Take(), c.logged) << int{c.key} << " " << c.down;
    }
    radial->SetFocus(true);
    EXPECT_EQ(log->Take(), Lines{"key up -"}) << "the focus left with the key held";

    // The radial knob has the focus, yet the linear one steps, because the pointer at (50, 50) is
    // over it. It goes on from 1, where the keys left it.
    for (const std::int32_t code :
         {LRootWindow::WheelUp, LRootWindow::WheelRight, LRootWindow::WheelDown, LRootWindow::WheelLeft})
    {
        pointer.Wheel(50, 50, code);
    }
    EXPECT_EQ(log->Take(),
              (Lines{"value 0.015748 2", "value 0.023622 3", "value 0.015748 2", "value 0.00787402 1"}));
    linear->SetEnabled(false);
    pointer.Wheel(50, 50, LRootWindow::WheelUp);
    EXPECT_EQ(linear->GetValue(), 1.0 / 127) << "a disabled knob stays";
}

TEST_F(KnobTest, TheOverlaysLieOverEveryFrameWhileFocusedOrDisabled)
{
    // The overlay looks have no client part, so ApplyOverlay takes their first docked part, and
    // that is the object compared here.
    const ConstRCPtr<LVisualPart> ring = linear->GetLook(65)->GetDockedPart(0);
    const ConstRCPtr<LVisualPart> dim = linear->GetLook(66)->GetDockedPart(0);
    ASSERT_TRUE(ring && dim);
    const auto overlays = [&](const ConstRCPtr<LVisualPart>& part)
    {
        for (std::int32_t frame = 0; frame < 64; ++frame)
        {
            // Parts are compared by identity, so a null part asks whether every frame is without
            // an overlay.
            if (linear->GetLook(frame)->GetClientOverlay().Get() != part.Get())
            {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(linear->HasFocus()) << "the window's first tab stop";
    EXPECT_TRUE(overlays(ring));
    radial->SetFocus(true);
    EXPECT_TRUE(overlays(ConstRCPtr<LVisualPart>()));
    linear->SetFocus(true);
    EXPECT_TRUE(overlays(ring));
    // The focus leaves before the knob is disabled, so only the disabled overlay is in play from
    // here on.
    radial->SetFocus(true);
    EXPECT_TRUE(overlays(ConstRCPtr<LVisualPart>()));
    linear->SetEnabled(false);
    EXPECT_TRUE(overlays(dim));
    linear->SetEnabled(true);
    EXPECT_TRUE(overlays(ConstRCPtr<LVisualPart>()));
}

// A knob of two frames drawn through GDI+ in a headless window: the frame of the value, and over it the
// focus and disabled overlays.
TEST(KnobPixels, TheFrameOfTheValueShowsUnderItsOverlays)
{
    // All four colours are opaque, so an overlay hides the frame completely and a pixel equals
    // exactly one of them.
    constexpr std::uint32_t Red = 0xFFFF0000;
    constexpr std::uint32_t Green = 0xFF00FF00;
    constexpr std::uint32_t Blue = 0xFF0000FF;
    constexpr std::uint32_t Yellow = 0xFFFFFF00;
    // Locals are destroyed in reverse order, so the virtual time outlasts the skin and the drawn
    // window.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    Testing::DrawnSkinWindow drawn;
    ASSERT_NO_FATAL_FAILURE(drawn.Open(
        skin, Testing::BoxedSkin(Testing::SolidLooks({{"dial", {Red, Green, 0, Blue, Yellow}}}), R"(
                    <SubControl Class="Test.Box" Name="box" XSizeAbs="20" YSizeAbs="20"><Skin Name="b"/>
                      <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                    </SubControl>
                    <SubControl Class="Framework.Knob" Name="knob" XPositionAbs="40" XSizeAbs="40" YSizeAbs="40">
                      <Skin Name="k" LookList="dial"/>
                      <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                    </SubControl>)"),
        L"top", 200, 100));
    const RCPtr<LKnob> knob = drawn.Find<LKnob>(L"knob");
    ASSERT_TRUE(knob);
    // With the focus on the box the knob starts without its focus overlay, and its frames can be
    // seen.
    drawn.Find(L"box")->SetFocus(true);

    // Opposite corners of the knob, which covers 40 to 79 across and 0 to 39 down, so a frame or
    // overlay that fills only part of it fails.
    const auto shows = [&](std::uint32_t color)
    { return drawn.Pixel(40, 0) == color && drawn.Pixel(79, 39) == color; };
    EXPECT_TRUE(shows(Red));
    // With two frames the index is round(1 * value), so 1 shows the second frame.
    knob->SetValue(1);
    EXPECT_TRUE(shows(Green));
    knob->SetFocus(true);
    EXPECT_TRUE(shows(Blue));
    drawn.Find(L"box")->SetFocus(true);
    // Taking the overlay away uncovers the same frame as before, as the focus does not touch the
    // value.
    EXPECT_TRUE(shows(Green));
    knob->SetEnabled(false);
    EXPECT_TRUE(shows(Yellow));
    knob->SetEnabled(true);
    knob->SetValue(0);
    EXPECT_TRUE(shows(Red));
}

} // namespace
} // namespace Vosk
