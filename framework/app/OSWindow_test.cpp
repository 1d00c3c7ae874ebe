/*
 * Runs real windows on the desktop, feeds them synthetic input and sent messages, and checks what
 * comes out: pixels, recorded control events, capture, idle passes, the stored placement and
 * window lifetime. The fixture opens a window, gives it a renderer and puts a recording control at
 * its root; the window turns system messages into calls on that control, which logs them as short
 * strings or key codes. A substitute application logs command lines and idle passes in the same
 * way. Posted input and paints take effect while the message queue is pumped, so a test pumps
 * before it checks. A window object deletes itself with its window, so code that outlives one
 * works from a saved handle.
 */
#include "app/OSWindow.h"

#include "app/TestApplication.h"
#include "app/WindowProcedureExceptions.h"
#include "controls/ControlParams.h"
#include "render/Look.h"

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Desktop.h>

#include <windows.h>

#include <gdiplus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Alpha is the top byte, then red, green and blue. All three are opaque, so a pixel read back
// compares equal to the constant.
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00FF00;
constexpr std::uint32_t Blue = 0xFF0000FF;

// A control that fills its rectangle with its colour and records the input that reaches it.
class Swatch : public LControl
{
public:
    // The parent given here is what puts a child into the tree; the tests make no other call to
    // add it. A root passes a null parent and empty bounds and gets its size from OnUpdateLayout.
    Swatch(const RCPtr<LControl>& parent, const WString& name, const DoubleRect& bounds, std::uint32_t color)
        : LControl(parent, name, true), color(color)
    {
        // One look slot without a look: the swatch draws its children in its whole rectangle.
        AddLook(RCPtr<LLook>());
        ShowLook(0);
        SetBounds(DoublePoint{bounds.x, bounds.y}, DoublePoint{bounds.width, bounds.height});
    }

    std::int32_t OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& p) override
    {
        events.push_back("move " + Point(p->point));
        return 0;
    }
    // Starting a drag keeps later moves and the release coming to this control when the pointer is
    // outside it, which the capture test relies on.
    std::int32_t OnMouseDown(const ConstRCPtr<LMouseButtonParam>& p) override
    {
        events.push_back("down " + std::to_string(p->button) + " " + Point(p->point));
        GetRootWindowRef()->BeginDrag(RCPtr<LControl>(this));
        return 0;
    }
    std::int32_t OnMouseUp(const ConstRCPtr<LMouseButtonParam>& p) override
    {
        events.push_back("up " + std::to_string(p->button) + " " + Point(p->point));
        return GetRootWindowRef()->EndDrag();
    }
    // Reached when the press is broken off, as when another window takes the capture. An ordinary
    // release logs "up" without "drag end", so the log tells the two apart.
    std::int32_t OnDragEnd() override
    {
        events.push_back("drag end");
        return GetRootWindowRef()->EndDrag();
    }
    // The recorded number is a direction code, not a notch count: the wheel test gets 1 for a turn
    // of +360 and 0 for one of -130.
    std::int32_t OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& p) override
    {
        events.push_back("wheel " + std::to_string(p->wheelDelta));
        return 0;
    }
    std::int32_t OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& p) override
    {
        events.push_back("hwheel " + std::to_string(p->wheelDelta));
        return 0;
    }
    // Keeps the whole KeyCode, because the key test looks at its sides and repeat members as well
    // as the packed code.
    std::int32_t OnKey(const ConstRCPtr<LKeyParam>& key) override
    {
        keys.push_back(key->key);
        return 0;
    }
    std::int32_t OnUpdateLayout(const LongPoint& size) override
    {
        SetBounds(DoublePoint{0, 0}, DoublePoint{static_cast<double>(size.x), static_cast<double>(size.y)});
        return 0;
    }
    // Counts before drawing, so a draw that throws is counted too.
    HRESULT Draw(const RCPtr<LRenderer>& renderer, const RectRegion& region, RCPtrArray<LControl>& floating,
                 bool unclippedPass) override
    {
        ++draws;
        return LControl::Draw(renderer, region, floating, unclippedPass);
    }
    // Solid all over: every point is a hit.
    bool IsTransparentAt(const LongPoint&) const override { return false; }
    HRESULT DrawOverlay(const RCPtr<LRenderer>& renderer) override
    {
        // Throws before the fill, so a failed paint leaves the earlier colour on the screen for
        // the test to find.
        if (!failure.empty())
        {
            throw std::runtime_error(failure);
        }
        // The rectangle starts at the control's own corner, not the window's: a child at 20,30
        // fills from 0,0 here and appears at 20,30 in the window.
        renderer->FillRect(LongRect{0, 0, static_cast<std::int32_t>(GetBounds().width),
                                    static_cast<std::int32_t>(GetBounds().height)},
                           Color(color), true);
        return 0;
    }

    // Changing this invalidates nothing. The new colour appears where a later paint draws, and the
    // tests use that to see which area was redrawn.
    std::uint32_t color;
    std::string failure; // thrown by the drawing when set
    int draws = 0;
    std::vector<std::string> events;
    std::vector<KeyCode> keys;

