/*
 * Checks the order, origins and clips in which a control tree is drawn, and the window area that a
 * change makes dirty. The first fixture draws single frames into a recording renderer and compares
 * the recorded fills. The second draws through GDI+ and reads pixels back; its paints take the
 * dirty region the window has gathered, so a missed invalidation leaves an old pixel behind. Tests
 * that measure an invalidation first empty what earlier steps have left pending.
 */
#include "controls/ControlTestTree.h"
#include "render/GDIRenderer.h"
#include "render/GdiplusTestWindow.h"

namespace Vosk
{
namespace
{

using namespace Testing;

// The top byte is alpha, so these colours are opaque and a later fill hides an earlier one.
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00FF00;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Grey = 0xFF808080;

// A copy of one recorded fill, so a result outlives the next Frame, which clears the renderer's
// list. The origin is in window coordinates, the clip relative to that origin.
struct Drawn
{
    std::uint32_t color;
    double originX;
    double originY;
    DoubleRect clip;
};

class ControlDrawing : public ControlTreeFixture
{
protected:
    // One frame over the dirty rectangles (window coordinates): what was filled, in order.
    std::vector<Drawn> Frame(std::initializer_list<LongRect> dirty)
    {
        RectRegion region;
        for (const LongRect& rect : dirty)
        {
            // AddRect takes edges, not sizes: 30, 40 with size 10 x 10 goes in as 30, 40, 40, 50.
            region.AddRect(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
        }
        ConstRCPtr<LRenderContextInfo> context;
        renderer->InitRenderContextInfo(LongRect{0, 0, 200, 200}, nullptr, false, context);
        renderer->calls.clear();
        renderer->RenderStart(context);
        window->Draw(region);
        // Checked before RenderFinish, while the context is still the active one.
        EXPECT_TRUE(renderer->GetActiveContext()->stack.empty()) << "every push is popped";
        renderer->RenderFinish(context);
        std::vector<Drawn> drawn;
        for (const RecordingRenderer::Call& call : renderer->calls)
        {
            drawn.push_back(Drawn{call.color, call.originX, call.originY, call.clip});
        }
        return drawn;
    }
    // Exact comparison of doubles works here because the tests place their controls at whole
    // coordinates.
    static void Expect(const Drawn& drawn, std::uint32_t color, double x, double y, const DoubleRect& clip)
    {
        EXPECT_EQ(drawn.color, color);
        EXPECT_EQ(drawn.originX, x);
        EXPECT_EQ(drawn.originY, y);
        EXPECT_EQ(drawn.clip.x, clip.x);
        EXPECT_EQ(drawn.clip.y, clip.y);
        EXPECT_EQ(drawn.clip.width, clip.width);
        EXPECT_EQ(drawn.clip.height, clip.height);
    }
};

TEST_F(ControlDrawing, ChildrenDrawInTheirGroupsAndFloatingControlsLastInZOrder)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{20, 20, 100, 100}, Grey);
    // Inserted first, drawn last of the panel's children: docked in both axes.
    const RCPtr<Block> docked = Add(panel, L"docked", DoubleRect{0, 0, 10, 10}, Blue);
    docked->GetLayoutDescriptor()->XIsDocked = true;
    docked->GetLayoutDescriptor()->YIsDocked = true;
    // The docked flags were set directly in the descriptor, so the child list has to be told to
    // order its children again; DrawChildren relies on that order.
    panel->GetChildren().MarkChanged();
    const RCPtr<Block> high = Add(panel, L"high", DoubleRect{90, 10, 50, 50}, Red);
    high->SetClipToParent(false);
    // Inserted before low but with the higher Z_Order, so drawing in insertion order would fail
    // the test.
    high->GetLayoutDescriptor()->Z_Order = 2;
    const RCPtr<Block> low = Add(panel, L"low", DoubleRect{60, 60, 20, 20}, Green);
    low->SetClipToParent(false);
    low->GetLayoutDescriptor()->Z_Order = 1;
    // Lies at 100, 100 in the window, and the panel ends at 120, 120, so 20 x 20 of its 50 x 50
    // remain.
    Add(panel, L"inner", DoubleRect{80, 80, 50, 50}, 0xFF000001);

