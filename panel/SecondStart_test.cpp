// A second start of "TesselPanel.exe" while one runs: it hands its command line over, raises the running
// instance's window and ends without one of its own. The programs are processes of their own and run in real
// time; this test program starts no instance in its own process, which would hold the single-instance mark.
#include <windows.h>

#include <registry/TemporaryRegistry.h>

#include <WaitFor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace
{

using tessel::WaitFor;

constexpr wchar_t kWindowClass[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_ControlPanel";

// Starts "TesselPanel.exe" with the arguments; the process handle.
HANDLE StartProgram(const std::wstring& arguments)
{
    std::wstring line = L"TesselPanel.exe " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    {
        return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
}

DWORD ExitCodeOf(HANDLE process)
{
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0)
    {
        GetExitCodeProcess(process, &code);
    }
    CloseHandle(process);
    return code;
}

// The second-instance cases run in real time: the programs are processes of their own.
class SecondStartTest : public ::testing::Test
{
protected:
    tessel::registry::TemporaryRegistry m_registry;
};

TEST_F(SecondStartTest, RaisesTheMinimisedFirstInstanceAndEndsWithoutAWindow)
{
    const HANDLE first = StartProgram(L"");
    ASSERT_NE(first, nullptr);
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (window = FindWindowW(kWindowClass, nullptr)) != nullptr && IsWindowVisible(window); }));
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(window) != FALSE; }));

    EXPECT_EQ(ExitCodeOf(StartProgram(L"-forwarded")), 0u);
    EXPECT_FALSE(IsIconic(window)) << "restored by the second start";
    EXPECT_EQ(FindWindowW(kWindowClass, nullptr), window) << "the first instance's window, and no other";

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCodeOf(first), 0u);
    EXPECT_EQ(FindWindowW(kWindowClass, nullptr), nullptr);
}

TEST_F(SecondStartTest, AFirstInstanceThatDoesNotAnswerIsGivenUpAfterTheTimeOut)
{
    // A first instance whose window takes the hand-over and never returns from it.
    const HANDLE mark = CreateMutexW(nullptr, FALSE, (std::wstring(kWindowClass) + L"Prevent").c_str());
    ASSERT_NE(mark, nullptr);
    static HANDLE release = nullptr;
    release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::promise<HWND> created;
    std::thread owner(
        [&created]
        {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT
            {
                if (message == WM_COPYDATA)
                {
                    WaitForSingleObject(release, INFINITE);
                    return TRUE;
                }
                if (message == WM_DESTROY)
                {
                    PostQuitMessage(0);
                }
                return DefWindowProcW(hwnd, message, wParam, lParam);
            };
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kWindowClass;
            RegisterClassW(&windowClass);
            HWND window = CreateWindowExW(0, kWindowClass, L"Hung", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                          nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            ShowWindow(window, SW_SHOW);
            created.set_value(window);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
            {
                DispatchMessageW(&message);
            }
            UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
        });
    const HWND window = created.get_future().get();

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ExitCodeOf(StartProgram(L"-forwarded")), 0u);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(4900)) << "it waited for the hand-over";
    EXPECT_LT(waited, std::chrono::seconds(20));

    SetEvent(release);
    PostMessageW(window, WM_CLOSE, 0, 0);
    owner.join();
    CloseHandle(release);
    CloseHandle(mark);
}

} // namespace