private:
    static std::string Point(const LongPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
};

class WindowApplication : public TestApplication
{
public:
    // The constructor is protected, so an instance starts out in a counted pointer.
    static RCPtr<WindowApplication> Create() { return RCPtr<WindowApplication>(new WindowApplication()); }

    std::int32_t OnCommandLine(const WString& line) override
    {
        commandLines.push_back(line);
        return 0;
    }
    // Counts the pass before running the hook, so the hook's own pass is included in idlePasses.
    bool OnIdle(bool firstPass) override
    {
        ++idlePasses;
        if (duringIdle)
        {
            duringIdle();
        }
        return TestApplication::OnIdle(firstPass);
    }

    std::vector<WString> commandLines;
    int idlePasses = 0;
    std::function<void()> duringIdle;

protected:
    WindowApplication() : TestApplication(LControlFactory::Create(L"app")) {}
};

// The program's MFC application object, which keeps the profile.
class ProfileApp : public CWinApp
{
public:
    // SetRegistryKey sends MFC's profile calls to the registry instead of an INI file. It is a
    // protected member of CWinApp, hence the call from a derived class.
    ProfileApp() : CWinApp(L"Tessel") { SetRegistryKey(L"Corvid"); }
};

// Members are built in declaration order and destroyed in reverse, so the temporary registry must
// stay declared ahead of the profile object that writes to the registry. GDI+ runs for the whole
// suite, which keeps it up until the last test's members are gone.
class OSWindowTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(gdiplus); }

    void SetUp() override { OSWindow::SetWindowClassName(L"TesselPanelWindow"); }
    void TearDown() override
    {
        // The list holds handles, not objects, because an OSWindow may have deleted itself during
        // the test. An owned window also goes with its owner, so each handle is checked first. The
        // system call bypasses OSWindow::DestroyWindow, so no placement is saved here.
        for (HWND window : windows)
        {
            if (::IsWindow(window))
            {
                ::DestroyWindow(window);
            }
        }
        tessel::um::RunUntilIdle();
        // A test that ends with a button or key still down, or stops early at an ASSERT, would
        // otherwise pass that state on to the next one.
        for (int key : {VK_LBUTTON, VK_LMENU, VK_LCONTROL, VK_LSHIFT})
        {
            // A negative value means the key is down. GetKeyState follows the messages this thread
            // has already taken from its queue, so the pump above has to run first.
            if (::GetKeyState(key) < 0)
            {
                key == VK_LBUTTON ? tessel::um::PressButton(VK_LBUTTON, false)
                                  : tessel::um::PressKey(static_cast<BYTE>(key), false);
            }
        }
    }

    // A visible popup window of the main class (or another) at the screen rectangle, with its root window
    // showing a red root control.
    OSWindow* Open(int x, int y, int width, int height, HWND parent = nullptr,
                   const wchar_t* className = L"TesselPanelWindow")
    {
        // There is no matching delete: the object ends with its window. WS_POPUP gives no frame,
        // so the client area has the full size asked for and a 200 by 150 window has its last
        // pixel at 199,149.
        auto* window = new OSWindow();
        EXPECT_TRUE(window->CreateEx(0, className, L"Tessel", WS_POPUP | WS_VISIBLE, x, y, width, height,
                                     parent, nullptr));
        // The root window is made here, so GetRootWindow can be used only after this call.
        EXPECT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
        windows.push_back(window->m_hWnd);
        // Empty bounds are enough, since layout stretches the root control over the client area.
        const RCPtr<Swatch> root(new Swatch(RCPtr<LControl>(), L"root", DoubleRect{}, Red));
        window->GetRootWindow()->SetRootControl(root);
        ::SetForegroundWindow(window->m_hWnd);
        // Lets the first layout and paint finish, so the caller starts with a red window and
        // nothing pending.
        tessel::um::RunUntilIdle();
        return window;
    }
    // Gives a null pointer when the root control is not a Swatch.
    static RCPtr<Swatch> RootOf(OSWindow* window)
    {
        return RCPtr<Swatch>(dynamic_cast<Swatch*>(window->GetRootWindow()->GetRootControl().Get()));
    }
    // The coordinates are relative to the client area, not the screen.
    static std::uint32_t Pixel(OSWindow* window, int x, int y)
    {
        return tessel::um::ReadPixel(window->m_hWnd, x, y);
    }

    static inline ULONG_PTR gdiplus = 0;
    tessel::core::VirtualTimeScope time;
    tessel::registry::TemporaryRegistry registry;
    ProfileApp profile;
    RCPtr<WindowApplication> app = WindowApplication::Create();
    std::vector<HWND> windows;
};

