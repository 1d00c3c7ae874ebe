/*
 * Checks the button's looks, values, radio groups, repeats, simulated clicks and tooltip. The
 * tests build a skin in which each look has its own colour and put the buttons into two panels.
 * The fixture feeds mouse events to a test window and moves the clock by hand, so due times can be
 * compared exactly. Notifications are read from a listener's log, which Take empties, so each
 * check sees just what came since the last one. The final test uses a window with a GDI+ renderer
 * instead and reads pixels.
 */
#include "controls/Button.h"

#include "app/OSWindow.h"
#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "controls/SkinTestWindow.h"
#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Testing::Narrow;
using WString = StringT<wchar_t, char>;
using Log = std::vector<std::string>;

// The colour of look i: a solid fill that tells the fourteen looks apart.
std::uint32_t LookColor(int index)
{
    // The index goes into the red byte: look 0 gives 0xFF0F3080 and look 13 gives 0xFFDF3080.
    // Steps of 16 keep neighbouring looks well apart.
    return 0xFF000000u | static_cast<std::uint32_t>(index * 16 + 15) << 16 | 0x3080u;
}

// Fourteen looks, each filling the button with its colour, in the look list "button".
std::string ButtonLooks()
{
    // The four strings grow together, so that look i names part i, which names colorizer i. The
    // look list then puts it at index i, the number GetActiveLookIndex is compared with.
    std::string colorizers;
    std::string parts;
    std::string looks;
    std::string list = R"(<LookList Name="button" NumLooks="14">)";
    for (int i = 0; i < 14; ++i)
    {
        const std::string n = std::to_string(i);
        char color[16];
        std::snprintf(color, sizeof(color), "0x%08X", LookColor(i));
        colorizers += R"(<Colorizer Name="c)" + n + R"(" ColorType="SolidFill" Color=")" + color + R"("/>)";
        parts += R"(<Part Name="p)" + n + R"(" Width="1" Height="1" ResizeType="Stretch" ColorizerName="c)" +
                 n + R"("/>)";
        looks +=
            R"(<Look Name="l)" + n + R"("><ClientPart Name="p)" + n +
            R"(" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/><TextProperties TextLeftRel="0" TextLeftAbs="0" TextRightRel="1" TextRightAbs="0"
                 TextHAlign="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"
                 TextVAlign="0" TextForegroundPart="p0"/></Look>)";
        list += R"(<Look Name="l)" + n + R"(" Index=")" + n + R"("/>)";
    }
    return "<Colorizers>" + colorizers + "</Colorizers><Parts>" + parts + "</Parts><Looks>" + looks +
           "</Looks><LookLists>" + list + "</LookList></LookLists>";
}

// A button of the look list at (x, y), 40 by 20, with the create parameters given.
std::string Button(const std::string& name, int x, int y, const std::string& params = "")
{
    // At (10, 10) the button covers x 10 to 49 and y 10 to 29, so the tests use (20, 20) as a
    // point on it. NOT_FOCUSABLE is given as false because many of the expected looks include the
    // focus.
    return R"(<SubControl Class="Framework.Button" Name=")" + name + R"(" XPositionAbs=")" +
           std::to_string(x) + R"(" YPositionAbs=")" + std::to_string(y) +
           R"(" XSizeAbs="40" YSizeAbs="20"><Skin Name="b)" + name +
           R"(" LookList="button"/><CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam>)" +
           params + "</CreateParamList></SubControl>";
}

std::string Param(const std::string& id, const std::string& value)
{
    return R"(<CreateParam ID=")" + id + R"(">)" + value + "</CreateParam>";
}

// Panels "left" and "right" of plain controls (no look) hold the buttons.
std::string Skin(const std::string& left, const std::string& right = "")
{
    // Each panel is 200 by 200 and the right one starts at x 200, so a button at (10, 10) in it
    // lies at (210, 10) in the window. Two parents are needed to show where a radio group ends.
    return "<r>" + ButtonLooks() + R"(<Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">
          <SubControl Class="Test.Box" Name="left" XSizeAbs="200" YSizeAbs="200"><Skin Name="lp">)" +
           left + R"(</Skin></SubControl>
          <SubControl Class="Test.Box" Name="right" XPositionAbs="200" XSizeAbs="200" YSizeAbs="200">
            <Skin Name="rp">)" +
           right + R"(</Skin></SubControl>
        </Skin></SubControl></Skin></r>)";
}

