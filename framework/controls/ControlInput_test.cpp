/*
 * Drives a small tree of controls through a window with simulated pointer events and checks where
 * they arrive and what the controls send. Most tests place blocks under the root, move, press and
 * release at window coordinates, then compare the listener's log, which is emptied each time it is
 * taken. A press has to follow a move onto the control, because a click depends on hover. Direct
 * calls to a control's handlers cover the return values that the window's path does not show.
 */
#include "controls/ControlTestTree.h"
#include "foundation/NotificationTestSupport.h"

namespace Vosk
{
namespace
{

using namespace Testing;
using Log = std::vector<std::string>;

class ControlInput : public ControlTreeFixture
{
protected:
    // NID_MOUSE_MOVE is left out, so the logs compared below hold presses, releases and clicks
    // only.
    void ListenToPointer(const RCPtr<LControl>& control)
    {
        listener->Listen(control, {L"NID_MOUSE_DOWN", L"NID_MOUSE_UP", L"NID_LEFT_CLICK", L"NID_MIDDLE_CLICK",
                                   L"NID_RIGHT_CLICK"});
    }
    // Goes in through the window, so its own handling of a wheel nobody takes is part of what is
    // tested.
    void Wheel(std::int32_t x, std::int32_t y)
    {
        window->OnMouseWheel(LongPoint{x, y}, 0, LRootWindow::WheelUp);
    }
};

TEST_F(ControlInput, HitTestingFollowsClipsLayersAndColour)
{
    const RCPtr<Block> low = Add(root, L"low", DoubleRect{10, 10, 60, 60});
    // The hole is in low's own coordinates, so in the window it covers 10 to 20 on both axes and
    // (15, 15) falls into it.
    low->hole = LongRect{0, 0, 10, 10};
    // Lies at 60 to 80 across in the window while low ends at 70: (65, 15) hits it and (75, 15)
    // does not.
    Add(low, L"inner", DoubleRect{50, 0, 20, 20});
    // Reaches from 65 to 95 in the window, past low's edge at 70 and over high. Without clipping
    // it is hit at (90, 90) all the same.
    const RCPtr<Block> escaper = Add(low, L"escaper", DoubleRect{55, 55, 30, 30});
    escaper->SetClipToParent(false);
    Add(root, L"high", DoubleRect{40, 40, 60, 60});
    Add(root, L"off", DoubleRect{150, 10, 30, 30})->SetEnabled(false);
    Add(root, L"gone", DoubleRect{150, 50, 30, 30})->SetVisible(false);
    const RCPtr<Block> floatHigh = Add(root, L"floatHigh", DoubleRect{120, 140, 50, 50});
    floatHigh->SetClipToParent(false);
    // floatLow is added later and would win by order; at (130, 150), where the two overlap, the
    // Z_Order of 5 against 1 must decide.
    floatHigh->GetLayoutDescriptor()->Z_Order = 5;
    const RCPtr<Block> floatLow = Add(root, L"floatLow", DoubleRect{100, 120, 50, 50});
    floatLow->SetClipToParent(false);
    floatLow->GetLayoutDescriptor()->Z_Order = 1;

    const struct
    {
        std::int32_t x;
        std::int32_t y;
        const char* hit;
    } cases[] = {
        {15, 15, "root"},        // a transparent part falls through
        {30, 30, "low"},         //
        {50, 50, "high"},        // the later sibling lies on top
        {65, 15, "inner"},       //
        {75, 15, "root"},        // a clipping child is not reached outside its parent
        {160, 20, "off"},        // a disabled control is hit and refuses the events itself
        {160, 60, "root"},       // a hidden one is not
        {130, 150, "floatHigh"}, // the higher layer wins, whatever the order
        {105, 125, "floatLow"},  //
        {90, 90, "escaper"},     // a floating child above its parent's sibling
        {250, 10, ""},           // outside the window's tree
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(HitAt(c.x, c.y), c.hit) << c.x << "," << c.y;
    }

    LongPoint local;
    // inner starts at (10 + 50, 10 + 0), so (66, 17) is (6, 7) within it.
    window->HitTest(LongPoint{66, 17}, local, false);
    EXPECT_EQ(local.x, 6);
    EXPECT_EQ(local.y, 7) << "the point in the hit control's coordinates";
    escaper->SetBeingDragged(true);
    EXPECT_EQ(HitAt(90, 90), "high") << "a control being dragged is passed over";
}

TEST_F(ControlInput, APressAndReleaseOverTheControlClicks)
{
    const RCPtr<Block> button = Add(root, L"button", DoubleRect{10, 10, 50, 50});
    ListenToPointer(button);
    Move(20, 20);
    Press(1, 20, 20);
    EXPECT_EQ(window->GetDraggingControl().Get(), button.Get()) << "the press holds the capture";
    EXPECT_EQ(button->GetPressPoint().x, 20);
    Release(1, 20, 20);
    EXPECT_EQ(listener->Take(),
              (Log{"button NID_MOUSE_DOWN", "button NID_MOUSE_UP", "button NID_LEFT_CLICK"}));
    EXPECT_FALSE(window->GetDraggingControl());

    // Released elsewhere: the capture keeps the events, but no click.
    Press(4, 20, 20);
    // The move takes the hover away from the button, and OnMouseUp gives no click without it.
    Move(150, 150);
    EXPECT_EQ(window->GetHoverControl().Get(), nullptr) << "nothing else is hovered during a press";
    Release(4, 150, 150);
    EXPECT_EQ(listener->Take(), (Log{"button NID_MOUSE_DOWN", "button NID_MOUSE_UP"}));
    EXPECT_EQ(window->GetHoverControl().Get(), root.Get()) << "hover moves on once the press ends";

    // A double click is a press, and clicks again.
    Move(20, 20);
    // The event goes straight to OnMouseButton, so the button state is set by hand; OnDragStart
    // refuses a press whose button is not down.
    osWindow.buttons = 1;
    window->OnMouseButton(LRootWindow::ButtonDoubleClick, 1, 0, LongPoint{20, 20}, 0);
    Release(1, 20, 20);
    EXPECT_EQ(listener->Take(),
              (Log{"button NID_MOUSE_DOWN", "button NID_MOUSE_UP", "button NID_LEFT_CLICK"}));
}

// The press belongs to the first button and lasts until no button is held.
TEST_F(ControlInput, ASecondButtonDuringAPressBeginsNoOtherPress)
{
    const RCPtr<Block> button = Add(root, L"button", DoubleRect{10, 10, 50, 50});
    ListenToPointer(button);
    Move(20, 20);
    Press(1, 20, 20);
    // OnMouseDown finds the control pressed and skips OnDragStart, so the middle button never
    // becomes pending.
    Press(2, 20, 20);
    Release(1, 20, 20);
    EXPECT_EQ(window->GetDraggingControl().Get(), button.Get()) << "the middle button is still down";
    Release(2, 20, 20);
    EXPECT_FALSE(window->GetDraggingControl());
    EXPECT_EQ(listener->Take(), (Log{"button NID_MOUSE_DOWN", "button NID_MOUSE_DOWN", "button NID_MOUSE_UP",
                                     "button NID_LEFT_CLICK", "button NID_MOUSE_UP"}))
        << "the middle button was not pressed on its own, so it does not click";
}

TEST_F(ControlInput, TheDragThresholdDecidesWhenAPressDrags)
{
    const RCPtr<Block> button = Add(root, L"button", DoubleRect{10, 10, 50, 50});
    ListenToPointer(button);
    EXPECT_EQ(button->SetDragThreshold(-1), VOSK_E_INVALIDARG);
    ASSERT_EQ(button->SetDragThreshold(5), 0);
    Move(20, 20);
    Press(1, 20, 20);
    // The larger axis distance is 4, one short of the threshold.
    Move(24, 24);
    EXPECT_EQ(button->GetConditions() & (ConditionLeftPressed | ConditionLeftDrag), ConditionLeftPressed);
    // 5 across and 0 down reaches the threshold, and the drag condition replaces the pressed one.
    Move(25, 20);
    EXPECT_EQ(button->GetConditions() & (ConditionLeftPressed | ConditionLeftDrag), ConditionLeftDrag);
    Release(1, 25, 20);
    EXPECT_EQ(listener->Take(),
              (Log{"button NID_MOUSE_DOWN", "button NID_MOUSE_UP", "button NID_LEFT_CLICK"}))
        << "a drag without a drag action still clicks";

    // With a drag action the drag is the action's, not a click.
    button->SetDragThreshold(0);
    Press(1, 20, 20);
    // Set after the press, because a left press resets the action to 0.
    button->SetDragAction(2, 1);
    EXPECT_NE(button->GetConditions() & ConditionLeftDrag, 0u) << "threshold 0 drags at once";
    Release(1, 20, 20);
    EXPECT_EQ(listener->Take(), (Log{"button NID_MOUSE_DOWN", "button NID_MOUSE_UP"}));
}

TEST_F(ControlInput, DisabledAndHiddenControlsRefuseThePress)
{
    const RCPtr<Block> button = Add(root, L"button", DoubleRect{10, 10, 50, 50});
    ListenToPointer(button);
    button->SetEnabled(false);
    Move(20, 20);
    Press(1, 20, 20);
    EXPECT_FALSE(window->GetDraggingControl());
    Release(1, 20, 20);
    EXPECT_TRUE(listener->Take().empty());
    // The arguments are checked before the enabled state: no event and button 3 give the error
    // even on a disabled control, while a valid button gives 1.
    EXPECT_EQ(button->OnMouseDown(ConstRCPtr<LMouseButtonParam>()), VOSK_E_INVALIDARG);
    EXPECT_EQ(button->OnMouseDown(LMouseButtonParam::Create(3, LongPoint{}, 0, 0, 0, 0)), VOSK_E_INVALIDARG);
    EXPECT_EQ(button->OnMouseDown(LMouseButtonParam::Create(1, LongPoint{}, 0, 0, 1, 0)), 1);
    EXPECT_EQ(button->OnClick(LMouseButtonParam::Create(8, LongPoint{}, 0, 0, 0, 0)), VOSK_E_INVALIDARG);
    // Refused by CanBePressed before the button or the window is looked at.
    EXPECT_EQ(button->OnDragStart(1, 0, 0), 1);
    EXPECT_EQ(button->OnDragEnd(), 1) << "no press in progress";
}

TEST_F(ControlInput, AClickThatRemovesItsControlLeavesNothingBehind)
{
    RCPtr<Block> button = Add(root, L"button", DoubleRect{10, 10, 50, 50});
    std::vector<std::string> log;
    const RCPtr<Recorder> remover = Recorder::Create(log, "remover");
    // Destroys whatever control sent the notification, while that control is still inside its
    // handler.
    remover->action = [](const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>&)
    { const_cast<LControl*>(dynamic_cast<const LControl*>(source.Get()))->Destroy(); };
    remover->Register(ConstRCPtr<LNotificationDistributor>(button.Get()), L"NID_LEFT_CLICK", 0);
    remover->Register(ConstRCPtr<LNotificationDistributor>(button.Get()), L"NID_MOUSE_DOWN", 0);
    // The test gives up its own reference, so the handlers must keep the control alive themselves.
    button = RCPtr<Block>();
    Move(20, 20);
    Press(1, 20, 20);
    Release(1, 20, 20);
    // From here on the pointer meets the root, and nothing more may reach the remover.
    Move(30, 30);
    Press(1, 30, 30);
    Release(1, 30, 30);
    EXPECT_EQ(log, (Log{"remover"})) << "removed by its press";
    EXPECT_EQ(root->GetChildren().GetCount(), 0);
    EXPECT_EQ(window->GetHoverControl().Get(), root.Get());
    remover->UnregisterAll();
}

TEST_F(ControlInput, TheWheelClimbsTheParentsOrFallsToTheControlBelowAFloatingOne)
{
    const RCPtr<Block> mid = Add(root, L"mid", DoubleRect{10, 10, 100, 100});
    const RCPtr<Block> leaf = Add(mid, L"leaf", DoubleRect{10, 10, 50, 50});
    const RCPtr<Block> under = Add(root, L"under", DoubleRect{120, 10, 50, 50});
    // pop covers 120 to 150 across and 20 to 50 down in the window, so (130, 30) lies in it and in
    // under, though its parent leaf ends at 70.
    const RCPtr<Block> pop = Add(leaf, L"pop", DoubleRect{100, 0, 30, 30});
    pop->SetClipToParent(false);
    Wheel(30, 30);
    EXPECT_EQ(leaf->wheels, (Log{"leaf"}));
    EXPECT_EQ(mid->wheels, (Log{"mid"}));
    EXPECT_EQ(root->wheels, (Log{"root", "root"}))
        << "nobody takes it: up the parents, then the focused root";
    mid->takesWheel = true;
    // Called on the control itself to see the result: leaf passes the wheel on with 1, and mid
    // takes it with 0.
    EXPECT_EQ(leaf->RouteMouseWheel(LMouseWheelParam::Create(LongPoint{30, 30}, 0, 1)), 0);
    EXPECT_EQ(leaf->RouteMouseWheel(ConstRCPtr<LMouseWheelParam>()), -1);

    // The floating control lies over "under": the wheel it leaves goes there, not to its parent.
    leaf->wheels.clear();
    Wheel(130, 30);
    EXPECT_EQ(pop->wheels, (Log{"pop"}));
    EXPECT_EQ(under->wheels, (Log{"under"}));
    EXPECT_TRUE(leaf->wheels.empty());
    EXPECT_FALSE(pop->IsBeingDragged()) << "the hit test's mark is undone";
}

// Between a panel and its child only the child's position counts: (1, 2) in box is (1 + 10, 2 +
// 20) in panel, and panel's own 5 does not enter.
TEST_F(ControlInput, PointsConvertBetweenControlsWithinTheCoordinateRange)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{5, 5, 100, 100});
    const RCPtr<Block> box = Add(panel, L"box", DoubleRect{10, 20, 30, 30});
    DoublePoint point{1, 2};
    panel->ConvertPointFrom(*box, point);
    EXPECT_EQ(point.x, 11);
    EXPECT_EQ(point.y, 22);
    // Far outside the range, so the result has to stop at the bound on each side.
    point = DoublePoint{1e300, -1e300};
    box->ConvertPointFrom(*panel, point);
    EXPECT_EQ(point.x, 4503599627370496.0) << "2^52";
    EXPECT_EQ(point.y, -4503599627370496.0);
}

} // namespace
} // namespace Vosk