TEST_F(OSWindowTest, PaintsTheControlTreeAndLaterOnlyTheDirtyRegion)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const RCPtr<Swatch> root = RootOf(window);
    const RCPtr<Swatch> child(new Swatch(root, L"child", DoubleRect{20, 30, 40, 40}, Green));
    // The child was added after the first paint, so the window has to be invalidated for it to
    // appear.
    window->GetRootWindow()->InvalidateRect(LongRect{0, 0, 200, 150});
    tessel::um::RunUntilIdle();
    EXPECT_EQ(Pixel(window, 5, 5), Red);
    EXPECT_EQ(Pixel(window, 199, 149), Red);
    EXPECT_EQ(Pixel(window, 20, 30), Green);
    // The child covers x 20 to 59 and y 30 to 69, as 20 + 40 and 30 + 40 are exclusive. This is
    // its last pixel, and 60,70 already belongs to the root.
    EXPECT_EQ(Pixel(window, 59, 69), Green);
    EXPECT_EQ(Pixel(window, 60, 70), Red);
    // KillTimer succeeds only for a timer that exists, so it serves as the probe. It also stops
    // the timer for the rest of the test.
    EXPECT_TRUE(::KillTimer(window->m_hWnd, OSWindow::IdleTimerId)) << "the idle timer runs";

    // Only the dirty rectangle is drawn again: the root's new colour shows there and nowhere else.
    root->color = Blue;
    child->color = Red;
    // The dirty area is x 20 to 29 and y 30 to 39, wholly inside the child. So 25,35 takes the
    // child's new red, 35,45 keeps its old green, and 5,5 stays red although the root is now blue.
    window->GetRootWindow()->InvalidateRect(LongRect{20, 30, 10, 10});
    tessel::um::RunUntilIdle();
    EXPECT_EQ(Pixel(window, 25, 35), Red);
    EXPECT_EQ(Pixel(window, 35, 45), Green);
    EXPECT_EQ(Pixel(window, 5, 5), Red);
}

// Windows carries no exception through its window procedure: a paint that throws keeps the exception for the
// loop that dispatched the message, and an immediate redraw throws it at once. The frame was ended, so the
// next paint draws.
TEST_F(OSWindowTest, AnExceptionWhilePaintingStaysInTheWindowProcedureUntilTheLoopThrowsIt)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const RCPtr<Swatch> root = RootOf(window);
    root->failure = "no usable font";
    // With a new colour set, a paint that did get through would show as green instead of the old
    // red.
    root->color = Green;
    window->GetRootWindow()->InvalidateRect(LongRect{0, 0, 200, 150});
    tessel::um::RunUntilIdle();
    EXPECT_EQ(Pixel(window, 5, 5), Red) << "the paint threw before it drew";
    RECT update{};
    // Windows goes on producing WM_PAINT while an update region remains, so a failed paint that
    // left one behind would be repeated without end.
    EXPECT_FALSE(::GetUpdateRect(window->m_hWnd, &update, FALSE)) << "the paint is not asked for again";
    EXPECT_THROW(WindowProcedureExceptions::RethrowKept(), std::runtime_error);
    EXPECT_NO_THROW(WindowProcedureExceptions::RethrowKept()) << "thrown once";

    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
    try
    {
        window->RedrawNow();
        ADD_FAILURE() << "the redraw threw nothing";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "no usable font");
    }

    root->failure.clear();
    EXPECT_EQ(window->RedrawNow(), 0);
    EXPECT_EQ(Pixel(window, 5, 5), Green);
}

