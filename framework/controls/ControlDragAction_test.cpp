/*
 * Drives drag actions through simulated mouse input and compares the resulting bounds, scroll
 * offsets and idle request counts. Most tests place a box in the panel, press it, choose an action
 * and move the pointer. Where scrolling depends on time, the test sets the application's clock by
 * hand and then runs an idle pass, so the distances are exact. The last test counts idle requests
 * directly, without a drag.
 */
#include "controls/ControlTestTree.h"

namespace Vosk
{
namespace
{

using namespace Testing;

// A panel 100 x 100 at the window's corner, holding the box the tests drag.
class ControlDragAction : public ControlTreeFixture
{
protected:
    // The base set-up comes first, as the panel needs the root it provides.
    void SetUp() override
    {
        ControlTreeFixture::SetUp();
        panel = Block::Create(root, L"panel", DoubleRect{0, 0, 100, 100});
    }
    // Presses the left button at the window point, gives the box its action and drags to each point in turn.
    void Drag(const RCPtr<Block>& box, std::int32_t action, std::int32_t flags, LongPoint from,
              std::initializer_list<LongPoint> path)
    {
        Move(from.x, from.y);
        Press(1, from.x, from.y);
        // The action is chosen after the press and before the first move, which starts it.
        box->SetDragAction(action, flags);
        for (const LongPoint& point : path)
        {
            Move(point.x, point.y);
        }
    }
    static void ExpectBounds(const RCPtr<LControl>& control, double x, double y, double width, double height)
    {
        EXPECT_EQ(control->GetBounds().x, x);
        EXPECT_EQ(control->GetBounds().y, y);
        EXPECT_EQ(control->GetBounds().width, width);
        EXPECT_EQ(control->GetBounds().height, height);
    }

