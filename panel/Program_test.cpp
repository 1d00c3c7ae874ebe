// The control panel program as a person starts it: through its entry, in the test's process, on the headless
// desktop and the stepped clock, with the scripted device-control library. The program's thread runs the
// entry while the test reads the window and gives the program its input.
#include "panel/testing/ProgramRun.h"

#include "testing/ParamLiterals.h"
#include "testing/ScriptedLibrary.h"

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>
#include <tessel/um/Desktop.h>
#include <tessel/um/OpenGLDriver.h>

#include <WaitFor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using tessel::WaitFor;
using tessel::core::kTimePerMillisecond;

using Testing::HasEnded;
using Testing::kMainWindowClass;
using Testing::MainWindow;
using Testing::PanelShell;
using Testing::PressAltF4;
using Testing::ProgramThread;
using Testing::StartProgram;
constexpr std::uint32_t kBackground = 0xFF1E2A38; // the skin's main control

// Where the program keeps its window placement: the profile of the company, the program and the class.
std::wstring PlacementKey()
{
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.rfind(L'.'));
    return L"Software\\Corvid\\" + name + L"\\" + kMainWindowClass;
}

void WritePlacement(const WINDOWPLACEMENT& placement)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PlacementKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"WP", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&placement), sizeof placement);
    RegCloseKey(key);
}

bool ReadPlacement(WINDOWPLACEMENT& placement)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, PlacementKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    DWORD size = sizeof placement;
    const LONG status =
        RegQueryValueExW(key, L"WP", nullptr, nullptr, reinterpret_cast<BYTE*>(&placement), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && size == sizeof placement;
}

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tessel::um::SetScreenSize(1024, 768);
        tessel::um::SetWorkArea(RECT{0, 0, 1024, 728});
        tessel::um::SetDpi(96);
        tessel::um::TakeMessageBoxes();
    }

    // Steps the clock by the redraw period until the condition holds.
    bool Until(const std::function<bool()>& condition)
    {
        return WaitFor(
            [&]
            {
                if (condition())
                {
                    return true;
                }
                m_time.Advance(33 * kTimePerMillisecond);
                return false;
            });
    }

    // The stepping for a program thread's work.
    Testing::Until Stepping()
    {
        return [this](const std::function<bool()>& condition) { return Until(condition); };
    }

    // Whatever a failed check left running ends with the test.
    void TearDown() override
    {
        if (const HWND window = MainWindow())
        {
            PostMessageW(window, WM_CLOSE, 0, 0);
            WaitFor([] { return MainWindow() == nullptr; });
        }
    }

    tessel::core::VirtualTimeScope m_time;
    tessel::registry::TemporaryRegistry m_registry;
    ScriptedLibrary m_library;
};

TEST_F(ProgramTest, StartsWithItsSkinsRootControlAndEndsOnAltF4)
{
    PanelShell shell(ApplicationInstance);
    std::future<int> program = StartProgram(shell);
    HWND window = nullptr;
    ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
    RECT frame{};
    GetWindowRect(window, &frame);
    // Sized by the skin's root control; its place, above and left of the desktop, is brought onto it.
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right - frame.left, 480);
    EXPECT_EQ(frame.bottom - frame.top, 320);
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_TRUE(Until(
        [&] { return tessel::um::ReadPixel(window, client.right / 2, client.bottom / 2) == kBackground; }));
    EXPECT_EQ(tessel::um::ReadPixel(window, 0, 0), kBackground);
    EXPECT_EQ(tessel::um::ReadPixel(window, client.right - 1, client.bottom - 1), kBackground);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_THICKFRAME, 0) << "the skin fixes the size";
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 1u);
    EXPECT_GE(m_library.Calls("ZDCI_FindDevices"), 1)
        << "the engine started with the program (and, without a device, goes on searching)";

    PressAltF4();
    ASSERT_TRUE(Until([&] { return HasEnded(program); }));
    EXPECT_EQ(program.get(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ApplicationInstance);
    EXPECT_GE(m_library.Calls("ZDCI_ReleaseAll"), 1) << "the engine went with the application";
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
    EXPECT_TRUE(tessel::um::TakeMessageBoxes().empty());
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(ReadPlacement(placement));
    EXPECT_EQ(placement.rcNormalPosition.left, 0);
    EXPECT_EQ(placement.rcNormalPosition.top, 0);
    EXPECT_EQ(placement.rcNormalPosition.right, 480);
}

