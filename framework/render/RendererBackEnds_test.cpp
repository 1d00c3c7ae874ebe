// What both back ends draw alike, checked on each: offsets and scales of shapes, bitmaps at their own size or
// stretched, offscreen surfaces shown and scrolled, cached bitmaps released on the application's clock, and
// text of the same size in pixels at every screen resolution.
#include "render/GDIRenderer.h"
#include "render/GLRenderer.h"

#include "app/SkinDescriptors.h"
#include "render/GLTestApplication.h"
#include "render/RendererTestSupport.h"

#include <tessel/um/Desktop.h>

#include <memory>

namespace Vosk
{
namespace
{

// The two structs carry what differs between the back ends into the shared tests, which read them
// as TypeParam.
struct GdiPlus
{
    static constexpr std::int32_t type = LRenderer::TypeGdiPlus;
    static constexpr bool clipsFrames = false;
};

// Frames are drawn inside a clip of the whole window, which sets the scissor box.
struct OpenGL
{
    static constexpr std::int32_t type = LRenderer::TypeOpenGL;
    static constexpr bool clipsFrames = true;
};

// Gives each test a new renderer with a white picture and a clock that the test moves by hand.
template <class BackEnd> class RendererBackEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the renderer is created, so that the purge test can count its periods from a
        // known time.
        application->now = 1000;
        target = std::make_unique<RenderTarget>(
            LRenderer::Create(BackEnd::type, LongRect{0, 0, Width, Height}, rendererWindow.handle),
            BackEnd::clipsFrames);
        application->renderer = target->renderer;
        // Paints the background that the White expectations rely on: later frames that draw just
        // their shapes leave it in place around them.
        Frame([this] { Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(White), true); });
    }

    void TearDown() override
    {
        // The application's reference goes first, so it does not keep the renderer alive past the
        // target's release.
        application->renderer = RCPtr<LRenderer>();
        target.reset();
        // The resolution test changes this setting, which lives outside the fixture and would
        // otherwise carry over into the next test.
        tessel::um::SetDpi(96);
    }

    // Tests reach these helpers through this->, because the fixture is a dependent base class in a
    // typed test.
    LRenderer& Renderer() const { return *target->renderer; }
    void Frame(const std::function<void()>& draw) { target->Frame(draw); }
    std::uint32_t Pixel(int x, int y) const { return target->Pixel(x, y); }
    void ExpectPixels(std::initializer_list<ExpectedPixel> expected) const { target->ExpectPixels(expected); }

    RCPtr<GLTestApplication> application = GLTestApplication::Create();
    // The window the renderer is made for; it draws into the target's own.
    GdiplusTestWindow rendererWindow{Width, Height};
    std::unique_ptr<RenderTarget> target;
};

using BackEnds = testing::Types<GdiPlus, OpenGL>;
// Runs every test below once per listed type; another back end joins by adding its struct to the
// list.
TYPED_TEST_SUITE(RendererBackEndTest, BackEnds);

// The square of 10 is scaled to 20 and then moved, so it covers 20 to 40 across and 30 to 50 down.
// Scaling after the move would put its corner at 40, 60 instead. The last probe, at 5, 5, lies
// where the square would appear without its offset.
TYPED_TEST(RendererBackEndTest, ShapesTakeOffsetAndScale)
{
    LRenderer& renderer = this->Renderer();
    PolylineT<float> square;
    SetPoints(square, {0, 0, 10, 0, 10, 10, 0, 10});
    this->Frame(
        [&] {
            renderer.FillPolygon(square, Color(Red), FloatPoint{20, 30}, FloatPoint{2, 2}, true);
        });
    this->ExpectPixels({
        {21, 31, Red},
        {38, 48, Red},
        {42, 40, White},
        {30, 52, White},
        {5, 5, White, "the offset is undone after drawing"},
    });

    // Colour rectangle lists are scaled per axis, moved by the offset and drawn last to first.
    ColorRectListT<float> list;
    // With the scales and offset below, blue becomes 10 by 15 and covers x 60 to 69 and y 10 to
    // 24. Green becomes 20 by 6 and covers x 60 to 79 and y 10 to 15, which makes 80, 15 and 75,
    // 16 the first pixels outside it.
    list.rects.Add({0, 0, 5, 5, Blue});
    list.rects.Add({0, 0, 10, 2, Green});
    list.scaleX = 2;
    list.scaleY = 3;
    this->Frame([&] { renderer.DrawColorRectList(list, DoublePoint{60, 10}, false); });
    this->ExpectPixels({
        {60, 10, Blue, "the first rectangle is drawn over the second"},
        {69, 24, Blue},
        {75, 11, Green},
        {79, 15, Green},
        {80, 15, White},
        {75, 16, White},
    });
}

