// Input as a person gives it: capture, key state as of the message, double clicks, the wheel, activation.
#include "TestWindow.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

using tessel::user32::test::TestWindows;

namespace
{

// Drives the public input functions and the injected pointer, keys and wheel, then checks the
// messages that reached the test windows. The message log and the handler are static members of
// TestWindows, so a test empties the log after setup to leave creation messages out of its checks.
// Injected input is merely queued until RunUntilIdle processes it, whereas notifications sent by
// calls such as SetCapture can be checked at once.
TEST(Input, CaptureChangesTellTheLoserAndCapturedInputLeavesTheWindow)
{
    TestWindows windows;
    HWND a = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
    HWND b = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {200, 0, 300, 100});
    tessel::um::RunUntilIdle();
    TestWindows::log.clear();

    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(SetCapture(b), a);
    // No RunUntilIdle is needed: SetCapture sends this message before it returns.
    auto changed = TestWindows::Last(WM_CAPTURECHANGED);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->window, a);
    EXPECT_EQ(changed->lParam, reinterpret_cast<LPARAM>(b));
    EXPECT_EQ(GetCapture(), b);

    // While b holds the capture, the pointer over a still talks to b, in b's client coordinates.
    tessel::um::MovePointer(10, 20);
    tessel::um::RunUntilIdle();
    auto move = TestWindows::Last(WM_MOUSEMOVE);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->window, b);
    // The cast restores the sign: 10 - 200 = -190 is stored in the word as 0xFF42.
    EXPECT_EQ(static_cast<SHORT>(LOWORD(move->lParam)), 10 - 200);
    EXPECT_EQ(static_cast<SHORT>(HIWORD(move->lParam)), 20);

    EXPECT_TRUE(ReleaseCapture());
    changed = TestWindows::Last(WM_CAPTURECHANGED);
    EXPECT_EQ(changed->window, b);
    // Zero, since no window takes the capture over.
    EXPECT_EQ(changed->lParam, 0);
    EXPECT_EQ(GetCapture(), nullptr);

    // A window that is destroyed while it holds the capture loses it with the message.
    SetCapture(a);
    TestWindows::log.clear();
    DestroyWindow(a);
    // Comparing the whole list shows that the message arrives exactly once.
    EXPECT_EQ(TestWindows::Messages(a, {WM_CAPTURECHANGED}), std::vector<UINT>{WM_CAPTURECHANGED});
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST(Input, GetKeyStateAnswersAsOfTheMessageBeingProcessed)
{
    TestWindows windows;
    HWND window = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
    // Without a focus window the keys would arrive as WM_SYSKEYDOWN, and the handler below would
    // record nothing.
    SetFocus(window);
    tessel::um::RunUntilIdle();
    std::vector<std::pair<WPARAM, bool>> shiftAtKey;
    TestWindows::handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT>
    {
        // A negative result means that the key is down, so each entry pairs a pressed key with the
        // Shift state its handler saw.
        if (message == WM_KEYDOWN)
            shiftAtKey.emplace_back(wParam, GetKeyState(VK_SHIFT) < 0);
        return std::nullopt;
    };
    // All four keys are queued before any is processed; the async state already has Shift up.
    tessel::um::PressKey(VK_SHIFT, true);
    tessel::um::PressKey('A', true);
    tessel::um::PressKey('A', false);
    tessel::um::PressKey(VK_SHIFT, false);
    tessel::um::PressKey('B', true);
    tessel::um::PressKey('B', false);
    // Exactly 0 even though Shift was toggled, because the asynchronous query leaves the toggle
    // bit out.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    tessel::um::RunUntilIdle();
    // 'A' still sees Shift down although it was up before the first message was processed; 'B'
    // comes after the queued release.
    const std::vector<std::pair<WPARAM, bool>> expected{{VK_SHIFT, true}, {'A', true}, {'B', false}};
    EXPECT_EQ(shiftAtKey, expected);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    // A generic Shift press is booked on the left key, and its first press turns the state from
    // 0x00 to 0x81, which the release leaves at 0x01.
    EXPECT_EQ(GetKeyState(VK_LSHIFT), 1) << "up, and toggled by its one press";

    // The lParam flags: repeat count, previous state and transition.
    TestWindows::log.clear();
    // A press, a repeat while held, then the release.
    tessel::um::PressKey(VK_LEFT, true);
    tessel::um::PressKey(VK_LEFT, true);
    tessel::um::PressKey(VK_LEFT, false);
    tessel::um::RunUntilIdle();
    std::vector<DWORD> flags;
    for (const auto& r : TestWindows::log)
    {
        // The mask drops the scan code, leaving the flags under test.
        if (r.message == WM_KEYDOWN || r.message == WM_KEYUP)
            flags.push_back(HIWORD(r.lParam) & (KF_EXTENDED | KF_REPEAT | KF_UP));
    }
    EXPECT_EQ(flags,
              (std::vector<DWORD>{KF_EXTENDED, KF_EXTENDED | KF_REPEAT, KF_EXTENDED | KF_REPEAT | KF_UP}));
}

