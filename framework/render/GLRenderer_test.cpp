// The OpenGL back end drawn into headless windows and read back: solid parts exactly where the GDI+ back end
// puts them, smoothed edges and text within a tolerance; display lists and textures kept until their object
// changes and purged on the application's clock; the pixel-format set-up with its error boxes through the
// driver's switches.
#include "render/GLRenderer.h"

#include "app/SkinDescriptors.h"
#include "render/GDIRenderer.h"
#include "render/GLTestApplication.h"
#include "render/RendererTestSupport.h"

#include <tessel/um/OpenGLDriver.h>

#include <functional>

namespace Vosk
{
namespace
{

// Each test runs against its own OpenGL renderer on a hidden window whose pixels start white.
// SetUp builds the renderer and paints the first frame; a test then draws inside Frame and reads
// the result back with Pixel or ExpectPixels. The driver settings and recorded message boxes lie
// outside the fixture, so TearDown clears them.
class GLRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Made here rather than in an initializer, after the members: the renderer needs the
        // window's handle, and a failure while creating it is then reported as a failed set-up.
        gl = std::make_unique<RenderTarget>(
            LRenderer::Create(LRenderer::TypeOpenGL, LongRect{0, 0, Width, Height}, glWindow.handle), true);
        // The application refers to the same renderer object as the target, so it counts as a
        // second owner until TearDown drops it.
        application->renderer = gl->renderer;
        // The white base is what the tests mean when they expect White for a pixel their drawing
        // should have left alone.
        Frame([this] { Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(White), true); });
    }

    // Runs after a failed assertion too, so a test that returns early while its driver settings
    // are in force does not pass them on to the next one.
    void TearDown() override
    {
        // The application is destroyed after the window, being declared first. If it still held
        // the renderer then, the renderer would outlive the window it was made for.
        application->renderer = RCPtr<LRenderer>();
        tessel::um::SetOpenGLDriverSettings({});
        // Takes the boxes and discards them, because several tests assert that exactly one box was
        // recorded.
        tessel::um::TakeMessageBoxes();
    }

    // The unchecked cast holds because SetUp asks the factory for TypeOpenGL. It gives the tests
    // the OpenGL class's own getters, such as SwapCopies and GetPixelFormat.
    LGLRenderer& Renderer() const { return *static_cast<LGLRenderer*>(gl->renderer.Get()); }
    void Frame(const std::function<void()>& draw) { gl->Frame(draw); }
    std::uint32_t Pixel(int x, int y) const { return gl->Pixel(x, y); }
    void ExpectPixels(std::initializer_list<ExpectedPixel> expected) const { gl->ExpectPixels(expected); }

    // The order of these three members matters: destruction runs backwards, so the render target
    // goes first, then its window, then the application.
    RCPtr<GLTestApplication> application = GLTestApplication::Create();
    GdiplusTestWindow glWindow{Width, Height};
    std::unique_ptr<RenderTarget> gl;
};

// The default driver's first format already keeps the back buffer across a swap, so format 1 stays
// and no box appears. The two opposite corners show that the first frame covered the full window.
TEST_F(GLRendererTest, TheFactoryMakesItForTypeZeroWithTheDriversFormat)
{
    EXPECT_EQ(Renderer().GetRendererTypeCode(), 0);
    EXPECT_TRUE(Renderer().IsDoubleBuffered());
    EXPECT_TRUE(Renderer().SwapCopies());
    EXPECT_EQ(Renderer().GetPixelFormat(), 1);
    EXPECT_GE(gl->context->GetMaxSurfaceSize().x, 4096);
    EXPECT_GE(gl->context->GetMaxSurfaceSize().y, 4096);
    EXPECT_TRUE(tessel::um::TakeMessageBoxes().empty());
    EXPECT_EQ(Pixel(0, 0), White);
    EXPECT_EQ(Pixel(Width - 1, Height - 1), White);
}

// The small tree of a skinned window: a panel with a bordered child, a bitmap part, a filled shape and a
// colour-rectangle list, drawn in the panel's and the child's coordinates.
void DrawTree(LRenderer& renderer, const ConstRCPtr<LBitmap>& part, PolylineT<float>& shape,
              ColorRectListT<float>& list)
{
    // Fills the window before the clip is pushed, so these coordinates are still the window's.
    // From the next call on, the origin is (10, 10).
    renderer.FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
    renderer.PushClip(DoubleRect{10, 10, 100, 60}, DoubleRect{10, 10, 100, 60}, ConstRCPtr<LStencil>(), true);
    renderer.FillRect(LongRect{0, 0, 100, 60}, Color(Blue), true);
    renderer.DrawRect(LongRect{4, 4, 40, 20}, Color(Green), Color(Black), 1.0f);
    renderer.DrawBitmap(part, LongRect{50, 4, 10, 10}, ResizeTypeStretch);
    // The tile width of 25 is not a multiple of the 10-pixel bitmap. Tiles begin at x 64, 74 and
    // 84 in the panel, 74, 84 and 94 in the window, so the sample at (95, 18) lies in the third.
    renderer.DrawBitmap(part, LongRect{64, 4, 25, 10}, ResizeTypeTile);
    // With offset (4, 30) inside the panel, the shape's origin falls on window pixel (14, 40).
    renderer.FillPolygon(shape, Color(Red), FloatPoint{4, 30}, FloatPoint{1, 1}, true);
    {
        // A child reaching beyond the panel is cut at its edge.
        RenderStateGuard child(RCPtr<LRenderer>(&renderer), DoubleRect{80, 40, 40, 30},
                               DoubleRect{80, 40, 40, 30}, ConstRCPtr<LStencil>(), true);
        // The child's origin is (90, 50) in the window and its rectangle would reach (130, 80).
        // The panel ends at (110, 70), so (108, 66) is yellow while (112, 72) keeps the white
        // background.
        renderer.FillRect(LongRect{0, 0, 40, 30}, Color(0xFFFFFF00u), true);
    }
    // The guard has closed by now, so the offset is in the panel's coordinates again: the list's
    // two squares cover x 50 to 59 and 60 to 69 of the window, from row 40.
    renderer.DrawColorRectList(list, DoublePoint{40, 30}, true);
    // Balances the PushClip above; the child's state was already undone by its guard.
    renderer.PopState();
}

