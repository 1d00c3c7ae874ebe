/*
 * Checks the level meter twice over: through the layout and values of its parts, and through
 * pixels painted in a real window. The fixture opens one skin with four meters that differ in
 * orientation and in the parts they have; the tests push levels and read back the bounds,
 * visibility and values of the sub-controls. The pixel test builds its own skin and window
 * instead, with a control class that paints by name. Sizes of 200 and a peak track of 190 pixels
 * keep the expected numbers easy to work out by hand.
 */
#include "controls/LevelMeter.h"

#include "app/OSWindow.h"
#include "controls/SkinTestWindow.h"
#include "foundation/NotificationTestSupport.h"
#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

// Opaque red and blue, as ReadPixel returns them. Covered means that the overlay was painted
// there, which on a vertical meter is the part above the level.
constexpr std::uint32_t Lit = 0xFFFF0000;
constexpr std::uint32_t Covered = 0xFF0000FF;

// A horizontal meter 200 by 20 with every part (its peak track from x 0 to x 190), a vertical one 20 by 200
// whose track runs up from y 190 to y 0 and that has no clip light, one whose skin lacks "peakHi" and starts
// at half, and one with no parts at all.
const char* const Meters = R"(<Skin Name="s">
    <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                YSizeRel="1"><Skin Name="t">
      <SubControl Class="Framework.LevelMeter" Name="horizontal" XSizeAbs="200" YSizeAbs="20">
        <Skin Name="h">
          <SubControl Class="Test.Box" Name="activeOverlay" XSizeAbs="200" YSizeAbs="20">
            <Skin Name="o"/></SubControl>
          <SubControl Class="Test.Box" Name="peakLo" XSizeAbs="2" YSizeAbs="20"><Skin Name="l"/></SubControl>
          <SubControl Class="Test.Box" Name="peakHi" XPositionAbs="190" XSizeAbs="2" YSizeAbs="20">
            <Skin Name="u"/></SubControl>
          <SubControl Class="Test.Box" Name="clipButton" XPositionAbs="195" XSizeAbs="5" YSizeAbs="5">
            <Skin Name="c"/></SubControl>
        </Skin></SubControl>
      <SubControl Class="Framework.LevelMeter" Name="vertical" XPositionAbs="300" XSizeAbs="20" YSizeAbs="200">
        <Skin Name="v">
          <SubControl Class="Test.Box" Name="activeOverlay" XSizeAbs="20" YSizeAbs="200">
            <Skin Name="o"/></SubControl>
          <SubControl Class="Test.Box" Name="peakLo" YPositionAbs="190" XSizeAbs="20" YSizeAbs="2">
            <Skin Name="l"/></SubControl>
          <SubControl Class="Test.Box" Name="peakHi" XSizeAbs="20" YSizeAbs="2"><Skin Name="u"/></SubControl>
        </Skin></SubControl>
      <SubControl Class="Framework.LevelMeter" Name="oneEnded" YPositionAbs="250" XSizeAbs="200" YSizeAbs="20">
        <Skin Name="e">
          <SubControl Class="Test.Box" Name="activeOverlay" XSizeAbs="200" YSizeAbs="20"><Skin Name="o"/>
          </SubControl>
          <SubControl Class="Test.Box" Name="peakLo" XSizeAbs="2" YSizeAbs="20"><Skin Name="l"/></SubControl>
        </Skin>
        <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
      </SubControl>
      <SubControl Class="Framework.LevelMeter" Name="bare" YPositionAbs="300" XSizeAbs="200" YSizeAbs="20">
        <Skin Name="b"/></SubControl>
    </Skin></SubControl></Skin>)";

// Holds the two meters that several tests share; the other two are looked up by the one test that
// needs them.
class LevelMeterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before Open, which creates controls of this class from the skin.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(std::string("<r>") + Meters + "</r>", L"top");
        horizontal = skin.Find<LLevelMeter>(L"horizontal");
        vertical = skin.Find<LLevelMeter>(L"vertical");
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests use
        // both pointers without checking them.
        ASSERT_TRUE(horizontal && vertical);
    }

    // Reads the part's own visibility flag, not whether its parents are visible. The part must
    // exist and have a layout descriptor.
    static bool Shown(const RCPtr<LControl>& part) { return part->GetLayoutDescriptor()->IsVisible; }

    Testing::SkinTestWindow skin;
    RCPtr<LLevelMeter> horizontal;
    RCPtr<LLevelMeter> vertical;
};

