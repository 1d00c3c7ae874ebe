// Windows of another process of the machine: a second program finds the first one's window by its class,
// restores and raises it, and hands it data with WM_COPYDATA, as a program allowing one instance does.
#include <windows.h>

#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

class RemoteWindowsTest : public ::testing::Test
{
protected:
    tessel::registry::TemporaryRegistry registry_; // a machine of the test's own
};

TEST_F(RemoteWindowsTest, ASecondProgramFindsRestoresAndHandsDataToTheFirstOnesWindow)
{
    const std::wstring className = L"TesselPeer" + std::to_wstring(GetCurrentProcessId());
    const std::string file = (registry_.File().parent_path() / "copydata.txt").string();
    std::wstring line = L"TesselWindowPeer.exe " + className + L" " + std::wstring(file.begin(), file.end());
    STARTUPINFOW startup{};
    PROCESS_INFORMATION peer{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &peer));

    // The other process makes its window in its own time: look for it a while (real time).
    HWND window = nullptr;
    for (int attempt = 0; attempt < 1000 && window == nullptr; ++attempt)
    {
        window = FindWindowW(className.c_str(), nullptr);
        if (window == nullptr)
            Sleep(10);
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(nullptr, L"Peer"), window) << "by its title as well";
    EXPECT_TRUE(IsWindow(window));
    DWORD process = 0;
    EXPECT_NE(GetWindowThreadProcessId(window, &process), 0u);
    EXPECT_EQ(process, peer.dwProcessId);

    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(GetLastActivePopup(window), window);
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(BringWindowToTop(window));

    // Exactly cbData bytes arrive, the terminating NUL included; the answer comes back.
    const char text[] = "/open \"C:\\a b\"";
    COPYDATASTRUCT copy{1125, sizeof(text), const_cast<char*>(text)};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 1125, reinterpret_cast<LPARAM>(&copy)), TRUE);
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "1125 1125 15 " + std::string(text, sizeof(text)));

    EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    ASSERT_EQ(WaitForSingleObject(peer.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(peer.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(peer.hThread);
    CloseHandle(peer.hProcess);

    // Gone with its process.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(className.c_str(), nullptr), nullptr);
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

} // namespace