// Draws one tree through both back ends and compares them pixel by pixel. The sample points keep
// away from slanted edges, where the smoothing of the two may differ, so exact equality can be
// asked for.
TEST_F(GLRendererTest, SolidPartsOfASkinnedTreeMatchTheGdiPlusRenderer)
{
    const ConstRCPtr<LBitmap> part = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    Paint(part, 5, 10, Green);
    PolylineT<float> shape;
    // The fourth point, (10, 10), lies inside the square spanned by the others and makes the shape
    // concave. A fill that treated it as convex could colour the notch.
    SetPoints(shape, {0, 0, 20, 0, 20, 20, 10, 10, 0, 20});
    ColorRectListT<float> list;
    list.rects.Add({0, 0, 10, 10, 0xFF00FFFFu});
    list.rects.Add({10, 0, 10, 10, Black});

    RenderTarget gdi(LRenderer::Create(LRenderer::TypeGdiPlus, LongRect{0, 0, Width, Height}, nullptr), true);
    gdi.Frame([&] { DrawTree(*gdi.renderer, part, shape, list); });
    // Both passes use the same shape and list objects. Raising the flags makes the OpenGL pass
    // compile its display lists from the current data, whatever state the first pass left them in.
    shape.changed = 1;
    list.changed = 1;
    Frame([&] { DrawTree(Renderer(), part, shape, list); });

    // Interiors of every solid part, and the background between them.
    const std::pair<int, int> samples[] = {
        {2, 2},   {12, 12}, {20, 20}, {40, 25},  {15, 15},  {58, 20},  {66, 16}, {72, 20},
        {78, 16}, {84, 20}, {88, 16}, {95, 18},  {50, 20},  {16, 44},  {28, 44}, {20, 58},
        {56, 46}, {64, 46}, {96, 56}, {108, 66}, {115, 60}, {100, 75}, {5, 75},
    };
    for (const auto& [x, y] : samples)
    {
        // The message prints both colours in hexadecimal, so a failure shows at once whether a
        // pixel is missing, of another part or slightly off.
        EXPECT_EQ(Pixel(x, y), gdi.Pixel(x, y))
            << x << "," << y << std::hex << " gl " << Pixel(x, y) << " gdi " << gdi.Pixel(x, y);
    }
    // The concave notch of the shape stays the panel's.
    ExpectPixels({
        {24, 57, Blue},
        {24, 44, Red},
        {108, 66, 0xFFFFFF00u},
        {112, 72, White, "the child is cut at the panel's edge"},
    });
}

// Drawing the transparent bitmap first leaves a texture in use that would make untextured shapes
// vanish. Each shape must therefore switch texturing off itself instead of relying on the state it
// finds.
TEST_F(GLRendererTest, UntexturedOperationsStayUntexturedAfterAnUpload)
{
    const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{4, 4}, Color(0x00000000u));
    PolylineT<float> outline;
    outline.lineWidth = 3;
    SetPoints(outline, {10, 40, 60, 40});
    Frame(
        [&]
        {
            Renderer().DrawBitmap(bitmap, LongRect{0, 0, 4, 4}, ResizeTypeStretch);
            // Left enabled by a texture upload, a transparent texture would drop every fragment.
            glEnable(GL_TEXTURE_2D);
            Renderer().DrawLine(FloatPoint{10, 10.5f}, FloatPoint{60, 10.5f}, Color(Red), 3.0f);
            // Enabled again before each operation, since the one before may have switched it off;
            // otherwise only the first would be tested.
            glEnable(GL_TEXTURE_2D);
            Renderer().FrameRect(LongRect{10, 20, 50, 10}, Color(Blue), 3.0f);
            glEnable(GL_TEXTURE_2D);
            // The offset of half a pixel puts the line's centre at y 40.5, the middle of row 40,
            // so a width of 3 covers rows 39 to 41 and the sampled row is fully covered.
            Renderer().DrawPolygon(outline, Color(Green), FloatPoint{0, 0.5f}, FloatPoint{1, 1}, false);
        });
    ExpectPixels({
        {30, 10, Red},
        {30, 20, Blue},
        {30, 40, Green},
    });
}

