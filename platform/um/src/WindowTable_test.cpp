#include <windows.h>

#include <tessel/um/WindowTable.h>

#include <gtest/gtest.h>

namespace
{

TEST(WindowTable, FindShowAndBringForward)
{
    HWND panel = tessel::um::RegisterWindow(L"TesselPanelWindow", L"Corvid Tessel Control Panel");
    HWND other = tessel::um::RegisterWindow(L"OtherClass", L"Corvid Tessel Control Panel");

    EXPECT_EQ(FindWindowW(L"tesselpanelwindow", nullptr), panel);
    EXPECT_EQ(FindWindowA("TesselPanelWindow", "Corvid Tessel Control Panel"), panel);
    EXPECT_EQ(FindWindowW(nullptr, L"corvid tessel control panel"), other) << "the most recent window first";
    EXPECT_EQ(FindWindowW(L"TesselPanelWindow", L"Another Title"), nullptr);

    EXPECT_FALSE(ShowWindow(panel, SW_RESTORE)) << "was hidden";
    EXPECT_TRUE(ShowWindow(panel, SW_SHOW)) << "was visible";
    EXPECT_EQ(tessel::um::WindowStateOf(panel)->lastShowCommand, SW_SHOW);
    EXPECT_TRUE(SetForegroundWindow(panel));
    EXPECT_EQ(tessel::um::ForegroundWindow(), panel);

    tessel::um::UnregisterWindow(panel);
    tessel::um::UnregisterWindow(other);
    EXPECT_EQ(FindWindowW(L"TesselPanelWindow", nullptr), nullptr);
    EXPECT_EQ(tessel::um::ForegroundWindow(), nullptr);
    EXPECT_FALSE(ShowWindow(panel, SW_SHOW));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(SetForegroundWindow(panel));
}

} // namespace