TEST_F(ProgramTest, TheSavedPlacementComesBackRestoredAndOnTheDesktop)
{
    WINDOWPLACEMENT saved{};
    saved.length = sizeof saved;
    saved.showCmd = SW_SHOWMINIMIZED;
    saved.rcNormalPosition = RECT{900, -50, 900 + 1200, -50 + 400};
    WritePlacement(saved);

    PanelShell shell(ApplicationInstance);
    std::future<int> program = StartProgram(shell);
    HWND window = nullptr;
    ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
    // The placement is applied minimised first, then restored and brought onto the desktop.
    EXPECT_TRUE(Until([&] { return !IsIconic(window); }));
    RECT frame{};
    EXPECT_TRUE(Until([&] { return GetWindowRect(window, &frame) && frame.right == 1024; }));
    EXPECT_EQ(frame.left, 0) << "wider than the desktop: cut to it, at its left edge";
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 1024);
    EXPECT_EQ(frame.bottom, 400);

    PressAltF4();
    ASSERT_TRUE(Until([&] { return HasEnded(program); }));
    EXPECT_EQ(program.get(), 0);
}

// A saved placement the window cannot take is no placement: the window keeps the size its skin gives it.
TEST_F(ProgramTest, AnUnusableSavedPlacementIsTreatedAsAbsent)
{
    for (const RECT& rectangle : {RECT{600, 400, 100, 50}, RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                  RECT{200, 100, 200, 100}})
    {
        WINDOWPLACEMENT saved{};
        saved.length = sizeof saved;
        saved.showCmd = SW_SHOWNORMAL;
        saved.rcNormalPosition = rectangle;
        WritePlacement(saved);

        PanelShell shell(ApplicationInstance);
        std::future<int> program = StartProgram(shell);
        HWND window = nullptr;
        ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
        RECT frame{};
        GetWindowRect(window, &frame);
        EXPECT_EQ(frame.left, 0) << rectangle.left;
        EXPECT_EQ(frame.top, 0) << rectangle.left;
        EXPECT_EQ(frame.right - frame.left, 480) << rectangle.left;
        EXPECT_EQ(frame.bottom - frame.top, 320) << rectangle.left;
        PressAltF4();
        ASSERT_TRUE(Until([&] { return HasEnded(program); }));
        EXPECT_EQ(program.get(), 0);
    }
}

