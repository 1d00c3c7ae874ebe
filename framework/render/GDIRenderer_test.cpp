#include "render/GDIRenderer.h"

#include "app/SkinDescriptors.h"
#include "app/TestApplication.h"
#include "render/RendererTestSupport.h"

#include <functional>
#include <string>

namespace Vosk
{
namespace
{

constexpr int Width = 120;
constexpr int Height = 80;

class GDIRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(
            renderer->InitRenderContextInfo(LongRect{0, 0, Width, Height}, window.handle, false, context), 0);
        // A white window drawn as a whole.
        Frame([this] { renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true); });
    }

    // One frame presenting the dirty rectangle (the whole window by default).
    void Frame(const std::function<void()>& draw, const LongRect& dirty = LongRect{0, 0, Width, Height})
    {
        LRenderContextInfo& info = const_cast<LRenderContextInfo&>(*context);
        info.dirtyRegion.Clear();
        info.dirtyRegion.AddRect(dirty.x, dirty.y, dirty.x + dirty.width, dirty.y + dirty.height);
        renderer->RenderStart(context);
        draw();
        renderer->RenderFinish(context);
    }

    std::uint32_t Pixel(int x, int y) const { return window.Pixel(x, y); }

    // The bounding box of the pixels that differ from white; false when there are none.
    bool InkBounds(LongRect& bounds) const
    {
        int left = Width, top = Height, right = -1, bottom = -1;
        for (int y = 0; y < Height; ++y)
        {
            for (int x = 0; x < Width; ++x)
            {
                if (Pixel(x, y) != White)
                {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
            }
        }
        bounds = LongRect{left, top, right - left + 1, bottom - top + 1};
        return right >= 0;
    }

    GdiplusTestWindow window{Width, Height};
    RCPtr<LGDIRenderer> renderer = LGDIRenderer::Create();
    ConstRCPtr<LRenderContextInfo> context;
};

TEST_F(GDIRendererTest, TheFactoryMakesItForTypeOne)
{
    const RCPtr<LRenderer> made = LRenderer::Create(LRenderer::TypeGdiPlus, LongRect{0, 0, 10, 10}, nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetRendererTypeCode(), 1);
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
            renderer->FillRect(LongRect{10, 10, 20, 15}, Color(Red), true);
            renderer->FrameRect(LongRect{40, 10, 20, 15}, Color(Blue), 1.0f);
            renderer->DrawRect(LongRect{70, 10, 20, 15}, Color(Green), Color(Black), 1.0f);
            renderer->DrawRect(LongRect{10, 40, 20, 15}, Color(0x00FF0000u), Color(0x00000000u), 1.0f);
        });
    EXPECT_EQ(Pixel(10, 10), Red);
    EXPECT_EQ(Pixel(29, 24), Red);
    EXPECT_EQ(Pixel(30, 24), White);
    EXPECT_EQ(Pixel(29, 25), White);
    EXPECT_EQ(Pixel(9, 10), White);

    // The outline covers columns 40 to 60 and rows 10 to 25, as GDI+ draws a rectangle.
    EXPECT_EQ(Pixel(40, 10), Blue);
    EXPECT_EQ(Pixel(60, 25), Blue);
    EXPECT_EQ(Pixel(50, 10), Blue);
    EXPECT_EQ(Pixel(40, 17), Blue);
    EXPECT_EQ(Pixel(50, 17), White) << "an outline only";
    EXPECT_EQ(Pixel(39, 10), White);

    EXPECT_EQ(Pixel(80, 17), Green);
    EXPECT_EQ(Pixel(70, 17), Black);
    EXPECT_EQ(Pixel(80, 10), Black);
    EXPECT_EQ(Pixel(20, 47), White) << "nothing for colours of no alpha";
}

TEST_F(GDIRendererTest, AlphaBlendsOverWhatIsThere)
{
    Frame([this] { renderer->FillRect(LongRect{10, 10, 20, 20}, Color(0x80FF0000u), true); });
    EXPECT_TRUE(NearColor(Pixel(15, 15), 0xFFFF7F7F, 2)) << std::hex << Pixel(15, 15);
    EXPECT_EQ(Pixel(35, 15), White);
}