// Checks that the origin moves both the drawing and the clip, and that a clip lying outside the
// window lets nothing through.
TEST_F(GLRendererTest, ClipAndOriginPlaceTheScissorBox)
{
    Frame(
        [this]
        {
            RenderStateGuard panel(gl->renderer, DoubleRect{30, 20, 40, 30}, Unbounded,
                                   ConstRCPtr<LStencil>(), true);
            // With the origin at (30, 20) this covers x 20 to 39 of the window. The clip begins at
            // x 30, so the left half is cut: (32, 22) is red and (29, 22) stays white.
            Renderer().FillRect(LongRect{-10, 0, 20, 5}, Color(Red), true);
            // Trimmed at the window's left edge to nothing: a 1 x 1 box beyond the right edge.
            Renderer().SetClipRect(DoubleRect{-40, 0, 9.6, 10});
            // The clip just set runs from 30 - 40 = -10 to -10 + 9.6 = -0.4 in window coordinates,
            // so it holds no pixel. The fill is larger than the window so that any pixel wrongly
            // let through turns green.
            Renderer().FillRect(LongRect{-100, -100, 300, 300}, Color(Green), true);
        });
    ExpectPixels({
        {32, 22, Red},
        {39, 24, Red},
        {29, 22, White, "clipped"},
        {40, 22, White},
        {2, 2, White, "moved by the origin"},
    });
    // OpenGL counts window rows from the bottom, so a small scissor box left at its origin would
    // show in the bottom row. Both ends of that row are checked.
    for (int x : {0, 1, Width - 1})
    {
        EXPECT_EQ(Pixel(x, Height - 1), White) << x;
    }
}

// A clearing fill replaces the clip by its own rectangle for the length of the call. The three
// fills check that it works inside the clip, works beyond it, and gives the clip back afterwards.
TEST_F(GLRendererTest, FillRectWithoutBlendClearsToTransparentBlackInsideTheRectangleAlone)
{
    Frame(
        [this]
        {
            RenderStateGuard clip(gl->renderer, DoubleRect{50, 40, 10, 10}, Unbounded, ConstRCPtr<LStencil>(),
                                  true);
            // Clears window pixels (52, 43) to (55, 47), inside the clip; the colour passed has no
            // effect.
            Renderer().FillRect(LongRect{2, 3, 4, 5}, Color(Green), false);
            // The scissor box is the rectangle alone, beyond the clip; then the clip again.
            Renderer().FillRect(LongRect{20, 0, 5, 5}, Color(Green), false);
            // Too large on purpose: just the restored clip, x 50 to 59 and y 40 to 49, may turn
            // red. Had the box of the last clear stayed in force, (72, 42) would be red instead of
            // black.
            Renderer().FillRect(LongRect{-100, -100, 300, 300}, Color(Red), true);
        });
    ExpectPixels({
        {52, 43, Red, "cleared, then drawn over inside the clip"},
        {72, 42, Black, "the window shows the cleared pixels opaque"},
        {69, 42, White},
        {62, 42, White},
    });
}

// Tiling repeats the bitmap at its own size from the destination's corner, centring keeps its size
// and may overhang, and another mode or a null bitmap throws.
TEST_F(GLRendererTest, BitmapsTileCenterAndRefuseOtherModes)
{
    const ConstRCPtr<LBitmap> bitmap = HalfAndHalf();
    Frame(
        [&]
        {
            {
                // The second rectangle narrows the clip to x 35. The third column of tiles begins
                // at x 30 and would run to 39, so this edge is what stops it.
                RenderStateGuard clip(gl->renderer, DoubleRect{0, 0, Width, Height},
                                      DoubleRect{0, 0, 35, Height}, ConstRCPtr<LStencil>(), true);
                Renderer().DrawBitmap(bitmap, LongRect{10, 40, 25, 25}, ResizeTypeTile);
            }
            // The bitmap's left edge lands at 90 - 1 = 89: red covers 89 to 93 and blue 94 to 98.
            // Rounding down instead would give 90 - 2 = 88 and turn (88, 12) red.
            Renderer().DrawBitmap(bitmap, LongRect{90, 10, 7, 7}, ResizeTypeCenter);
        });
    for (int x : {10, 20, 30})
    {
        EXPECT_EQ(Pixel(x + 1, 42), Red) << x;
        EXPECT_EQ(Pixel(x + 1, 62), Red) << x << ": the last row overhangs to the clip";
    }
    EXPECT_EQ(Pixel(36, 42), White) << "cut by the clip, not by the destination";
    // Centred: (7 - 10) / 2 rounds toward zero, one pixel left and up.
    ExpectPixels({
        {88, 12, White},
        {89, 9, Red},
        {93, 12, Red},
        {94, 12, Blue},
        {98, 18, Blue},
        {99, 12, White},
    });

    Frame(
        [&]
        {
            // Caught inside the frame, so the exception does not leave the drawing function and
            // the frame can still be finished. The whole text is compared, including the line
            // number in it, so changing that text in the renderer means changing it here.
            try
            {
                Renderer().DrawBitmap(bitmap, LongRect{0, 0, 11, 10}, 3);
                ADD_FAILURE();
            }
            catch (const std::logic_error& error)
            {
                EXPECT_STREQ(error.what(),
                             "Logic Error : Invalid ResizeType passed to DrawBitmap! : "
                             "Vosk::LGLRenderer::DrawBitmap : Renderer\\OpenGL\\GLRenderer : Line 1152");
            }
            // A null bitmap is an argument error, not a logic error: 80070057 is the Windows code
            // E_INVALIDARG, and it comes with the failed-result exception type.
            try
            {
                Renderer().DrawBitmap(ConstRCPtr<LBitmap>(), LongRect{0, 0, 10, 10}, ResizeTypeStretch);
                ADD_FAILURE();
            }
            catch (const FailedResultException& error)
            {
                EXPECT_STREQ(error.what(),
                             "Failed Result : VOSKRESULT = 80070057 : Vosk::LGLRenderer::DrawBitmap : "
                             "Renderer\\OpenGL\\GLRenderer : Line 1102");
            }
        });
}