TEST_F(LevelMeterTest, TheOverlaySpansTheLevelAlongTheMetersAxis)
{
    EXPECT_FALSE(horizontal->IsVertical());
    EXPECT_TRUE(vertical->IsVertical());
    const RCPtr<LControl> across = skin.Find(L"horizontal/activeOverlay");
    const RCPtr<LControl> up = skin.Find(L"vertical/activeOverlay");
    // The initial value is 0, and a horizontal overlay of length 0 is hidden.
    EXPECT_FALSE(Shown(across)) << "hidden until a level shows";
    EXPECT_TRUE(horizontal->IsNotFocusable());
    EXPECT_TRUE(across->IsNotFocusable());
    EXPECT_TRUE(across->UsesParentToolTip());

    struct Case
    {
        // Width and height are compared just for cases that are shown; a hidden overlay keeps its
        // last size, so their zeros there are placeholders.
        double level;
        bool shown;
        double width;
        double height;
    };
    // Horizontal: the overlay is the level's share of the width; vertical: the rest of the height.
    const Case horizontalCases[] = {{0, false, 0, 0},
                                    {0.25, true, 50, 20},
                                    {0.0024, false, 0, 0},
                                    {0.0025, true, 1, 20},
                                    {1, true, 200, 20}};
    for (const Case& c : horizontalCases)
    {
        horizontal->SetLevels(c.level, 0);
        EXPECT_EQ(Shown(across), c.shown) << c.level;
        if (c.shown)
        {
            EXPECT_EQ(across->GetBounds().width, c.width) << c.level;
            EXPECT_EQ(across->GetBounds().height, c.height) << c.level;
        }
        // The value keeps the exact level, including one too small to show.
        EXPECT_EQ(horizontal->GetValue(), c.level);
    }
    // The sense is reversed: 200 times (1 - 0.25) is 150, a full level leaves nothing to cover,
    // and an empty one covers all 200 pixels.
    const Case verticalCases[] = {{0.25, true, 20, 150}, {1, false, 0, 0}, {0, true, 20, 200}};
    for (const Case& c : verticalCases)
    {
        vertical->SetLevels(c.level, 0);
        EXPECT_EQ(Shown(up), c.shown) << c.level;
        if (c.shown)
        {
            EXPECT_EQ(up->GetBounds().width, c.width) << c.level;
            EXPECT_EQ(up->GetBounds().height, c.height) << c.level;
            // The overlay hangs from the top and changes its length at the lower end, so y must
            // not move.
            EXPECT_EQ(up->GetBounds().y, 0) << "the position stays";
        }
    }

    // The level as given sizes the overlay; the value is clamped.
    horizontal->SetLevels(1.5, 0);
    // 200 times 1.5. Taking the length from the stored value, which is clamped to 1, would give
    // 200.
    EXPECT_EQ(across->GetBounds().width, 300);
    EXPECT_EQ(horizontal->GetValue(), 1);
    // A previous level left the overlay visible, so this shows that NaN hides it actively.
    horizontal->SetLevels(std::numeric_limits<double>::quiet_NaN(), 0);
    EXPECT_FALSE(Shown(across)) << "not a level";
}

TEST_F(LevelMeterTest, ThePeakMarkerMovesAlongItsTrackAndHidesWhenTheValueIsSetDirectly)
{
    const RCPtr<LControl> marker = skin.Find(L"horizontal/peakLo");
    const RCPtr<LControl> rising = skin.Find(L"vertical/peakLo");
    EXPECT_FALSE(Shown(marker));
    EXPECT_FALSE(Shown(skin.Find(L"horizontal/peakHi"))) << "marks the track's end only";

    horizontal->SetLevels(0.5, 0.5);
    EXPECT_TRUE(Shown(marker));
    // 190 times 0.5, added to the marker's skin position of 0.
    EXPECT_EQ(marker->GetBounds().x, 95);
    horizontal->SetLevels(0.5, 1);
    EXPECT_EQ(marker->GetBounds().x, 190);
    // 190 times 0.002 is 0.38, which rounds to an offset of 0, and a marker without an offset is
    // hidden.
    horizontal->SetLevels(0.5, 0.002);
    EXPECT_FALSE(Shown(marker)) << "rounds to the track's start";

    vertical->SetLevels(0.5, 0.5);
    EXPECT_TRUE(Shown(rising));
    // The track runs from 190 to 0, so the offset is -190 times 0.5, or -95, and 190 - 95 is 95.
    EXPECT_EQ(rising->GetBounds().y, 95) << "up from the skin's place at 190";

    // A value set from outside, not through the levels, shows no peak.
    horizontal->SetLevels(0.5, 0.75);
    EXPECT_TRUE(Shown(marker));
    // SetValue reaches SetLevel through OnValueChanged with a peak of 0. The overlay still
    // follows: 200 times 0.3 is 60.
    horizontal->SetValue(0.3);
    EXPECT_FALSE(Shown(marker));
    EXPECT_EQ(skin.Find(L"horizontal/activeOverlay")->GetBounds().width, 60);
}