TEST_F(ProgramTest, DialogsAndPopupsOpenOverTheMainWindowWithItsIcon)
{
    PanelShell shell(ApplicationInstance);
    std::future<int> program = StartProgram(shell);
    HWND window = nullptr;
    ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
    ProgramThread thread(window, Stepping());
    // The windows' icons are asked for on their own thread (a message sent from the test would let the
    // stepped clock run away while it waits).
    const auto iconOf = [&thread, this](HWND of, WPARAM kind)
    {
        HICON icon = nullptr;
        EXPECT_TRUE(
            thread.Run([&] { icon = reinterpret_cast<HICON>(SendMessageW(of, WM_GETICON, kind, 0)); }));
        return icon;
    };
    const HICON mainIcon = iconOf(window, ICON_BIG);
    EXPECT_NE(mainIcon, nullptr) << "the program's icon";
    EXPECT_EQ(iconOf(window, ICON_SMALL), mainIcon);

    const struct
    {
        std::int32_t kind;
        bool maximizeBox;
        HWND owner;
        DWORD style;
        DWORD extendedStyle;
    } cases[] = {
        {0, false, window, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME},
        {1, true, nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        std::int32_t index = -1;
        HWND opened = nullptr;
        ASSERT_TRUE(thread.Run(
            [&]
            {
                auto* application = const_cast<LApplication*>(ApplicationInstance.Get());
                RCPtr<LControl> control;
                ASSERT_EQ(application->CreateControl(control,
                                                     application->GetControlFactory()->FindTopLevelDescriptor(
                                                         StringT<wchar_t, char>(L"mainControl"))),
                          0);
                index = application->CreateRootWindow(control, c.kind, true, false, c.maximizeBox);
                if (index >= 0)
                {
                    opened = application->GetRootWindow(index)->GetOSWindow()->GetWindowHandle();
                }
            }));
        ASSERT_EQ(index, 1) << "after the main window (the dialog closed before the popup)";
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(GetWindow(opened, GW_OWNER), c.owner);
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(opened, GWL_STYLE));
        EXPECT_EQ(style &
                      (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
                  c.style);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(opened, GWL_EXSTYLE)) & WS_EX_DLGMODALFRAME,
                  c.extendedStyle);
        EXPECT_EQ(iconOf(opened, ICON_BIG), mainIcon);
        // Mapped from the main window's client area, then placed by the control's own layout (on the screen).
        POINT origin{0, 0};
        ClientToScreen(opened, &origin);
        EXPECT_EQ(origin.x, 3);
        EXPECT_EQ(origin.y, 26);
        RECT client{};
        GetClientRect(opened, &client);
        EXPECT_EQ(client.right, 480);
        EXPECT_EQ(client.bottom, 320);
        ASSERT_TRUE(thread.Run([&] { ShowWindow(opened, SW_SHOW); }));
        EXPECT_TRUE(Until([&] { return tessel::um::ReadPixel(opened, 240, 160) == kBackground; }))
            << "drawn by the main window's renderer";
        ASSERT_TRUE(
            thread.Run([&] { ApplicationInstance->GetRootWindow(index)->GetOSWindow()->EndModal(0); }));
        EXPECT_FALSE(IsWindow(opened));
    }

    PressAltF4();
    ASSERT_TRUE(Until([&] { return HasEnded(program); }));
    EXPECT_EQ(program.get(), 0);
}

TEST_F(ProgramTest, TheDeviceViewShowsTheConnectedDevice)
{
    m_library.SetList(List({Int32(7)}));
    m_library.SetDeviceReady(true);
    PanelShell shell(ApplicationInstance);
    std::future<int> program = StartProgram(shell);
    HWND window = nullptr;
    ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
    ProgramThread thread(window, Stepping());
    const auto textOf = [&thread](const wchar_t* name)
    { return thread.TextOf(std::wstring(L"viewDevice/") + name); };
    EXPECT_EQ(textOf(L"labelProductName"), L"Corvid Tessel");

    // The device reports itself connected and streaming through the library.
    ASSERT_TRUE(m_library.Deliver(List({Vosk::ParamValues::MakeElement(-2, Variant(), Bool(true)),
                                        Vosk::ParamValues::MakeElement(9, Variant(), Bool(true))})));
    EXPECT_TRUE(Until([&] { return textOf(L"labelAttachedState") == L"Hardware Connected"; }));
    EXPECT_TRUE(Until([&] { return textOf(L"labelStreamingStatus") == L"Streaming"; }));

    PressAltF4();
    ASSERT_TRUE(Until([&] { return HasEnded(program); }));
    EXPECT_EQ(program.get(), 0);
}

