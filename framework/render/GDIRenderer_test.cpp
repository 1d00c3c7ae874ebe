/*
 * Checks the GDI renderer by drawing and then reading pixels back from a window. Drawing calls go
 * into a lambda handed to Frame, and once the frame is over the tests compare single pixels just
 * inside and just outside the expected edges. What one frame shows stays in the window for the
 * next, so several tests draw in steps or repaint the background first. Besides plain shapes, the
 * cases pin clipping and origin, blending, the caching of paths and bitmaps, text measurement,
 * offscreen surfaces and calls made outside a frame.
 */
#include "render/GDIRenderer.h"

#include "app/SkinDescriptors.h"
#include "render/RendererTestSupport.h"

#include <functional>
#include <string>

namespace Vosk
{
namespace
{

// The fixture is a render target itself, so test bodies use renderer, window, context and Pixel
// directly as members.
class GDIRendererTest : public testing::Test, public RenderTarget
{
protected:
    GDIRendererTest() : RenderTarget(LGDIRenderer::Create(), false) {}

    // Gives every test the same starting point: a pixel that no later call touches reads back as
    // White.
    void SetUp() override
    {
        // A white window drawn as a whole.
        Frame([this] { renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true); });
    }
};

TEST_F(GDIRendererTest, TheFactoryMakesItForTypeOne)
{
    const RCPtr<LRenderer> made = LRenderer::Create(LRenderer::TypeGdiPlus, LongRect{0, 0, 10, 10}, nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetRendererTypeCode(), 1);
    // The type code is only a number that the object reports; the cast proves the class behind it.
    EXPECT_NE(dynamic_cast<LGDIRenderer*>(made.Get()), nullptr);
    EXPECT_EQ(context->GetMaxSurfaceSize().x, 4096);
    EXPECT_EQ(context->GetMaxSurfaceSize().y, 4096);
}

TEST_F(GDIRendererTest, SolidPartsLandExactly)
{
    EXPECT_EQ(Pixel(0, 0), White);
    EXPECT_EQ(Pixel(Width - 1, Height - 1), White);
    Frame(
        [this]
        {
            // Covers columns 10 to 29 and rows 10 to 24, so (30, 24) and (29, 25) are the first
            // pixels outside.
            renderer->FillRect(LongRect{10, 10, 20, 15}, Color(Red), true);
            renderer->FrameRect(LongRect{40, 10, 20, 15}, Color(Blue), 1.0f);
            renderer->DrawRect(LongRect{70, 10, 20, 15}, Color(Green), Color(Black), 1.0f);
            // The fill has a full red channel but alpha 0, so a renderer that looked at the colour
            // and ignored its alpha would leave red at (20, 47).
            renderer->DrawRect(LongRect{10, 40, 20, 15}, Color(0x00FF0000u), Color(0x00000000u), 1.0f);
        });
    ExpectPixels({
        {10, 10, Red},
        {29, 24, Red},
        {30, 24, White},
        {29, 25, White},
        {9, 10, White},
    });

    // The outline covers columns 40 to 60 and rows 10 to 25, as GDI+ draws a rectangle.
    ExpectPixels({
        {40, 10, Blue},
        {60, 25, Blue},
        {50, 10, Blue},
        {40, 17, Blue},
        {50, 17, White, "an outline only"},
        {39, 10, White},
    });

    // Column 70 and row 10 lie on the black outline, while (80, 17) is well inside and must keep
    // the green fill.
    ExpectPixels({
        {80, 17, Green},
        {70, 17, Black},
        {80, 10, Black},
        {20, 47, White, "nothing for colours of no alpha"},
    });
}

TEST_F(GDIRendererTest, AlphaBlendsOverWhatIsThere)
{
    Frame([this] { renderer->FillRect(LongRect{10, 10, 20, 20}, Color(0x80FF0000u), true); });
    // Alpha 0x80 is 128 of 255, so white keeps 127/255 of its green and blue, which is 0x7F, and
    // red stays at 0xFF. The tolerance of 2 allows for rounding in the blend.
    EXPECT_TRUE(NearColor(Pixel(15, 15), 0xFFFF7F7F, 2)) << std::hex << Pixel(15, 15);
    EXPECT_EQ(Pixel(35, 15), White);
}

TEST_F(GDIRendererTest, OnlyTheDirtyRectanglesAreShown)
{
    // Blue goes straight into the window, so wherever the red frame is not shown the blue remains
    // and can be told from both red and white.
    window.Paint(Blue);
    Frame(
        [this] {
            // Fills the whole surface on purpose: only the dirty rectangle, columns 10 to 39 and
            // rows 20 to 24, may limit what reaches the window.
            renderer->FillRect(LongRect{0, 0, Width, Height}, Color(Red), true);
        },
        LongRect{10, 20, 30, 5});
    ExpectPixels({
        {10, 20, Red},
        {39, 24, Red},
        {40, 24, Blue},
        {10, 25, Blue},
        {0, 0, Blue},
    });
}

// Every operation that draws in control coordinates, asked to cover local (-10..9, 0..4): inside a clip at
// (30, 20) only the part right of x = 30 shows, moved by the origin.
struct OriginCase
{
    // Goes into the trace, so that a failing pixel names the operation that drew it.
    const char* name;
    // Takes the renderer, a polyline and a rectangle list; a case that needs neither shape leaves
    // those parameters unnamed.
    std::function<void(LRenderer&, PolylineT<float>&, ColorRectListT<float>&)> draw;
};

TEST_F(GDIRendererTest, ClipAndOriginApplyToEveryDrawingOperation)
{
    const Color red(Red);
    const FloatPoint none{0, 0};
    const FloatPoint unit{1, 1};
    // Each operation has to paint local (2, 2) and (8, 2), which become window pixels (32, 22) and
    // (38, 22). Outlines and lines therefore run along y = 2 with a width of 3, and filled shapes
    // cover rows 0 to 4. A new drawing operation belongs in this table with the same coverage.
    const OriginCase cases[] = {
        {"FillRect",
         [&](LRenderer& r, auto&, auto&) {
             r.FillRect(LongRect{-10, 0, 20, 5}, red, true);
         }},
        {"FrameRect",
         [&](LRenderer& r, auto&, auto&) {
             r.FrameRect(LongRect{-10, 2, 20, 10}, red, 3.0f);
         }},
        {"DrawRect",
         [&](LRenderer& r, auto&, auto&) {
             // The probed pixels lie inside the rectangle, away from its edges, so the outline
             // colour has no influence on the result.
             r.DrawRect(LongRect{-10, 0, 20, 5}, red, Color(), 1.0f);
         }},
        {"DrawLine",
         [&](LRenderer& r, auto&, auto&) {
             r.DrawLine({-10, 2}, {10, 2}, red, 3.0f);
         }},
        {"DrawLineSegments",
         [&](LRenderer& r, auto& line, auto&)
         {
             SetPoints(line, {-10, 2, 10, 2});
             r.DrawLineSegments(line, red, none, unit, true);
         }},
        {"DrawPolyline",
         [&](LRenderer& r, auto& line, auto&)
         {
             SetPoints(line, {-10, 2, 0, 2, 10, 2});
             r.DrawPolyline(line, red, none, unit, false);
         }},
        {"DrawPolygon",
         [&](LRenderer& r, auto& line, auto&)
         {
             // Only the top edge at y = 2 matters here; the other edges just complete the outline.
             SetPoints(line, {-10, 2, 10, 2, 10, 10, -10, 10});
             r.DrawPolygon(line, red, none, unit, true);
         }},
        {"FillPolygon",
         [&](LRenderer& r, auto& line, auto&)
         {
             SetPoints(line, {-10, 0, 10, 0, 10, 5, -10, 5});
             r.FillPolygon(line, red, none, unit, true);
         }},
        {"DrawColorRectList",
         [&](LRenderer& r, auto&, auto& list)
         {
             list.rects.Add({-10, 0, 20, 5, Red});
             r.DrawColorRectList(list, DoublePoint{0, 0}, true);
         }},
    };
    for (const OriginCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so no cached path or leftover rectangle from one operation can
        // paint for the next.
        PolylineT<float> line;
        line.lineWidth = 3.0f;
        ColorRectListT<float> list;
        Frame(
            [&]
            {
                // Wipes the red of the previous case; without it an operation that drew nothing
                // would still find red at the probed pixels.
                renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                // The second rectangle is Unbounded, so the cut at column 30 comes from the first
                // one, which also moves the origin to (30, 20). The guard lives to the end of the
                // lambda and so covers the draw call.
                RenderStateGuard clip(renderer, DoubleRect{30, 20, 40, 30}, Unbounded, ConstRCPtr<LStencil>(),
                                      true);
                c.draw(*renderer, line, list);
            });
        // An operation that ignored the origin would paint (2, 2), and one that ignored the clip
        // would paint columns 27 and 29, which are local -3 and -1.
        ExpectPixels({
            {32, 22, Red},
            {38, 22, Red},
            {27, 22, White, "clipped"},
            {29, 22, White, "clipped"},
            {2, 2, White, "moved by the origin"},
        });
    }
}

TEST_F(GDIRendererTest, NestedClipsComposeAndUnwind)
{
    Frame(
        [this]
        {
            // A panel at (10, 10) and two children of it, the first reaching out of the panel.
            // Frame and clip in the parent's coordinates, as a control pushes its own.
            RenderStateGuard panel(renderer, DoubleRect{10, 10, 60, 40}, DoubleRect{10, 10, 60, 40},
                                   ConstRCPtr<LStencil>(), true);
            // In the panel's own coordinates, which is window columns 10 to 69 and rows 10 to 49.
            renderer->FillRect(LongRect{0, 0, 60, 40}, Color(Blue), true);
            {
                // Local (40, 5) in the panel is window (50, 15). The child is 40 wide and would
                // reach column 89, but the panel ends at 69, so red shows in columns 50 to 69 and
                // rows 15 to 24.
                RenderStateGuard child(renderer, DoubleRect{40, 5, 40, 10}, DoubleRect{40, 5, 40, 10},
                                       ConstRCPtr<LStencil>(), true);
                // Much larger than the child on all sides, so the red area is shaped by the clips
                // alone.
                renderer->FillRect(LongRect{-100, -100, 300, 300}, Color(Red), true);
            }
            {
                // The first child's guard has ended by now, so this offset counts from the panel
                // again: window (15, 30) to (24, 39). Had the first child's state remained, the
                // green would land elsewhere.
                RenderStateGuard child(renderer, DoubleRect{5, 20, 10, 10}, DoubleRect{5, 20, 10, 10},
                                       ConstRCPtr<LStencil>(), true);
                renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Green), true);
            }
            // Drawn after both children are gone; local (0, 35) must come out at window (10, 45).
            renderer->FillRect(LongRect{0, 35, 5, 5}, Color(Black), true);
        });
    ExpectPixels({
        {10, 10, Blue},
        {50, 15, Red},
        {69, 24, Red},
        {70, 15, White, "the child is clipped to the panel"},
        {50, 25, Blue},
        {15, 30, Green},
        {24, 39, Green},
        {25, 39, Blue},
        {10, 45, Black, "back at the panel's origin"},
        {14, 49, Black},
        {5, 5, White},
    });
}