// Destinations at the ends of the 32-bit range, as a part of a skin's extreme size gives them: the tiles stay
// on the destination's own grid and the last one still overhangs it; centring sums without overflow.
TEST_F(GLRendererTest, BitmapsInExtremeDestinationsTileOnTheirGridAndCentreWithoutOverflow)
{
    const ConstRCPtr<LBitmap> bitmap = HalfAndHalf();
    Frame(
        [&]
        {
            // 2^30 is 4 past a multiple of 10: the tile that reaches the window begins at -4.
            Renderer().DrawBitmap(bitmap, LongRect{-(1 << 30), 0, (1 << 30) + 60, 10}, ResizeTypeTile);
            // Adding position and width here passes INT32_MAX, so the right edge does not fit in
            // 32 bits. The centred position does: INT32_MAX - 10 + 5.
            Renderer().DrawBitmap(bitmap, LongRect{INT32_MAX - 10, 20, 20, 10}, ResizeTypeCenter);
            // INT32_MIN - 10 overflows 32 bits, so the difference needs a wider type before it is
            // halved; the result is -1073741829, far left of the window.
            Renderer().DrawBitmap(bitmap, LongRect{0, 40, INT32_MIN, 10}, ResizeTypeCenter);
        });
    // The tile at -4 shows its red columns up to x 0 and its blue ones from 1 to 5, and the next
    // begins at 6. Starting the grid at the window's edge instead would put red at x 1.
    ExpectPixels({
        {0, 5, Red, "the red half's last column of the tile at -4"},
        {1, 5, Blue},
        {5, 5, Blue},
        {6, 5, Red},
        {60, 5, Red, "the last tile begins at 56 and overhangs the destination"},
        {65, 5, Blue},
        {66, 5, White},
        {60, 25, White, "centred far beyond the window"},
        {5, 45, White, "centred far before it"},
    });
}

// A polyline carries one changed flag, while fills and outlines have caches of their own. The test
// follows when a kept list is replayed, when it is rebuilt, and how one cache notices a change
// that the other has already taken note of.
TEST_F(GLRendererTest, DisplayListsAreReplayedUntilTheirPolylineChanges)
{
    PolylineT<float> shape;
    SetPoints(shape, {10, 10, 30, 10, 30, 30, 10, 30});
    const auto draw = [&](const std::function<void()>& operation)
    {
        Frame(
            [&]
            {
                // A frame goes on from the last one's image, so each step begins by painting the
                // window white. What is seen afterwards comes from this step's operation alone.
                Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                operation();
            });
    };
    const auto fill = [&](bool keep) {
        Renderer().FillPolygon(shape, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, keep);
    };
    draw([&] { fill(true); });
    EXPECT_EQ(Pixel(20, 20), Red);
    EXPECT_EQ(shape.changed, 0) << "cleared when the list was compiled";

    // New points without the flag: the kept list is replayed, at another offset too.
    SetPoints(shape, {60, 10, 80, 10, 80, 30, 60, 30});
    // Clearing the flag by hand hides the new points from the renderer, which must then replay the
    // list compiled from the old ones.
    shape.changed = 0;
    // The old square, x 10 to 29, moved by (50, 40) covers x 60 to 79 and y 50 to 69, so (70, 60)
    // is red. The new points would have landed at x 110 with this offset.
    draw([&] { Renderer().FillPolygon(shape, Color(Red), FloatPoint{50, 40}, FloatPoint{1, 1}, true); });
    EXPECT_EQ(Pixel(70, 60), Red);
    EXPECT_EQ(Pixel(70, 20), White);

    // The flag rebuilds it; an outline drawn after the fill consumed the flag drops and rebuilds its own.
    PolylineT<float> line;
    // The line has two points and encloses no area, so filling it leaves no visible trace, while
    // its outline is easy to sample.
    line.lineWidth = 3;
    SetPoints(line, {10, 50.5f, 50, 50.5f});
    draw([&] { Renderer().DrawPolygon(line, Color(Blue), FloatPoint{0, 0}, FloatPoint{1, 1}, true); });
    EXPECT_EQ(Pixel(30, 50), Blue);
    shape.changed = 1;
    // The same operation as in the first step, now with the flag raised: the square appears at the
    // points set two steps earlier, x 60 to 79.
    draw([&] { fill(true); });
    EXPECT_EQ(Pixel(70, 20), Red);
    SetPoints(line, {10, 60.5f, 50, 60.5f});
    draw(
        [&]
        {
            // This fill meets the flag first and clears it. The outline drawn next can no longer
            // see the change in the flag, so its old list must be dropped by other means, or the
            // line would stay at row 50.
            Renderer().FillPolygon(line, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, true);
            Renderer().DrawPolygon(line, Color(Blue), FloatPoint{0, 0}, FloatPoint{1, 1}, true);
        });
    EXPECT_EQ(Pixel(30, 60), Blue) << "the outline was compiled anew";
    EXPECT_EQ(Pixel(30, 50), White);

    // Not kept: drawn as it is every time, and the kept list is gone.
    SetPoints(shape, {10, 40, 30, 40, 30, 60, 10, 60});
    shape.changed = 0;
    // With the flag clear, a kept list would still show the square at x 60. Passing keep as false
    // must go past it and draw the current points.
    draw([&] { fill(false); });
    EXPECT_EQ(Pixel(20, 50), Red);

    ColorRectListT<float> list;
    list.rects.Add({0, 0, 5, 5, Blue});
    list.rects.Add({0, 0, 10, 2, Green});
    // The scale applies to the rectangles and not to the offset: blue becomes 10 by 15 and green
    // 20 by 6, both beginning at (60, 10). Hence (75, 11) is green and (80, 15) is just past
    // green's right edge.
    list.scaleX = 2;
    list.scaleY = 3;
    draw([&] { Renderer().DrawColorRectList(list, DoublePoint{60, 10}, true); });
    // Both rectangles cover (60, 10). Blue, the first in the list, shows there because it is drawn
    // after green.
    ExpectPixels({
        {60, 10, Blue, "drawn last to first"},
        {75, 11, Green},
        {80, 15, White},
    });
    // Emptying the rectangles without raising the list's flag must not empty what was compiled.
    list.rects.SetCount(0);
    draw([&] { Renderer().DrawColorRectList(list, DoublePoint{0, 0}, true); });
    EXPECT_EQ(Pixel(2, 2), Blue) << "the compiled list, moved by the new offset";
}