// The standard skin up to 159 dots per inch, the large one, twice the size, above.
TEST_F(ProgramTest, TheDeviceViewOfEitherSkinFillsTheClientAreaWithItsSupportButtonInside)
{
    const struct
    {
        UINT dpi;
        LONG scale;
    } cases[] = {{96, 1}, {159, 1}, {160, 2}, {192, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dpi);
        // A machine of its own: no window placement saved by the run before.
        tessel::registry::TemporaryRegistry registry;
        ScriptedLibrary library;
        tessel::um::SetDpi(c.dpi);
        PanelShell shell(ApplicationInstance);
        std::future<int> program = StartProgram(shell);
        HWND window = nullptr;
        ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
        RECT frame{};
        GetWindowRect(window, &frame);
        EXPECT_EQ(frame.right - frame.left, 480 * c.scale);
        EXPECT_EQ(frame.bottom - frame.top, 320 * c.scale);
        ProgramThread thread(window, Stepping());
        RECT client{};
        GetClientRect(window, &client);
        const RECT view = thread.ClientRectOf(L"viewDevice");
        EXPECT_EQ(view.left, 0);
        EXPECT_EQ(view.top, 0);
        EXPECT_EQ(view.right, client.right);
        EXPECT_EQ(view.bottom, client.bottom);
        const RECT title = thread.ClientRectOf(L"viewDevice/labelProductName");
        EXPECT_GE(title.top, 0) << "the product name shows whole";
        const RECT support = thread.ClientRectOf(L"viewDevice/buttonSupport");
        EXPECT_EQ(support.bottom - support.top, 24 * c.scale);
        EXPECT_EQ(support.bottom, client.bottom - 16 * c.scale);
        constexpr std::uint32_t kButton = 0xFF35506E;
        EXPECT_TRUE(Until(
            [&] { return tessel::um::ReadPixel(window, support.left + 2, support.top + 2) == kButton; }));
        EXPECT_EQ(tessel::um::ReadPixel(window, support.right - 3, support.bottom - 3), kButton);

        PressAltF4();
        ASSERT_TRUE(Until([&] { return HasEnded(program); }));
        EXPECT_EQ(program.get(), 0);
    }
}

// The skin in either size: the combo boxes show their drop-down arrow, and the buffer size's unit is said
// once, beside the value, in the slider's row as in the combo box's.
TEST_F(ProgramTest, EitherSkinShowsTheComboArrowAndTheBufferUnitOnceBesideTheValue)
{
    constexpr std::uint32_t kInk = 0xFFE6ECF2;
    constexpr std::uint32_t kField = 0xFF2A3B4E;
    const std::wstring properties = L"viewDevice/panelDriverStandardProperties/";
    const std::wstring buffer = properties + L"panelBufferSize/";
    for (const auto& [dpi, scale] : {std::pair{96u, 1}, std::pair{192u, 2}})
    {
        SCOPED_TRACE(dpi);
        tessel::registry::TemporaryRegistry registry;
        ScriptedLibrary library;
        library.SetList(List({Int32(7)}));
        library.SetDeviceReady(true);
        tessel::um::SetDpi(dpi);
        PanelShell shell(ApplicationInstance);
        std::future<int> program = StartProgram(shell);
        HWND window = nullptr;
        ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
        ProgramThread thread(window, Stepping());
        // With a device connected, so that the device's controls show enabled.
        ASSERT_TRUE(library.Deliver(List({Vosk::ParamValues::MakeElement(-2, Variant(), Bool(true))})));
        ASSERT_TRUE(
            Until([&] { return thread.TextOf(L"viewDevice/labelAttachedState") == L"Hardware Connected"; }));

        // A triangle of 7 by 4 pixels (twice that in the large skin), pointing down, 11 pixels from the
        // right.
        const RECT combo = thread.ClientRectOf(properties + L"comboBoxClockSource");
        const LONG middle = combo.right - 11 * scale;
        const LONG top = combo.top + 9 * scale;
        EXPECT_TRUE(Until([&] { return tessel::um::ReadPixel(window, middle, top) == kInk; }));
        for (int row = 0; row < 4 * scale; ++row)
        {
            const LONG half = 3 * scale - row / scale * scale;
            EXPECT_EQ(tessel::um::ReadPixel(window, middle - half - 1, top + row), kField) << "row " << row;
            EXPECT_EQ(tessel::um::ReadPixel(window, middle - half, top + row), kInk) << "row " << row;
            EXPECT_EQ(tessel::um::ReadPixel(window, middle + half + scale - 1, top + row), kInk)
                << "row " << row;
            EXPECT_EQ(tessel::um::ReadPixel(window, middle + half + scale, top + row), kField)
                << "row " << row;
        }
        EXPECT_EQ(tessel::um::ReadPixel(window, middle, top - 1), kField);
        EXPECT_EQ(tessel::um::ReadPixel(window, middle, top + 4 * scale), kField);

        // The unit follows the value in its row: after the slider's value, and after the combo box.
        for (const auto& [value, unit] : {std::pair{L"labelValue", L"labelBufferSizePow2"},
                                          std::pair{L"comboBoxBuffer", L"labelBufferSize"}})
        {
            SCOPED_TRACE(testing::PrintToString(std::wstring(unit)));
            const RECT valueRect = thread.ClientRectOf(buffer + value);
            const RECT unitRect = thread.ClientRectOf(buffer + unit);
            EXPECT_GE(unitRect.left, valueRect.right);
            EXPECT_LE(unitRect.left, valueRect.right + 8 * scale);
            EXPECT_EQ(unitRect.top, valueRect.top);
            EXPECT_EQ(unitRect.bottom, valueRect.bottom);
            EXPECT_EQ(thread.TextOf(buffer + unit), L"samples");
        }
        // Shown, of the texts below the buffer size, only the unit of the mode says "samples".
        int saying = 0;
        for (const std::wstring& label :
             {buffer + L"labelBufferSizePow2", buffer + L"labelBufferSize", properties + L"labelBufferInfo"})
        {
            bool shown = false;
            ASSERT_TRUE(thread.Run([&] { shown = ProgramThread::Find(label)->IsDisplayed(1); }));
            saying += shown && thread.TextOf(label).find(L"samples") != std::wstring::npos ? 1 : 0;
        }
        EXPECT_EQ(saying, 1);

        PressAltF4();
        ASSERT_TRUE(Until([&] { return HasEnded(program); }));
        EXPECT_EQ(program.get(), 0);
    }
}

