/*
 * Drives LRootWindow with pointer, key, focus, resize, paint and close events and checks what
 * comes out on two sides: the text log its probe controls write, and the counters and lists kept
 * by the fake operating-system window and the recording renderer. The input tests share a fixture
 * with one window, a root control and two children; an event enters through the window, is routed
 * to a probe, and is read back and cleared with Take. The other tests build their own window, and
 * some count live controls to check who owns what. An application object exists before the first
 * window in each test.
 */
#include "app/RootWindow.h"

#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "controls/ControlParams.h"
#include "render/Look.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Number of Counted controls alive in the process. The tests share it, so one that expects an
// exact value relies on the earlier tests having released their controls. It is a plain int
// because controls are created and destroyed on the test's own thread only.
int liveControls = 0;

// Makes ownership visible: the count drops when the last reference to the control goes, so a test
// can tell a released control from one that something still holds.
class Counted : public LControl
{
public:
    Counted(const RCPtr<LControl>& parent, const WString& name) : LControl(parent, name, true)
    {
        ++liveControls;
    }
    ~Counted() override { --liveControls; }
};

// A control that records the input that reaches it, takes the press on a button down and fills its
// rectangle when it draws.
class Probe : public LControl
{
public:
    // The log is kept by reference and must outlive the probe. A non-null parent takes the new
    // control as a child.
    Probe(const RCPtr<LControl>& parent, const WString& name, const DoubleRect& bounds,
          std::vector<std::string>& log)
        : LControl(parent, name, true), m_log(log)
    {
        // One look slot without a look: the probe draws and hit-tests its children in its whole rectangle.
        AddLook(RCPtr<LLook>());
        ShowLook(0);
        SetBounds(DoublePoint{bounds.x, bounds.y}, DoublePoint{bounds.width, bounds.height});
    }

    std::int32_t OnMouseEnter() override
    {
        Log("enter");
        return LControl::OnMouseEnter();
    }
    std::int32_t OnMouseLeave() override
    {
        Log("leave");
        return LControl::OnMouseLeave();
    }
    std::int32_t OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& p) override
    {
        Log("move " + Point(p->point));
        return 0;
    }
    // Without takesPress the press is only logged and the window has no dragging control
    // afterwards. With it, BeginDrag makes this probe the target of the pointer events that
    // follow, until EndDrag.
    std::int32_t OnMouseDown(const ConstRCPtr<LMouseButtonParam>& p) override
    {
        Log("down " + std::to_string(p->button) + " " + Point(p->point) + (p->doubleClick ? " double" : ""));
        if (takesPress)
        {
            GetRootWindowRef()->BeginDrag(RCPtr<LControl>(this));
        }
        return 0;
    }
    // Ends the drag that OnMouseDown began. The line for the release is written before OnDragEnd
    // adds its own, so a captured press that ends normally logs "up" and then "drag end".
    std::int32_t OnMouseUp(const ConstRCPtr<LMouseButtonParam>& p) override
    {
        Log("up " + std::to_string(p->button) + " " + Point(p->point) + (p->doubleClick ? " double" : ""));
        return OnDragEnd();
    }
    std::int32_t OnDragEnd() override
    {
        Log("drag end");
        return GetRootWindowRef()->EndDrag();
    }
    // The return value decides the routing: 0 means handled, while 1 lets the window offer the
    // wheel to the focused control. wheelDelta carries the direction constant given to the window,
    // not a distance: WheelDown logs as 0, WheelUp as 1 and WheelRight as 3.
    std::int32_t OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& p) override
    {
        Log("wheel " + std::to_string(p->wheelDelta) + " " + Point(p->point));
        return handlesWheel ? 0 : 1;
    }
    std::int32_t OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& p) override
    {
        Log("hwheel " + std::to_string(p->wheelDelta));
        return handlesWheel ? 0 : 1;
    }
    std::int32_t OnKey(const ConstRCPtr<LKeyParam>& key) override
    {
        Log("key " + std::to_string(key->key.code));
        return 0;
    }
    // Takes the size it is given as its own bounds at 0,0. This is how the fixture's root, created
    // with an empty rectangle, comes to measure 640 x 480. The base method is not called, so the
    // children keep the bounds their constructors set.
    std::int32_t OnUpdateLayout(const LongPoint& size) override
    {
        Log("layout " + Point(size));
        SetBounds(DoublePoint{0, 0}, DoublePoint{static_cast<double>(size.x), static_cast<double>(size.y)});
        return 0;
    }
    // Solid all over: every point is a hit.
    bool IsTransparentAt(const LongPoint&) const override { return false; }
    // Fills from 0,0 because the renderer's origin is already at this control's corner. One fill
    // gives one recorded call, so the calls show which probes drew, in what order and under which
    // clip.
    HRESULT DrawOverlay(const RCPtr<LRenderer>& renderer) override
    {
        renderer->FillRect(LongRect{0, 0, static_cast<std::int32_t>(GetBounds().width),
                                    static_cast<std::int32_t>(GetBounds().height)},
                           Color(color), false);
        return 0;
    }

    bool takesPress = false;
    bool handlesWheel = false;
    std::uint32_t color = 0xFF000000;