// The texture objects OpenGL holds, counted while a frame has the context current.
int LiveTextures()
{
    // A current context is required, which is why the callers count inside Frame. A name counts
    // once it has been bound to a texture, not when it is merely reserved.
    int live = 0;
    for (GLuint name = 1; name < 4096; ++name)
    {
        live += glIsTexture(name) ? 1 : 0;
    }
    return live;
}

// The purge deletes the texture objects of the textures it releases: with a new bitmap drawn once per period,
// a frame sees its own texture and at most those of the two periods before (released one to two periods after
// their last use). Two periods without drawing leave only the texture of the last lookup, which lies at the
// purge mark.
TEST_F(GLRendererTest, ThePurgeDeletesTheTextureObjectsItReleases)
{
    // A fixed starting time makes the purge depend on the steps below and not on how long the test
    // takes.
    application->now = 1000;
    int before = 0;
    // The baseline covers textures that are there before the first bitmap is drawn, so the later
    // checks compare differences and not absolute counts.
    Frame([&] { before = LiveTextures(); });
    for (int period = 0; period < 6; ++period)
    {
        // The bitmap is gone at the end of each round, but its texture stays in the cache until a
        // purge releases it.
        const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{4, 4}, Color(Red));
        int live = 0;
        Frame(
            [&]
            {
                Renderer().DrawBitmap(bitmap, LongRect{0, 0, 4, 4}, ResizeTypeStretch);
                live = LiveTextures();
            });
        // Three above the baseline: this round's texture and those of the two rounds before.
        // Without the purge the count would reach six above it by the last round.
        EXPECT_LE(live, before + 3) << "period " << period;
        // One millisecond more than five minutes, so the next frame finds a purge due.
        application->now += 300001;
    }
    Frame([] {});
    application->now += 300001;
    Frame([] {});
    int after = 0;
    Frame([&] { after = LiveTextures(); });
    EXPECT_EQ(after, before + 1);
}

// The cache finds a texture by the bitmap's handle, and a part cut from a bitmap leads to the same
// entry as the whole.
TEST_F(GLRendererTest, ASubBitmapSharesTheTextureOfItsImage)
{
    const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    Frame([&] { Renderer().DrawBitmap(bitmap, LongRect{20, 0, 10, 10}, ResizeTypeStretch); });
    // Painting after the upload makes the two cases distinguishable: the cached texture is still
    // red, while a texture made now for the part would be green.
    Paint(bitmap, 0, 10, Green);
    Frame([&] { Renderer().DrawBitmap(bitmap->CreateSubBitmap(0, 0, 5, 5), LongRect{40, 0, 5, 5}, 0); });
    EXPECT_EQ(Pixel(42, 2), Red) << "the texture uploaded for the whole image";
}