TEST_F(OSWindowTest, AResizeLaysTheRootControlOutAndRedrawsTheWholeWindow)
{
    OSWindow* window = Open(100, 100, 200, 150);
    // Nothing is invalidated here. Blue at 5,5, which was inside the old size, therefore shows
    // that the resize redrew the old area as well as the new.
    RootOf(window)->color = Blue;
    window->SetWindowPos(nullptr, 0, 0, 300, 250, SWP_NOMOVE | SWP_NOZORDER);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(RootOf(window)->GetBounds().width, 300);
    EXPECT_EQ(Pixel(window, 5, 5), Blue);
    EXPECT_EQ(Pixel(window, 299, 249), Blue);
}

TEST_F(OSWindowTest, AWindowThatMovedPartlyOffTheWorkAreaIsRedrawnWholeAfterItsNextMove)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const RCPtr<Swatch> root = RootOf(window);
    // The window now spans x -50 to 149, so its left 50 pixels lie beyond a work area that starts
    // at 0.
    window->SetWindowPos(nullptr, -50, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    tessel::um::RunUntilIdle();
    // Read after the pump, so paints caused by the first move are already counted.
    const int draws = root->draws;
    root->color = Green;
    window->SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The part that comes back into view is invalidated; the next paint draws everything.
    window->GetRootWindow()->InvalidateRect(LongRect{0, 0, 1, 1});
    tessel::um::RunUntilIdle();
    // The move and the one-pixel invalidation must end in a single paint. Green in both corners
    // then shows that this paint covered far more than that pixel.
    EXPECT_EQ(root->draws, draws + 1);
    EXPECT_EQ(Pixel(window, 5, 5), Green);
    EXPECT_EQ(Pixel(window, 199, 149), Green);
}

TEST_F(OSWindowTest, ThePointerIsCapturedOverTheWindowAndReleasedWhenItLeavesWithoutAButton)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const RCPtr<Swatch> root = RootOf(window);
    // Pointer positions are screen coordinates. The window starts at 100,100, so this is 50,20 in
    // its client area.
    tessel::um::MovePointer(150, 120);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(::GetCapture(), window->m_hWnd);
    tessel::um::MovePointer(400, 400);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(::GetCapture(), nullptr) << "no button is held";
    tessel::um::MovePointer(160, 130);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(::GetCapture(), window->m_hWnd) << "back over the window in the foreground";

    // A press that is released outside the window ends the capture and still reaches the control.
    root->events.clear();
    tessel::um::PressButton(VK_LBUTTON, true);
    tessel::um::RunUntilIdle();
    tessel::um::MovePointer(400, 400);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(::GetCapture(), window->m_hWnd) << "held while the button is down";
    tessel::um::PressButton(VK_LBUTTON, false);
    tessel::um::RunUntilIdle();
    // Client positions are the screen ones less 100: the press at 160,130 gives 60,30 and the
    // release at 400,400 gives 300,300. Button 1 is the left one.
    EXPECT_EQ(root->events, (std::vector<std::string>{"down 1 60,30", "move 300,300", "up 1 300,300"}));
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(OSWindowTest, CaptureTakenByAnotherWindowEndsThePress)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const RCPtr<Swatch> root = RootOf(window);
    tessel::um::MovePointer(150, 120);
    tessel::um::PressButton(VK_LBUTTON, true);
    tessel::um::RunUntilIdle();
    // The drag was started by Swatch::OnMouseDown. Without it the checks below would prove
    // nothing, so the test stops here.
    ASSERT_EQ(window->GetRootWindow()->GetDraggingControl().Get(), root.Get());
    // SetCapture on this second window makes Windows send WM_CAPTURECHANGED to the first. The
    // button stays down to the end of the test, and TearDown releases it.
    OSWindow* other = Open(400, 100, 50, 50);
    ::SetCapture(other->m_hWnd);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(root->events.back(), "drag end");
    EXPECT_FALSE(window->GetRootWindow()->GetDraggingControl());
}