// One row of the double-click test. waitMs and moveX separate the first click from the second; the
// third follows 100 ms later at the second one's place.
struct ClickCase
{
    const char* name;
    UINT classStyle;
    UINT waitMs;
    int moveX;
    std::vector<UINT> expected;
};

TEST(Input, DoubleClicksFollowTheSystemTimeAndDistanceRule)
{
    // The limits show in the rows: 2 pixels still count and 3 do not. When the second press fails
    // the rule it becomes a new first click, so the third press completes a double click with it.
    // After a successful double click the third press starts over.
    const std::vector<ClickCase> cases{
        {"within time and distance", CS_DBLCLKS, 100, 2, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}},
        {"too late", CS_DBLCLKS, 600, 0, {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"too far", CS_DBLCLKS, 100, 3, {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"class without CS_DBLCLKS", 0, 100, 0, {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
    };
    for (const ClickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Waits are made by advancing this clock, so the outcome does not depend on how fast the
        // test runs.
        tessel::core::VirtualTimeScope time;
        TestWindows windows(c.classStyle);
        HWND window = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
        tessel::um::RunUntilIdle();
        TestWindows::log.clear();
        tessel::um::MovePointer(50, 50);
        tessel::um::Click(VK_LBUTTON);
        time.Advance(c.waitMs * tessel::core::kTimePerMillisecond);
        tessel::um::MovePointer(50 + c.moveX, 50);
        tessel::um::Click(VK_LBUTTON);
        time.Advance(100 * tessel::core::kTimePerMillisecond);
        tessel::um::Click(VK_LBUTTON);
        tessel::um::RunUntilIdle();
        // Releases are filtered out, leaving the sequence of presses.
        EXPECT_EQ(TestWindows::Messages(window, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), c.expected);
    }
}

TEST(Input, ClicksActivateAndTheWheelCarriesASignedDeltaAndAScreenPoint)
{
    TestWindows windows;
    HWND a = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
    HWND b = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {200, 0, 300, 100});
    tessel::um::RunUntilIdle();
    // The window created last is the active one, so the click on a has to change activation.
    EXPECT_EQ(GetForegroundWindow(), b);
    TestWindows::log.clear();
    tessel::um::MovePointer(10, 10);
    tessel::um::Click(VK_LBUTTON);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    auto activate = TestWindows::Last(WM_ACTIVATE);
    ASSERT_TRUE(activate);
    EXPECT_EQ(activate->window, a);
    EXPECT_EQ(LOWORD(activate->wParam), WA_CLICKACTIVE);
    // The loser gets each message once, deactivation before the loss of focus.
    EXPECT_EQ(TestWindows::Messages(b, {WM_ACTIVATE, WM_KILLFOCUS}),
              (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS}));

    tessel::um::MovePointer(250, 40);
    tessel::um::TurnWheel(-240);
    tessel::um::RunUntilIdle();
    auto wheel = TestWindows::Last(WM_MOUSEWHEEL);
    ASSERT_TRUE(wheel);
    // a is still the active window here; the wheel goes by pointer position, not by activation.
    EXPECT_EQ(wheel->window, b) << "the window under the pointer";
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel->wParam), -240);
    // 250 is the screen position; in b's client coordinates it would be 50.
    EXPECT_EQ(static_cast<SHORT>(LOWORD(wheel->lParam)), 250);
    EXPECT_EQ(static_cast<SHORT>(HIWORD(wheel->lParam)), 40);
    EXPECT_EQ(WindowFromPoint(POINT{250, 40}), b);
    // x = 150 lies in the gap between the windows, which end at 100 and begin at 200.
    EXPECT_EQ(WindowFromPoint(POINT{150, 40}), nullptr);
}

} // namespace