    const std::vector<Drawn> drawn = Frame({LongRect{0, 0, 200, 200}});
    // Root, panel, inner, docked and the two floating controls.
    ASSERT_EQ(drawn.size(), 6u);
    Expect(drawn[0], White, 0, 0, DoubleRect{0, 0, 200, 200});
    Expect(drawn[1], Grey, 20, 20, DoubleRect{0, 0, 100, 100});
    // Clipped to the panel.
    Expect(drawn[2], 0xFF000001, 100, 100, DoubleRect{0, 0, 20, 20});
    Expect(drawn[3], Blue, 20, 20, DoubleRect{0, 0, 10, 10});
    // Floating, by Z_Order, and not clipped by their parent.
    Expect(drawn[4], Green, 80, 80, DoubleRect{0, 0, 20, 20});
    // The full 50 x 50, from 110 to 160 across, although the panel ends at 120.
    Expect(drawn[5], Red, 110, 30, DoubleRect{0, 0, 50, 50});
}

TEST_F(ControlDrawing, HiddenAndClippedSubtreesDrawNothingButHandOnTheirFloatingControls)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{20, 20, 100, 100}, Grey);
    // Starts at 150 in a panel 100 wide, so Draw finds nothing of it inside the clip and just
    // collects its floating child.
    const RCPtr<Block> away = Add(panel, L"away", DoubleRect{150, 150, 20, 20}, Blue);
    // Ends up at 20 + 150 - 20 = 150 in the window, outside the panel.
    const RCPtr<Block> escaper = Add(away, L"escaper", DoubleRect{-20, -20, 10, 10}, Red);
    escaper->SetClipToParent(false);
    const RCPtr<Block> hidden = Add(panel, L"hidden", DoubleRect{10, 10, 20, 20}, Blue);
    const RCPtr<Block> lost = Add(hidden, L"lost", DoubleRect{0, 0, 10, 10}, Red);
    lost->SetClipToParent(false);
    // Unlike away, a hidden parent does not hand on its floating child, so lost must not appear.
    hidden->SetVisible(false);
    // Zero width leaves nothing to intersect with the clip, so no fill is expected.
    Add(panel, L"flat", DoubleRect{40, 40, 0, 20}, Blue);

    const std::vector<Drawn> drawn = Frame({LongRect{0, 0, 200, 200}});
    ASSERT_EQ(drawn.size(), 3u) << "root, panel, escaper";
    Expect(drawn[2], Red, 150, 150, DoubleRect{0, 0, 10, 10});

    // A dirty rectangle that misses the panel draws none of it, but the floating control where it is dirty.
    const std::vector<Drawn> corner = Frame({LongRect{150, 150, 5, 5}});
    // The panel covers 20 to 120 and the dirty rectangle starts at 150, so the panel fails the
    // region test but still hands on escaper.
    ASSERT_EQ(corner.size(), 2u);
    Expect(corner[0], White, 0, 0, DoubleRect{150, 150, 5, 5});
    // The clip is 5 x 5 at 0, 0 because it counts from the control's own corner; the root, at 0,
    // 0, has the same area at 150, 150.
    Expect(corner[1], Red, 150, 150, DoubleRect{0, 0, 5, 5});
}

TEST_F(ControlDrawing, EachDirtyRectangleNarrowsTheClipOfTheOverlay)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{20, 20, 100, 100}, Grey);
    const std::vector<Drawn> drawn = Frame({LongRect{0, 0, 10, 10}, LongRect{30, 40, 10, 10}});
    ASSERT_EQ(drawn.size(), 3u) << "the root meets both rectangles, the panel one";
    // The dirty corner 30, 40 minus the panel's origin 20, 20 gives 10, 20.
    Expect(drawn[2], Grey, 20, 20, DoubleRect{10, 20, 10, 10});
}