TEST_F(GDIRendererTest, OnlyTheDirtyRectanglesAreShown)
{
    window.Paint(Blue);
    Frame(
        [this] {
            renderer->FillRect(LongRect{0, 0, Width, Height}, Color(Red), true);
        },
        LongRect{10, 20, 30, 5});
    EXPECT_EQ(Pixel(10, 20), Red);
    EXPECT_EQ(Pixel(39, 24), Red);
    EXPECT_EQ(Pixel(40, 24), Blue);
    EXPECT_EQ(Pixel(10, 25), Blue);
    EXPECT_EQ(Pixel(0, 0), Blue);
}

// Every operation that draws in control coordinates, asked to cover local (-10..9, 0..4): inside a clip at
// (30, 20) only the part right of x = 30 shows, moved by the origin.
struct OriginCase
{
    const char* name;
    std::function<void(LGDIRenderer&, PolylineT<float>&, ColorRectListT<float>&)> draw;
};

TEST_F(GDIRendererTest, ClipAndOriginApplyToEveryDrawingOperation)
{
    const Color red(Red);
    const FloatPoint none{0, 0};
    const FloatPoint unit{1, 1};
    const OriginCase cases[] = {
        {"FillRect",
         [&](LGDIRenderer& r, auto&, auto&) {
             r.FillRect(LongRect{-10, 0, 20, 5}, red, true);
         }},
        {"FrameRect",
         [&](LGDIRenderer& r, auto&, auto&) {
             r.FrameRect(LongRect{-10, 2, 20, 10}, red, 3.0f);
         }},
        {"DrawRect",
         [&](LGDIRenderer& r, auto&, auto&) {
             r.DrawRect(LongRect{-10, 0, 20, 5}, red, Color(), 1.0f);
         }},
        {"DrawLine",
         [&](LGDIRenderer& r, auto&, auto&) {
             r.DrawLine({-10, 2}, {10, 2}, red, 3.0f);
         }},
        {"DrawLineSegments",
         [&](LGDIRenderer& r, auto& line, auto&)
         {
             SetPoints(line, {-10, 2, 10, 2});
             r.DrawLineSegments(line, red, none, unit, true);
         }},
        {"DrawPolyline",
         [&](LGDIRenderer& r, auto& line, auto&)
         {
             SetPoints(line, {-10, 2, 0, 2, 10, 2});
             r.DrawPolyline(line, red, none, unit, false);
         }},
        {"DrawPolygon",
         [&](LGDIRenderer& r, auto& line, auto&)
         {
             SetPoints(line, {-10, 2, 10, 2, 10, 10, -10, 10});
             r.DrawPolygon(line, red, none, unit, true);
         }},
        {"FillPolygon",
         [&](LGDIRenderer& r, auto& line, auto&)
         {
             SetPoints(line, {-10, 0, 10, 0, 10, 5, -10, 5});
             r.FillPolygon(line, red, none, unit, true);
         }},
        {"DrawColorRectList",
         [&](LGDIRenderer& r, auto&, auto& list)
         {
             list.rects.Add({-10, 0, 20, 5, Red});
             r.DrawColorRectList(list, DoublePoint{0, 0}, true);
         }},
    };
    for (const OriginCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolylineT<float> line;
        line.lineWidth = 3.0f;
        ColorRectListT<float> list;
        Frame(
            [&]
            {
                renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                RenderStateGuard clip(renderer, DoubleRect{30, 20, 40, 30}, Unbounded, ConstRCPtr<LStencil>(),
                                      true);
                c.draw(*renderer, line, list);
            });
        EXPECT_EQ(Pixel(32, 22), Red);
        EXPECT_EQ(Pixel(38, 22), Red);
        EXPECT_EQ(Pixel(27, 22), White) << "clipped";
        EXPECT_EQ(Pixel(29, 22), White) << "clipped";
        EXPECT_EQ(Pixel(2, 2), White) << "moved by the origin";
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
            renderer->FillRect(LongRect{0, 0, 60, 40}, Color(Blue), true);
            {
                RenderStateGuard child(renderer, DoubleRect{40, 5, 40, 10}, DoubleRect{40, 5, 40, 10},
                                       ConstRCPtr<LStencil>(), true);
                renderer->FillRect(LongRect{-100, -100, 300, 300}, Color(Red), true);
            }
            {
                RenderStateGuard child(renderer, DoubleRect{5, 20, 10, 10}, DoubleRect{5, 20, 10, 10},
                                       ConstRCPtr<LStencil>(), true);
                renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Green), true);
            }
            renderer->FillRect(LongRect{0, 35, 5, 5}, Color(Black), true);
        });
    EXPECT_EQ(Pixel(10, 10), Blue);
    EXPECT_EQ(Pixel(50, 15), Red);
    EXPECT_EQ(Pixel(69, 24), Red);
    EXPECT_EQ(Pixel(70, 15), White) << "the child is clipped to the panel";
    EXPECT_EQ(Pixel(50, 25), Blue);
    EXPECT_EQ(Pixel(15, 30), Green);
    EXPECT_EQ(Pixel(24, 39), Green);
    EXPECT_EQ(Pixel(25, 39), Blue);
    EXPECT_EQ(Pixel(10, 45), Black) << "back at the panel's origin";
    EXPECT_EQ(Pixel(14, 49), Black);
    EXPECT_EQ(Pixel(5, 5), White);
}

