/*
 * Exercises window behaviour through plain Win32 calls and checks the results with tessel::um
 * helpers that read pixels, lock a window's surface and run the message loop. Each test runs on a
 * fixture that registers one window class, creates windows through Create and destroys them
 * afterwards. Drawing tests write through a device context, a surface or a control's own painting,
 * then read the top-level image back. Window class, screen size and message log are process-wide,
 * so they outlast a single test.
 */
#include <windows.h>

#include <commctrl.h>

#include <tessel/um/Desktop.h>
#include <tessel/um/WindowSurface.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Records the messages a window receives, in order, and passes them on to DefWindowProcW.
struct Recorder
{
    static inline std::vector<std::pair<HWND, UINT>> log;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Logged before the default handling, so messages that DefWindowProcW sends in turn come
        // after the one that caused them.
        log.emplace_back(hwnd, message);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

class Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        // The log is static and would otherwise still hold the messages of the previous test.
        Recorder::log.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Recorder::Proc;
        wc.lpszClassName = L"TestWindow";
        wc.hInstance = GetModuleHandleW(nullptr);
        // A system colour used as a class brush is passed as its index plus one, which keeps index
        // 0 distinct from a null brush. The progress bar test relies on this white background.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        RegisterClassW(&wc);
    }
    void TearDown() override
    {
        for (HWND w : created)
        {
            // Destroying a parent destroys its children too, and a test may have destroyed a
            // window itself, so handles in the list can already be dead.
            if (IsWindow(w))
                DestroyWindow(w);
        }
        // Handles what the destruction left queued, so that it does not run into the next test.
        tessel::um::RunUntilIdle();
    }
    // The rectangle holds edges, not a size: the default gives a 320 by 240 window at (100, 100).
    // For a child it is relative to the parent's client area.
    HWND Create(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, RECT r = {100, 100, 420, 340})
    {
        HWND w = CreateWindowExW(0, L"TestWindow", L"Test", style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        created.push_back(w);
        return w;
    }
    std::vector<HWND> created;
};

TEST_F(Windows, ClientImageIsDrawnThroughADeviceContextAndReadBack)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    // The frame takes 8 pixels on the left, right and bottom and 31 at the top with the caption,
    // so 320 by 240 leaves a client area of 304 by 201.
    EXPECT_EQ(client.right, 320 - 16);
    EXPECT_EQ(client.bottom, 240 - 31 - 8);

    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), window);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT square{10, 20, 30, 40};
    EXPECT_TRUE(FillRect(dc, &square, red));
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    DeleteObject(red);

    EXPECT_EQ(tessel::um::ReadPixel(window, 10, 20), 0xFFFF0000u);
    // FillRect leaves out the right and bottom edges: the square {10, 20, 30, 40} ends at pixel
    // (29, 39), and (30, 40) is already outside.
    EXPECT_EQ(tessel::um::ReadPixel(window, 29, 39), 0xFFFF0000u);
    EXPECT_NE(tessel::um::ReadPixel(window, 30, 40), 0xFFFF0000u);

    tessel::um::WindowSurfaceLock surface(window);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width, client.right);
    EXPECT_EQ(surface->height, client.bottom);
    EXPECT_EQ(surface->stride, client.right * 4);
    // The stride counts bytes and the pixels are 32-bit words, hence the division: 1216 / 4 = 304
    // words a row, so (10, 20) is word 20 * 304 + 10 = 6090.
    EXPECT_EQ(surface->pixels[20 * (surface->stride / 4) + 10], 0xFFFF0000u);
}

TEST_F(Windows, AChildDrawsIntoItsTopLevelImageAtItsOrigin)
{
    HWND top = Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 200, 100});
    HWND child = Create(WS_CHILD | WS_VISIBLE, top, {50, 10, 150, 60});
    {
        tessel::um::WindowSurfaceLock surface(child);
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->origin.x, 50);
        EXPECT_EQ(surface->origin.y, 10);
        EXPECT_EQ(surface->width, 100);
        // Index 0 is the child's own top left pixel, not the image's; it shows up at (50, 10) of
        // the top-level window.
        surface->pixels[0] = 0xFF00FF00u;
        surface.Present(RECT{0, 0, 1, 1});
    }
    EXPECT_EQ(tessel::um::ReadPixel(top, 50, 10), 0xFF00FF00u);
    EXPECT_EQ(tessel::um::ReadPixel(child, 0, 0), 0xFF00FF00u);
    EXPECT_GE(tessel::um::PresentCount(top), 1u);
}