TEST_F(ControlDrawing, CrossFadingLooksDrawTheChildrenOncePerLook)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{20, 20, 100, 100}, Grey);
    Add(panel, L"child", DoubleRect{10, 10, 10, 10}, Red);
    // The second look is an empty slot, which is enough to test weights and the drawing of
    // children.
    ASSERT_EQ(panel->AddLook(RCPtr<LLook>()), 1);
    EXPECT_EQ(panel->GetLookWeight(1), 0.0f) << "a new look starts hidden";
    osWindow.invalidated.clear();
    // The call still returns 0, so the empty list on the next line is what shows that the weight
    // was not taken.
    EXPECT_EQ(panel->SetLookWeight(0, 1.5f, false), 0);
    EXPECT_TRUE(osWindow.invalidated.empty()) << "a weight out of range is ignored";
    // The panel has two slots, so index 2 is the first without a weight.
    EXPECT_EQ(panel->SetLookWeight(2, 1.0f, false), VOSK_E_INVALIDARG);
    EXPECT_EQ(panel->SetLookWeight(0, 0.5f, false), 0);
    EXPECT_EQ(panel->SetLookWeight(1, 0.5f, false), 0);
    EXPECT_EQ(osWindow.invalidated.size(), 2u);

    std::vector<Drawn> drawn = Frame({LongRect{0, 0, 200, 200}});
    // The panel fills once, but its child is drawn for each of the two slots at weight 0.5, the
    // empty one included.
    ASSERT_EQ(drawn.size(), 4u) << "root, panel, and the child under each look";
    EXPECT_EQ(drawn[2].color, Red);
    EXPECT_EQ(drawn[3].color, Red);

    osWindow.invalidated.clear();
    EXPECT_EQ(panel->ShowLook(1), 0);
    EXPECT_EQ(panel->GetLookWeight(0), 0.0f);
    EXPECT_EQ(panel->GetLookWeight(1), 1.0f);
    // Two weights change, from 0.5 and 0.5 to 0 and 1, with one invalidation between them.
    EXPECT_EQ(osWindow.invalidated.size(), 1u);
    EXPECT_EQ(panel->ShowLook(1), 0);
    EXPECT_EQ(osWindow.invalidated.size(), 1u) << "nothing changed, nothing redrawn";
    // Root, panel and one child: the empty slot now has the whole weight and still shows the
    // children.
    EXPECT_EQ(Frame({LongRect{0, 0, 200, 200}}).size(), 3u);
}

TEST_F(ControlDrawing, LooksAndTransparency)
{
    const RCPtr<LControl> bare = Add(root, L"bare", DoubleRect{0, 0, 10, 10});
    std::uint32_t color = 0;
    EXPECT_EQ(bare->GetColorAtPoint(color, LongPoint{1, 1}, 0), 0x00FFFFFFu) << "a slot without a look";
    // The qualified name calls LControl's own version directly, without virtual dispatch.
    EXPECT_TRUE(bare->LControl::IsTransparentAt(LongPoint{1, 1}));
    EXPECT_EQ(bare->SetLookRegion(0, RectRegion()), VOSK_E_INVALIDARG);
    EXPECT_EQ(bare->SetLookProperty(ConstRCPtr<LBitmap>(), 0, 0, false), VOSK_E_FAIL);
    // The part is null too, but the missing look is found first and decides the error.
    EXPECT_EQ(bare->SetLookReference(ConstRCPtr<LVisualPart>(), 0), VOSK_E_FAIL);
    EXPECT_EQ(bare->CombineLookRegions(0, 0), VOSK_E_INVALIDARG);
}