TEST_F(GDIRendererTest, FillRectWithoutBlendWritesTheBufferItself)
{
    window.Paint(Blue);
    Frame(
        [this]
        {
            renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
            RenderStateGuard clip(renderer, DoubleRect{50, 40, 10, 10}, Unbounded, ConstRCPtr<LStencil>(),
                                  true);
            renderer->FillRect(LongRect{2, 3, 4, 5}, Color(Green), false);
            renderer->FillRect(LongRect{-5, 0, 5000, 3}, Color(Red), false);
            renderer->FillRect(LongRect{1, 20, 3, 3}, Color(0x00000000u), false);
            renderer->FillRect(LongRect{10, 20, 3, 3}, Color(0x80FF0000u), false);
        });
    EXPECT_EQ(Pixel(2, 3), Green) << "bitmap coordinates: no origin, no clip";
    EXPECT_EQ(Pixel(5, 7), Green);
    EXPECT_EQ(Pixel(6, 7), White);
    EXPECT_EQ(Pixel(52, 43), White);
    EXPECT_EQ(Pixel(Width - 1, 0), Red) << "cut at the buffer's edge";
    // The colour replaces the buffer's white, alpha included: presenting blends it over the window's blue.
    EXPECT_EQ(Pixel(2, 21), Blue);
    EXPECT_TRUE(NearColor(Pixel(11, 21), 0xFF80007F, 2)) << std::hex << Pixel(11, 21);
}

TEST_F(GDIRendererTest, PolylinesTakeOffsetAndScale)
{
    PolylineT<float> square;
    SetPoints(square, {0, 0, 10, 0, 10, 10, 0, 10});
    Frame([&] { renderer->FillPolygon(square, Color(Red), FloatPoint{20, 30}, FloatPoint{2, 2}, true); });
    EXPECT_EQ(Pixel(21, 31), Red);
    EXPECT_EQ(Pixel(38, 48), Red);
    EXPECT_EQ(Pixel(42, 40), White);
    EXPECT_EQ(Pixel(30, 52), White);
    EXPECT_EQ(Pixel(5, 5), White) << "the offset is undone after drawing";

    // Colour rectangle lists are scaled per axis, moved by the offset and drawn last to first.
    ColorRectListT<float> list;
    list.rects.Add({0, 0, 5, 5, Blue});
    list.rects.Add({0, 0, 10, 2, Green});
    list.scaleX = 2;
    list.scaleY = 3;
    Frame([&] { renderer->DrawColorRectList(list, DoublePoint{60, 10}, false); });
    EXPECT_EQ(Pixel(60, 10), Blue) << "the first rectangle is drawn over the second";
    EXPECT_EQ(Pixel(69, 24), Blue);
    EXPECT_EQ(Pixel(75, 11), Green);
    EXPECT_EQ(Pixel(79, 15), Green);
    EXPECT_EQ(Pixel(80, 15), White);
    EXPECT_EQ(Pixel(75, 16), White);
}

