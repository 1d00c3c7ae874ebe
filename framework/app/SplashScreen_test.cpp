#include "app/SplashScreen.h"

#include "render/Color.h"

#include <core/Clock.h>
#include <tessel/um/Control.h>
#include <tessel/um/Desktop.h>

#include <WaitFor.h>
#include <windows.h>

#include <commctrl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace Vosk
{
namespace
{

using tessel::WaitFor;
using tessel::core::Clock;
using tessel::core::kTimePerMillisecond;
using tessel::core::VirtualTimeScope;

constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Blue = 0xFF0000FF;

// A window pixel of a system colour.
std::uint32_t SystemPixel(int index)
{
    const COLORREF colour = GetSysColor(index);
    return 0xFF000000u | GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
}

// This process's top-level window of the splash class, or null. FindWindowW would also find the splash of
// another test program running at the same time on the machine.
HWND FindOwnSplashWindow()
{
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM result) -> BOOL
        {
            WCHAR name[32] = {};
            if (GetClassNameW(window, name, 32) == 0 || std::wstring_view(name) != L"SplashWnd")
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A red image with a blue 10 x 10 square at its top-left corner.
ConstRCPtr<LBitmap> Picture(int width, int height)
{
    ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint(width, height), Color(Red));
    const ConstRCPtr<LBitmapData> data =
        LBitmapData::Create(bitmap, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite);
    for (int y = 0; y < 10; ++y)
    {
        for (int x = 0; x < 10; ++x)
        {
            *data->PixelAt(x, y) = static_cast<std::int32_t>(Blue);
        }
    }
    return bitmap;
}

class SplashScreenTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token); }

    void SetUp() override
    {
        tessel::um::SetScreenSize(1024, 768);
        tessel::um::SetWorkArea(RECT{0, 0, 1024, 728});
    }
    void TearDown() override
    {
        virtualTime.reset();
        splash.Stop();
    }

    // Starts a splash of a 120 x 80 picture on the real clock (the thread is ready within its wait), then
    // steps the clock from here on.
    void StartShown()
    {
        splash.SetImage(Picture(120, 80));
        splash.Start();
        window = splash.GetWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WaitFor([&] { return tessel::um::ReadPixel(window, 60, 40) == Red; }));
        virtualTime.emplace();
    }

    // The bar's width at a position, 0 to 100, in the 120 x 80 window: 112 pixels across.
    static int Filled(int position) { return 112 * position / 100; }
    bool ShowsBarAt(int position) const
    {
        const int filled = Filled(position);
        return (filled == 0 ||
                tessel::um::ReadPixel(window, 4 + filled - 1, 68) == SystemPixel(COLOR_HIGHLIGHT)) &&
               (filled == 112 || tessel::um::ReadPixel(window, 4 + filled, 68) == SystemPixel(COLOR_BTNFACE));
    }
    // The animation's timer is the clock's only entry while it runs.
    static bool Animating() { return Clock::Get().NextDue().has_value(); }

    static inline ULONG_PTR token = 0;
    SplashScreen splash;
    HWND window = nullptr;
    std::optional<VirtualTimeScope> virtualTime;
};

TEST_F(SplashScreenTest, ShowsThePictureCentredInTheWorkAreaWithoutActivatingIt)
{
    StartShown();
    EXPECT_TRUE(splash.IsRunning());
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, (1024 - 120) / 2);
    EXPECT_EQ(frame.top, (728 - 80) / 2);
    EXPECT_EQ(frame.right - frame.left, 120);
    EXPECT_EQ(frame.bottom - frame.top, 80);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_NE(GetForegroundWindow(), window);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    // The picture at (0, 0) in its own size; no bar before a position is set.
    EXPECT_EQ(tessel::um::ReadPixel(window, 0, 0), Blue);
    EXPECT_EQ(tessel::um::ReadPixel(window, 9, 9), Blue);
    EXPECT_EQ(tessel::um::ReadPixel(window, 10, 10), Red);
    EXPECT_EQ(tessel::um::ReadPixel(window, 119, 79), Red);
    EXPECT_EQ(tessel::um::ReadPixel(window, 60, 68), Red);
}