// Vertical measures are relative to the baseline, so the ascent is negative and the box height is
// descent minus ascent. Drawing takes the top-left corner of the line box instead, so ink is
// expected from y 30 down to 30 + descent - ascent.
TEST_F(GLRendererTest, TextInkStaysInsideItsMeasuredBox)
{
    const ConstRCPtr<LFont> font = LFont::GetFont(L"DejaVu Sans", 12.0f, 0);
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    ASSERT_EQ(Renderer().GetFontMetrics(font, lineHeight, ascent, descent), 0);
    EXPECT_LT(ascent, 0);
    EXPECT_GT(descent, 0);
    EXPECT_GE(lineHeight, 16);
    const FloatRect measured = Renderer().MeasureText(L"Tessel", font);
    EXPECT_EQ(measured.y, static_cast<float>(ascent));
    EXPECT_EQ(measured.height, static_cast<float>(descent - ascent));

    // Measured before it is drawn: the glyphs reach the texture at the start of the drawing run.
    Frame([&] { Renderer().DrawText(L"Tessel", font, LongPoint{20, 30}, Color(Black)); });
    // The bounds start inverted, so the first ink pixel sets all four of them. If nothing was
    // drawn, right stays at -1, which the assertion after the loops reports.
    int left = Width, top = Height, right = -1, bottom = -1;
    int dark = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            const std::uint32_t pixel = Pixel(x, y);
            if (pixel != White)
            {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
                // Black over white at any coverage gives equal red, green and blue. Building the
                // grey from the blue channel therefore catches tinted edges as well as a wrong
                // alpha.
                const std::uint32_t blue = pixel & 0xFF;
                EXPECT_EQ(pixel, 0xFF000000u | blue << 16 | blue << 8 | blue) << "grey: black over white";
                // Counts nearly full coverage, so text that came out as a faint smear would not
                // pass.
                dark += (pixel & 0xFF) < 0x40 ? 1 : 0;
            }
        }
    }
    ASSERT_GE(right, 0) << "ink";
    EXPECT_GT(dark, 20) << "solid stems";
    // One column of tolerance on the left, for a smoothed edge that starts just before the
    // measured one.
    EXPECT_GE(left, 20 + static_cast<int>(measured.x) - 1);
    EXPECT_LE(right, 20 + static_cast<int>(measured.x + measured.width));
    EXPECT_GE(top, 30);
    EXPECT_LE(bottom, 30 + descent - ascent);
    // Catches glyphs drawn on top of one another: their ink would stay inside the box but be far
    // narrower than the text.
    EXPECT_GT(right - left, static_cast<int>(measured.width) / 2);

    // Drawn again in another colour from the cache: the same shape.
    Frame(
        [&]
        {
            // Removes the black text of the frame before, which would otherwise show around the
            // red glyphs.
            Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
            Renderer().DrawText(L"Tessel", font, LongPoint{20, 30}, Color(Red));
        });
    EXPECT_NE(Pixel(left + (right - left) / 4, (top + bottom) / 2) | Pixel(left + 1, top + 1), 0u);
    int red = 0;
    for (int y = top; y <= bottom; ++y)
    {
        for (int x = left; x <= right; ++x)
        {
            // Counts fully covered pixels within the bounds found for the black text, since
            // smoothed ones are a mix of red and white.
            red += Pixel(x, y) == Red ? 1 : 0;
        }
    }
    EXPECT_GT(red, 10);
}

// One way for the set-up to fail: a change to the driver's settings, the first part of the box
// text, and the full text of the exception that follows.
struct SetUpFailure
{
    const char* name;
    std::function<void(tessel::um::OpenGLDriverSettings&)> configure;
    const wchar_t* message;
    const char* exception;
};

// Each refusal must show one box and then throw. The exceptions differ in their line numbers,
// which tells the two SetPixelFormat failures apart although their boxes read the same.
TEST_F(GLRendererTest, RefusedFormatsAndContextsShowAnErrorBoxAndThrow)
{
    const wchar_t* const hint =
        L"Updating your video card driver, with the latest driver from the manufacturer "
        L"of your video card, may solve this issue.";
    const SetUpFailure failures[] = {
        {"ChoosePixelFormat", [](auto& s) { s.refuseChoosePixelFormat = true; }, L"ChoosePixelFormat failed.",
         "Runtime Error : Vosk::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 144"},
        {"SetPixelFormat", [](auto& s) { s.refusedFormats = {1}; }, L"SetPixelFormat failed.",
         "Runtime Error : Vosk::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 161"},
        {"wglCreateContext", [](auto& s) { s.refuseCreateContext = true; }, L"wglCreateContext failed.",
         "Runtime Error : Vosk::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 171"},
        {"ARB format",
         [](auto& s)
         {
             // Without the swap-copy flag the first format is not good enough, so the renderer
             // searches. The search offers format 3, which the driver then refuses to set, so the
             // failure comes from the second attempt.
             s.removeFlags = PFD_SWAP_COPY;
             s.extraFormats[3] = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
             s.arbFormats = std::vector<int>{3};
             s.refusedFormats = {3};
         },
         L"SetPixelFormat failed.",
         "Runtime Error : Vosk::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 247"},
    };
    for (const SetUpFailure& failure : failures)
    {
        SCOPED_TRACE(failure.name);
        tessel::um::OpenGLDriverSettings settings;
        failure.configure(settings);
        tessel::um::SetOpenGLDriverSettings(settings);
        // A new window for each case, because Windows lets a window's pixel format be set once and
        // an earlier attempt may have done so.
        GdiplusTestWindow window{Width, Height};
        try
        {
            LRenderer::Create(LRenderer::TypeOpenGL, LongRect{0, 0, Width, Height}, window.handle);
            ADD_FAILURE();
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), failure.exception);
        }
        const std::vector<tessel::um::MessageBoxRecord> boxes = tessel::um::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::wstring(failure.message) + hint);
        EXPECT_EQ(boxes[0].caption, L"OpenGL Error");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
        EXPECT_EQ(boxes[0].owner, nullptr);
        // Back to the default driver before the checks below, which must fail because of the
        // window and not because of a refused setting.
        tessel::um::SetOpenGLDriverSettings({});
    }

    // A render context without a window, or on a window of another format, has no format set.
    ConstRCPtr<LRenderContextInfo> offscreen;
    GdiplusTestWindow other{Width, Height};
    HDC dc = GetDC(other.handle);
    PIXELFORMATDESCRIPTOR single{};
    single.nSize = sizeof(single);
    single.nVersion = 1;
    single.iPixelType = PFD_TYPE_RGBA;
    // Gives the window format 2 ahead of the renderer, whose own format is 1. As the format cannot
    // be changed afterwards, the renderer's attempt must fail. It belongs to the window and
    // outlasts the device context released next.
    ASSERT_TRUE(SetPixelFormat(dc, 2, &single));
    ReleaseDC(other.handle, dc);
    for (HWND window : {HWND(nullptr), other.handle})
    {
        try
        {
            // The null window is tried as an offscreen context and the other as a window context;
            // both must end in the same error.
            Renderer().InitRenderContextInfo(LongRect{0, 0, 10, 10}, window, window == nullptr, offscreen);
            ADD_FAILURE();
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Runtime Error : Vosk::LGLRenderer::InitRenderContextInfo : "
                                       "Renderer\\OpenGL\\GLRenderer : Line 334");
        }
        const std::vector<tessel::um::MessageBoxRecord> boxes = tessel::um::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::wstring(L"SetPixelFormat failed.") + hint);
    }
}