TEST_F(OSWindowTest, TheWheelSendsOneEventPerMessageHoweverManyNotchesItCarries)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const RCPtr<Swatch> root = RootOf(window);
    tessel::um::MovePointer(150, 120);
    tessel::um::RunUntilIdle();
    root->events.clear();
    // A notch is 120, so 60 must be held back until the next 60 completes it.
    tessel::um::TurnWheel(60);
    tessel::um::RunUntilIdle();
    EXPECT_TRUE(root->events.empty()) << "half a notch";
    tessel::um::TurnWheel(60);
    tessel::um::TurnWheel(360);
    tessel::um::TurnWheel(-130);
    tessel::um::TurnWheel(120, true);
    tessel::um::RunUntilIdle();
    // In order: 60 + 60 makes one notch, 360 is three notches but one event, -130 is one event the
    // other way, and the horizontal 120 arrives through the separate handler with code 3.
    EXPECT_EQ(root->events, (std::vector<std::string>{"wheel 1", "wheel 1", "wheel 0", "hwheel 3"}));
}

TEST_F(OSWindowTest, KeysBecomeKeyCodesAndAltAndF10ReachOnlyTheFramework)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const RCPtr<Swatch> root = RootOf(window);
    const RCPtr<Swatch> field(new Swatch(root, L"field", DoubleRect{0, 0, 50, 20}, Green));
    // Both controls are made focusable before the focus is asked for; the keys are then read from
    // the focused field, not the root.
    root->SetNotFocusable(false);
    field->SetNotFocusable(false);
    field->SetFocus(true);
    ASSERT_EQ(window->GetRootWindow()->GetFocusedControl().Get(), field.Get());

    tessel::um::PressKey(VK_LMENU, true);
    tessel::um::TapKey(VK_F4);
    tessel::um::PressKey(VK_LMENU, false);
    tessel::um::TapKey(VK_F10);
    tessel::um::PressKey(VK_LSHIFT, true);
    tessel::um::TapKey('A');
    tessel::um::PressKey(VK_LSHIFT, false);
    tessel::um::RunUntilIdle();
    // A requested close is carried out in an idle pass, so one is run before checking that Alt+F4
    // closed nothing.
    app->OnIdle(true);
    EXPECT_TRUE(::IsWindow(window->m_hWnd)) << "Alt+F4 did not close the window";
    EXPECT_FALSE(app->IsExiting());

    constexpr std::uint32_t down = KeyCode::KeyDown;
    // The virtual key sits in the upper 16 bits, with the down flag and modifiers below. A typed
    // character has no virtual key, so 'A' with Shift stands between the down and up of the A key.
    // Modifiers are those in force after the event: Alt going down carries the Alt flag, Alt going
    // up does not.
    const std::vector<std::uint32_t> expected{(VK_MENU << 16) | down | KeyCode::Alt,
                                              (VK_F4 << 16) | down | KeyCode::Alt,
                                              (VK_F4 << 16) | KeyCode::Alt,
                                              (VK_MENU << 16),
                                              (VK_F10 << 16) | down,
                                              (VK_F10 << 16),
                                              (VK_SHIFT << 16) | down | KeyCode::Shift,
                                              ('A' << 16) | down | KeyCode::Shift,
                                              'A' | KeyCode::Shift,
                                              ('A' << 16) | KeyCode::Shift,
                                              (VK_SHIFT << 16)};
    std::vector<std::uint32_t> codes;
    for (const KeyCode& key : field->keys)
    {
        codes.push_back(key.code);
    }
    EXPECT_EQ(codes, expected);
    ASSERT_EQ(field->keys.size(), expected.size());
    EXPECT_EQ(field->keys[0].sides, 0x10u) << "left Alt";
    // Index 2 is the release of F4, and index 7 below is the press of A.
    EXPECT_EQ(field->keys[2].repeat, 1) << "a release counts as a repeat";
    EXPECT_EQ(field->keys[7].sides, 0x1u) << "left Shift";
}