TEST_F(GDIRendererTest, PolygonsCloseAndSegmentsComeInPairs)
{
    PolylineT<float> triangle;
    triangle.lineWidth = 3;
    SetPoints(triangle, {10, 10, 50, 10, 50, 50});
    Frame([&] { renderer->DrawPolyline(triangle, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, false); });
    EXPECT_EQ(Pixel(30, 10), Red);
    EXPECT_EQ(Pixel(50, 30), Red);
    EXPECT_EQ(Pixel(30, 30), White) << "an open line";
    triangle.changed = 1;
    Frame([&] { renderer->DrawPolygon(triangle, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, false); });
    EXPECT_EQ(Pixel(30, 30), Red) << "closed back to the first point";

    PolylineT<float> segments;
    segments.lineWidth = 3;
    SetPoints(segments, {60, 10, 100, 10, 60, 50, 100, 50, 80, 70});
    Frame(
        [&] {
            renderer->DrawLineSegments(segments, Color(Blue), FloatPoint{0, 0}, FloatPoint{1, 1}, true);
        });
    EXPECT_EQ(Pixel(80, 10), Blue);
    EXPECT_EQ(Pixel(80, 50), Blue);
    EXPECT_EQ(Pixel(60, 30), White) << "no line between the pairs";
    EXPECT_EQ(Pixel(90, 60), White) << "the odd last point is left out";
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
                renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                renderer->FillPolygon(shape, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, keep);
            });
    };
    fill(true);
    EXPECT_EQ(Pixel(20, 20), Red);
    EXPECT_EQ(shape.changed, 0) << "cleared when the path was built";

    // New points without the changed flag: the kept path is drawn.
    SetPoints(shape, {60, 10, 80, 10, 80, 30, 60, 30});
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
    EXPECT_GT(longText.width, shortText.width + 10.0f);

    Frame([&] { renderer->DrawText(L"Tessel", font, LongPoint{20, 30}, Color(Black)); });
    LongRect ink;
    ASSERT_TRUE(InkBounds(ink));
    EXPECT_GE(ink.x, 20);
    EXPECT_LE(ink.x + ink.width, 20 + static_cast<std::int32_t>(shortText.width));
    EXPECT_GT(ink.width, static_cast<std::int32_t>(shortText.width) / 2);
    EXPECT_GE(ink.y, 30 - 1);
    EXPECT_LE(ink.y + ink.height, 30 - 1 + lineHeight);
    EXPECT_GE(ink.height, -ascent / 2);

    // Unknown faces fall back to the generic sans-serif family.
    const ConstRCPtr<LFont> unknown = LFont::GetFont(L"No Such Face", 12.0f, LFont::StyleBold);
    EXPECT_EQ(renderer->GetFontMetrics(unknown, lineHeight, ascent, descent), 0);
    EXPECT_GT(renderer->MeasureText(L"Tessel", unknown).width, 3.0f);
}

TEST_F(GDIRendererTest, OffscreenSurfacesAreDrawnIntoFramesAndScrolled)
{
    ConstRCPtr<LRenderContextInfo> offscreen;
    ASSERT_EQ(renderer->InitRenderContextInfo(LongRect{0, 0, 40, 30}, window.handle, true, offscreen), 0);
    const auto show = [&]
    {
        Frame(
            [&]
            {
                renderer->FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
                EXPECT_EQ(
                    renderer->DrawOffscreenSurface(offscreen, LongPoint{50, 20}, LongRect{0, 0, 40, 30}), 0);
            });
    };
    // Drawn inside the window's frame, as a control caches its content.
    Frame(
        [&]
        {
            renderer->RenderStart(offscreen);
            renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Red), true);
            renderer->RenderFinish(offscreen);
            renderer->FillRect(LongRect{0, 0, 5, 5}, Color(Blue), true);
        });
    EXPECT_EQ(Pixel(2, 2), Blue) << "back in the window's frame";
    EXPECT_EQ(Pixel(50, 20), White) << "an offscreen surface is not presented";
    show();
    EXPECT_EQ(Pixel(50, 20), Red);
    EXPECT_EQ(Pixel(59, 29), Red);
    EXPECT_EQ(Pixel(60, 29), White) << "the rest of the surface is transparent";

    EXPECT_EQ(renderer->ScrollOffscreenSurface(offscreen, LongPoint{10, 5}), 0);
    show();
    EXPECT_EQ(Pixel(50, 20), White);
    EXPECT_EQ(Pixel(60, 25), Red);
    EXPECT_EQ(Pixel(69, 34), Red);
    EXPECT_EQ(Pixel(70, 34), White);
    EXPECT_EQ(renderer->ScrollOffscreenSurface(offscreen, LongPoint{-10, -5}), 0);
    show();
    EXPECT_EQ(Pixel(50, 20), Red);
    EXPECT_EQ(Pixel(60, 25), White);

    EXPECT_EQ(renderer->ScrollOffscreenSurface(context, LongPoint{1, 1}),
              static_cast<HRESULT>(VOSK_E_INVALIDARG));
    EXPECT_EQ(renderer->ScrollOffscreenSurface(ConstRCPtr<LRenderContextInfo>(), LongPoint{1, 1}),
              static_cast<HRESULT>(VOSK_E_INVALIDARG));
    Frame(
        [&]
        {
            EXPECT_EQ(renderer->DrawOffscreenSurface(context, LongPoint{0, 0}, LongRect{0, 0, 5, 5}),
                      static_cast<HRESULT>(VOSK_E_INVALIDARG));
        });
}