private:
    static std::string Point(const LongPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    // An entry is the control's name, the event and its values, for example "b down 4 20,30". The
    // expected lists in the tests are compared with this text exactly, so a change of format here
    // affects them all.
    void Log(const std::string& text) { m_log.push_back(ToNarrow(GetName()) + " " + text); }
    // Cuts each wide character to a char, which keeps the text only for ASCII names such as the
    // ones used here.
    static std::string ToNarrow(const WString& text)
    {
        std::string narrow;
        for (std::int32_t i = 0; i < text.GetLength(); ++i)
        {
            narrow += static_cast<char>(text.GetChars()[i]);
        }
        return narrow;
    }

    std::vector<std::string>& m_log;
};

// Counts the render states a frame pushes and pops.
class CountingRenderer : public RecordingRenderer
{
public:
    static RCPtr<CountingRenderer> Create() { return RCPtr<CountingRenderer>(new CountingRenderer()); }
    void PushClip(const DoubleRect& frame, const DoubleRect& clip, const ConstRCPtr<LStencil>& stencil,
                  bool relative) override
    {
        ++pushes;
        RecordingRenderer::PushClip(frame, clip, stencil, relative);
    }
    void PushState() override
    {
        ++pushes;
        RecordingRenderer::PushState();
    }
    void PushOrigin(const DoublePoint& delta) override
    {
        ++pushes;
        RecordingRenderer::PushOrigin(delta);
    }
    void PopState() override
    {
        ++pops;
        RecordingRenderer::PopState();
    }
    int pushes = 0;
    int pops = 0;
};

// A root window with a root control (the client area) and two children, a at 10,10 and b at 200,10, each
// 100 x 100, in an active 640 x 480 window.
class RootWindowInput : public ::testing::Test
{
protected:
    // The window must be active, or it would drop the pointer events. The children are attached
    // before the root enters the window, and the log is cleared last so that the layout entry from
    // SetRootControl does not show up in the first Take of a test.
    void SetUp() override
    {
        osWindow.active = true;
        window = LRootWindow::Create(renderer, &osWindow);
        root = RCPtr<Probe>(new Probe(RCPtr<LControl>(), L"root", DoubleRect{}, log));
        a = RCPtr<Probe>(new Probe(root, L"a", DoubleRect{10, 10, 100, 100}, log));
        b = RCPtr<Probe>(new Probe(root, L"b", DoubleRect{200, 10, 100, 100}, log));
        window->SetRootControl(root);
        log.clear();
    }
    // Members are destroyed in reverse order, so the log goes before the window. Taking the root
    // out here keeps the window from holding probes whose log reference has ended.
    void TearDown() override { window->SetRootControl(RCPtr<LControl>()); }

    // The operating-system window reports the pointer where the last event put it.
    void Move(std::int32_t x, std::int32_t y)
    {
        // The fake's pointer changes only after the call, so while the event is being handled it
        // still reports the previous position.
        window->OnMouseMove(LongPoint{x, y}, 0, 0);
        osWindow.pointer = LongPoint{x, y};
    }
    void Button(std::int32_t kind, std::int32_t button, std::int32_t x, std::int32_t y)
    {
        window->OnMouseButton(kind, button, 0, LongPoint{x, y}, 0);
        osWindow.pointer = LongPoint{x, y};
    }
    // Returns the entries collected since the last call and leaves the log empty, so each
    // expectation covers only the events between two calls. Some tests call it just to throw away
    // the entries of their preparation.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    // The order of these members matters. The window gets a plain pointer to osWindow, which is
    // declared earlier and so is destroyed later; the application is created first and goes last.
    RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    RCPtr<CountingRenderer> renderer = CountingRenderer::Create();
    RCPtr<LRootWindow> window;
    std::vector<std::string> log;
    RCPtr<Probe> root;
    RCPtr<Probe> a;
    RCPtr<Probe> b;
};

using Log = std::vector<std::string>;