TEST_F(GDIRendererTest, FillRectWithoutBlendWritesTheBufferItself)
{
    // Blue under the frame reveals where the buffer is left transparent, since presenting lets the
    // window show through there.
    window.Paint(Blue);
    Frame(
        [this]
        {
            renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
            RenderStateGuard clip(renderer, DoubleRect{50, 40, 10, 10}, Unbounded, ConstRCPtr<LStencil>(),
                                  true);
            // With blend off the rectangle is taken in bitmap coordinates, so it fills columns 2
            // to 5 and rows 3 to 7 although the guard has moved the origin to (50, 40).
            renderer->FillRect(LongRect{2, 3, 4, 5}, Color(Green), false);
            // Reaches past the left and the right edge to show that the write is cut to the
            // buffer. It takes rows 0 to 2 only, so the green from row 3 on survives.
            renderer->FillRect(LongRect{-5, 0, 5000, 3}, Color(Red), false);
            // Unlike a blended fill, which would do nothing at alpha 0, this one erases the white
            // and leaves a transparent hole.
            renderer->FillRect(LongRect{1, 20, 3, 3}, Color(0x00000000u), false);
            renderer->FillRect(LongRect{10, 20, 3, 3}, Color(0x80FF0000u), false);
        });
    ExpectPixels({
        {2, 3, Green, "bitmap coordinates: no origin, no clip"},
        {5, 7, Green},
        {6, 7, White},
        {52, 43, White},
        {Width - 1, 0, Red, "cut at the buffer's edge"},
    });
    // The colour replaces the buffer's white, alpha included: presenting blends it over the window's blue.
    EXPECT_EQ(Pixel(2, 21), Blue);
    // Half-transparent red over blue gives a red of 0x80 and a blue of 255 * 127/255 = 0x7F.
    // Blending into the white buffer instead would have given an opaque 0xFFFF7F7F.
    EXPECT_TRUE(NearColor(Pixel(11, 21), 0xFF80007F, 2)) << std::hex << Pixel(11, 21);
}