// Covers the decision to search and the choice among the formats found: the search runs when the
// first format may lose the back buffer, and a format it finds is taken unless it is generic,
// index 14 excepted.
TEST_F(GLRendererTest, AFormatThatLosesTheBackBufferIsReplacedThroughTheArbSearch)
{
    struct Case
    {
        const char* name;
        DWORD addFlags;
        int index;
        DWORD flags;
        int chosen;
        bool swapCopies;
    };
    // The two flag values differ in bit 0x40 alone, which the cases described as generic carry. In
    // the first case format 5 is on offer too, yet 1 stays because nothing calls for a search. In
    // the last the search yields nothing usable, so the renderer keeps format 1 and reports that
    // swaps do not copy.
    const Case cases[] = {
        {"a format that keeps the back buffer: no search", 0, 5, 0x8425, 1, true},
        {"composition: searched", PFD_SUPPORT_COMPOSITION, 5, 0x8425, 5, true},
        {"index 14 described as generic is taken", PFD_SUPPORT_COMPOSITION, 14, 0x8465, 14, true},
        {"a generic format elsewhere is refused", PFD_SUPPORT_COMPOSITION, 15, 0x8465, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tessel::um::OpenGLDriverSettings settings;
        settings.addFlags = c.addFlags;
        settings.extraFormats[c.index] = c.flags;
        // Limits the search to the one extra format, so the outcome depends on its index and
        // flags.
        settings.arbFormats = std::vector<int>{c.index};
        tessel::um::SetOpenGLDriverSettings(settings);
        GdiplusTestWindow window{Width, Height};
        const RCPtr<LRenderer> made =
            LRenderer::Create(LRenderer::TypeOpenGL, LongRect{0, 0, Width, Height}, window.handle);
        const auto& renderer = static_cast<const LGLRenderer&>(*made);
        EXPECT_EQ(renderer.GetPixelFormat(), c.chosen);
        EXPECT_TRUE(renderer.IsDoubleBuffered());
        EXPECT_EQ(renderer.SwapCopies(), c.swapCopies);
        // The window keeps the format, and frames draw with the context made for it.
        ConstRCPtr<LRenderContextInfo> context;
        // Sets the chosen format on the window, so it also fails if construction left the window
        // with a different one.
        ASSERT_EQ(made->InitRenderContextInfo(LongRect{0, 0, Width, Height}, window.handle, false, context),
                  0);
        made->RenderStart(context);
        {
            // The guard has its own scope so that the clip is undone before the frame is finished.
            RenderStateGuard clip(made, DoubleRect{0, 0, Width, Height}, Unbounded, ConstRCPtr<LStencil>(),
                                  true);
            made->FillRect(LongRect{0, 0, 8, 8}, Color(Green), true);
        }
        made->RenderFinish(context);
        EXPECT_EQ(window.Pixel(4, 4), Green);
        EXPECT_TRUE(tessel::um::TakeMessageBoxes().empty());
        tessel::um::SetOpenGLDriverSettings({});
    }
}

// A missing extension function is not fatal: the user sees a box, and the renderer is still made
// with the first format. That format may lose the back buffer, so SwapCopies is false and frames
// are kept by other means.
TEST_F(GLRendererTest, WithoutTheExtensionStringTheFirstFormatStaysAfterABox)
{
    tessel::um::OpenGLDriverSettings settings;
    settings.addFlags = PFD_SUPPORT_COMPOSITION;
    settings.withheldProcs = {"wglGetExtensionsStringARB"};
    tessel::um::SetOpenGLDriverSettings(settings);
    GdiplusTestWindow window{Width, Height};
    const RCPtr<LRenderer> renderer =
        LRenderer::Create(LRenderer::TypeOpenGL, LongRect{0, 0, Width, Height}, window.handle);
    EXPECT_EQ(static_cast<const LGLRenderer&>(*renderer).GetPixelFormat(), 1);
    EXPECT_FALSE(static_cast<const LGLRenderer&>(*renderer).SwapCopies());
    const std::vector<tessel::um::MessageBoxRecord> boxes = tessel::um::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 is a prefix test. What follows the colon is left open,
    // apart from the limit on the total length.
    EXPECT_EQ(
        boxes[0].text.rfind(L"wglGetProcAddress(\"wglGetExtensionsStringARB\") failed with error 127: ", 0),
        0u)
        << std::string(boxes[0].text.begin(), boxes[0].text.end());
    EXPECT_LE(boxes[0].text.size(), 180u);
    // A plain box, unlike the exclamation icon of the failures that end in an exception.
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
}

// A driver without copy-on-swap, whose formats leave the back buffer undefined or swap by exchange: the frame
// is presented by a swap all the same, and the next frame, drawn over part of the window, goes on from it.
TEST_F(GLRendererTest, FramesOfAFormatWithoutSwapCopyAreSwappedAndKeptForTheNextFrame)
{
    for (const bool exchange : {false, true})
    {
        SCOPED_TRACE(exchange ? "exchange swap only" : "undefined swap");
        tessel::um::OpenGLDriverSettings settings;
        // Removing the flag leaves the back buffer undefined after a swap. The exchange case keeps
        // the formats' flags and changes how the driver swaps.
        settings.removeFlags = exchange ? 0 : PFD_SWAP_COPY;
        settings.exchangeSwapOnly = exchange;
        tessel::um::SetOpenGLDriverSettings(settings);
        // The application and the target both hold the renderer made in SetUp. Both let go before
        // a new one is made, which reads the new driver settings while it is constructed.
        application->renderer = RCPtr<LRenderer>();
        gl.reset();
        GdiplusTestWindow window{Width, Height};
        gl = std::make_unique<RenderTarget>(
            LRenderer::Create(LRenderer::TypeOpenGL, LongRect{0, 0, Width, Height}, window.handle), true);
        application->renderer = gl->renderer;
        EXPECT_TRUE(Renderer().IsDoubleBuffered());
        EXPECT_FALSE(Renderer().SwapCopies()) << "the search found no swap-copy format";
        // Three frames are needed. With a plain exchange of two buffers, the third would be drawn
        // over the buffer of the first, which has the white but not the red square. Red and blue
        // together show that the image was carried over each swap.
        Frame([this] { Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(White), true); });
        Frame([this] { Renderer().FillRect(LongRect{10, 10, 20, 20}, Color(Red), true); });
        Frame([this] { Renderer().FillRect(LongRect{50, 10, 20, 20}, Color(Blue), true); });
        ExpectPixels({
            {15, 15, Red, "the frame before"},
            {55, 15, Blue},
            {5, 5, White, "the first frame"},
            {Width - 1, Height - 1, White},
        });
        EXPECT_TRUE(tessel::um::TakeMessageBoxes().empty());
    }
}

