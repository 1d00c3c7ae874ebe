// CWnd and CWinApp: message maps with default processing, modal loops and their idle counts, objects that
// delete themselves after their last message, the idle-driven application loop and the profile.
#include <afxpriv.h>
#include <afxwin.h>

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

std::vector<UINT> handled;

class LoggingWindow : public CWnd
{
public:
    ~LoggingWindow() override { ++destroyedObjects; }

    static inline int destroyedObjects = 0;
    std::vector<WPARAM> kickIdleCounts;
    int enterIdle = 0;
    int closeInsideLoop = -1; // idle count at which the loop is ended
    bool deleteSelf = false;

protected:
    afx_msg void OnSize(UINT nType, int cx, int cy)
    {
        handled.push_back(WM_SIZE);
        CWnd::OnSize(nType, cx, cy);
    }
    afx_msg void OnClose()
    {
        handled.push_back(WM_CLOSE);
        DestroyWindow();
        // Still inside the message: the object must be alive here even if it deletes itself.
        handled.push_back(m_hWnd == nullptr ? 1u : 0u);
    }
    afx_msg LRESULT OnKickIdle(WPARAM, LPARAM lParam)
    {
        kickIdleCounts.push_back(static_cast<WPARAM>(lParam));
        if (static_cast<int>(lParam) == closeInsideLoop)
            EndModalLoop(7);
        return lParam < 2; // more idle time for counts 0 and 1
    }
    void PostNcDestroy() override
    {
        handled.push_back(WM_NCDESTROY);
        if (deleteSelf)
            delete this;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LoggingWindow, CWnd)
ON_WM_SIZE()
ON_WM_CLOSE()
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

class Parent : public CWnd
{
public:
    int enterIdle = 0;

protected:
    afx_msg LRESULT OnEnterIdle(WPARAM wParam, LPARAM)
    {
        if (wParam == MSGF_DIALOGBOX)
            ++enterIdle;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Parent, CWnd)
ON_MESSAGE(WM_ENTERIDLE, OnEnterIdle)
END_MESSAGE_MAP()

TEST(Mfc, HandlersRunThroughTheMapAndDefaultProcessingFollows)
{
    handled.clear();
    LoggingWindow window;
    ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), L"Logged", WS_POPUP, 0, 0, 100, 50,
                                nullptr, nullptr));
    ASSERT_NE(window.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(window.m_hWnd), &window);
    EXPECT_EQ(handled, std::vector<UINT>{WM_SIZE}) << "the size message of the creation reached the map";
    // Unmapped messages get the default processing: the text round-trips through DefWindowProc.
    window.SetWindowText(L"Renamed");
    wchar_t text[16];
    window.GetWindowText(text, 16);
    EXPECT_STREQ(text, L"Renamed");
    window.MoveWindow(0, 0, 120, 60);
    CRect client;
    window.GetClientRect(client);
    EXPECT_EQ(client.Width(), 120);
    EXPECT_EQ(handled.size(), 2u);
    window.DestroyWindow();
    EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST(Mfc, AWindowThatDeletesItselfOnCloseLivesUntilItsLastMessageReturns)
{
    handled.clear();
    LoggingWindow::destroyedObjects = 0;
    auto* window = new LoggingWindow;
    window->deleteSelf = true;
    ASSERT_TRUE(window->CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    HWND hwnd = window->m_hWnd;
    handled.clear();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    // WM_CLOSE's handler destroyed the window and then read its own members; PostNcDestroy came after it.
    EXPECT_EQ(handled, (std::vector<UINT>{WM_CLOSE, 1u, WM_NCDESTROY}));
    EXPECT_EQ(LoggingWindow::destroyedObjects, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST(Mfc, AModalLoopKicksIdleWithCountsTellsItsParentAndEndsWithItsResult)
{
    Parent parent;
    ASSERT_TRUE(
        parent.CreateEx(0, AfxRegisterWndClass(0), L"Parent", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    LoggingWindow window;
    ASSERT_TRUE(
        window.CreateEx(0, AfxRegisterWndClass(0), L"Modal", WS_CHILD, 0, 0, 10, 10, parent.m_hWnd, nullptr));
    // A message is waiting: it is pumped first; then idle runs with counts 0, 1 and 2 (which answers "no
    // more") and the loop waits. A thread timer wakes it on the virtual clock; its message restarts idle at
    // 0, where the window ends the loop.
    tessel::core::VirtualTimeScope time;
    window.PostMessage(WM_USER);
    static LoggingWindow* target = nullptr;
    target = &window;
    SetTimer(nullptr, 0, 50,
             [](HWND, UINT, UINT_PTR id, DWORD)
             {
                 KillTimer(nullptr, id);
                 target->closeInsideLoop = 0;
             });
    const int result = window.RunModalLoop();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(window.kickIdleCounts, (std::vector<WPARAM>{0, 1, 2, 0}));
    EXPECT_EQ(parent.enterIdle, 2) << "once per idle round, at its first step";
    EXPECT_FALSE(window.ContinueModal());
    EXPECT_EQ(window.m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL), 0u);
}

class TestApp : public CWinApp
{
public:
    TestApp() : CWinApp(L"TestApp") {}
    std::vector<LONG> idleCounts;
    BOOL OnIdle(LONG lCount) override
    {
        idleCounts.push_back(lCount);
        if (idleCounts.size() == 2)
            m_pMainWnd->PostMessage(WM_USER); // wakes the loop, which then idles from 0 again
        if (idleCounts.size() == 3)
            AfxPostQuitMessage(5);
        return lCount < 1;
    }
};

TEST(Mfc, TheApplicationLoopRunsIdleUntilQuitAndKeepsItsProfileInTheRegistry)
{
    tessel::registry::TemporaryRegistry registry;
    TestApp app;
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), L"Main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    app.m_pMainWnd = &main;
    tessel::um::RunUntilIdle();
    EXPECT_EQ(app.Run(), 5);
    // Idle 0 and 1; the message posted there restarts idle at 0, where the quit message ends the loop.
    EXPECT_EQ(app.idleCounts, (std::vector<LONG>{0, 1, 0}));

    app.SetRegistryKey(L"Corvid");
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(main.GetWindowPlacement(&placement));
    static_assert(sizeof(WINDOWPLACEMENT) == 44);
    ASSERT_TRUE(
        app.WriteProfileBinary(L"Window", L"WP", reinterpret_cast<LPBYTE>(&placement), sizeof placement));
    LPBYTE data = nullptr;
    UINT size = 0;
    ASSERT_TRUE(app.GetProfileBinary(L"Window", L"WP", &data, &size));
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(std::memcmp(data, &placement, size), 0);
    delete[] data;
    EXPECT_FALSE(app.GetProfileBinary(L"Window", L"Missing", &data, &size));
    EXPECT_EQ(data, nullptr);
    app.m_pMainWnd = nullptr;
}

TEST(Mfc, DestroyingTheMainWindowEndsTheApplicationsLoop)
{
    TestApp app;
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), L"Main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    app.m_pMainWnd = &main;
    main.DestroyWindow();
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
}

} // namespace