TEST_F(LevelMeterTest, TheClipLightFollowsTheClipCountUnlessLatched)
{
    const RCPtr<LControl> light = skin.Find(L"horizontal/clipButton");
    EXPECT_TRUE(light->IsNotFocusable());
    EXPECT_FALSE(horizontal->IsClipLit());

    horizontal->SetLevel(0.5, 0, 1);
    EXPECT_TRUE(horizontal->IsClipLit()) << "a new clip count";
    EXPECT_EQ(horizontal->GetClipCount(), 1);
    // SetLevels passes the stored count of 1 again, which without the latch counts as no new
    // clipping.
    horizontal->SetLevels(0.5, 0);
    EXPECT_FALSE(horizontal->IsClipLit()) << "the same count darkens it";
    horizontal->SetClipCount(4);
    EXPECT_FALSE(horizontal->IsClipLit()) << "storing a count shows nothing";
    // SetClipCount already stored 4, so this call sees no difference and does not light up.
    horizontal->SetLevel(0.5, 0, 4);
    EXPECT_FALSE(horizontal->IsClipLit());

    std::vector<std::string> log;
    // The recorder adds an entry to the log for each notification it receives, so the log's size
    // counts the unlatch messages.
    const RCPtr<Testing::Recorder> owner = Testing::Recorder::Create(log, "unlatched");
    owner->Register(horizontal, L"NID_CLIPLIGHT_UNLATCHED", 0);
    // Sends the notification the meter registers for, straight from the clip light and without
    // mouse input.
    const auto click = [&]
    { light->Notify(LNotification::Create(L"NID_LEFT_CLICK", RCPtr<LRefCountedObject>())); };

    // Lights it first, so that the darkening by SetClipLatch can be seen.
    horizontal->SetLevel(0.5, 0, 5);
    EXPECT_EQ(horizontal->SetClipLatch(true), 0);
    EXPECT_FALSE(horizontal->IsClipLit()) << "switching the latch darkens the light";
    // Count 6 is new and lights it; the two calls after it repeat the count and would darken an
    // unlatched light.
    horizontal->SetLevel(0.5, 0, 6);
    horizontal->SetLevel(0.5, 0, 6);
    horizontal->SetLevels(0.5, 0);
    EXPECT_TRUE(horizontal->IsClipLit()) << "held by the latch";
    click();
    EXPECT_FALSE(horizontal->IsClipLit());
    EXPECT_EQ(log.size(), 1u);
    // The handler is still registered, but it finds the light dark and returns before notifying.
    click();
    EXPECT_EQ(log.size(), 1u) << "a dark light sends nothing";

    horizontal->SetLevel(0.5, 0, 7);
    // The latch is already on, so this takes the early return, which comes after the light was
    // darkened.
    EXPECT_EQ(horizontal->SetClipLatch(true), 0);
    EXPECT_FALSE(horizontal->IsClipLit()) << "even when the latch does not change";
    EXPECT_EQ(horizontal->SetClipLatch(false), 0);
    // Turning the latch off removed the click handler. Count 8 lights the light again, and the
    // click finds no one to darken it.
    horizontal->SetLevel(0.5, 0, 8);
    click();
    EXPECT_TRUE(horizontal->IsClipLit()) << "without the latch a click does nothing";
    EXPECT_EQ(log.size(), 1u);
    // The meter belongs to the fixture and outlives the local log, so the recorder stops listening
    // before the log goes away.
    owner->UnregisterAll();

    EXPECT_EQ(vertical->SetClipLatch(true), VOSK_E_FAIL) << "no clip light";
    // The count is stored even though there is no light to show it.
    vertical->SetLevel(0.5, 0, 3);
    EXPECT_FALSE(vertical->IsClipLit());
    EXPECT_EQ(vertical->GetClipCount(), 3);
}

TEST_F(LevelMeterTest, AMeterShowsWhatItsSkinHas)
{
    // Without "peakHi" there is no peak marker; the initial value shows in the overlay.
    const RCPtr<LLevelMeter> oneEnded = skin.Find<LLevelMeter>(L"oneEnded");
    const RCPtr<LControl> marker = skin.Find(L"oneEnded/peakLo");
    // OnCreated shows the initial value of 0.5 without a call from outside: 200 times 0.5.
    EXPECT_EQ(skin.Find(L"oneEnded/activeOverlay")->GetBounds().width, 100);
    oneEnded->SetLevels(0.5, 0.5);
    // OnCreated hid the marker and then dropped its reference on finding no "peakHi", so later
    // peaks cannot show it.
    EXPECT_FALSE(Shown(marker));

    const RCPtr<LLevelMeter> bare = skin.Find<LLevelMeter>(L"bare");
    // With no parts, each drawing step is skipped, but the value and the count are still stored.
    EXPECT_EQ(bare->SetLevel(0.7, 0.5, 2), 0);
    EXPECT_EQ(bare->GetValue(), 0.7);
    EXPECT_EQ(bare->GetClipCount(), 2);
    EXPECT_FALSE(bare->IsClipLit());
}