TEST_F(GDIRendererTest, OutsideAFrameNothingIsDrawn)
{
    PolylineT<float> line;
    SetPoints(line, {0, 0, 10, 10});
    ColorRectListT<float> list;
    list.rects.Add({0, 0, 5, 5, Red});
    renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Red), true);
    renderer->FillRect(LongRect{0, 0, 10, 10}, Color(Red), false);
    renderer->FrameRect(LongRect{0, 0, 10, 10}, Color(Red), 1);
    renderer->DrawLine({0, 0}, {10, 10}, Color(Red), 1);
    renderer->FillPolygon(line, Color(Red), FloatPoint{0, 0}, FloatPoint{1, 1}, true);
    renderer->DrawColorRectList(list, DoublePoint{0, 0}, true);
    renderer->DrawText(L"x", LFont::GetFont(L"DejaVu Sans", 9, 0), LongPoint{0, 0}, Color(Red));
    EXPECT_EQ(renderer->DrawOffscreenSurface(context, LongPoint{0, 0}, LongRect{0, 0, 5, 5}),
              static_cast<HRESULT>(VOSK_E_INVALIDARG));
    EXPECT_THROW(renderer->DrawBitmap(ConstRCPtr<LBitmap>(), LongRect{0, 0, 5, 5}, 0), std::runtime_error);
    Frame([] {});
    EXPECT_EQ(Pixel(3, 3), White);
}