TEST_F(RootWindowInput, PointerEventsReachTheControlUnderThePointerInItsCoordinates)
{
    // Control a starts at 10,10, so the client point 20,30 becomes 10,20 in its coordinates.
    Move(20, 30);
    EXPECT_EQ(Take(), (Log{"a enter", "a move 10,20"}));
    EXPECT_EQ(window->GetHoverControl().Get(), a.Get());

    // A press away from the last position moves the pointer there first.
    Button(LRootWindow::ButtonPress, 4, 220, 40);
    EXPECT_EQ(Take(), (Log{"a leave", "b enter", "b move 20,30", "b down 4 20,30"}));
    // b has takesPress off and so never called BeginDrag. With no dragging control there is nobody
    // to receive the release.
    Button(LRootWindow::ButtonRelease, 4, 220, 40);
    EXPECT_TRUE(Take().empty()) << "without a press in progress a release is dropped";

    Button(LRootWindow::ButtonPress, 8, 220, 40);
    EXPECT_TRUE(Take().empty()) << "only buttons 1, 2 and 4 reach controls";

    osWindow.active = false;
    Move(20, 30);
    window->OnMouseWheel(LongPoint{20, 30}, 0, LRootWindow::WheelUp);
    EXPECT_TRUE(Take().empty()) << "an inactive window drops pointer events";
}

TEST_F(RootWindowInput, APressedControlTakesEveryPointerEventUntilItsRelease)
{
    b->takesPress = true;
    Move(220, 40);
    // b calls BeginDrag from its press handler, so from here on the target is the dragging control
    // and no longer the control under the pointer.
    Button(LRootWindow::ButtonPress, 1, 220, 40);
    EXPECT_EQ(window->GetDraggingControl().Get(), b.Get());
    Take();

    // Over a the hover is cleared instead of moving to a; the move still goes to b, in b's coordinates.
    Move(20, 30);
    // b starts at 200,10, so the client point 20,30 is -180,20 to it: captured coordinates may be
    // negative or lie beyond the control's size. The wheel below is not converted and keeps 20,30.
    EXPECT_EQ(Take(), (Log{"b leave", "b move -180,20"}));
    EXPECT_FALSE(window->GetHoverControl());
    window->OnMouseWheel(LongPoint{20, 30}, 0, LRootWindow::WheelDown);
    EXPECT_EQ(Take(), (Log{"b wheel 0 20,30"})) << "the wheel goes to the pressed control too";

    Button(LRootWindow::ButtonRelease, 1, 20, 30);
    EXPECT_EQ(Take(), (Log{"b up 1 -180,20", "b drag end"}));
    EXPECT_FALSE(window->GetDraggingControl());
    // EndDrag gave up the capture, and the hover had been cleared, so the next move finds a as if
    // the pointer had just come in: enter first, then the move.
    Move(21, 30);
    EXPECT_EQ(Take(), (Log{"a enter", "a move 11,20"}));
}

TEST_F(RootWindowInput, ADoubleClickMarksItsPressAndTheReleaseAfterIt)
{
    b->takesPress = true;
    Move(220, 40);
    Take();
    Button(LRootWindow::ButtonPress, 1, 220, 40);
    Button(LRootWindow::ButtonRelease, 1, 220, 40);
    // The double click arrives in place of a second press, and the control sees it as a press with
    // the double flag. The window has to remember the flag until the matching release, and the
    // third press must start without it.
    Button(LRootWindow::ButtonDoubleClick, 1, 220, 40);
    Button(LRootWindow::ButtonRelease, 1, 220, 40);
    Button(LRootWindow::ButtonPress, 1, 220, 40);
    Button(LRootWindow::ButtonRelease, 1, 220, 40);
    EXPECT_EQ(Take(),
              (Log{"b down 1 20,30", "b up 1 20,30", "b drag end", "b down 1 20,30 double",
                   "b up 1 20,30 double", "b drag end", "b down 1 20,30", "b up 1 20,30", "b drag end"}));
}

TEST_F(RootWindowInput, AnUnhandledWheelGoesToTheFocusedControl)
{
    root->SetNotFocusable(false);
    b->SetNotFocusable(false);
    b->SetFocus(true);
    ASSERT_EQ(window->GetFocusedControl().Get(), b.Get());
    Move(20, 30);
    Take();
    // The wheel goes to a, under the pointer, which returns 1; then b, which has the focus, is
    // asked. b also returns 1 and the wheel ends there.
    window->OnMouseWheel(LongPoint{20, 30}, 0, LRootWindow::WheelRight);
    EXPECT_EQ(Take(), (Log{"a hwheel 3", "b hwheel 3"}));
    // Once a returns 0 the focused control is no longer asked, so the entry for b disappears.
    a->handlesWheel = true;
    window->OnMouseWheel(LongPoint{20, 30}, 0, LRootWindow::WheelUp);
    EXPECT_EQ(Take(), (Log{"a wheel 1 20,30"})) << "the point stays in client coordinates";
}