class ButtonTest : public testing::Test
{
protected:
    void Open(const std::string& left, const std::string& right = "")
    {
        // The window's state and the control class are set up before the skin is opened, since the
        // skin names Test.Box and sizes its top control to the client area.
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{400, 200};
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(Skin(left, right), L"top");
    }
    RCPtr<LButton> Find(const std::wstring& path) const { return skin.Find<LButton>(path); }

    void Move(std::int32_t x, std::int32_t y)
    {
        // The window's stored pointer and the event carry the same position, so code that asks the
        // window and code that reads the event agree.
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, 0, 0);
    }
    void Press(std::int32_t x, std::int32_t y)
    {
        // The button mask changes before the event is sent, so a handler that asks the window
        // already finds the left button down; Release clears it in the same order.
        skin.osWindow.buttons |= MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonPress, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void Release(std::int32_t x, std::int32_t y)
    {
        skin.osWindow.buttons &= ~MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void Click(std::int32_t x, std::int32_t y)
    {
        Move(x, y);
        Press(x, y);
        Release(x, y);
    }
    // Steps the application's clock to the time, with an idle pass.
    void IdleAt(double seconds)
    {
        // The time is set first, as the idle pass reads it. The clock moves only when a test sets
        // it, so nothing falls due between two calls.
        skin.app->seconds = seconds;
        skin.app->OnIdle(true);
    }

    Testing::SkinTestWindow skin;
    RCPtr<Testing::Listener> listener = Testing::Listener::Create();
};

TEST_F(ButtonTest, ShowsTheLookOfItsState)
{
    Open(Button("button", 10, 10) + Button("other", 100, 10));
    const RCPtr<LButton> button = Find(L"left/button");
    const RCPtr<LButton> other = Find(L"left/other");
    ASSERT_TRUE(button && other);

    struct Case
    {
        bool enabled, hover, pressed, focus, checked;
        std::int32_t look;
    };
    // In a row with pressed but no hover, the button is pressed and the pointer then leaves it
    // with the mouse button still held. The last column follows from the others: hover, focus and
    // checked give 1 + 3 + 7 = 11.
    const Case cases[] = {
        {true, false, false, false, false, 0},  {true, true, false, false, false, 1},
        {true, true, true, false, false, 2},    {true, false, true, false, false, 1},
        {true, false, false, true, false, 3},   {true, true, false, true, false, 4},
        {true, true, true, true, false, 5},     {true, false, true, true, false, 4},
        {false, false, false, false, false, 6}, {false, true, false, false, false, 6},
        {true, false, false, false, true, 7},   {true, true, false, false, true, 8},
        {true, true, true, false, true, 9},     {true, false, false, true, true, 10},
        {true, true, false, true, true, 11},    {true, true, true, true, true, 12},
        {false, true, false, false, true, 13},
    };
    for (const Case& c : cases)
    {
        const std::string what = "enabled " + std::to_string(c.enabled) + " hover " +
                                 std::to_string(c.hover) + " pressed " + std::to_string(c.pressed) +
                                 " focus " + std::to_string(c.focus) + " checked " +
                                 std::to_string(c.checked);
        // A press would give the button the focus, which the rows with a press and no focus must
        // avoid, so for them it is made not focusable.
        button->SetNotFocusable(!c.focus);
        if (c.focus)
        {
            button->SetFocus(true);
        }
        else
        {
            // Focusing the other button takes away the focus that an earlier row may have left on
            // this one.
            other->SetFocus(true);
        }
        button->SetChecked(c.checked);
        button->SetEnabled(c.enabled);
        // (150, 150) lies in the left panel but on neither button, so it ends a hover left over
        // from the row before.
        Move(c.hover || c.pressed ? 20 : 150, c.hover || c.pressed ? 20 : 150);
        if (c.pressed)
        {
            // The pressed look shows from the press on, before the pointer moves; a press that leaves the
            // button shows hover.
            Press(20, 20);
            if (!c.hover)
            {
                Move(150, 150);
            }
        }
        EXPECT_EQ(button->GetActiveLookIndex(), c.look) << what;
        EXPECT_EQ(button->HasFocus(), c.focus) << what;
        if (c.pressed)
        {
            // Ends the press before the next row, at a point off the button.
            Release(150, 150);
        }
        // The next row sets the focus before it sets its own enabled state, so the button must not
        // still be disabled then.
        button->SetEnabled(true);
    }
}

TEST_F(ButtonTest, AToggleFlipsItsValueBeforeItsClickIsAnnounced)
{
    // Three cases in one panel: an upper-case value that counts as true, one with a leading blank
    // that does not, and a button without the parameter.
    Open(Button("toggle", 10, 10, Param("AUTO_VALUE_SET", "TRUE")) +
         Button("blank", 10, 40, Param("AUTO_VALUE_SET", " true")) + Button("push", 10, 70));
    const RCPtr<LButton> toggle = Find(L"left/toggle");
    EXPECT_TRUE(toggle->IsAutoValueSet()) << "compared lower-cased";
    EXPECT_FALSE(Find(L"left/blank")->IsAutoValueSet()) << "a leading blank is not trimmed";
    listener->Listen(toggle, {L"NID_VALUE_CHANGE", L"NID_LEFT_CLICK"});

    Click(20, 20);
    EXPECT_EQ(toggle->GetValue(), 1);
    // The order is the point: BeforeLeftClick changes the value, so a click handler that reads it
    // already finds the new one.
    EXPECT_EQ(listener->Take(), (Log{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));
    EXPECT_EQ(toggle->GetActiveLookIndex(), 11) << "checked, hovered, focused";
    Click(20, 20);
    EXPECT_EQ(toggle->GetValue(), 0);
    EXPECT_EQ(listener->Take(), (Log{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));

    const RCPtr<LButton> push = Find(L"left/push");
    listener->Listen(push, {L"NID_VALUE_CHANGE", L"NID_LEFT_CLICK"});
    Click(20, 80);
    EXPECT_EQ(push->GetValue(), 0) << "a push button's value is its owner's";
    // No value change is logged, because BeforeLeftClick returns early without AUTO_VALUE_SET.
    EXPECT_EQ(listener->Take(), (Log{"push NID_LEFT_CLICK"}));
    listener->UnregisterAll();
}

TEST_F(ButtonTest, RadioButtonsUncheckOnlyTheRadioButtonsOfTheirParent)
{
    const std::string radio = Param("AUTO_VALUE_SET", "true") + Param("IS_RADIO", "true");
    Open(Button("a", 10, 10, radio) + Button("b", 10, 40, radio) +
             Button("toggle", 10, 70, Param("AUTO_VALUE_SET", "true")),
         Button("c", 10, 10, radio));
    const RCPtr<LButton> a = Find(L"left/a");
    const RCPtr<LButton> b = Find(L"left/b");
    const RCPtr<LButton> toggle = Find(L"left/toggle");
    const RCPtr<LButton> c = Find(L"right/c");
    ASSERT_TRUE(a && b && toggle && c);
    EXPECT_TRUE(a->IsRadio());
    // Both are checked beforehand, so that a group reaching too far, to a plain toggle or to the
    // other panel, would show as an unchecked button below.
    toggle->SetChecked(true);
    c->SetChecked(true);

    Click(20, 20);
    EXPECT_TRUE(a->IsChecked());
    Click(20, 20);
    EXPECT_TRUE(a->IsChecked()) << "clicking a checked radio button leaves it checked";
    Click(20, 50);
    EXPECT_TRUE(b->IsChecked());
    EXPECT_FALSE(a->IsChecked());
    // Look 0 shows that unchecking also refreshed the look: the pointer and the focus have moved
    // on to b, and the checked offset is gone.
    EXPECT_EQ(a->GetActiveLookIndex(), 0);
    EXPECT_TRUE(toggle->IsChecked()) << "not a radio button";
    EXPECT_TRUE(c->IsChecked()) << "another parent's group";
    // Code can uncheck a radio button although a click cannot, which leaves the group with none
    // checked.
    EXPECT_FALSE(b->SetChecked(false)) << "answers whether it is checked now";
    EXPECT_FALSE(b->IsChecked());
}

// Records the times on the application's clock at which the button repeats.
class RepeatRecorder : public LNotificationClient
{
public:
    static RCPtr<RepeatRecorder> Create(Testing::ClockedApplication& app)
    {
        return RCPtr<RepeatRecorder>(new RepeatRecorder(app));
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) override
    {
        // Rounded to milliseconds, so that times built from sums such as 2 + 0.3 compare equal to
        // the literals in the expected lists.
        times.push_back(std::round(m_app.seconds * 1000) / 1000);
        return 0;
    }
    std::vector<double> Take() { return std::exchange(times, {}); }

    std::vector<double> times;

protected:
    explicit RepeatRecorder(Testing::ClockedApplication& app) : m_app(app) {}

private:
    Testing::ClockedApplication& m_app;
};

TEST_F(ButtonTest, AHeldRepeatButtonRepeatsAfterItsDelayAndPausesOffTheButton)
{
    Open(Button("step", 10, 10));
    const RCPtr<LButton> step = Find(L"left/step");
    // Set from code, as an owning control would do it; Initialize reads no create parameter for
    // it.
    step->SetAutoRepeat(true);
    const RCPtr<RepeatRecorder> repeats = RepeatRecorder::Create(*skin.app);
    repeats->Register(ConstRCPtr<LNotificationDistributor>(step.Get()), L"NID_BUTTON_AUTOREPEAT", 0);

    Move(20, 20);
    Press(20, 20);
    EXPECT_TRUE(step->IsRepeating());
    // Steps of 0.01 s up to 0.55 s, just short of the repeat due at 0.6 s.
    for (int tick = 1; tick <= 55; ++tick)
    {
        IdleAt(tick / 100.0);
    }
    Release(20, 20);
    // The press at 0 repeats at once, the next comes after the 0.3 s delay, and the others at
    // intervals of 0.1 s.
    EXPECT_EQ(repeats->Take(), (std::vector<double>{0, 0.3, 0.4, 0.5}));
    EXPECT_FALSE(step->IsRepeating());
    // The idle request must be given back with the release, or the button would go on asking for
    // ticks with nothing to time.
    EXPECT_EQ(step->GetIdleRequestCount(), 0);
    IdleAt(1);
    EXPECT_TRUE(repeats->Take().empty());

    // Off the button the repeats pause; back on it they go on where they were, without a burst.
    skin.app->seconds = 2;
    // The pointer is still on the button from the first part, so no move is needed before this
    // press.
    Press(20, 20);
    for (int tick = 1; tick <= 32; ++tick)
    {
        IdleAt(2 + tick / 100.0);
    }
    // Leaves with the button held: the capture stays, so the repeat is paused and not ended. The
    // look falls back to hover with focus, 1 + 3 = 4.
    Move(150, 150);
    EXPECT_TRUE(step->IsRepeating());
    EXPECT_EQ(step->GetActiveLookIndex(), LButton::LookHover + LButton::LookFocusedOffset);
    for (int tick = 33; tick <= 100; ++tick)
    {
        IdleAt(2 + tick / 100.0);
    }
    // Comes back at 3.00 s. The rise of the hover bit resets the last tick time, so the 0.68 s
    // spent away are not counted and 0.08 s still remain.
    Move(20, 20);
    for (int tick = 101; tick <= 120; ++tick)
    {
        IdleAt(2 + tick / 100.0);
    }
    Release(20, 20);
    // 0.08 s were left at 2.32 s.
    EXPECT_EQ(repeats->Take(), (std::vector<double>{2, 2.3, 3.08, 3.18}));
    repeats->UnregisterAll();
}

TEST_F(ButtonTest, SimulatedClicksShowThePressAndClickAfterItEvenWhenTheyFollowClosely)
{
    Open(Button("toggle", 10, 10, Param("AUTO_VALUE_SET", "true")) + Button("other", 100, 10));
    const RCPtr<LButton> toggle = Find(L"left/toggle");
    listener->Listen(toggle, {L"NID_VALUE_CHANGE", L"NID_LEFT_CLICK"});

    skin.app->seconds = 1;
    toggle->SimulateClick();
    EXPECT_TRUE(toggle->HasFocus());
    // The plain pressed look, 2, although the button has the focus: a simulated press adds only
    // the checked offset.
    EXPECT_EQ(toggle->GetActiveLookIndex(), LButton::LookPressed);
    EXPECT_TRUE(listener->Take().empty()) << "the click comes when the press has shown";
    IdleAt(1.14);
    EXPECT_TRUE(listener->Take().empty());
    EXPECT_EQ(toggle->GetActiveLookIndex(), LButton::LookPressed) << "the state does not replace the press";
    // Exactly 0.15 s after the start. In doubles the difference falls just short of that, so this
    // step also covers the due tolerance.
    IdleAt(1.15);
    EXPECT_EQ(listener->Take(), (Log{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));
    // The pointer was never moved over the button, so hover adds nothing: 0 + 3 + 7 = 10.
    EXPECT_EQ(toggle->GetActiveLookIndex(), 10) << "checked and focused";
    EXPECT_EQ(toggle->GetIdleRequestCount(), 0);

    // A second click within 0.15 s completes the first at once: two whole clicks.
    skin.app->seconds = 2;
    // Sent through the button's own distributor, the source its binding was registered for. The
    // value is 1 from the first click, so the press shows as look 9.
    toggle->Notify(LNotification::Create(L"NID_SIMULATE_CLICK", RCPtr<LRefCountedObject>()));
    EXPECT_EQ(toggle->GetActiveLookIndex(), LButton::LookPressed + LButton::LookCheckedOffset);
    skin.app->seconds = 2.05;
    // Only 0.05 s after the last one, so the waiting click is delivered inside this call and turns
    // the value from 1 to 0. The new press counts its time from 2.05 s.
    toggle->SimulateClick();
    EXPECT_EQ(listener->Take(), (Log{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));
    // 0.15 s after the second start. The second click turns the value back to 1, which the check
    // below confirms.
    IdleAt(2.2);
    EXPECT_EQ(listener->Take(), (Log{"toggle NID_VALUE_CHANGE", "toggle NID_LEFT_CLICK"}));
    EXPECT_TRUE(toggle->IsChecked());

    // From any source, but not while the button or an ancestor is disabled.
    skin.Find(L"left")->SetEnabled(false);
    // No distributor at all, and the panel is disabled rather than the button itself, so
    // IsEnabled(1) has to take the parent into account.
    toggle->Receive(ConstRCPtr<LNotificationDistributor>(),
                    LNotification::Create(L"NID_SIMULATE_CLICK", RCPtr<LRefCountedObject>()));
    EXPECT_FALSE(toggle->IsSimulatingClick());
    skin.Find(L"left")->SetEnabled(true);
    // The source is now the panel, which the button's binding does not name; Receive answers to
    // the ID alone.
    toggle->Receive(ConstRCPtr<LNotificationDistributor>(skin.Find(L"left").Get()),
                    LNotification::Create(L"NID_SIMULATE_CLICK", RCPtr<LRefCountedObject>()));
    EXPECT_TRUE(toggle->IsSimulatingClick());
    listener->UnregisterAll();
}

TEST_F(ButtonTest, APassiveButtonKeepsItsLookAndIsNeverHit)
{
    Open(Button("item", 10, 10));
    const RCPtr<LButton> item = Find(L"left/item");
    const std::int32_t look = item->GetActiveLookIndex();
    item->SetPassive(true);
    // The value still changes while the button is passive; just the look is frozen, as the number
    // 13 at the end shows.
    item->SetChecked(true);
    Move(20, 20);
    LongPoint local;
    EXPECT_NE(skin.window->HitTest(LongPoint{20, 20}, local, false).Get(), item.Get());
    item->SetEnabled(false);
    EXPECT_EQ(item->GetActiveLookIndex(), look);
    item->SetPassive(false);
    // SetPassive only stores the flag, so the look has to be refreshed by hand. Disabled and
    // checked give 6 + 7 = 13.
    item->UpdateStateLook();
    EXPECT_EQ(item->GetActiveLookIndex(), 13);
}

TEST_F(ButtonTest, ACutOffTextIsItsOwnTooltip)
{
    Open(Button("wide", 10, 10));
    const RCPtr<LButton> wide = Find(L"left/wide");
    wide->SetText(L"OK");
    // The short text fits the 40 pixel button and no TOOLTIP parameter is given, so there is
    // nothing to show.
    EXPECT_TRUE(wide->GetToolTipText().IsEmpty());
    // Far wider than the button, so its look cuts the text off and the tooltip supplies the whole
    // of it.
    wide->SetText(L"Apply to every channel");
    EXPECT_EQ(wide->GetToolTipText(), WString(L"Apply to every channel"));
}

// Enter on the focused button drawn through GDI+ in a headless window: the pressed look shows, and the
// click follows.
TEST(ButtonPixels, EnterClicksVisibly)
{
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.LoadSkin(Skin(Button("ok", 10, 10)));
    auto* window = new OSWindow();
    ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200,
                                 nullptr, nullptr));
    const HWND handle = window->m_hWnd;
    // The renderer is created before the root control, so the controls are built in a window that
    // can already draw them.
    ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
    ASSERT_EQ(window->GetRootWindow()->CreateRootControl(L"top"), 0);
    const RCPtr<LControl> top = window->GetRootWindow()->GetRootControl();
    const RCPtr<LButton> ok(dynamic_cast<LButton*>(top->FindChild(L"left")->FindChild(L"ok").Get()));
    ASSERT_TRUE(ok);
    const RCPtr<Testing::Listener> listener = Testing::Listener::Create();
    listener->Listen(ok, {L"NID_LEFT_CLICK"});
    // The window needs the system's keyboard focus to receive the key, and the control needs the
    // framework's focus to be the one that handles it.
    SetFocus(handle);
    ok->SetFocus(true);
    tessel::um::RunUntilIdle();
    // (30, 20) is the middle of the button. Look 3 is normal with focus, as the pointer is not
    // over it.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 30, 20), LookColor(3));
    // (50, 30) is the first pixel beyond the lower right corner. Its colour is kept to show later
    // that the press draws nothing outside the button.
    const std::uint32_t background = tessel::um::ReadPixel(handle, 50, 30);

    tessel::um::TapKey(VK_RETURN);
    tessel::um::RunUntilIdle();
    // The first and last pixels of the button, (10, 10) and (49, 29), show that the pressed look
    // fills it from corner to corner.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 10, 10), LookColor(2));
    EXPECT_EQ(tessel::um::ReadPixel(handle, 49, 29), LookColor(2));
    EXPECT_EQ(tessel::um::ReadPixel(handle, 50, 30), background) << "nothing beside the button";
    // The key alone brings no click; it waits for an idle tick once 0.15 s have passed.
    EXPECT_TRUE(listener->Take().empty());

    // The application's clock has stood at 0 since the key, so this is exactly the moment the
    // click is due.
    skin.app->seconds = 0.15;
    skin.app->OnIdle(true);
    // Lets the window paint the look that the idle tick changed before its pixel is read.
    tessel::um::RunUntilIdle();
    EXPECT_EQ(tessel::um::ReadPixel(handle, 30, 20), LookColor(3));
    EXPECT_EQ(listener->Take(), (Log{"ok NID_LEFT_CLICK"}));
    listener->UnregisterAll();

    ::DestroyWindow(handle);
    // Handles what the destroyed window left in the queue while the skin and its application still
    // exist.
    tessel::um::RunUntilIdle();
}

} // namespace
} // namespace Vosk