// Paints the columns from `from` up to `to` of the bitmap's pixels.
void Paint(const ConstRCPtr<LBitmap>& bitmap, int from, int to, std::uint32_t color)
{
    const ConstRCPtr<LBitmapData> data =
        LBitmapData::Create(bitmap, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
    for (std::uint32_t y = 0; y < data->GetHeight(); ++y)
    {
        for (int x = from; x < to; ++x)
        {
            *data->PixelAt(x, static_cast<std::int32_t>(y)) = static_cast<std::int32_t>(color);
        }
    }
}

// A bitmap of 10 x 10 pixels, its left half red and its right half blue.
ConstRCPtr<LBitmap> HalfAndHalf()
{
    const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    Paint(bitmap, 5, 10, Blue);
    return bitmap;
}

TEST_F(GDIRendererTest, BitmapsStretchTileAndCenter)
{
    const ConstRCPtr<LBitmap> bitmap = HalfAndHalf();
    Frame(
        [&]
        {
            renderer->DrawBitmap(bitmap, LongRect{10, 10, 20, 20}, ResizeTypeStretch);
            renderer->DrawBitmap(bitmap, LongRect{10, 40, 25, 10}, ResizeTypeTile);
            renderer->DrawBitmap(bitmap, LongRect{40, 40, 40, 10}, ResizeTypeTile);
            renderer->DrawBitmap(bitmap, LongRect{40, 10, 10, 10}, 7);
            renderer->DrawBitmap(bitmap, LongRect{90, 10, 6, 6}, ResizeTypeCenter);
            renderer->DrawBitmap(bitmap->CreateSubBitmap(5, 0, 5, 10), LongRect{90, 40, 5, 10},
                                 ResizeTypeStretch);
        });
    EXPECT_EQ(Pixel(12, 15), Red);
    EXPECT_EQ(Pixel(27, 28), Blue);
    EXPECT_EQ(Pixel(31, 15), White);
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
    EXPECT_EQ(Pixel(40, 10), Red) << "the source's size is drawn as it is, whatever the mode";
    EXPECT_EQ(Pixel(49, 19), Blue);
    // Centred in a smaller destination: the middle part.
    EXPECT_EQ(Pixel(90, 10), Red);
    EXPECT_EQ(Pixel(92, 15), Red);
    EXPECT_EQ(Pixel(93, 10), Blue);
    EXPECT_EQ(Pixel(95, 15), Blue);
    EXPECT_EQ(Pixel(96, 10), White);
    EXPECT_EQ(Pixel(90, 40), Blue) << "a sub-bitmap draws its own rectangle";
    EXPECT_EQ(Pixel(94, 49), Blue);

    Frame(
        [&]
        {
            try
            {
                renderer->DrawBitmap(bitmap, LongRect{0, 0, 11, 10}, 3);
                ADD_FAILURE();
            }
            catch (const std::invalid_argument& error)
            {
                EXPECT_STREQ(error.what(),
                             "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : "
                             "Vosk::LGDIRenderer::DrawBitmap : Renderer\\Gdi\\GDIRenderer : Line 559");
            }
            renderer->DrawBitmap(ConstRCPtr<LBitmap>(), LongRect{0, 0, 10, 10}, ResizeTypeStretch);
            renderer->DrawBitmap(bitmap, LongRect{0, 0, 0, 10}, ResizeTypeStretch);
        });
}

TEST_F(GDIRendererTest, CachedBitmapsAreReusedPerBitmapAndSize)
{
    const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    Frame([&] { renderer->DrawBitmap(bitmap, LongRect{0, 0, 10, 10}, ResizeTypeStretch); });
    Paint(bitmap, 0, 10, Green);
    Frame(
        [&]
        {
            renderer->DrawBitmap(bitmap, LongRect{20, 0, 10, 10}, ResizeTypeStretch);
            renderer->DrawBitmap(bitmap, LongRect{40, 0, 12, 12}, ResizeTypeStretch);
            // Another bitmap object with the same pixels and size is a key of its own.
            renderer->DrawBitmap(bitmap->CopyImage(), LongRect{60, 0, 10, 10}, ResizeTypeStretch);
        });
    EXPECT_EQ(Pixel(25, 5), Red) << "one size at many places: one cached bitmap";
    EXPECT_EQ(Pixel(45, 5), Green) << "another size: scaled again";
    EXPECT_EQ(Pixel(65, 5), Green);
}

class ClockApplication : public TestApplication
{
public:
    static RCPtr<ClockApplication> Create()
    {
        return RCPtr<ClockApplication>(new ClockApplication(LControlFactory::Create(L"app")));
    }
    std::uint32_t GetTimeMilliseconds() override { return now; }

    std::uint32_t now = 0;

protected:
    using TestApplication::TestApplication;
};

TEST_F(GDIRendererTest, CachedBitmapsUnusedForAPurgePeriodAreReleased)
{
    const RCPtr<ClockApplication> application = ClockApplication::Create();
    application->now = 1000;
    renderer = LGDIRenderer::Create();
    ASSERT_EQ(renderer->InitRenderContextInfo(LongRect{0, 0, Width, Height}, window.handle, false, context),
              0);
    const ConstRCPtr<LBitmap> first = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    const ConstRCPtr<LBitmap> second = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    const auto draw = [&]
    {
        Frame(
            [&]
            {
                renderer->DrawBitmap(first, LongRect{0, 0, 10, 10}, ResizeTypeStretch);
                renderer->DrawBitmap(second, LongRect{20, 0, 10, 10}, ResizeTypeStretch);
            });
    };
    draw();
    // Five minutes pass: the first purge finds everything used since the start.
    application->now += 300001;
    Frame([] {});
    Paint(first, 0, 10, Green);
    Paint(second, 0, 10, Green);
    application->now += 1;
    Frame([&] { renderer->DrawBitmap(second, LongRect{20, 0, 10, 10}, ResizeTypeStretch); });
    EXPECT_EQ(Pixel(25, 5), Red) << "still the cached bitmap";

    // At the next purge the first bitmap, unused since the previous one, goes; the second stays.
    application->now += 300000;
    Frame([] {});
    draw();
    EXPECT_EQ(Pixel(5, 5), Green) << "scaled again from the changed pixels";
    EXPECT_EQ(Pixel(25, 5), Red);
}

} // namespace
} // namespace Vosk
