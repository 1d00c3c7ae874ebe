// For the GDI+ back end's tests: GDI+ started once for the test program (as the application does), and a
// headless top-level window whose image the tests read back.
#pragma once

#include <windows.h>

#include <gdiplus.h>

#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace Vosk
{

class GdiplusEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(m_token); }

private:
    ULONG_PTR m_token = 0;
};

// Registered once, however many test files include this.
inline testing::Environment* const StartedGdiplus = testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

class GdiplusTestWindow
{
public:
    GdiplusTestWindow(int width, int height)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"VoskGdiplusTestWindow";
        wc.hInstance = GetModuleHandleW(nullptr);
        RegisterClassW(&wc);
        handle = CreateWindowExW(0, L"VoskGdiplusTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    GdiplusTestWindow(const GdiplusTestWindow&) = delete;
    GdiplusTestWindow& operator=(const GdiplusTestWindow&) = delete;
    ~GdiplusTestWindow() { DestroyWindow(handle); }

    std::uint32_t Pixel(int x, int y) const { return tessel::um::ReadPixel(handle, x, y); }

    // Paints the whole window straight through GDI+, behind the renderer's back.
    void Paint(Gdiplus::ARGB color) const
    {
        using namespace Gdiplus::DllExports;
        Gdiplus::GpGraphics* graphics = nullptr;
        ASSERT_EQ(GdipCreateFromHWND(handle, &graphics), Gdiplus::Ok);
        GdipGraphicsClear(graphics, color);
        GdipDeleteGraphics(graphics);
    }

    HWND handle = nullptr;
};

// Channels of two colours differ by at most the tolerance.
inline bool NearColor(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (difference > tolerance || difference < -tolerance)
        {
            return false;
        }
    }
    return true;
}

} // namespace Vosk