TEST_F(GDIRendererTest, PolygonsCloseAndSegmentsComeInPairs)
{
    PolylineT<float> triangle;
    triangle.lineWidth = 3;
    // The point (30, 30) lies on the line from the last point back to the first, so it tells a
    // closed outline from an open one.
    SetPoints(triangle, {10, 10, 50, 10, 50, 50});
    Frame([&] { renderer->DrawPolyline(triangle, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, false); });
    ExpectPixels({
        {30, 10, Red},
        {50, 30, Red},
        {30, 30, White, "an open line"},
    });
    // Marks the polyline as changed, so that no open path from the call before can stand in for
    // the closed one.
    triangle.changed = 1;
    Frame([&] { renderer->DrawPolygon(triangle, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, false); });
    EXPECT_EQ(Pixel(30, 30), Red) << "closed back to the first point";

    PolylineT<float> segments;
    segments.lineWidth = 3;
    // Five points make the pairs (60, 10)-(100, 10) and (60, 50)-(100, 50), and (80, 70) is left
    // without a partner. A line drawn on to it from (100, 50) would pass through (90, 60).
    SetPoints(segments, {60, 10, 100, 10, 60, 50, 100, 50, 80, 70});
    Frame(
        [&] {
            renderer->DrawLineSegments(segments, Color(Blue), FloatPoint{0, 0}, FloatPoint{1, 1}, true);
        });
    ExpectPixels({
        {80, 10, Blue},
        {80, 50, Blue},
        {60, 30, White, "no line between the pairs"},
        {90, 60, White, "the odd last point is left out"},
    });
}