TEST_F(RootWindowInput, KeysGoToTheFocusedControlAndFocusFollowsTheSystemFocus)
{
    window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_F5, true, 0, 0), 1));
    EXPECT_TRUE(Take().empty()) << "no control has the focus";

    root->SetNotFocusable(false);
    a->SetNotFocusable(false);
    b->SetNotFocusable(false);
    // Nothing had the focus before, so there is no control to go back to and the window picks the
    // first tab stop. At the second gain further down, b is remembered and is chosen instead of a.
    window->OnSystemFocusGained();
    ASSERT_EQ(window->GetFocusedControl().Get(), a.Get()) << "the first tab stop";
    b->SetFocus(true);
    window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_F5, true, 0, 0), 1));
    // The logged code holds the virtual key in the bits from 16 up and the key-down flag below
    // them. VK_F5 is 0x74, so the upper part is 0x740000.
    EXPECT_EQ(Take(), (Log{"b key " + std::to_string((VK_F5 << 16) | KeyCode::KeyDown)}));

    window->OnSystemFocusLost();
    EXPECT_FALSE(window->GetFocusedControl());
    EXPECT_EQ(window->GetPreviouslyFocusedControl().Get(), b.Get());
    EXPECT_FALSE(b->HasFocus());
    window->OnSystemFocusGained();
    EXPECT_EQ(window->GetFocusedControl().Get(), b.Get()) << "the focus comes back where it was";
}

TEST_F(RootWindowInput, TheRootControlFillsTheClientAreaAndFollowsItsSize)
{
    EXPECT_EQ(root->GetBounds().width, 640);
    EXPECT_EQ(root->GetBounds().height, 480);
    osWindow.clientSize = LongPoint{800, 600};
    window->OnClientResized(LongPoint{800, 600});
    EXPECT_EQ(Take(), (Log{"root layout 800,600"}));
    EXPECT_EQ(window->GetClientSize().x, 800);
}

TEST_F(RootWindowInput, AHoverControlTakenOutOfTheTreeGetsNoLeave)
{
    Move(20, 30);
    // The fixture still holds a, so the control lives on after it leaves the tree. The missing
    // leave in the log is therefore the window's doing and not the result of a destroyed control.
    a->SetParent(RCPtr<LControl>());
    Take();
    Move(220, 40);
    EXPECT_EQ(Take(), (Log{"b enter", "b move 20,30"}));
}