TEST_F(OSWindowTest, TheCloseBoxOfTheMainWindowAsksTheApplicationToExitAndOfAnotherClosesIt)
{
    // The order matters: the application's first root window is the main one, so this one must be
    // opened before the other.
    OSWindow* main = Open(100, 100, 200, 150);
    OSWindow* second = Open(400, 100, 100, 100);
    const HWND secondHandle = second->m_hWnd;
    // Registers the application for the exit request at its main notification centre before the
    // close box is used.
    app->Register(app->GetMainNotificationCenter(), L"NID_APP_EXIT_REQ", 0);
    ::SendMessageW(main->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(main->m_hWnd));
    ::SendMessageW(secondHandle, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(secondHandle)) << "until the next idle pass";
    // This one pass both takes the application into its exiting state and destroys the second
    // window. From here on that window may be reached only through its saved handle.
    app->OnIdle(true);
    EXPECT_TRUE(app->IsExiting());
    EXPECT_FALSE(::IsWindow(secondHandle));
    EXPECT_EQ(app->GetRootWindowCount(), 1);
    EXPECT_TRUE(::IsWindow(main->m_hWnd)) << "ending the main window is the application's decision";
}

// Counts how often the window is destroyed and when the object goes.
class CountingWindow : public OSWindow
{
public:
    BOOL DestroyWindow() override
    {
        ++destroyCalls;
        return OSWindow::DestroyWindow();
    }
    // Static, because both counts are read after the object has deleted itself.
    static inline int destroyCalls = 0;
    static inline int deleted = 0;

protected:
    ~CountingWindow() override { ++deleted; }
};

TEST_F(OSWindowTest, WMCloseDestroysTheWindowOnceAndDeletesTheObjectAfterwards)
{
    auto* window = new CountingWindow();
    ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                 nullptr));
    window->CreateRenderer(LRenderer::TypeGdiPlus);
    // Copied now, because the object is already gone when SendMessageW returns from WM_CLOSE.
    const HWND handle = window->m_hWnd;
    EXPECT_EQ(app->GetRootWindowCount(), 1);
    ::SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(handle));
    EXPECT_EQ(CountingWindow::destroyCalls, 1);
    EXPECT_EQ(CountingWindow::deleted, 1);
    EXPECT_EQ(app->GetRootWindowCount(), 0);
}

TEST_F(OSWindowTest, TheMainWindowKeepsItsPlacementInTheProfile)
{
    OSWindow* window = Open(120, 80, 200, 150);
    // Calls the member function, which saves the placement first; the system's DestroyWindow would
    // skip that. The window pointer is dead afterwards.
    ASSERT_TRUE(window->DestroyWindow());
    BYTE* data = nullptr;
    UINT bytes = 0;
    ASSERT_TRUE(profile.GetProfileBinary(L"TesselPanelWindow", L"WP", &data, &bytes));
    // 44 bytes is a whole WINDOWPLACEMENT: three 4-byte numbers, two points of 8 bytes and a
    // rectangle of 16. The ASSERT also guards the copy below, which reads that many.
    ASSERT_EQ(bytes, 44u);
    WINDOWPLACEMENT placement{};
    std::memcpy(&placement, data, sizeof(placement));
    // GetProfileBinary allocates the buffer with new[] and leaves it to the caller to free.
    delete[] data;
    EXPECT_EQ(placement.length, 44u);
    // The saved rectangle is in workspace coordinates, which match the screen's when the work area
    // starts at the origin. The right edge is 120 + 200 = 320 and the bottom 80 + 150 = 230.
    EXPECT_EQ(placement.rcNormalPosition.left, 120);
    EXPECT_EQ(placement.rcNormalPosition.top, 80);
    EXPECT_EQ(placement.rcNormalPosition.right, 320);
    EXPECT_EQ(placement.rcNormalPosition.bottom, 230);
}