// Fills its rectangle: "body" red, "activeOverlay" blue.
class Painted : public LControl
{
public:
    Painted(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }

    // The area is in the control's own coordinates and so starts at 0, 0. A control with another
    // name, such as "top", paints nothing.
    HRESULT DrawOverlay(const RCPtr<LRenderer>& renderer) override
    {
        const LongRect area{0, 0, static_cast<std::int32_t>(GetBounds().width),
                            static_cast<std::int32_t>(GetBounds().height)};
        if (GetName().Equals(L"body"))
        {
            renderer->FillRect(area, Color(Lit), true);
        }
        else if (GetName().Equals(L"activeOverlay"))
        {
            renderer->FillRect(area, Color(Covered), true);
        }
        return 0;
    }
};

// The overlay drawn through GDI+ in a headless window covers exactly its share of the meter.
TEST(LevelMeterPixels, TheOverlayCoversTheMeterUpToTheLevel)
{
    // Declared first so that it is destroyed last, after the skin and everything that runs on its
    // clock.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    // The same class name as in the fixture, but here it creates controls that paint.
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<Painted>);
    // "body" stands before "activeOverlay" in both meters, so the overlay is painted over it.
    skin.LoadSkin(R"(<r><Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">
          <SubControl Class="Framework.LevelMeter" Name="horizontal" XSizeAbs="200" YSizeAbs="20"><Skin Name="h">
            <SubControl Class="Test.Box" Name="body" XSizeAbs="200" YSizeAbs="20"><Skin Name="b"/></SubControl>
            <SubControl Class="Test.Box" Name="activeOverlay" XSizeAbs="200" YSizeAbs="20"><Skin Name="o"/>
            </SubControl></Skin></SubControl>
          <SubControl Class="Framework.LevelMeter" Name="vertical" XPositionAbs="300" XSizeAbs="20" YSizeAbs="200">
            <Skin Name="v">
            <SubControl Class="Test.Box" Name="body" XSizeAbs="20" YSizeAbs="200"><Skin Name="b"/></SubControl>
            <SubControl Class="Test.Box" Name="activeOverlay" XSizeAbs="20" YSizeAbs="200"><Skin Name="o"/>
            </SubControl></Skin></SubControl>
        </Skin></SubControl></Skin></r>)");
    auto* window = new OSWindow();
    ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 320,
                                 nullptr, nullptr));
    const HWND handle = window->m_hWnd;
    // The renderer is in place before the root control is created.
    ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
    ASSERT_EQ(window->GetRootWindow()->CreateRootControl(L"top"), 0);
    const RCPtr<LControl> top = window->GetRootWindow()->GetRootControl();
    const RCPtr<LLevelMeter> horizontal(dynamic_cast<LLevelMeter*>(top->FindChild(L"horizontal").Get()));
    const RCPtr<LLevelMeter> vertical(dynamic_cast<LLevelMeter*>(top->FindChild(L"vertical").Get()));
    ASSERT_TRUE(horizontal && vertical);

    horizontal->SetLevels(0.25, 0);
    vertical->SetLevels(0.25, 0);
    // Lets pending painting finish; the pixels would otherwise still show the earlier state.
    tessel::um::RunUntilIdle();
    EXPECT_EQ(tessel::um::ReadPixel(handle, 0, 10), Covered);
    // 200 times 0.25 is 50 pixels, so columns 0 to 49 are covered and column 50 is the first one
    // left red. The test points also touch the top and bottom rows.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 49, 19), Covered);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 50, 0), Lit);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 199, 10), Lit);
    // The vertical meter starts at x 300. Its overlay is 150 rows long, so row 149 is the last one
    // covered and row 150 the first that shows the level.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 305, 149), Covered) << "the unlit top of the vertical meter";
    EXPECT_EQ(tessel::um::ReadPixel(handle, 305, 150), Lit);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 319, 199), Lit);

    // The boundary moves from 50 to 100, which needs the newly covered strip repainted.
    horizontal->SetLevels(0.5, 0);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(tessel::um::ReadPixel(handle, 99, 10), Covered);
    EXPECT_EQ(tessel::um::ReadPixel(handle, 100, 10), Lit);
    // Hiding the overlay must repaint the body underneath, not just skip the overlay.
    horizontal->SetLevels(0, 0);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(tessel::um::ReadPixel(handle, 0, 10), Lit) << "no overlay at 0";

    ::DestroyWindow(handle);
    // Handles what destroying the window left in the queue while the skin and the virtual clock
    // still exist.
    tessel::um::RunUntilIdle();
}

} // namespace
} // namespace Vosk