TEST_F(RootWindowInput, APaintDrawsTheDirtyRegionAndPopsEveryStateItPushes)
{
    a->color = 0xFF00FF00;
    // A control that is not clipped to its parent is drawn after the clipped ones, in Z_Order. b
    // was created before c but has the higher order, so c must be drawn first.
    b->SetClipToParent(false);
    b->GetLayoutDescriptor()->Z_Order = 2;
    const RCPtr<Probe> c(new Probe(root, L"c", DoubleRect{250, 50, 30, 30}, log));
    c->SetClipToParent(false);
    c->GetLayoutDescriptor()->Z_Order = 1;

    RectRegion region;
    // Setting the root control marked the whole window dirty. That region has to be taken out
    // first, so that the paint below sees only the two small rectangles.
    window->TakeDirtyRegion(region);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(region.GetBounds(left, top, right, bottom));
    EXPECT_EQ(right - left, 640) << "a new root control is drawn whole";
    EXPECT_EQ(bottom - top, 480);
    region.Clear();
    // This rectangle lies in the root and in a (10 to 110). The next one lies in the root, in b
    // (200 to 300) and in c (250 to 280). That makes two calls for the root and one for each of
    // the others, five in all.
    window->InvalidateRect(LongRect{15, 15, 10, 10});
    window->InvalidateRect(LongRect{255, 55, 10, 10});
    window->TakeDirtyRegion(region);
    ConstRCPtr<LRenderContextInfo> context;
    renderer->InitRenderContextInfo(LongRect{0, 0, 640, 480}, nullptr, false, context);
    renderer->RenderStart(context);
    window->Draw(region);
    renderer->RenderFinish(context);
    EXPECT_EQ(renderer->pushes, renderer->pops);
    EXPECT_GT(renderer->pushes, 0);
    // Each control draws once per dirty rectangle it meets, clipped to it.
    ASSERT_EQ(renderer->calls.size(), 5u) << "root twice, a, then the floating c (Z_Order 1) and b (2)";
    EXPECT_EQ(renderer->calls[0].originX, 0);
    EXPECT_EQ(renderer->calls[1].originX, 0);
    EXPECT_EQ(renderer->calls[0].clip.width, 10) << "only the dirty region";
    // The root's two calls may come in either order of the rectangles, so the sum of their left
    // edges is compared: 15 + 255 = 270.
    EXPECT_EQ(renderer->calls[0].clip.x + renderer->calls[1].clip.x, 15 + 255);
    EXPECT_EQ(renderer->calls[2].color, 0xFF00FF00u);
    EXPECT_EQ(renderer->calls[2].originX, 10);
    // Clips are recorded in the control's own coordinates: 15 - 10 = 5 for a, 255 - 250 = 5 for c
    // and 255 - 200 = 55 for b.
    EXPECT_EQ(renderer->calls[2].clip.x, 5);
    EXPECT_EQ(renderer->calls[3].originX, 250);
    EXPECT_EQ(renderer->calls[3].clip.x, 5);
    EXPECT_EQ(renderer->calls[4].originX, 200);
    EXPECT_EQ(renderer->calls[4].clip.x, 55);

    // A paint inside an open drawing pass draws nothing and asks for the whole window again.
    renderer->calls.clear();
    renderer->RenderStart(context);
    renderer->PushState();
    // Compared as a difference, because the count may already have risen before this point.
    const int invalidated = osWindow.invalidateAllCount;
    window->Draw(region);
    renderer->PopState();
    renderer->RenderFinish(context);
    EXPECT_TRUE(renderer->calls.empty());
    EXPECT_EQ(osWindow.invalidateAllCount, invalidated + 1);
}

TEST_F(RootWindowInput, AfterAResizeTheNextPaintRedrawsTheWholeClientAreaOnce)
{
    RectRegion region;
    // Empties the region that the fixture's root control left behind, so that the full size found
    // below can come only from the pending repaint.
    window->TakeDirtyRegion(region);
    window->SetFullRepaintPending();
    window->InvalidateRect(LongRect{5, 5, 5, 5});
    // The pending flag widens the 5 x 5 rectangle to the whole client area and is used up by this
    // call. The next call must therefore find nothing.
    window->TakeDirtyRegion(region);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(region.GetBounds(left, top, right, bottom));
    EXPECT_EQ(right - left, 640);
    EXPECT_EQ(bottom - top, 480);
    window->TakeDirtyRegion(region);
    EXPECT_TRUE(region.IsEmpty());
}

TEST_F(RootWindowInput, TabPastTheEndsWrapsInsideASingleWindowAndElseMovesToTheNextWindow)
{
    root->SetNotFocusable(false);
    a->SetNotFocusable(false);
    b->SetNotFocusable(false);
    b->SetFocus(true);
    // The character 9 is Tab. CycleFocus handles the step past an end and not the move between
    // neighbours; the application has no windows in its list yet, so the focus stays inside this
    // window.
    window->CycleFocus(LKeyParam::Create(KeyCode::FromChar(9, 0), 1));
    EXPECT_EQ(window->GetFocusedControl().Get(), a.Get()) << "Tab wraps to the first stop";
    window->CycleFocus(LKeyParam::Create(KeyCode::FromChar(9, KeyCode::FlagShift), 1));
    EXPECT_EQ(window->GetFocusedControl().Get(), b.Get()) << "Shift+Tab wraps to the last";

    FakeWindowOSServices first;
    FakeWindowOSServices second;
    const RCPtr<LRootWindow> window0 = LRootWindow::Create(renderer, &first);
    const RCPtr<LRootWindow> window1 = LRootWindow::Create(renderer, &second);
    // The order of adding sets the index: the fixture's window becomes number 2 of 0 to 2. Forward
    // from it wraps to 0 and backward leads to 1.
    app->AddRootWindow(window0);
    app->AddRootWindow(window1);
    app->AddRootWindow(window);
    window->CycleFocus(LKeyParam::Create(KeyCode::FromChar(9, 0), 1));
    EXPECT_EQ(first.focusRequests, 1) << "past the end of window 2: window 0";
    // b still has the focus, and a lies before it, yet the request goes to window 1: CycleFocus
    // leaves the window straight away when there are others.
    window->CycleFocus(LKeyParam::Create(KeyCode::FromChar(9, KeyCode::FlagShift), 1));
    EXPECT_EQ(second.focusRequests, 1) << "before its start: window 1";
    EXPECT_EQ(window->GetFocusedControl().Get(), b.Get()) << "the focus stays until the system moves it";
}