TEST_F(ControlDrawing, InvalidationReachesTheWindowInWindowCoordinates)
{
    const RCPtr<Block> panel = Add(root, L"panel", DoubleRect{20, 20, 100, 100}, Grey);
    const RCPtr<Block> child = Add(panel, L"child", DoubleRect{30, 40, 20, 20});
    panel->SetScrollOffset(DoublePoint{0, 10});
    RectRegion region;
    // Takes out what building the tree and scrolling have left, so the next region holds just the
    // rectangle under test.
    window->TakeDirtyRegion(region);
    osWindow.invalidated.clear();

    // The child's corner is at 20 + 30 = 50 across and 20 + 40 - 10 = 50 down. Adding 2, 3 gives
    // 52, 53, and the size 5 x 6 gives the far edges 57 and 59.
    child->InvalidateLocalRect(DoubleRect{2, 3, 5, 6}, true);
    window->TakeDirtyRegion(region);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(region.GetBounds(left, top, right, bottom));
    EXPECT_EQ(left, 52);
    EXPECT_EQ(top, 53) << "moved by the parent's scroll offset";
    EXPECT_EQ(right, 57);
    EXPECT_EQ(bottom, 59);

    // Outside its parent a clipping child adds nothing; one that does not clip adds the whole rectangle.
    child->SetBounds(DoublePoint{150, 150}, DoublePoint{20, 20});
    // Drops whatever the move itself made dirty.
    window->TakeDirtyRegion(region);
    // With the scroll offset the child sits at 150, 140 in a 100 x 100 panel, so the clip test
    // ends the call before it reaches the window.
    child->InvalidateLocalRect(DoubleRect{0, 0, 20, 20}, true);
    window->TakeDirtyRegion(region);
    EXPECT_TRUE(region.IsEmpty());
    child->SetClipToParent(false);
    window->TakeDirtyRegion(region);
    // The flag is still true, but a floating child is not tested against the panel. The corner is
    // 20 + 150 = 170 and 20 + 150 - 10 = 160.
    child->InvalidateLocalRect(DoubleRect{0, 0, 20, 20}, true);
    window->TakeDirtyRegion(region);
    ASSERT_TRUE(region.GetBounds(left, top, right, bottom));
    EXPECT_EQ(left, 170);
    EXPECT_EQ(top, 160);
    EXPECT_EQ(right - left, 20);
    EXPECT_EQ(bottom - top, 20);

    // A hidden control invalidates nothing.
    panel->SetVisible(false);
    // Taken after hiding, so anything the hiding itself invalidated does not count.
    window->TakeDirtyRegion(region);
    panel->InvalidateLocalRect(DoubleRect{0, 0, 10, 10}, true);
    window->TakeDirtyRegion(region);
    EXPECT_TRUE(region.IsEmpty());
}

// A white root control in a 120 x 80 window drawn through GDI+, with a red panel at 10, 10 of 60 x 40. Each
// paint draws only the window's dirty region over the last frame, so what a change leaves uncovered shows the
// old pixels unless it was invalidated.
class ControlDrawingPixels : public testing::Test
{
protected:
    // The client size is set before the root is attached, because the root is made with an empty
    // rectangle and has to fill the window.
    void SetUp() override
    {
        osWindow.clientSize = LongPoint{120, 80};
        window->SetRootControl(root);
        ASSERT_EQ(renderer->InitRenderContextInfo(LongRect{0, 0, 120, 80}, target.handle, false, context), 0);
    }
    // Detaches the root while the window and its services still exist, before the members are
    // destroyed.
    void TearDown() override { window->SetRootControl(RCPtr<LControl>()); }

    void Paint()
    {
        RectRegion region;
        window->TakeDirtyRegion(region);
        // The context is handed out as const but reused for each paint, so its dirty region has to
        // be replaced with the current one.
        LRenderContextInfo& info = const_cast<LRenderContextInfo&>(*context);
        info.dirtyRegion.Clear();
        info.dirtyRegion.AppendCopy(region);
        renderer->RenderStart(context);
        window->Draw(region);
        renderer->RenderFinish(context);
    }