// The large skin drawn by GDI+ and by OpenGL: the same boxes in the same colours, and text of the same size
// and place, so that the two differ only where the two text rasterisers smooth glyph edges differently.
TEST_F(ProgramTest, AtTwiceTheResolutionBothRenderersDrawTheSamePanel)
{
    tessel::um::SetDpi(192);
    struct Drawn
    {
        std::vector<std::uint32_t> pixels;
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> solids; // pixels of boxes, away from their text
    };
    const auto drawnBy = [this](std::int32_t rendererType)
    {
        // A machine of its own, with the renderer stored as the program's setting.
        tessel::registry::TemporaryRegistry registry;
        ScriptedLibrary library;
        EXPECT_TRUE(LApplication::Create(RCPtr<LControlFactory>(), ConstRCPtr<LStringTable>(), L"", 0x409)
                        ->SetRendererType(rendererType));
        PanelShell shell(ApplicationInstance);
        std::future<int> program = StartProgram(shell);
        Drawn drawn;
        HWND window = nullptr;
        EXPECT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
        if (window == nullptr)
        {
            return drawn;
        }
        ProgramThread thread(window, Stepping());
        EXPECT_TRUE(thread.Run(
            [&] {
                EXPECT_EQ(const_cast<LApplication*>(ApplicationInstance.Get())->GetRendererType(),
                          rendererType);
            }));
        const RECT name = thread.ClientRectOf(L"viewDevice/labelProductName");
        EXPECT_TRUE(Until(
            [&]
            {
                for (LONG y = name.top; y < name.bottom; ++y)
                {
                    for (LONG x = name.left; x < name.right; ++x)
                    {
                        if (tessel::um::ReadPixel(window, x, y) != kBackground)
                        {
                            return true;
                        }
                    }
                }
                return false;
            }))
            << "the product name is drawn";
        drawn.pixels = tessel::um::ReadClientImage(window, &drawn.width, &drawn.height);
        // The boxes themselves are the same pixels exactly: the support button, the buffer size's "-" button,
        // a rate button, the clock source's field and its arrow.
        const RECT support = thread.ClientRectOf(L"viewDevice/buttonSupport");
        const RECT decrement =
            thread.ClientRectOf(L"viewDevice/panelDriverStandardProperties/panelBufferSize/buttonDec");
        const RECT rate =
            thread.ClientRectOf(L"viewDevice/panelDriverStandardProperties/panelSampleRate/button48000");
        const RECT combo =
            thread.ClientRectOf(L"viewDevice/panelDriverStandardProperties/comboBoxClockSource");
        for (const POINT& solid :
             {POINT{support.left + 4, support.top + 4}, POINT{support.right - 5, support.bottom - 5},
              POINT{decrement.left + 2, decrement.bottom - 3}, POINT{rate.left + 3, rate.top + 3},
              POINT{combo.left + 2, combo.top + 2}, POINT{combo.right - 22, combo.top + 18}})
        {
            drawn.solids.push_back(tessel::um::ReadPixel(window, solid.x, solid.y));
        }
        PressAltF4();
        EXPECT_TRUE(Until([&] { return HasEnded(program); }));
        return drawn;
    };
    const Drawn gdiplus = drawnBy(LRenderer::TypeGdiPlus);
    const Drawn opengl = drawnBy(LRenderer::TypeOpenGL);
    ASSERT_GT(gdiplus.width, 900) << "the large skin";
    ASSERT_EQ(opengl.width, gdiplus.width);
    ASSERT_EQ(opengl.height, gdiplus.height);

    const auto at = [](const Drawn& drawn, int x, int y)
    {
        return drawn.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(drawn.width) +
                            static_cast<std::size_t>(x)];
    };
    const auto similar = [](std::uint32_t a, std::uint32_t b, int tolerance)
    {
        for (int shift = 0; shift < 24; shift += 8)
        {
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
                tolerance)
            {
                return false;
            }
        }
        return true;
    };
    // A pixel matches when the other image has, at most a pixel away, one of nearly its colour: glyphs placed
    // a pixel apart or smoothed otherwise match, a box or a glyph of another size does not.
    int unmatched = 0;
    for (int y = 0; y < gdiplus.height; ++y)
    {
        for (int x = 0; x < gdiplus.width; ++x)
        {
            const std::uint32_t drawn = at(gdiplus, x, y);
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
            {
                for (int dx = -1; dx <= 1 && !matched; ++dx)
                {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    matched = nx >= 0 && ny >= 0 && nx < gdiplus.width && ny < gdiplus.height &&
                              similar(drawn, at(opengl, nx, ny), 64);
                }
            }
            unmatched += matched ? 0 : 1;
        }
    }
    EXPECT_LT(unmatched, gdiplus.width * gdiplus.height / 1000);
    EXPECT_EQ(gdiplus.solids, opengl.solids);
}