TEST_F(Windows, TheDesktopWindowCoversTheScreen)
{
    tessel::um::SetScreenSize(800, 600);
    RECT client{};
    ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &client));
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    RECT frame{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &frame));
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 800);
    EXPECT_EQ(frame.bottom, 600);
    // No fixture code resets the screen size, so the tests that follow get 1920 by 1080 from here.
    tessel::um::SetScreenSize(1920, 1080);
}

// A placement read from a file may hold anything: an inverted rectangle makes an empty window, an extreme one
// is clamped to the 16-bit coordinates windows live in; nothing overflows.
TEST_F(Windows, APlacementWithAnInvertedOrExtremeRectangleGivesASaneWindow)
{
    const HWND window = Create(WS_OVERLAPPED);
    struct Case
    {
        RECT placed;
        RECT expected;
    };
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    for (const Case& c :
         {Case{RECT{300, 200, 100, 50}, RECT{300, 200, 300, 200}},
          Case{RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, RECT{-32768, -32768, -1, -1}},
          Case{RECT{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, RECT{32767, 32767, 32767, 32767}}})
    {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        placement.showCmd = SW_SHOWNORMAL;
        placement.rcNormalPosition = c.placed;
        EXPECT_TRUE(SetWindowPlacement(window, &placement));
        RECT frame{};
        ASSERT_TRUE(GetWindowRect(window, &frame));
        RECT expected = c.expected;
        // A normal position is given in work area coordinates while GetWindowRect answers in
        // screen coordinates, so the ordinary case moves by the work area's origin. The extreme
        // ones are expected at the clamped limits themselves.
        if (c.placed.left == 300)
            OffsetRect(&expected, work.left, work.top);
        EXPECT_EQ(frame.left, expected.left) << c.placed.left;
        EXPECT_EQ(frame.top, expected.top) << c.placed.left;
        EXPECT_EQ(frame.right, expected.right) << c.placed.left;
        EXPECT_EQ(frame.bottom, expected.bottom) << c.placed.left;
        EXPECT_LE(frame.left, frame.right);
    }
}

TEST_F(Windows, AWindowKeepsItsIcons)
{
    HWND w = Create();
    // Arbitrary values serve as handles, since the test only compares what comes back.
    const HICON big = reinterpret_cast<HICON>(0x40010);
    const HICON small = reinterpret_cast<HICON>(0x40020);
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    // ICON_SMALL2 falls back to the big icon until a small one is set.
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(big))
        << "no small one yet";
    EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)),
              reinterpret_cast<LRESULT>(big))
        << "the previous one";
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
    EXPECT_EQ(SendMessageW(w, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
}

TEST_F(Windows, DestroyedHandlesAreRefused)
{
    HWND window = Create();
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    RECT r;
    // Cleared first, so that the error checked below can only come from GetClientRect.
    SetLastError(0);
    EXPECT_FALSE(GetClientRect(window, &r));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    tessel::um::WindowSurfaceLock surface(window);
    EXPECT_FALSE(surface);
    // A new window never gets the handle of the destroyed one.
    EXPECT_NE(Create(), window);
}

TEST_F(Windows, TheProgressBarStepsWrapsAndIsDrawnAsABar)
{
    HWND top = Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 240, 60});
    // Not added to the created list; it goes away with its parent.
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 20, 20, 200, 20, top,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // These messages answer with the value they replace, so this also checks the default range of
    // 0 to 100.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100)), MAKELONG(0, 100));
    EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 25, 0), 10) << "the default step";
    EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 0);
    // Returns the position before the step, 25; the bar now stands at 50.
    EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 25);
    // Lets the pending paint run before pixels are read.
    tessel::um::RunUntilIdle();
    const uint32_t highlight = 0xFF0078D7u;
    const uint32_t face = 0xFFF0F0F0u;
    EXPECT_EQ(tessel::um::ReadPixel(top, 20, 20), highlight);
    // At 50 of 100 half of the 200 pixel bar is filled: x from 20 to 119 is highlighted, 120 to
    // 219 is not.
    EXPECT_EQ(tessel::um::ReadPixel(top, 119, 39), highlight);
    EXPECT_EQ(tessel::um::ReadPixel(top, 120, 20), face);
    EXPECT_EQ(tessel::um::ReadPixel(top, 219, 39), face);
    EXPECT_EQ(tessel::um::ReadPixel(top, 19, 20), 0xFFFFFFFFu) << "the parent's background";

    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 500, 0), 50);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100) << "clamped to the range";
    // From 100 a step of 25 would reach 125; the expected position is the 25 beyond the end, not
    // 0.
    SendMessageW(bar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 25) << "past the end it starts over";

    const std::string png = testing::TempDir() + "progress.png";
    EXPECT_TRUE(tessel::um::WriteClientPng(top, png));
    EXPECT_FALSE(tessel::um::WriteClientPng(top, "/nonexistent/dir/x.png"));
}

} // namespace
