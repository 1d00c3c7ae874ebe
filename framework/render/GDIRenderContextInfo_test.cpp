/*
 * Checks a render context's buffers and presenting against a real test window. Each test draws
 * into the context's back buffer through its graphics, marks dirty rectangles, calls
 * PrepareSurfaces where the buffers matter, then Present, and reads pixels back from the window.
 * Painting the window blue beforehand shows which pixels Present really copied.
 */
#include "render/GDIRenderContextInfo.h"

#include "render/GdiplusTestWindow.h"

namespace Vosk
{
namespace
{

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00FF00;

class GDIRenderContextTest : public testing::Test
{
protected:
    // ASSERT_EQ returns only from this helper, so after a failed brush the calling test runs on
    // without the fill.
    static void Fill(GdiplusGraphics& graphics, ARGB color, INT x, INT y, INT width, INT height)
    {
        GdiplusSolidFill brush;
        ASSERT_EQ(GdipCreateSolidFill(color, brush.Receive()), Ok);
        EXPECT_EQ(GdipFillRectangleI(graphics.Get(), brush.Get(), x, y, width, height), Ok);
    }

    // Declared before the context because members are initialised in declaration order and the
    // context takes this window's handle.
    GdiplusTestWindow window{64, 48};
    RCPtr<LGDIRenderContextInfo> context =
        LGDIRenderContextInfo::Create(LongRect{0, 0, 64, 48}, window.handle, false);
};

TEST_F(GDIRenderContextTest, PresentsOnlyTheDirtyRectangles)
{
    window.Paint(Blue);
    // The arguments are left, top, right and bottom: this rectangle covers columns 4 to 13 and
    // rows 5 to 14, so 14 and 15 are already outside.
    context->dirtyRegion.AddRect(4, 5, 14, 15);
    context->dirtyRegion.AddRect(30, 20, 40, 22);
    context->PrepareSurfaces();
    Fill(context->GetGraphics(), Red, 0, 0, 64, 48);
    context->Present();

    EXPECT_EQ(window.Pixel(4, 5), Red);
    EXPECT_EQ(window.Pixel(13, 14), Red);
    EXPECT_EQ(window.Pixel(39, 21), Red);
    EXPECT_EQ(window.Pixel(14, 14), Blue) << "right and bottom edges are exclusive";
    EXPECT_EQ(window.Pixel(13, 15), Blue);
    EXPECT_EQ(window.Pixel(0, 0), Blue);
    EXPECT_EQ(window.Pixel(35, 22), Blue);
    EXPECT_EQ(context->dirtyRegion.GetCount(), 2) << "the region is the caller's to clear";

    // An empty dirty region copies nothing.
    context->dirtyRegion.Clear();
    // Wipes the red of the first Present; the buffer is still red, so a wrongly copied pixel would
    // show.
    window.Paint(Blue);
    context->Present();
    EXPECT_EQ(window.Pixel(4, 5), Blue);
}

TEST_F(GDIRenderContextTest, BuffersAreRecreatedOnlyForANewSizeOrAWholeRedraw)
{
    // A whole-window frame starts from fresh, empty buffers: what was drawn before is gone.
    Fill(context->GetGraphics(), Red, 0, 0, 64, 48);
    context->dirtyRegion.AddRect(0, 0, 64, 48);
    context->PrepareSurfaces();
    window.Paint(Blue);
    context->Present();
    EXPECT_EQ(window.Pixel(10, 10), Blue) << "an empty buffer leaves the window's pixels";

    // A partial frame keeps the buffer's content.
    Fill(context->GetGraphics(), Green, 0, 0, 64, 48);
    context->dirtyRegion.Clear();
    context->dirtyRegion.AddRect(0, 0, 10, 10);
    context->PrepareSurfaces();
    context->Present();
    EXPECT_EQ(window.Pixel(5, 5), Green);

    // A new size recreates both buffers at the next frame, even with nothing dirty.
    context->viewport = LongRect{0, 0, 32, 16};
    context->dirtyRegion.Clear();
    context->PrepareSurfaces();
    EXPECT_EQ(context->GetSurface()->GetSize().x, 32);
    EXPECT_EQ(context->GetSurface()->GetSize().y, 16);
    // Brings the second buffer to the front so that its size can be read as well.
    context->SwapSurfaces();
    EXPECT_EQ(context->GetSurface()->GetSize().x, 32) << "the spare buffer too";
    // The green drawn earlier must not survive the size change, so the empty new buffer leaves
    // this blue in place.
    window.Paint(Blue);
    context->dirtyRegion.AddRect(0, 0, 10, 10);
    context->Present();
    EXPECT_EQ(window.Pixel(5, 5), Blue);
}

TEST_F(GDIRenderContextTest, AnEmptyWindowGetsOnePixelBuffersAndOffscreenContextsAreNotPresented)
{
    // A width of 0 and a height of -3 are both raised to 1.
    const RCPtr<LGDIRenderContextInfo> empty =
        LGDIRenderContextInfo::Create(LongRect{0, 0, 0, -3}, window.handle, false);
    EXPECT_EQ(empty->GetSurface()->GetSize().x, 1);
    EXPECT_EQ(empty->GetSurface()->GetSize().y, 1);
    EXPECT_EQ(empty->GetMaxSurfaceSize().x, 4096);

    const RCPtr<LGDIRenderContextInfo> offscreen =
        LGDIRenderContextInfo::Create(LongRect{0, 0, 64, 48}, window.handle, true);
    window.Paint(Blue);
    Fill(offscreen->GetGraphics(), Red, 0, 0, 64, 48);
    offscreen->dirtyRegion.AddRect(0, 0, 10, 10);
    offscreen->Present();
    EXPECT_EQ(window.Pixel(5, 5), Blue);
    ARGB pixel = 0;
    ASSERT_EQ(GdipBitmapGetPixel(offscreen->GetSurface()->GetBitmap(), 5, 5, &pixel), Ok);
    EXPECT_EQ(pixel, Red) << "flushed into its own buffer";
}

} // namespace
} // namespace Vosk