TEST(RootWindow, ReplacingTheRootControlDestroysTheOldOneAndReleasingTheWindowFreesBoth)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    RCPtr<LControl> first(new Counted(RCPtr<LControl>(), L"first"));
    // The pointer is not kept because the parent now owns the child. It is released together with
    // first.
    new Counted(first, L"child");
    EXPECT_EQ(window->SetRootControl(first), 0);
    EXPECT_EQ(first->GetRootWindowRef().Get(), window.Get());
    window->SetFocusedControl(first);

    window->GetHotKeys()->GetBindings().AddBinding(KeyCode::Parse(WString(L"VKEY_F1")), L"NID_HELP");
    RCPtr<LControl> second(new Counted(RCPtr<LControl>(), L"second"));
    EXPECT_EQ(window->SetRootControl(second), 0);
    EXPECT_FALSE(window->GetFocusedControl()) << "the focus went with the old control";
    EXPECT_FALSE(window->GetHotKeys()->GetBindings().HasNotification(L"NID_HELP"))
        << "the old control's bindings do not survive";
    EXPECT_FALSE(first->GetRootWindowRef()) << "the old control left the window";
    // The test's own reference was the last one to the old control. Dropping it takes the count
    // from three to one, leaving only second.
    first = RCPtr<LControl>();
    EXPECT_EQ(liveControls, 1) << "the old control and its child are gone";

    second = RCPtr<LControl>();
    EXPECT_EQ(liveControls, 1) << "the window holds its root control";
    window = RCPtr<LRootWindow>();
    EXPECT_EQ(liveControls, 0) << "the window and its root control free each other";
}

TEST(RootWindow, KeepsTheDirtyRegionInsideTheClientArea)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    // Starts at x 700, beyond the right edge at 640, so nothing of it remains after clipping. The
    // next rectangle has no width. Neither may reach the system window.
    window->InvalidateRect(LongRect{700, 10, 50, 50});
    window->InvalidateRect(LongRect{10, 10, 0, 20});
    EXPECT_TRUE(osWindow.invalidated.empty()) << "outside the 640 x 480 client area, or empty";
    // Spans -10 to 20 across and 470 to 500 down. Clipped to the client area it becomes 0 to 20
    // and 470 to 480, which is 20 x 10.
    window->InvalidateRect(LongRect{-10, 470, 30, 30});
    ASSERT_EQ(osWindow.invalidated.size(), 1u);
    EXPECT_EQ(osWindow.invalidated[0].x, 0);
    EXPECT_EQ(osWindow.invalidated[0].y, 470);
    EXPECT_EQ(osWindow.invalidated[0].width, 20);
    EXPECT_EQ(osWindow.invalidated[0].height, 10);
    RectRegion region;
    window->TakeDirtyRegion(region);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(region.GetBounds(left, top, right, bottom));
    EXPECT_EQ(right, 20);
    EXPECT_EQ(bottom, 480);
    RectRegion empty;
    window->TakeDirtyRegion(empty);
    EXPECT_TRUE(empty.IsEmpty()) << "taken once";
}

TEST(RootWindow, EightThreadsInvalidateWhileTheWindowPaintsAndResizes)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    const RCPtr<LRootWindow> window = LRootWindow::Create(renderer, &osWindow);
    std::vector<std::thread> invalidators;
    // Counts the threads still invalidating, so the painting loop runs for as long as there is
    // something to race with. Each thread lowers it once, after its last rectangle.
    std::atomic<int> running{8};
    for (int t = 0; t < 8; ++t)
    {
        // window and running are captured by reference and live until the joins; t is copied
        // because the loop goes on changing it.
        invalidators.emplace_back(
            [&window, &running, t]
            {
                for (int i = 0; i < 300; ++i)
                {
                    // Thread t works in its own column: the last one starts at 7 * 80 = 560 and
                    // ends at 610. i stops at 299, so the lowest edge is 299 + 10 = 309. These are
                    // the bounds expected at the end.
                    window->InvalidateRect(LongRect{t * 80, i % 400, 50, 10});
                }
                --running;
            });
    }
    ConstRCPtr<LRenderContextInfo> context;
    renderer->InitRenderContextInfo(LongRect{0, 0, 640, 480}, nullptr, false, context);
    RectRegion taken;
    RectRegion total;
    while (running > 0)
    {
        // The UI thread's paint and the size it reads back from the system.
        window->GetWindowRect();
        window->TakeDirtyRegion(taken);
        renderer->RenderStart(context);
        window->Draw(taken);
        renderer->RenderFinish(context);
        // Collects each region taken, so a rectangle lost between an invalidation and a take could
        // show up as bounds that are too small.
        total.AppendCopy(taken);
    }
    for (std::thread& invalidator : invalidators)
    {
        invalidator.join();
    }
    // Rectangles may have arrived after the loop's last take, so one more is needed once all
    // threads have finished. The fake's list is also read only after the joins.
    window->TakeDirtyRegion(taken);
    total.AppendCopy(taken);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(total.GetBounds(left, top, right, bottom));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 610);
    EXPECT_EQ(bottom, 309);
    EXPECT_EQ(osWindow.invalidated.size(), 8u * 300u) << "every rectangle reached the system";
}