TEST_F(GDIRendererTest, CachedPathsAreReusedUntilThePolylineChanges)
{
    PolylineT<float> shape;
    SetPoints(shape, {10, 10, 30, 10, 30, 30, 10, 30});
    const auto fill = [&](bool keep)
    {
        Frame(
            [&]
            {
                // Repainting the background leaves only the shape of the latest call visible, so
                // the pixels tell which path was used.
                renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                renderer->FillPolygon(shape, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, keep);
            });
    };
    fill(true);
    EXPECT_EQ(Pixel(20, 20), Red);
    EXPECT_EQ(shape.changed, 0) << "cleared when the path was built";

    // New points without the changed flag: the kept path is drawn.
    SetPoints(shape, {60, 10, 80, 10, 80, 30, 60, 30});
    // Set by hand after the new points are in, so the renderer has no sign that its kept path is
    // out of date. Code that edits points must therefore raise the flag itself to have the edit
    // drawn.
    shape.changed = 0;
    fill(true);
    EXPECT_EQ(Pixel(20, 20), Red);
    EXPECT_EQ(Pixel(70, 20), White);

    // With the flag the path is built again; not kept, it is built on every draw.
    shape.changed = 1;
    fill(false);
    EXPECT_EQ(Pixel(20, 20), White);
    EXPECT_EQ(Pixel(70, 20), Red);
    SetPoints(shape, {10, 40, 30, 40, 30, 60, 10, 60});
    // The flag is down again, as in the step that showed the old shape, but the draw before this
    // one did not keep its path, so the new points are used.
    shape.changed = 0;
    fill(false);
    EXPECT_EQ(Pixel(70, 20), White);
    EXPECT_EQ(Pixel(20, 50), Red);
}