TEST_F(OSWindowTest, ASecondInstancesCommandLineReachesTheApplication)
{
    OSWindow* window = Open(100, 100, 200, 150);
    const char text[] = "-page mixer";
    // sizeof counts the terminator, so 12 bytes are sent for 11 characters, and the received text
    // must not contain the extra null.
    COPYDATASTRUCT copy{OSWindow::CommandLineDataId, sizeof(text), const_cast<char*>(text)};
    ::SendMessageW(window->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    // Not terminated within its byte count: only those bytes count.
    const char unterminated[] = {'-', 'x', 'y', 'z'};
    // Two of the four bytes are announced, so the expected text is "-x".
    COPYDATASTRUCT cut{OSWindow::CommandLineDataId, 2, const_cast<char*>(unterminated)};
    ::SendMessageW(window->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cut));
    // A different data id, which must be ignored even though the text is valid.
    COPYDATASTRUCT other{7, sizeof(text), const_cast<char*>(text)};
    ::SendMessageW(window->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(app->commandLines, (std::vector<WString>{L"-page mixer", L"-x"}));
}

TEST_F(OSWindowTest, AModalWindowRunsIdlePassesUntilItEndsWhileItsDisabledParentIgnoresCommandLines)
{
    OSWindow* main = Open(100, 100, 200, 150);
    // The main window is passed as the parent, which makes it the owner that the modal loop
    // disables.
    OSWindow* dialog = Open(150, 150, 80, 60, main->m_hWnd, L"VoskFrameworkWindow");
    // The root window and the handle are taken beforehand because RunModal deletes the dialog
    // object before it returns.
    const RCPtr<LRootWindow> dialogRoot = dialog->GetRootWindow();
    const HWND dialogHandle = dialog->m_hWnd;
    bool parentEnabled = true;
    bool modal = false;
    // The first idle pass of the loop hands the main window a command line and asks the dialog to close.
    app->duringIdle = [&]
    {
        parentEnabled = ::IsWindowEnabled(main->m_hWnd) != FALSE;
        modal = dialog->IsModal();
        const char text[] = "-late";
        COPYDATASTRUCT copy{OSWindow::CommandLineDataId, sizeof(text), const_cast<char*>(text)};
        ::SendMessageW(main->m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
        dialogRoot->RequestClose(9);
        // Must stay the last statement: the assignment destroys the closure that is running. It
        // also keeps a later pass from using the dialog again.
        app->duringIdle = nullptr;
    };
    EXPECT_EQ(dialog->RunModal(), 9);
    EXPECT_FALSE(parentEnabled);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(app->commandLines.empty()) << "dropped while the window is disabled";
    // The close request made in the first pass ends the loop, so no second pass runs. The pumping
    // done in Open adds none either.
    EXPECT_EQ(app->idlePasses, 1);
    EXPECT_FALSE(::IsWindow(dialogHandle));
    EXPECT_TRUE(::IsWindowEnabled(main->m_hWnd)) << "enabled again";
    EXPECT_EQ(app->GetRootWindowCount(), 1);
}

TEST_F(OSWindowTest, EightThreadsInvalidateWhileTheWindowPaints)
{
    OSWindow* window = Open(0, 0, 320, 200);
    const RCPtr<LRootWindow> root = window->GetRootWindow();
    // Set before the threads start, so the colour is not written while they run.
    RootOf(window)->color = Green;
    std::atomic<int> running{8};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&root, &running, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // Each thread has its own column 40 pixels wide. As 7 and 200 share no factor,
                    // 200 steps start a band at each row from 0 to 199 once, so the column is
                    // fully covered; the lowest bands reach past the window's bottom edge.
                    root->InvalidateRect(LongRect{t * 40, (i * 7) % 200, 40, 10});
                }
                --running;
            });
    }
    // This thread owns the window, so it keeps pumping while the others invalidate. Joining them
    // straight away would leave no paints running alongside.
    while (running > 0)
    {
        tessel::um::RunUntilIdle();
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // Invalidations may have come in after the loop's last pump, so the queue is emptied once more
    // before the pixels are read.
    tessel::um::RunUntilIdle();
    // Takes one pixel in each thread's column, from x 5 to 285.
    for (int x = 5; x < 320; x += 40)
    {
        EXPECT_EQ(Pixel(window, x, 5), Green) << x;
    }
}

} // namespace
} // namespace Vosk