TEST_F(SplashScreenTest, AnimatesTheBarInQuarterSecondStepsThenFillsItAtTheLastPosition)
{
    StartShown();
    splash.SetProgress(0, 100, 8);
    ASSERT_TRUE(WaitFor([&] { return Animating() && ShowsBarAt(0); }));
    // The bar lies 4 pixels in from the sides and 4 above the bottom, 16 high, over the picture.
    EXPECT_EQ(tessel::um::ReadPixel(window, 3, 68), Red);
    EXPECT_EQ(tessel::um::ReadPixel(window, 4, 68), SystemPixel(COLOR_BTNFACE));
    EXPECT_EQ(tessel::um::ReadPixel(window, 115, 68), SystemPixel(COLOR_BTNFACE));
    EXPECT_EQ(tessel::um::ReadPixel(window, 116, 68), Red);
    EXPECT_EQ(tessel::um::ReadPixel(window, 60, 59), Red);
    EXPECT_EQ(tessel::um::ReadPixel(window, 60, 60), SystemPixel(COLOR_BTNFACE));
    EXPECT_EQ(tessel::um::ReadPixel(window, 60, 75), SystemPixel(COLOR_BTNFACE));
    EXPECT_EQ(tessel::um::ReadPixel(window, 60, 76), Red);

    // 8 seconds of 4 steps by (100 - 0) / 32 = 3: 32 steps, ending at 96, and then the timer stops.
    for (int step = 1; step <= 32; ++step)
    {
        virtualTime->Advance(250 * kTimePerMillisecond);
        ASSERT_TRUE(WaitFor([&] { return ShowsBarAt(3 * step); })) << "step " << step;
    }
    ASSERT_TRUE(WaitFor([] { return !Animating(); }));
    virtualTime->Advance(1000 * kTimePerMillisecond);
    EXPECT_TRUE(ShowsBarAt(96));

    splash.SetPosition(100);
    ASSERT_TRUE(WaitFor([&] { return ShowsBarAt(100); }));
}

TEST_F(SplashScreenTest, APositionEndsTheAnimation)
{
    StartShown();
    splash.SetProgress(20, 80, 2); // 8 steps of 7
    ASSERT_TRUE(WaitFor([&] { return Animating() && ShowsBarAt(20); }));
    virtualTime->Advance(250 * kTimePerMillisecond);
    ASSERT_TRUE(WaitFor([&] { return ShowsBarAt(27); }));

    splash.SetPosition(50);
    ASSERT_TRUE(WaitFor([&] { return !Animating() && ShowsBarAt(50); }));
    virtualTime->Advance(2000 * kTimePerMillisecond);
    EXPECT_TRUE(ShowsBarAt(50));
}

TEST_F(SplashScreenTest, AnAnimationOfNoTimeIsRefused)
{
    StartShown();
    splash.SetProgress(0, 100, 0);
    splash.SetPosition(30); // the thread has seen the refused animation before this
    ASSERT_TRUE(WaitFor([&] { return ShowsBarAt(30); }));
    EXPECT_FALSE(Animating());
}

TEST_F(SplashScreenTest, StartsOnceKeepsTheFirstImageAndStopsOnce)
{
    splash.SetImage(Picture(120, 80));
    splash.SetImage(Picture(50, 50));
    splash.Start();
    window = splash.GetWindow();
    ASSERT_NE(window, nullptr);
    splash.Start();
    EXPECT_EQ(splash.GetWindow(), window);
    EXPECT_EQ(FindOwnSplashWindow(), window);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 120);
    EXPECT_EQ(client.bottom, 80);

    splash.Stop();
    EXPECT_FALSE(splash.IsRunning());
    EXPECT_FALSE(IsWindow(window)) << "the thread ended within the wait";
    EXPECT_EQ(FindOwnSplashWindow(), nullptr);
    splash.Stop();
    splash.SetPosition(10);
    EXPECT_FALSE(splash.IsRunning());
}

TEST_F(SplashScreenTest, APictureLargerThanTheWorkAreaIsStillCentred)
{
    tessel::um::SetWorkArea(RECT{0, 0, 200, 150});
    splash.SetImage(Picture(300, 200));
    splash.Start();
    window = splash.GetWindow();
    ASSERT_NE(window, nullptr);
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, -50);
    EXPECT_EQ(frame.top, -25);
}

TEST_F(SplashScreenTest, WithoutAnImageTheStartTimesOutAndTheProgramGoesOn)
{
    virtualTime.emplace();
    tessel::um::CaptureDebugOutput(true);
    const auto before = Clock::Get().Now();
    splash.Start();
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "Error starting SplashThread\n");
    tessel::um::CaptureDebugOutput(false);
    EXPECT_EQ(Clock::Get().Now() - before, 5000 * kTimePerMillisecond);
    EXPECT_EQ(splash.GetWindow(), nullptr);
    splash.SetProgress(0, 100, 8);
    splash.SetPosition(100);
    virtualTime.reset(); // the stop waits for the thread on the real clock
    splash.Stop();
    EXPECT_FALSE(splash.IsRunning());
}

TEST_F(SplashScreenTest, StopsWhileAnimating)
{
    StartShown();
    splash.SetProgress(0, 100, 8);
    ASSERT_TRUE(WaitFor([&] { return Animating(); }));
    for (int step = 1; step <= 2; ++step)
    {
        virtualTime->Advance(250 * kTimePerMillisecond);
        ASSERT_TRUE(WaitFor([&] { return ShowsBarAt(3 * step); }));
    }
    // The stop's wait for the thread runs on the real clock, as in the program; the animation goes on there.
    virtualTime.reset();
    splash.Stop();
    EXPECT_FALSE(splash.IsRunning());
    EXPECT_EQ(splash.GetWindow(), nullptr);
    EXPECT_FALSE(IsWindow(window)) << "the thread ended within the wait";
}

} // namespace
} // namespace Vosk
