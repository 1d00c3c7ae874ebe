// GDI+ graphics of windows and window DCs: drawing lands in the window's image when the graphics is flushed
// or deleted, over what the window showed, and the graphics, like bitmaps made in memory, reports the
// screen's resolution.
#include <gdiplus.h>
#include <windows.h>

#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace
{

class WindowGraphicsTest : public testing::Test
{
protected:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 30;

    void SetUp() override
    {
        GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"GdiplusTestWindow";
        wc.hInstance = GetModuleHandleW(nullptr);
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, L"GdiplusTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        tessel::um::SetDpi(96);
        GdiplusShutdown(token_);
    }

    static void Fill(GpGraphics* graphics, ARGB color, INT x, INT y, INT w, INT h)
    {
        GpSolidFill* brush = nullptr;
        ASSERT_EQ(GdipCreateSolidFill(color, &brush), Ok);
        EXPECT_EQ(GdipFillRectangleI(graphics, brush, x, y, w, h), Ok);
        GdipDeleteBrush(brush);
    }

    ULONG_PTR token_ = 0;
    HWND window_ = nullptr;
};

TEST_F(WindowGraphicsTest, DrawingThroughTheWindowLandsInItsImage)
{
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipCreateFromHWND(window_, &graphics), Ok);
    Fill(graphics, 0xFF102030, 0, 0, kWidth, kHeight);
    Fill(graphics, 0xFFFF0000, 4, 5, 6, 7);
    EXPECT_NE(tessel::um::ReadPixel(window_, 4, 5), 0xFFFF0000u) << "not shown before it is flushed";
    ASSERT_EQ(GdipFlush(graphics, FlushIntentionSync), Ok);
    EXPECT_EQ(tessel::um::ReadPixel(window_, 4, 5), 0xFFFF0000u);
    EXPECT_EQ(tessel::um::ReadPixel(window_, 9, 11), 0xFFFF0000u);
    EXPECT_EQ(tessel::um::ReadPixel(window_, 10, 11), 0xFF102030u);
    // A half-transparent fill blends over what is there and shows opaque.
    Fill(graphics, 0x80FFFFFF, 20, 20, 2, 2);
    ASSERT_EQ(GdipDeleteGraphics(graphics), Ok);
    const uint32_t blended = tessel::um::ReadPixel(window_, 20, 20);
    EXPECT_EQ(blended >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), (0x10 + 0xFF) / 2, 2);

    // A graphics of a window DC starts from what the window shows.
    HDC dc = GetDC(window_);
    ASSERT_EQ(GdipCreateFromHDC(dc, &graphics), Ok);
    Fill(graphics, 0xFF00FF00, 0, 0, 2, 2);
    ASSERT_EQ(GdipDeleteGraphics(graphics), Ok);
    ReleaseDC(window_, dc);
    EXPECT_EQ(tessel::um::ReadPixel(window_, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(tessel::um::ReadPixel(window_, 4, 5), 0xFFFF0000u);
}

TEST_F(WindowGraphicsTest, ResolutionAgreesWithTheDeviceCapabilities)
{
    tessel::um::SetDpi(144);
    HDC dc = GetDC(window_);
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(dc, &graphics), Ok);
    REAL dpi = 0;
    EXPECT_EQ(GdipGetDpiX(graphics, &dpi), Ok);
    EXPECT_EQ(dpi, static_cast<REAL>(GetDeviceCaps(dc, LOGPIXELSX)));
    EXPECT_EQ(dpi, 144.0f);
    GdipDeleteGraphics(graphics);
    ReleaseDC(window_, dc);

    // A bitmap made in memory has the screen's resolution too, so text measured on it is sized as in the
    // window.
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
    EXPECT_EQ(GdipGetDpiX(graphics, &dpi), Ok);
    EXPECT_EQ(dpi, 144.0f);
    EXPECT_EQ(GdipGetDpiY(graphics, &dpi), Ok);
    EXPECT_EQ(dpi, 144.0f);
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(bitmap);
}

TEST_F(WindowGraphicsTest, NoWindowNoGraphics)
{
    GpGraphics* graphics = reinterpret_cast<GpGraphics*>(1);
    EXPECT_EQ(GdipCreateFromHWND(nullptr, &graphics), InvalidParameter);
    HWND gone = window_;
    DestroyWindow(window_);
    window_ = nullptr;
    EXPECT_EQ(GdipCreateFromHWND(gone, &graphics), InvalidParameter);
    EXPECT_EQ(GdipCreateFromHDC(nullptr, &graphics), InvalidParameter);
    EXPECT_EQ(graphics, nullptr);
}

} // namespace