TEST_F(ProgramTest, AClickOnTheSupportButtonOpensTheSupportPage)
{
    PanelShell shell(ApplicationInstance);
    std::future<int> program = StartProgram(shell);
    HWND window = nullptr;
    ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
    ProgramThread thread(window, Stepping());
    tessel::um::TakeOpenedAddresses();
    thread.Click(L"viewDevice/buttonSupport");
    std::vector<std::wstring> opened;
    EXPECT_TRUE(Until(
        [&]
        {
            for (std::wstring& address : tessel::um::TakeOpenedAddresses())
            {
                opened.push_back(std::move(address));
            }
            return !opened.empty();
        }));
    EXPECT_EQ(opened, std::vector<std::wstring>{L"https://support.example.com/corvid/tessel"});

    PressAltF4();
    ASSERT_TRUE(Until([&] { return HasEnded(program); }));
    EXPECT_EQ(program.get(), 0);
}

// Stores the OpenGL renderer as the program's choice in its settings, as an earlier start would have.
void ChooseOpenGL()
{
    const RCPtr<LApplication> earlier =
        LApplication::Create(LControlFactory::Create(L"app"), ConstRCPtr<LStringTable>(), L"", 0x409);
    ASSERT_TRUE(earlier->SetRendererType(0));
}

// With the OpenGL renderer the window shows its skin on a driver that swaps by copy and on one that offers
// only exchange-swap formats, as composited drivers do.
TEST_F(ProgramTest, WithTheOpenGLRendererTheWindowShowsItsSkinOnEitherDriver)
{
    for (const bool exchange : {false, true})
    {
        SCOPED_TRACE(exchange ? "exchange swap only" : "swap copy");
        tessel::registry::TemporaryRegistry registry;
        ScriptedLibrary library;
        tessel::um::OpenGLDriverSettings driver;
        driver.exchangeSwapOnly = exchange;
        tessel::um::SetOpenGLDriverSettings(driver);
        ChooseOpenGL();
        PanelShell shell(ApplicationInstance);
        std::future<int> program = StartProgram(shell);
        HWND window = nullptr;
        ASSERT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_TRUE(Until(
            [&]
            { return tessel::um::ReadPixel(window, client.right / 2, client.bottom / 2) == kBackground; }));
        EXPECT_EQ(tessel::um::ReadPixel(window, 0, 0), kBackground);
        EXPECT_EQ(tessel::um::ReadPixel(window, client.right - 1, client.bottom - 1), kBackground);

        PressAltF4();
        ASSERT_TRUE(Until([&] { return HasEnded(program); }));
        EXPECT_EQ(program.get(), 0);
        EXPECT_TRUE(tessel::um::TakeMessageBoxes().empty());
    }
    tessel::um::SetOpenGLDriverSettings({});
}