    RCPtr<Block> panel;
};

TEST_F(ControlDragAction, MovesStayOnTheirAxisAndInsideTheParent)
{
    const RCPtr<Block> box = Block::Create(panel, L"box", DoubleRect{10, 10, 20, 20});
    // The pointer travels 30 across and 25 down, but flag 1 allows only x: 10 + 30 = 40.
    Drag(box, 2, 1, LongPoint{15, 15}, {LongPoint{45, 40}});
    ExpectBounds(box, 40, 10, 20, 20);
    // The pointer counts as stopped at 100, which is 85 from the press at 15, so the box ends at
    // 10 + 85 = 95.
    Move(300, 15);
    // The press point stops at the parent's edge.
    ExpectBounds(box, 95, 10, 20, 20);
    Release(1, 300, 15);
    EXPECT_FALSE(box->IsBeingDragged());
}

TEST_F(ControlDragAction, ResizingByAnEdgeKeepsAtLeastOnePixel)
{
    const RCPtr<Block> box = Block::Create(panel, L"box", DoubleRect{10, 10, 50, 30});
    // The delta of 60 is cut to 49, one less than the width, so the left edge stops at 59.
    Drag(box, 4, 8, LongPoint{11, 15}, {LongPoint{71, 15}});
    ExpectBounds(box, 59, 10, 1, 30);
    Release(1, 71, 15);

    const RCPtr<Block> other = Block::Create(panel, L"other", DoubleRect{10, 50, 30, 30});
    // A top edge pulled down by 10 moves the box from 50 to 60 and takes 10 off its height.
    Drag(other, 4, 0x10, LongPoint{15, 51}, {LongPoint{15, 61}});
    ExpectBounds(other, 10, 60, 30, 20);
    Move(30, 71);
    // The bottom edge stays, only the top moves.
    ExpectBounds(other, 10, 70, 30, 10);
    Release(1, 30, 71);
}

TEST_F(ControlDragAction, AMoveAndAReleaseOverTheControlDoNotClick)
{
    const RCPtr<Block> box = Block::Create(panel, L"box", DoubleRect{10, 10, 20, 20});
    listener->Listen(box, {L"NID_LEFT_CLICK"});
    Drag(box, 2, 3, LongPoint{15, 15}, {LongPoint{16, 16}});
    // The button comes up over the box itself, so only the drag can be what holds back the click.
    Release(1, 16, 16);
    EXPECT_TRUE(listener->Take().empty());
}

TEST_F(ControlDragAction, AutoScrollNearTheEdgeRunsOnIdlePassesAtTheMeasuredTime)
{
    const RCPtr<Block> box = Block::Create(panel, L"box", DoubleRect{40, 40, 20, 20});
    // The zone of the 100 pixel wide panel starts at 70, so a pointer at 90 lies 20 deep.
    Drag(box, 3, 1, LongPoint{45, 45}, {LongPoint{90, 45}});
    ASSERT_TRUE(panel->IsAutoScrolling(0)) << "10 pixels inside the right edge";
    EXPECT_EQ(panel->GetIdleRequestCount(), 1);
    // The scroll began at time 0, so this pass covers one full second: 21 * 15 = 315 pixels.
    app->seconds = 1.0;
    window->OnIdle(true);
    EXPECT_EQ(panel->GetScrollOffset().x, (20 + 1) * 15) << "pixels per second of the edge zone's depth";
    Move(50, 45);
    EXPECT_FALSE(panel->IsAutoScrolling(0)) << "out of the zone";
    EXPECT_EQ(panel->GetIdleRequestCount(), 0);
    Release(1, 50, 45);
}

TEST_F(ControlDragAction, AFlickScrollsOnAtFullSpeedForASecondThenSlowsToAStop)
{
    const RCPtr<Block> view = Block::Create(panel, L"view", DoubleRect{0, 0, 100, 100});
    // Lets the first move count as a drag, so that both moves feed the velocity.
    view->SetDragThreshold(0);
    Move(50, 50);
    Press(1, 50, 50);
    view->SetDragAction(6, 1);
    app->seconds = 0.01;
    // Ten pixels in 10 ms make 1000 pixels per second, exactly the least speed that flicks.
    Move(40, 50);
    app->seconds = 0.02;
    Move(30, 50);
    EXPECT_EQ(view->GetScrollOffset().x, 20) << "the content follows the pointer";
    app->seconds = 0.05;
    Release(1, 30, 50);
    ASSERT_TRUE(view->IsAutoScrolling(0)) << "1000 pixels per second, released within 100 ms";
    // One second after the release the full speed still holds, and 1000 is added to the 20 already
    // scrolled.
    app->seconds = 1.05;
    window->OnIdle(true);
    EXPECT_EQ(view->GetScrollOffset().x, 1020);
    // This pass first scrolls another 1000 at the old rate, and only then does the deceleration
    // bring the rate to zero.
    app->seconds = 2.05;
    window->OnIdle(true);
    EXPECT_EQ(view->GetScrollOffset().x, 2020) << "full speed for the first second";
    EXPECT_FALSE(view->IsAutoScrolling(0)) << "then 1000 per second slower: stopped";
    EXPECT_EQ(view->GetIdleRequestCount(), 0);
}

TEST_F(ControlDragAction, ASlowReleaseDoesNotFlick)
{
    const RCPtr<Block> view = Block::Create(panel, L"view", DoubleRect{0, 0, 100, 100});
    view->SetDragThreshold(0);
    Move(50, 50);
    Press(1, 50, 50);
    view->SetDragAction(6, 1);
    app->seconds = 0.01;
    Move(40, 50);
    // The speed would suffice for a flick; the pause before the release is what prevents it.
    app->seconds = 0.11;
    Release(1, 40, 50);
    EXPECT_FALSE(view->IsAutoScrolling(0)) << "100 ms after the last move";
}

TEST_F(ControlDragAction, CarryingAControlFloatsItAndPutsItBackUndocked)
{
    const RCPtr<Block> box = Block::Create(panel, L"box", DoubleRect{10, 10, 20, 20});
    Drag(box, 1, 3, LongPoint{15, 15}, {LongPoint{55, 65}});
    EXPECT_EQ(box->GetUnclippedCount() + panel->GetUnclippedCount(), 1) << "it floats while carried";
    EXPECT_TRUE(box->GetLayoutDescriptor()->XIsDocked);
    // The pointer has moved by 40 and 50, which is added to the starting point at 10, 10.
    ExpectBounds(box, 50, 60, 20, 20);
    // The panel never scrolled, so undocking leaves the numbers as they are.
    Release(1, 55, 65);
    EXPECT_TRUE(box->GetLayoutDescriptor()->ClipToParent);
    EXPECT_FALSE(box->GetLayoutDescriptor()->XIsDocked);
    ExpectBounds(box, 50, 60, 20, 20);
}

TEST_F(ControlDragAction, IdleRequestsAreCountedAndEndWithTheControl)
{
    const RCPtr<Block> box = Block::Create(panel, L"box", DoubleRect{10, 10, 20, 20});
    EXPECT_EQ(box->BeginIdleProcessing(), 0);
    EXPECT_EQ(box->BeginIdleProcessing(), 0);
    // Two requests share one subscription, so a pass ticks once.
    window->OnIdle(true);
    EXPECT_EQ(box->idleTicks, 1);
    EXPECT_EQ(box->EndIdleProcessing(), 0);
    window->OnIdle(true);
    EXPECT_EQ(box->idleTicks, 2) << "one request is left";
    EXPECT_EQ(box->BeginIdleProcessing(), 0);
    // Two requests are still open here, and Destroy drops both.
    box->Destroy();
    EXPECT_EQ(box->GetIdleRequestCount(), 0);
    window->OnIdle(true);
    EXPECT_EQ(box->idleTicks, 2);

    // An end without a request is refused and leaves the count where the next request starts it.
    const RCPtr<Block> other = Block::Create(panel, L"other", DoubleRect{40, 10, 20, 20});
    EXPECT_EQ(other->EndIdleProcessing(), VOSK_E_FAIL);
    EXPECT_EQ(other->GetIdleRequestCount(), 0);
    // Had the refused end left the count at -1, this request would bring it to 0 and never
    // subscribe.
    EXPECT_EQ(other->BeginIdleProcessing(), 0);
    window->OnIdle(true);
    EXPECT_EQ(other->idleTicks, 1);
}

} // namespace
} // namespace Vosk