TEST(RootWindow, AWindowThatClosesItselfAndAnotherInItsIdlePassEndsCleanly)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices first;
    FakeWindowOSServices second;
    RCPtr<LRootWindow> main = LRootWindow::Create(RecordingRenderer::Create(), &first);
    RCPtr<LRootWindow> other = LRootWindow::Create(RecordingRenderer::Create(), &second);
    RCPtr<LRootWindow> dialog = LRootWindow::Create(RecordingRenderer::Create(), &second);
    app->AddRootWindow(main);
    app->AddRootWindow(other);
    app->AddRootWindow(dialog);
    // The last window, whose pass comes first, ends itself and the window before it: each leaves the
    // application's list and its last reference goes, as a modeless window's end does.
    second.onEndModal = [&](std::int32_t)
    {
        for (RCPtr<LRootWindow>* window : {&dialog, &other})
        {
            app->RemoveRootWindow(*window);
            *window = RCPtr<LRootWindow>();
        }
    };
    dialog->SetRootControl(RCPtr<LControl>(new Counted(RCPtr<LControl>(), L"content")));
    // Only records the result 5. The window ends in the idle pass below, which is where the
    // callback above is called.
    ASSERT_EQ(dialog->RequestClose(5), 0);
    app->OnIdle(true);
    // A single entry shows that other was removed without ending through the system window itself,
    // although it shares the same fake.
    EXPECT_EQ(second.endResults, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(app->GetRootWindowCount(), 1);
    EXPECT_EQ(liveControls, 0) << "the closed window and its content are gone";
    EXPECT_TRUE(first.endResults.empty());
}

TEST(RootWindow, TheCloseBoxOfASecondaryWindowClosesItAtTheNextIdlePass)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    window->OnCloseCommand();
    // The close box only leaves a request behind; the result 0 is delivered by the idle pass that
    // follows.
    EXPECT_TRUE(osWindow.endResults.empty());
    window->OnIdle(true);
    EXPECT_EQ(osWindow.endResults, (std::vector<std::int32_t>{0}));
    // A window without an operating-system window has nothing to end, so the request fails at
    // once.
    EXPECT_EQ(LRootWindow::Create(RecordingRenderer::Create(), nullptr)->RequestClose(1), VOSK_E_FAIL);
}

// A top control that fills the client area, and its window's text.
RCPtr<LControl> FillingTopControl()
{
    RCPtr<LControl> control(new Counted(RCPtr<LControl>(), L"top"));
    PositionSpec x;
    PositionSpec y;
    SizeSpec width;
    SizeSpec height;
    width.ToControl = height.ToControl = SizeReferenceClient;
    width.Rel = height.Rel = 1.0f;
    control->SetPlacementXY(x, width, y, height);
    control->SetText(WString(L"Main title"));
    return control;
}

TEST(RootWindow, TheRootControlTitlesItsWindow)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    window->SetRootControl(FillingTopControl());
    EXPECT_EQ(osWindow.title, WString(L"Main title"));
    window->SetRootControl(RCPtr<LControl>());
}