    // Members are built in this order and destroyed in reverse: the window gets the address of
    // osWindow and so must come after it, and the panel needs the root as its parent.
    RCPtr<TestApplication> app = TestApplication::Create();
    GdiplusTestWindow target{120, 80};
    RCPtr<LGDIRenderer> renderer = LGDIRenderer::Create();
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window = LRootWindow::Create(renderer, &osWindow);
    RCPtr<Block> root = Block::Make(RCPtr<LControl>(), L"root", DoubleRect{}, White);
    RCPtr<Block> panel = Block::Make(root, L"panel", DoubleRect{10, 10, 60, 40}, Red);
    ConstRCPtr<LRenderContextInfo> context;
};

TEST_F(ControlDrawingPixels, ATreeDrawsThroughGdiplusInItsClips)
{
    // Covers 60 to 100 across and 30 to 70 down in the window, but the panel ends at 70, 50 and
    // cuts it there.
    Block::Make(panel, L"clipped", DoubleRect{50, 20, 40, 40}, Green);
    const RCPtr<Block> floating = Block::Make(panel, L"floating", DoubleRect{40, 30, 50, 30}, Blue);
    floating->SetClipToParent(false);
    Paint();

    EXPECT_EQ(target.Pixel(5, 5), White);
    EXPECT_EQ(target.Pixel(15, 15), Red);
    EXPECT_EQ(target.Pixel(62, 32), Green);
    EXPECT_EQ(target.Pixel(69, 39), Green);
    EXPECT_EQ(target.Pixel(75, 35), White) << "the clipped child ends at the panel's edge";
    EXPECT_EQ(target.Pixel(55, 45), Blue) << "the floating control lies over its parent";
    EXPECT_EQ(target.Pixel(65, 45), Blue) << "and over its sibling";
    EXPECT_EQ(target.Pixel(95, 65), Blue) << "and reaches out of its parent";
    // The floating control spans 50 to 100 and 40 to 70. The far edges are exclusive, so this
    // pixel is the first one past its corner.
    EXPECT_EQ(target.Pixel(100, 70), White);
}

TEST_F(ControlDrawingPixels, ControlsTakenOutOrClippedRepaintTheAreaTheyLeave)
{
    const RCPtr<Block> clipped = Block::Make(panel, L"clipped", DoubleRect{0, 0, 10, 10}, Green);
    const RCPtr<Block> floating = Block::Make(panel, L"floating", DoubleRect{40, 30, 50, 30}, Blue);
    floating->SetClipToParent(false);
    const RCPtr<Block> other = Block::Make(panel, L"other", DoubleRect{20, 0, 10, 10}, Grey);
    Paint();
    // Makes sure the three colours are there first, so that a later change of pixel proves a
    // repaint.
    ASSERT_EQ(target.Pixel(95, 65), Blue);
    ASSERT_EQ(target.Pixel(15, 15), Green);
    ASSERT_EQ(target.Pixel(35, 15), Grey);

    floating->SetClipToParent(true);
    Paint();
    EXPECT_EQ(target.Pixel(95, 65), White) << "clipped: the part outside its parent goes";
    // This pixel lies inside the panel, which ends at 70, 50, so clipping leaves it blue.
    EXPECT_EQ(target.Pixel(55, 45), Blue);

    floating->SetParent(RCPtr<LControl>());
    Paint();
    EXPECT_EQ(target.Pixel(55, 45), Red) << "taken out of its parent";

    // The test still holds a reference to the child, so the repaint must come from the removal and
    // not from the end of the object.
    panel->RemoveChild(clipped);
    Paint();
    EXPECT_EQ(target.Pixel(15, 15), Red) << "removed: hidden at once";
    other->Destroy();
    Paint();
    EXPECT_EQ(target.Pixel(35, 15), Red) << "destroyed";
}

} // namespace
} // namespace Vosk
