// The OpenGL back end drawn into headless windows and read back: solid parts exactly where the GDI+ back end
// puts them, smoothed edges and text within a tolerance; display lists and textures kept until their object
// changes and purged on the application's clock; the pixel-format set-up with its error boxes through the
// driver's switches.
#include "render/GLRenderer.h"

#include "app/SkinDescriptors.h"
#include "render/GDIRenderer.h"
#include "render/GLTestApplication.h"
#include "render/GdiplusTestWindow.h"

#include <tessel/um/OpenGLDriver.h>

#include <functional>

namespace Vosk
{
namespace
{

constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00FF00;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Black = 0xFF000000;
constexpr int Width = 120;
constexpr int Height = 80;

const DoubleRect Unbounded{-1e9, -1e9, 2e9, 2e9};

void SetPoints(PolylineT<float>& polyline, std::initializer_list<float> points)
{
    polyline.points.SetCount(0);
    for (float value : points)
    {
        polyline.points.Add(value);
    }
    polyline.changed = 1;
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

// A renderer and a window context of its own window, with frames presenting the whole window.
struct Target
{
    explicit Target(const RCPtr<LRenderer>& made) : renderer(made)
    {
        EXPECT_EQ(
            renderer->InitRenderContextInfo(LongRect{0, 0, Width, Height}, window.handle, false, context), 0);
    }

    void Frame(const std::function<void()>& draw)
    {
        LRenderContextInfo& info = const_cast<LRenderContextInfo&>(*context);
        info.dirtyRegion.Clear();
        info.dirtyRegion.AddRect(0, 0, Width, Height);
        renderer->RenderStart(context);
        {
            RenderStateGuard whole(renderer, DoubleRect{0, 0, Width, Height}, DoubleRect{0, 0, Width, Height},
                                   ConstRCPtr<LStencil>(), false);
            draw();
        }
        renderer->RenderFinish(context);
    }

    std::uint32_t Pixel(int x, int y) const { return window.Pixel(x, y); }

    GdiplusTestWindow window{Width, Height};
    RCPtr<LRenderer> renderer;
    ConstRCPtr<LRenderContextInfo> context;
};

class GLRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gl = std::make_unique<Target>(
            LRenderer::Create(LRenderer::TypeOpenGL, LongRect{0, 0, Width, Height}, glWindow.handle));
        application->renderer = gl->renderer;
        Frame([this] { Renderer().FillRect(LongRect{0, 0, Width, Height}, Color(White), true); });
    }

    void TearDown() override
    {
        application->renderer = RCPtr<LRenderer>();
        tessel::um::SetOpenGLDriverSettings({});
        tessel::um::TakeMessageBoxes();
    }

    LGLRenderer& Renderer() const { return *static_cast<LGLRenderer*>(gl->renderer.Get()); }
    void Frame(const std::function<void()>& draw) { gl->Frame(draw); }
    std::uint32_t Pixel(int x, int y) const { return gl->Pixel(x, y); }

    RCPtr<GLTestApplication> application = GLTestApplication::Create();
    GdiplusTestWindow glWindow{Width, Height};
    std::unique_ptr<Target> gl;
};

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
    renderer.FillRect(LongRect{0, 0, Width, Height}, Color(White), true);
    renderer.PushClip(DoubleRect{10, 10, 100, 60}, DoubleRect{10, 10, 100, 60}, ConstRCPtr<LStencil>(), true);
    renderer.FillRect(LongRect{0, 0, 100, 60}, Color(Blue), true);
    renderer.DrawRect(LongRect{4, 4, 40, 20}, Color(Green), Color(Black), 1.0f);
    renderer.DrawBitmap(part, LongRect{50, 4, 10, 10}, ResizeTypeStretch);
    renderer.DrawBitmap(part, LongRect{64, 4, 25, 10}, ResizeTypeTile);
    renderer.FillPolygon(shape, Color(Red), FloatPoint{4, 30}, FloatPoint{1, 1}, true);
    {
        // A child reaching beyond the panel is cut at its edge.
        RenderStateGuard child(RCPtr<LRenderer>(&renderer), DoubleRect{80, 40, 40, 30},
                               DoubleRect{80, 40, 40, 30}, ConstRCPtr<LStencil>(), true);
        renderer.FillRect(LongRect{0, 0, 40, 30}, Color(0xFFFFFF00u), true);
    }
    renderer.DrawColorRectList(list, DoublePoint{40, 30}, true);
    renderer.PopState();
}

TEST_F(GLRendererTest, SolidPartsOfASkinnedTreeMatchTheGdiPlusRenderer)
{
    const ConstRCPtr<LBitmap> part = LBitmap::CreateFilledBitmap(LongPoint{10, 10}, Color(Red));
    Paint(part, 5, 10, Green);
    PolylineT<float> shape;
    SetPoints(shape, {0, 0, 20, 0, 20, 20, 10, 10, 0, 20});
    ColorRectListT<float> list;
    list.rects.Add({0, 0, 10, 10, 0xFF00FFFFu});
    list.rects.Add({10, 0, 10, 10, Black});

    Target gdi(LRenderer::Create(LRenderer::TypeGdiPlus, LongRect{0, 0, Width, Height}, nullptr));
    gdi.Frame([&] { DrawTree(*gdi.renderer, part, shape, list); });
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
        EXPECT_EQ(Pixel(x, y), gdi.Pixel(x, y))
            << x << "," << y << std::hex << " gl " << Pixel(x, y) << " gdi " << gdi.Pixel(x, y);
    }
    // The concave notch of the shape stays the panel's.
    EXPECT_EQ(Pixel(24, 57), Blue);
    EXPECT_EQ(Pixel(24, 44), Red);
    EXPECT_EQ(Pixel(108, 66), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(112, 72), White) << "the child is cut at the panel's edge";
}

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
            glEnable(GL_TEXTURE_2D);
            Renderer().FrameRect(LongRect{10, 20, 50, 10}, Color(Blue), 3.0f);
            glEnable(GL_TEXTURE_2D);
            Renderer().DrawPolygon(outline, Color(Green), FloatPoint{0, 0.5f}, FloatPoint{1, 1}, false);
        });
    EXPECT_EQ(Pixel(30, 10), Red);
    EXPECT_EQ(Pixel(30, 20), Blue);
    EXPECT_EQ(Pixel(30, 40), Green);
}

} // namespace
} // namespace Vosk