TEST(RootWindow, ConstrainedSizesStayWithinTheRootControlsMinimumAndMaximum)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    const RCPtr<LControl> top = FillingTopControl();
    // Axis 0 is the width, from 300 to 1000, and axis 1 the height, from 200 to 700.
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        SizeLimit minimum;
        SizeLimit maximum;
        minimum.Abs = axis == 0 ? 300 : 200;
        maximum.Abs = axis == 0 ? 1000 : 700;
        top->SetSizeLimits(axis, minimum, maximum);
    }
    window->SetRootControl(top);
    const struct
    {
        LongPoint proposed;
        LongPoint constrained;
    } cases[] = {
        {{100, 50}, {300, 200}},
        {{2000, 2000}, {1000, 700}},
        {{640, 480}, {640, 480}},
        {{0, -5}, {300, 200}},
    };
    for (const auto& c : cases)
    {
        std::int32_t width = c.proposed.x;
        std::int32_t height = c.proposed.y;
        // The return value tells whether either size was changed. 100 x 50 is raised to 300 x 200
        // and gives true; 640 x 480 lies within the limits and gives false.
        EXPECT_EQ(window->ConstrainClientSize(width, height),
                  c.proposed.x != c.constrained.x || c.proposed.y != c.constrained.y)
            << c.proposed.x << " x " << c.proposed.y;
        EXPECT_EQ(width, c.constrained.x) << c.proposed.x << " x " << c.proposed.y;
        EXPECT_EQ(height, c.constrained.y) << c.proposed.x << " x " << c.proposed.y;
    }
    window->SetRootControl(RCPtr<LControl>());
}

TEST(RootWindow, NoCursorShowsTheApplicationsCursorOfTheEmptyName)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    // SetCursor returns the cursor chosen before: null at first, then the wait cursor. Setting
    // null makes the fake show the application's arrow cursor.
    EXPECT_EQ(window->SetCursor(app->waitCursor), nullptr);
    EXPECT_EQ(window->SetCursor(nullptr), app->waitCursor);
    EXPECT_EQ(osWindow.cursor, app->arrowCursor);
}

// A control that puts its floating child on the window's paint list and then fails to draw; the child says
// when it is released.
class FailingDraw : public LControl
{
public:
    FailingDraw() : LControl(RCPtr<LControl>(), L"failing", true)
    {
        AddLook(RCPtr<LLook>());
        ShowLook(0);
    }
    HRESULT Draw(const RCPtr<LRenderer>& renderer, const RectRegion& region, RCPtrArray<LControl>& collected,
                 bool unclippedPass) override
    {
        // The base call has to come first: it puts the floating child into the collected list. The
        // exception then leaves before the window can draw that list, so the child's reference
        // stays in it.
        LControl::Draw(renderer, region, collected, unclippedPass);
        throw std::runtime_error("drawing failed");
    }
};

class Floating : public LControl
{
public:
    explicit Floating(const RCPtr<LControl>& parent) : LControl(parent, L"floating", true)
    {
        SetClipToParent(false);
        SetBounds(DoublePoint{10, 10}, DoublePoint{20, 20});
    }
    // Written to stderr because the death test runs in another process, where the parent can see
    // only the output and the exit code.
    ~Floating() override { std::fputs("the floating control is released\n", stderr); }
};

TEST(RootWindowDeathTest, ThePaintListReleasesWhatAFailedPaintLeftInItAtExit)
{
    // In this style the child process starts the test program anew and runs only this test, so its
    // static state does not come from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const RCPtr<TestApplication> app = TestApplication::Create();
            FakeWindowOSServices osWindow;
            const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
            const RCPtr<LControl> root(new FailingDraw());
            root->SetBounds(DoublePoint{0, 0}, DoublePoint{640, 480});
            window->SetRootControl(root);
            RCPtr<LControl>(new Floating(root));
            RectRegion region;
            region.AddRect(0, 0, 640, 480);
            try
            {
                // Has to throw: without the exception the block would end without calling exit,
                // and the test would fail.
                window->Draw(region);
            }
            catch (const std::runtime_error&)
            {
                // These three steps take the floating control out of the tree and the root out of
                // the window, so the reference left in the paint list is what still keeps the
                // control alive.
                root->RemoveChild(root->FindChild(L"floating"));
                root->ProcessPendingRemovals();
                window->SetRootControl(RCPtr<LControl>());
                std::fputs("exiting\n", stderr);
                // exit does not destroy the local variables of this block, but it does destroy
                // objects of static storage. The release message must therefore come from there,
                // and the expected text requires it to follow "exiting".
                std::exit(0);
            }
        },
        testing::ExitedWithCode(0), "exiting.*the floating control is released");
}

// There is no root control here, so no limits apply except the window's own lower bound of one
// pixel. A width of 0 becomes 1 while 300 stays, and a second call with 1 x 300 has nothing left
// to change.
TEST(RootWindow, ConstrainedSizesAreNeverBelowOnePixel)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    std::int32_t width = 0;
    std::int32_t height = 300;
    EXPECT_TRUE(window->ConstrainClientSize(width, height));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 300);
    EXPECT_FALSE(window->ConstrainClientSize(width, height));
}

} // namespace
} // namespace Vosk