// An OpenGL paint that finds no usable font throws inside the window procedure: the program shows its
// start-up error and ends cleanly, as the exception never crosses the system.
TEST_F(ProgramTest, AnOpenGLPaintWithoutAUsableFontShowsTheStartupErrorAndEndsCleanly)
{
    const std::filesystem::path noFonts = std::filesystem::path(tessel::um::MachineFolder()) / "NoFonts";
    std::filesystem::create_directories(noFonts);
    tessel::um::SetFontSource(noFonts.string());
    ChooseOpenGL();
    PanelShell shell(ApplicationInstance);
    std::future<int> program = StartProgram(shell);
    ASSERT_TRUE(Until([&] { return HasEnded(program); }));
    EXPECT_EQ(program.get(), 0);
    // The main loop reports the paint's exception; the idle pass that follows it meets the same want of a
    // font, and the shell reports that as well.
    const std::vector<tessel::um::MessageBoxRecord> boxes = tessel::um::TakeMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    for (const tessel::um::MessageBoxRecord& box : boxes)
    {
        EXPECT_EQ(box.text, L"The application encountered problems during startup and will now close.");
        EXPECT_EQ(box.caption, L"Error");
    }
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_FALSE(ApplicationInstance);
    EXPECT_GE(m_library.Calls("ZDCI_ReleaseAll"), 1) << "the engine was started, and released";
}

// A skin without the root control: the program reports that it cannot start and ends cleanly.
class RootlessShell : public PanelShell
{
public:
    RootlessShell() : PanelShell(ApplicationInstance) {}
    BOOL InitApplication() override
    {
        const BOOL started = PanelShell::InitApplication();
        m_factory = LControlFactory::Create(L"Tessel Control Panel");
        m_factory->ParseXML("<r><Skin Name=\"Standard\"><SubControl Class=\"ControlPanel.MainControl\" "
                            "Name=\"otherControl\"/></Skin></r>",
                            0);
        return started;
    }
};

TEST_F(ProgramTest, ASkinWithoutTheRootControlShowsTheStartupErrorAndEndsCleanly)
{
    RootlessShell shell;
    std::future<int> program = StartProgram(shell);
    ASSERT_TRUE(Until([&] { return HasEnded(program); }));
    EXPECT_EQ(program.get(), 0);
    const std::vector<tessel::um::MessageBoxRecord> boxes = tessel::um::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, L"The application encountered problems during startup and will now close.");
    EXPECT_EQ(boxes[0].caption, L"Error");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_FALSE(ApplicationInstance);
    EXPECT_GE(m_library.Calls("ZDCI_ReleaseAll"), 1) << "the engine was started, and released";
    EXPECT_EQ(tessel::um::TimerPeriodRequests(1), 0u);
}

} // namespace
} // namespace Vosk