TEST_F(GDIRendererTest, TextInkStaysInsideItsMeasuredBox)
{
    const ConstRCPtr<LFont> font = LFont::GetFont(L"DejaVu Sans", 12.0f, 0);
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    ASSERT_EQ(renderer->GetFontMetrics(font, lineHeight, ascent, descent), 0);
    // Ascent is measured from the baseline with y pointing down, hence negative, and descent -
    // ascent is the full height of the face.
    EXPECT_LT(ascent, 0);
    EXPECT_GT(descent, 0);
    EXPECT_GE(lineHeight, descent - ascent);
    EXPECT_LE(lineHeight, 2 * (descent - ascent));

    const FloatRect none = renderer->MeasureText(L"", font);
    EXPECT_EQ(none.width, 0.0f);
    EXPECT_EQ(none.height, 0.0f);
    const FloatRect shortText = renderer->MeasureText(L"Tessel", font);
    const FloatRect longText = renderer->MeasureText(L"Tessel Tessel", font);
    EXPECT_EQ(shortText.y, static_cast<float>(ascent));
    EXPECT_EQ(shortText.height, static_cast<float>(lineHeight));
    EXPECT_GT(shortText.width, 3.0f);
    // The second word has to add clearly more than rounding could, which shows that the whole
    // string is measured.
    EXPECT_GT(longText.width, shortText.width + 10.0f);

    Frame([&] { renderer->DrawText(L"Tessel", font, LongPoint{20, 30}, Color(Black)); });
    LongRect ink;
    // Stops the test when no ink is found, because the checks below would compare meaningless
    // bounds.
    ASSERT_TRUE(InkBounds(ink));
    EXPECT_GE(ink.x, 20);
    EXPECT_LE(ink.x + ink.width, 20 + static_cast<std::int32_t>(shortText.width));
    // Being inside the box is not enough, as a stray dot would be too; the ink must also fill over
    // half of the measured width.
    EXPECT_GT(ink.width, static_cast<std::int32_t>(shortText.width) / 2);
    // The given point is the top of the text, not its baseline, and one row above it is tolerated.
    EXPECT_GE(ink.y, 30 - 1);
    EXPECT_LE(ink.y + ink.height, 30 - 1 + lineHeight);
    // The ascent is negative, so the minus sign makes this a positive minimum: an ascent of -12
    // asks for at least 6 rows.
    EXPECT_GE(ink.height, -ascent / 2);

    // Unknown faces fall back to the generic sans-serif family.
    const ConstRCPtr<LFont> unknown = LFont::GetFont(L"No Such Face", 12.0f, LFont::StyleBold);
    EXPECT_EQ(renderer->GetFontMetrics(unknown, lineHeight, ascent, descent), 0);
    EXPECT_GT(renderer->MeasureText(L"Tessel", unknown).width, 3.0f);
}

TEST_F(GDIRendererTest, AnOffscreenSurfaceDrawnInsideAWindowFrameIsShownOnlyWhenDrawn)
{
    ConstRCPtr<LRenderContextInfo> offscreen;
    ASSERT_EQ(renderer->InitRenderContextInfo(LongRect{0, 0, 40, 30}, window.handle, true, offscreen), 0);
    // Drawn inside the window's frame, as a control caches its content.
    Frame(
        [&]
        {
            // Starts a second context while the window's frame is still open; drawing goes to the
            // offscreen surface until its RenderFinish, and then to the window again.
            renderer->RenderStart(offscreen);
            // Paints only 10 by 10 of the 40 by 30 surface, which leaves the remainder transparent
            // for the last check.
            renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Red), true);
            renderer->RenderFinish(offscreen);
            renderer->FillRect(LongRect{0, 0, 5, 5}, Color(Blue), true);
        });
    EXPECT_EQ(Pixel(2, 2), Blue) << "back in the window's frame";
    // This is the spot where the next frame places the surface, so red found there later can only
    // come from DrawOffscreenSurface.
    EXPECT_EQ(Pixel(50, 20), White) << "an offscreen surface is not presented";
    Frame(
        [&] {
            EXPECT_EQ(renderer->DrawOffscreenSurface(offscreen, LongPoint{50, 20}, LongRect{0, 0, 40, 30}),
                      0);
        });
    ExpectPixels({
        {50, 20, Red},
        {59, 29, Red},
        {60, 29, White, "the rest of the surface is transparent"},
    });
}

TEST_F(GDIRendererTest, OutsideAFrameNothingIsDrawn)
{
    PolylineT<float> line;
    SetPoints(line, {0, 0, 10, 10});
    ColorRectListT<float> list;
    list.rects.Add({0, 0, 5, 5, Red});
    // The drawing calls that return nothing must simply pass without effect; the two bitmap calls
    // further down report the missing frame, one by its result and the other by an exception.
    renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Red), true);
    renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Red), false);
    renderer->FrameRect(LongRect{0, 0, 10, 10}, Color(Red), 1);
    renderer->DrawLine({0, 0}, {10, 10}, Color(Red), 1);
    renderer->FillPolygon(line, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, true);
    renderer->DrawColorRectList(list, DoublePoint{0, 0}, true);
    renderer->DrawText(L"x", LFont::GetFont(L"DejaVu Sans", 9, 0), LongPoint{0, 0}, Color(Red));
    EXPECT_EQ(renderer->DrawOffscreenSurface(context, LongPoint{0, 0}, LongRect{0, 0, 5, 5}),
              static_cast<HRESULT>(VOSK_E_INVALIDARG));
    // The exception is about the missing frame and not the null bitmap, since the same null bitmap
    // is accepted inside a frame in BitmapsTileAndCenter.
    EXPECT_THROW(renderer->DrawBitmap(ConstRCPtr<LBitmap>(), LongRect{0, 0, 5, 5}, 0), std::runtime_error);
    // An empty frame presents whatever the calls above might have left in the buffer, so a stray
    // draw would show up now.
    Frame([] {});
    EXPECT_EQ(Pixel(3, 3), White);
}