TYPED_TEST(RendererBackEndTest, BitmapsStretchAndTheirOwnSizeIsDrawnAsItIs)
{
    LRenderer& renderer = this->Renderer();
    const ConstRCPtr<LBitmap> bitmap = HalfAndHalf();
    this->Frame(
        [&]
        {
            // Twice the source's size, so the change from red to blue moves from 5 to 10 pixels
            // in, at x 20. The probes keep away from that seam, where stretching may mix the two
            // colours.
            renderer.DrawBitmap(bitmap, LongRect{10, 10, 20, 20}, ResizeTypeStretch);
            // Source and destination are both 10 by 10, so the resize type must make no
            // difference.
            renderer.DrawBitmap(bitmap, LongRect{40, 10, 10, 10}, 7);
            // The part starts at column 5, in the blue half. Drawing from the parent's left edge
            // by mistake would show red.
            renderer.DrawBitmap(bitmap->CreateSubBitmap(5, 0, 5, 10), LongRect{90, 40, 5, 10},
                                ResizeTypeStretch);
        });
    this->ExpectPixels({
        {12, 15, Red},
        {27, 28, Blue},
        {31, 15, White},
        {40, 10, Red, "the source's size is drawn as it is, whatever the mode"},
        {49, 19, Blue},
        {90, 40, Blue, "a sub-bitmap draws its own rectangle"},
        {94, 49, Blue},
    });
}

TYPED_TEST(RendererBackEndTest, OffscreenSurfacesAreShownAndScrolled)
{
    LRenderer& renderer = this->Renderer();
    ConstRCPtr<LRenderContextInfo> offscreen;
    ASSERT_EQ(
        renderer.InitRenderContextInfo(LongRect{0, 0, 40, 30}, this->rendererWindow.handle, true, offscreen),
        0);
    renderer.RenderStart(offscreen);
    // The offscreen context has a state stack of its own, so it needs its own clip, popped again
    // before its frame finishes.
    renderer.PushClip(DoubleRect{0, 0, 40, 30}, DoubleRect{0, 0, 40, 30}, ConstRCPtr<LStencil>(), false);
    // Blending is off because a transparent colour blended over the surface would leave the old
    // contents unchanged.
    renderer.FillRect(LongRect{0, 0, 40, 30}, Color(0u), false);
    renderer.FillRect(LongRect{0, 0, 10, 10}, Color(Red), true);
    renderer.PopState();
    renderer.RenderFinish(offscreen);
    const auto show = [&]
    {
        this->Frame(
            [&]
            {
                // Repainted each time because the surface is blended over the window: its
                // transparent parts would otherwise show the previous picture.
                renderer.FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                EXPECT_EQ(renderer.DrawOffscreenSurface(offscreen, LongPoint{50, 20}, LongRect{0, 0, 40, 30}),
                          0);
            });
    };
    show();
    // The red square fills 0 to 9 on the surface, which is shown at 50, 20, so it covers x 50 to
    // 59 and y 20 to 29 in the window.
    this->ExpectPixels({
        {50, 20, Red},
        {59, 29, Red},
        {60, 29, White, "the rest of the surface is transparent"},
    });

    // Scrolling happens between frames. The square moves to 10, 5 on the surface, thus 60, 25 in
    // the window, and the place it left must be transparent, not a second copy.
    EXPECT_EQ(renderer.ScrollOffscreenSurface(offscreen, LongPoint{10, 5}), 0);
    show();
    this->ExpectPixels({
        {50, 20, White},
        {60, 25, Red},
        {69, 34, Red},
        {70, 34, White},
    });
    // The square stayed inside the 40 by 30 surface, so scrolling back restores it whole.
    EXPECT_EQ(renderer.ScrollOffscreenSurface(offscreen, LongPoint{-10, -5}), 0);
    show();
    EXPECT_EQ(this->Pixel(50, 20), Red);
    EXPECT_EQ(this->Pixel(60, 25), White);

    // A window's context is no offscreen surface, and a null context is none either; both are
    // refused with an error code, not an exception.
    const ConstRCPtr<LRenderContextInfo>& window = this->target->context;
    EXPECT_EQ(renderer.ScrollOffscreenSurface(window, LongPoint{1, 1}),
              static_cast<HRESULT>(VOSK_E_INVALIDARG));
    EXPECT_EQ(renderer.ScrollOffscreenSurface(ConstRCPtr<LRenderContextInfo>(), LongPoint{1, 1}),
              static_cast<HRESULT>(VOSK_E_INVALIDARG));
    // Drawing needs an active frame, so this refusal is checked inside one.
    this->Frame(
        [&]
        {
            EXPECT_EQ(renderer.DrawOffscreenSurface(window, LongPoint{0, 0}, LongRect{0, 0, 5, 5}),
                      static_cast<HRESULT>(VOSK_E_INVALIDARG));
        });
}