// Offscreen frames are drawn in the window's own back buffer, so a nested one has to save and
// restore what it covers there, while the surface keeps its own image between frames.
TEST_F(GLRendererTest, AnOffscreenFrameInsideAWindowFrameGoesOnFromTheSurfacesLastImage)
{
    ConstRCPtr<LRenderContextInfo> offscreen;
    ASSERT_EQ(Renderer().InitRenderContextInfo(LongRect{0, 0, 40, 30}, glWindow.handle, true, offscreen), 0);
    Renderer().RenderStart(offscreen);
    Renderer().PushClip(DoubleRect{0, 0, 40, 30}, DoubleRect{0, 0, 40, 30}, ConstRCPtr<LStencil>(), false);
    // Clears the surface to transparent, so that the later copy to the window has defined pixels
    // around the red square.
    Renderer().FillRect(LongRect{0, 0, 40, 30}, Color(0u), false);
    Renderer().FillRect(LongRect{0, 0, 10, 10}, Color(Red), true);
    Renderer().PopState();
    Renderer().RenderFinish(offscreen);
    // Moves the red square from (0, 0) to (10, 5) within the surface.
    ASSERT_EQ(Renderer().ScrollOffscreenSurface(offscreen, LongPoint{10, 5}), 0);

    // Drawn inside a window frame, as a control caches its content: the window's pixels beneath stay, and the
    // surface goes on from its scrolled image.
    Frame(
        [&]
        {
            Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(Green), true);
            // Starts a second frame while the window's is open. Finishing it must make the
            // window's context the active one again, which the red corner drawn afterwards checks.
            Renderer().RenderStart(offscreen);
            Renderer().FillRect(LongRect{30, 20, 10, 10}, Color(Blue), true);
            Renderer().RenderFinish(offscreen);
            Renderer().FillRect(LongRect{0, 0, 5, 5}, Color(Red), true);
        });
    // The offscreen area lies at the bottom left of the window, where OpenGL has its origin. Row
    // Height - 5 is row 25 of the 30-row surface, so (35, Height - 5) is where the blue square was
    // drawn and must be green again.
    ExpectPixels({
        {2, 2, Red, "back in the window's frame"},
        {10, Height - 5, Green, "not drawn over by the offscreen frame"},
        {35, Height - 5, Green},
        {100, 10, Green, "beyond the offscreen viewport"},
    });
    Frame(
        [&]
        {
            Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
            // The surface lands at (50, 20). The scrolled red square then covers x 60 to 69 and y
            // 25 to 34, and the blue one x 80 to 89 and y 40 to 49; finding both shows that the
            // nested frame continued the earlier image.
            EXPECT_EQ(Renderer().DrawOffscreenSurface(offscreen, LongPoint{50, 20}, LongRect{0, 0, 40, 30}),
                      0);
        });
    EXPECT_EQ(Pixel(65, 30), Red);
    EXPECT_EQ(Pixel(85, 45), Blue);
}

} // namespace
} // namespace Vosk