TEST_F(GDIRendererTest, BitmapsTileAndCenter)
{
    const ConstRCPtr<LBitmap> bitmap = HalfAndHalf();
    Frame(
        [&]
        {
            // The copies start at columns 10, 20 and 30. The last has room for 5 columns, just its
            // red half, so column 37 is white where columns 17 and 27 are blue.
            renderer->DrawBitmap(bitmap, LongRect{10, 40, 25, 10}, ResizeTypeTile);
            renderer->DrawBitmap(bitmap, LongRect{40, 40, 40, 10}, ResizeTypeTile);
            // A 10 pixel bitmap centred in 6 loses 2 pixels on each side: source columns 2 to 4
            // give red at 90 to 92, and 5 to 7 give blue at 93 to 95.
            renderer->DrawBitmap(bitmap, LongRect{90, 10, 6, 6}, ResizeTypeCenter);
        });
    // Two and a half times the width: three copies, the last cut.
    for (int x : {12, 22, 32})
    {
        EXPECT_EQ(Pixel(x, 42), Red) << x;
        EXPECT_EQ(Pixel(x + 5, 42), x < 30 ? Blue : White) << x;
    }
    EXPECT_EQ(Pixel(35, 42), White);
    // Four times: one texture fill.
    for (int x : {40, 50, 60, 70})
    {
        EXPECT_EQ(Pixel(x, 49), Red) << x;
        EXPECT_EQ(Pixel(x + 9, 49), Blue) << x;
    }
    EXPECT_EQ(Pixel(80, 45), White);
    // Centred in a smaller destination: the middle part.
    ExpectPixels({
        {90, 10, Red},
        {92, 15, Red},
        {93, 10, Blue},
        {95, 15, Blue},
        {96, 10, White},
    });

    Frame(
        [&]
        {
            try
            {
                renderer->DrawBitmap(bitmap, LongRect{0, 0, 11, 10}, 3);
                // Reached only when the invalid resize type is accepted without an exception.
                ADD_FAILURE();
            }
            catch (const std::invalid_argument& error)
            {
                // The complete text is compared, so the wording, the path and the number in it are
                // all part of what the renderer must keep.
                EXPECT_STREQ(error.what(),
                             "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : "
                             "Vosk::LGDIRenderer::DrawBitmap : Renderer\\Gdi\\GDIRenderer : Line 559");
            }
            // A null bitmap and a destination of no width are accepted quietly; an exception from
            // either would fail the test. Both also show that the frame can go on after the
            // exception above.
            renderer->DrawBitmap(ConstRCPtr<LBitmap>(), LongRect{0, 0, 10, 10}, ResizeTypeStretch);
            renderer->DrawBitmap(bitmap, LongRect{0, 0, 0, 10}, ResizeTypeStretch);
        });
}

TEST_F(GDIRendererTest, CachedBitmapsAreReusedPerBitmapAndSize)
{
    const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    Frame([&] { renderer->DrawBitmap(bitmap, LongRect{0, 0, 10, 10}, ResizeTypeStretch); });
    // Changes the pixels after the first draw has cached them. The cache does not notice, so red
    // or green in the next frame tells a reused copy from a new one.
    Paint(bitmap, 0, 10, Green);
    Frame(
        [&]
        {
            renderer->DrawBitmap(bitmap, LongRect{20, 0, 10, 10}, ResizeTypeStretch);
            // The size is part of the key, so 12 by 12 misses the cache and is scaled from the
            // current green pixels.
            renderer->DrawBitmap(bitmap, LongRect{40, 0, 12, 12}, ResizeTypeStretch);
            // Another bitmap object with the same pixels and size is a key of its own.
            renderer->DrawBitmap(bitmap->CopyImage(), LongRect{60, 0, 10, 10}, ResizeTypeStretch);
        });
    ExpectPixels({
        {25, 5, Red, "one size at many places: one cached bitmap"},
        {45, 5, Green, "another size: scaled again"},
        {65, 5, Green},
    });
}

} // namespace
} // namespace Vosk