// Two bitmaps with equal pixels but separate identities show that the cache tracks use per bitmap.
// Changing their pixels after caching tells a cached copy, still red, from a newly made one,
// green.
TYPED_TEST(RendererBackEndTest, CachedBitmapsUnusedForAPurgePeriodAreReleased)
{
    LRenderer& renderer = this->Renderer();
    const ConstRCPtr<LBitmap> first = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    const ConstRCPtr<LBitmap> second = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    const auto draw = [&]
    {
        this->Frame(
            [&]
            {
                renderer.DrawBitmap(first, LongRect{0, 0, 10, 10}, ResizeTypeStretch);
                renderer.DrawBitmap(second, LongRect{20, 0, 10, 10}, ResizeTypeStretch);
            });
    };
    draw();
    // Five minutes pass: the first purge finds everything used since the start.
    this->application->now += 300001;
    this->Frame([] {});
    Paint(first, 0, 10, Green);
    Paint(second, 0, 10, Green);
    this->application->now += 1;
    // One use after the first purge's mark is what saves the second bitmap from the next purge.
    this->Frame([&] { renderer.DrawBitmap(second, LongRect{20, 0, 10, 10}, ResizeTypeStretch); });
    EXPECT_EQ(this->Pixel(25, 5), Red) << "still the cached bitmap";

    // At the next purge the first bitmap, unused since the previous one, goes; the second stays.
    this->application->now += 300000;
    this->Frame([] {});
    draw();
    EXPECT_EQ(this->Pixel(5, 5), Green) << "drawn again from the changed pixels";
    EXPECT_EQ(this->Pixel(25, 5), Red);
}

// Text is as many pixels high and wide at every screen resolution as at 96 DPI: the skins double their font
// size from 160 DPI, and that alone doubles the text. Each resolution gets a renderer made while the screen
// has it, as a program started there would.
TYPED_TEST(RendererBackEndTest, TextKeepsItsPixelSizeAtEveryResolution)
{
    struct Text
    {
        LongRect ink;
        float measuredWidth = 0;
    };
    const auto textAt = [this](UINT dpi, float points)
    {
        // Must come before the renderer is created, since the case under test is a renderer that
        // starts at this resolution.
        tessel::um::SetDpi(dpi);
        RenderTarget at(
            LRenderer::Create(TypeParam::type, LongRect{0, 0, Width, Height}, this->rendererWindow.handle),
            TypeParam::clipsFrames);
        // The application refers to the local renderer while the font is made, measured and drawn,
        // and gets the fixture's renderer back before the local target is destroyed.
        this->application->renderer = at.renderer;
        const ConstRCPtr<LFont> font = LFont::GetFont(L"DejaVu Sans", points, 0);
        Text text;
        text.measuredWidth = at.renderer->MeasureText(L"Hgx", font).width;
        at.Frame(
            [&]
            {
                at.renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                at.renderer->DrawText(L"Hgx", font, LongPoint{10, 10}, Color(Black));
            });
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns one.
        EXPECT_TRUE(at.InkBounds(text.ink)) << dpi << " DPI";
        this->application->renderer = this->target->renderer;
        return text;
    };

    // The yardstick for all other resolutions: 9 points at 96 DPI are 9 * 96 / 72 = 12 pixels. H
    // and g together span the height from capitals to descenders.
    const Text standard = textAt(96, 9);
    EXPECT_NEAR(standard.ink.height, 12, 2) << "9 points: a 12-pixel em";
    // 159 is the last resolution before the skins double their sizes. Text that followed the
    // screen would have an em of 18 pixels at 144 DPI and fail.
    for (const UINT dpi : {120u, 144u, 159u})
    {
        const Text text = textAt(dpi, 9);
        EXPECT_NEAR(text.ink.height, standard.ink.height, 1) << dpi << " DPI";
        EXPECT_NEAR(text.ink.width, standard.ink.width, 1) << dpi << " DPI";
        EXPECT_NEAR(text.measuredWidth, standard.measuredWidth, 1) << dpi << " DPI";
    }
    // 18 points must give an em of 24 pixels here, twice the standard, not 48 as true points would
    // at 192 DPI. The tolerances are wider because doubling the standard also doubles its rounding
    // error.
    for (const UINT dpi : {160u, 192u})
    {
        const Text text = textAt(dpi, 18);
        EXPECT_NEAR(text.ink.height, 2 * standard.ink.height, 2) << dpi << " DPI";
        EXPECT_NEAR(text.ink.width, 2 * standard.ink.width, 2) << dpi << " DPI";
        EXPECT_NEAR(text.measuredWidth, 2 * standard.measuredWidth, 4) << dpi << " DPI";
    }
}

} // namespace
} // namespace Vosk
