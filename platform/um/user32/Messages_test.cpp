// Message queues: retrieval order, paint only with an update region, sends within and across threads, timers
// on the virtual clock, and destruction order.
#include "TestWindow.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

using tessel::user32::test::TestWindows;

namespace
{

// Numbers from WM_APP up are free for programs. WM_APP is 0x8000, so kFirst shows up as 0x8001 in
// the verifier message of the death test below.
constexpr UINT kFirst = WM_APP + 1;
constexpr UINT kSecond = WM_APP + 2;

// Empties the queue and returns the message numbers in the order they came. Each message is
// dispatched too, which matters for WM_PAINT: it would come back without end if no procedure
// emptied the update region.
std::vector<UINT> Retrieved(HWND filter = nullptr)
{
    std::vector<UINT> out;
    MSG msg;
    while (PeekMessageW(&msg, filter, 0, 0, PM_REMOVE))
    {
        // Stops at WM_QUIT without dispatching it. What ranks after it, such as paint and timers,
        // stays for the next call, which the first test relies on.
        if (msg.message == WM_QUIT)
        {
            out.push_back(WM_QUIT);
            break;
        }
        out.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    return out;
}

TEST(Messages, PostedComeBeforeQuitPaintAndTimersAndPaintOnlyWithAnUpdateRegion)
{
    // The clock then moves by Advance, so the timer is due at a known point instead of after a
    // real delay.
    tessel::core::VirtualTimeScope time;
    TestWindows windows;
    HWND window = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
    Retrieved(); // the first paint of the shown window
    EXPECT_EQ(Retrieved(), std::vector<UINT>{}) << "nothing is invalid: no WM_PAINT";

    // Everything is set up in roughly the reverse of the expected order: the timer is due first
    // and the messages are posted last. Order of arrival alone could not give the expected result.
    SetTimer(window, 7, 10, nullptr);
    time.Advance(10 * tessel::core::kTimePerMillisecond);
    InvalidateRect(window, nullptr, FALSE);
    PostQuitMessage(3);
    PostMessageW(window, kFirst, 0, 0);
    PostMessageW(window, kSecond, 0, 0);
    // Quit was requested before both posts and still follows them. The call ends there, so the
    // paint and the timer show up in the next one.
    EXPECT_EQ(Retrieved(), (std::vector<UINT>{kFirst, kSecond, WM_QUIT}));
    EXPECT_EQ(Retrieved(), (std::vector<UINT>{WM_PAINT, WM_TIMER}));

    // PM_NOREMOVE leaves a posted message; a WM_PAINT stays until the window is validated.
    PostMessageW(window, kFirst, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, kFirst);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    InvalidateRect(window, nullptr, FALSE);
    // Asked for twice with PM_REMOVE, because removing does not apply to WM_PAINT; neither message
    // is dispatched, so nothing validates the window in between.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) << "not validated yet";
    RECT update;
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
    EXPECT_EQ(update.right, 100);
    ValidateRect(window, nullptr);
    // The range is limited to WM_PAINT, so the result says just that painting is over, whatever
    // else may be queued.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    KillTimer(window, 7);
}

TEST(Messages, UpdateRegionsGrowByUnionAndShrinkByValidatedBands)
{
    TestWindows windows;
    HWND window = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
    // Lets the first paint of the shown window pass, so that the region starts out empty.
    tessel::um::RunUntilIdle();
    const RECT a{10, 10, 20, 20};
    const RECT b{50, 60, 70, 80};
    InvalidateRect(window, &a, FALSE);
    InvalidateRect(window, &b, FALSE);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
    // The smallest rectangle around both: left and top come from a (10, 10), right and bottom from
    // b (70, 80).
    EXPECT_TRUE(EqualRect(&update, std::array<RECT, 1>{RECT{10, 10, 70, 80}}.data()));
    // The band spans the full width and covers rows 0 to 30, all of a and none of b.
    const RECT band{0, 0, 100, 30};
    ValidateRect(window, &band);
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
    // Top is 30, not the 60 where b starts: the region is the rectangle around both parts, and the
    // band cuts rows 10 to 30 off it.
    EXPECT_EQ(update.top, 30);
    // RDW_UPDATENOW paints before RedrawWindow returns.
    TestWindows::log.clear();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // No message loop runs between the call and this check, so both messages must have been
    // handled inside RedrawWindow. The erase comes second, as part of handling the paint.
    EXPECT_EQ(TestWindows::Messages(window, {WM_PAINT, WM_ERASEBKGND}),
              (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    // The window was painted in full, so no update region is left for a later WM_PAINT.
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
}

TEST(Messages, WhatAnotherThreadInvalidatesDuringAPaintIsPaintedNext)
{
    TestWindows windows;
    HWND window = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 100});
    tessel::um::RunUntilIdle();
    int paints = 0;
    // The first paint leaves its region alone, and meanwhile another thread invalidates a part anew.
    TestWindows::handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT>
    {
        if (hwnd != window || message != WM_PAINT)
            return std::nullopt;
        // Counts the paints and treats them differently: the first leaves the region as it is, a
        // later one validates the whole window so that the loop can become idle.
        if (++paints == 1)
        {
            // Joined inside the handler, so the invalidation has surely happened before the first
            // paint returns. It also shows that InvalidateRect does not need an answer from this
            // thread, which is blocked in join.
            std::thread(
                [window]
                {
                    const RECT part{10, 10, 20, 20};
                    InvalidateRect(window, &part, FALSE);
                })
                .join();
        }
        else
            ValidateRect(window, nullptr);
        return 0;
    };
    InvalidateRect(window, nullptr, FALSE);
    tessel::um::RunUntilIdle();
    // The handler refers to locals of this test and must not outlive them.
    TestWindows::handler = nullptr;
    // One paint would mean that the other thread's part was lost; more than two would mean that
    // validating did not end the painting.
    EXPECT_EQ(paints, 2);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
}

TEST(Messages, SendIsADirectCallThatMayReenterAndMayDestroyItsWindow)
{
    TestWindows windows;
    HWND window = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
    int depth = 0;
    int deepest = 0;
    TestWindows::handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT>
    {
        if (message == kFirst)
        {
            ++depth;
            deepest = std::max(deepest, depth);
            // Calls the same window again from inside its own procedure, with one less each time,
            // until wParam is 0.
            LRESULT inner = wParam > 0 ? SendMessageW(hwnd, kFirst, wParam - 1, 0) : 0;
            --depth;
            return inner + 1;
        }
        if (message == kSecond)
        {
            // Destroys the window while its procedure is still on the stack.
            DestroyWindow(hwnd);
            return 42;
        }
        return std::nullopt;
    };
    // wParam runs 4, 3, 2, 1, 0, which makes five nested calls. The innermost returns 1 and each
    // outer one adds 1, giving 5.
    EXPECT_EQ(SendMessageW(window, kFirst, 4, 0), 5);
    EXPECT_EQ(deepest, 5);
    EXPECT_EQ(SendMessageW(window, kSecond, 0, 0), 42) << "the handler's answer survives its window";
    EXPECT_FALSE(IsWindow(window));
    // The handler would answer 1 for this message, so 0 shows that it was not called at all; the
    // error tells why.
    EXPECT_EQ(SendMessageW(window, kFirst, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, SendAcrossThreadsWaitsForTheAnswerAndAnswersSendsMeanwhile)
{
    TestWindows windows;
    HWND mine = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
    // Filled from both threads without a lock. That works because they take turns: one waits for
    // an answer whenever the other is in the handler.
    std::vector<DWORD> threads;
    TestWindows::handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT>
    {
        if (message == kFirst)
        {
            threads.push_back(GetCurrentThreadId());
            // Calls back into the sender's window while the sender waits.
            return SendMessageW(reinterpret_cast<HWND>(lParam), kSecond, wParam, 0) + 1;
        }
        if (message == kSecond)
        {
            threads.push_back(GetCurrentThreadId());
            return static_cast<LRESULT>(wParam) * 10;
        }
        if (message == WM_COPYDATA)
        {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // Compares four bytes, the text and its terminating zero. The comparison's result, 1
            // or 0, is the answer to the message.
            return data->dwData == 1125 && data->cbData == 4 && std::memcmp(data->lpData, "abc", 4) == 0;
        }
        return std::nullopt;
    };
    HWND theirs = nullptr;
    // theirs and theirThread are written before the event is set and read after the wait, so the
    // event also makes those values visible here.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD theirThread = 0;
    std::thread other(
        [&]
        {
            theirThread = GetCurrentThreadId();
            // Created inside the thread on purpose: a window belongs to the thread that creates
            // it, and sends to it must be answered by that thread's loop.
            theirs = CreateWindowExW(0, TestWindows::kClass, L"Theirs", WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
            SetEvent(ready);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0))
                DispatchMessageW(&msg);
            // Runs after the loop has ended, still on the owning thread, which is the one that may
            // destroy the window.
            DestroyWindow(theirs);
        });
    WaitForSingleObject(ready, INFINITE);
    // The other thread gets kFirst with 3 and sends kSecond back to mine. This thread answers 3 *
    // 10 = 30 while it waits, and the other one adds 1. If a waiting sender did not answer, both
    // threads would hang here.
    EXPECT_EQ(SendMessageW(theirs, kFirst, 3, reinterpret_cast<LPARAM>(mine)), 31);
    // The first entry is the other thread handling kFirst, the second is this one handling the
    // send back.
    EXPECT_EQ(threads, (std::vector<DWORD>{theirThread, GetCurrentThreadId()}));

    char text[] = "abc";
    COPYDATASTRUCT data{1125, 4, text};
    DWORD_PTR answer = 0;
    // The return value says that the send did not time out, and answer holds what the handler
    // returned. The test needs both, since a failed comparison would still return TRUE here.
    EXPECT_TRUE(SendMessageTimeoutW(theirs, WM_COPYDATA, reinterpret_cast<WPARAM>(mine),
                                    reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &answer));
    EXPECT_EQ(answer, 1u);

    // A null window and WM_QUIT make GetMessageW return FALSE over there, which ends the loop.
    // PostQuitMessage would not do, as it acts on the calling thread.
    PostThreadMessageW(theirThread, WM_QUIT, 0, 0);
    other.join();
    CloseHandle(ready);
    EXPECT_FALSE(IsWindow(theirs));
}

TEST(Messages, TimersFireOnTheVirtualClockAndCoalesce)
{
    tessel::core::VirtualTimeScope time;
    TestWindows windows;
    HWND window = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
    int ticks = 0;
    TestWindows::handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT>
    {
        if (message == WM_TIMER && wParam == 1)
            ++ticks;
        return std::nullopt;
    };
    EXPECT_EQ(SetTimer(window, 1, 33, nullptr), 1u);
    // One millisecond short of the period, so an early timer would be caught.
    tessel::um::RunFor(32);
    EXPECT_EQ(ticks, 0);
    tessel::um::RunFor(1);
    EXPECT_EQ(ticks, 1);
    // From 33 ms on to 363 ms, which is 11 periods of 33: ten more ticks after the first.
    tessel::um::RunFor(330);
    EXPECT_EQ(ticks, 11) << "a responsive loop sees every period";
    // A loop that does not look for 330 ms sees one WM_TIMER for all of them.
    time.Advance(330 * tessel::core::kTimePerMillisecond);
    tessel::um::RunUntilIdle();
    EXPECT_EQ(ticks, 12);
    // Thread timers with a procedure are called through DispatchMessage.
    static int procCalls = 0;
    // The lambda captures nothing, as it must to convert to a TIMERPROC, and so it counts in a
    // static variable. With no window, the id passed in is not used and the returned one is needed
    // for KillTimer.
    const UINT_PTR id = SetTimer(nullptr, 0, 250, [](HWND, UINT, UINT_PTR, DWORD) { ++procCalls; });
    EXPECT_NE(id, 0u);
    tessel::um::RunFor(1000);
    // Due at 250, 500, 750 and 1000 ms after it was set, the last one included.
    EXPECT_EQ(procCalls, 4);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_TRUE(KillTimer(window, 1));
    // The first call removed the timer, so there is nothing left to find.
    EXPECT_FALSE(KillTimer(window, 1));
    // Another second passes to show that no call still comes from a killed timer.
    tessel::um::RunFor(1000);
    EXPECT_EQ(procCalls, 4);
}

TEST(Messages, DestroyWindowGoesOwnedFirstThenDestroyTopDownAndNcDestroyBottomUp)
{
    TestWindows windows;
    HWND top = windows.Create(WS_OVERLAPPEDWINDOW, nullptr, {0, 0, 200, 200});
    HWND child = windows.Create(WS_CHILD, top, {0, 0, 50, 50});
    HWND grandchild = windows.Create(WS_CHILD, child, {0, 0, 10, 10});
    // The last argument makes top the owner. An owned window is not a child: it has no place in
    // the parent chain but is destroyed along with its owner.
    HWND owned = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10}, top);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    // Drops the messages of creation, so that just the destruction is compared.
    TestWindows::log.clear();
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& r : TestWindows::log)
    {
        if (r.message == WM_DESTROY || r.message == WM_NCDESTROY)
            order.emplace_back(r.window, r.message);
    }
    // The owned window is finished completely before top gets its first message. Then WM_DESTROY
    // goes from parent to child, while children still exist, and WM_NCDESTROY from the innermost
    // outwards, so a parent gets its last message after its children have theirs.
    const std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},      {owned, WM_NCDESTROY},      {top, WM_DESTROY},     {child, WM_DESTROY},
        {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    for (HWND h : {top, child, grandchild, owned})
        EXPECT_FALSE(IsWindow(h));
}

TEST(Messages, CreationSendsItsMessagesInOrderAndFailsCleanly)
{
    TestWindows windows;
    HWND window = windows.Create(WS_OVERLAPPEDWINDOW, nullptr, {0, 0, 100, 100});
    EXPECT_EQ(TestWindows::Messages(
                  window, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    TestWindows::handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT>
    {
        // An answer of -1 to WM_CREATE refuses the creation.
        if (message == WM_CREATE)
            return -1;
        return std::nullopt;
    };
    EXPECT_EQ(windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10}), nullptr);
    // No handle was returned for the failed window, so the messages are asked for without one. The
    // first window is still alive and adds none of these two. A window refused at WM_CREATE still
    // gets the usual end, where a program frees what it set up.
    EXPECT_EQ(TestWindows::Messages(nullptr, {WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));

    // Classes: a second registration is told apart; an unknown class and a child without a parent are
    // refused.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = TestWindows::kClass;
    wc.hInstance = GetModuleHandleW(nullptr);
    // TestWindows has registered this name for the same module, so the new registration must fail,
    // even though the procedure is another one.
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // The class exists here, so the refusal can come from nothing but the missing parent.
    EXPECT_EQ(CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST(Messages, TranslateMessageTurnsKeysAndSurrogatePairsIntoCharacters)
{
    TestWindows windows;
    HWND window = windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 10, 10});
    // Key messages go to the window with the focus; without it the log would hold no characters.
    SetFocus(window);
    tessel::um::RunUntilIdle();
    TestWindows::log.clear();
    // Shift is held for A and released before 1. The expected results are a capital A and the
    // digit itself, so each key has to be translated with the state of its own moment, though
    // retrieval may happen later.
    tessel::um::PressKey(VK_SHIFT, true);
    tessel::um::TapKey('A');
    tessel::um::PressKey(VK_SHIFT, false);
    tessel::um::TapKey('1');
    // The two halves of the pair arrive as two WM_CHAR messages, 0xD83C and then 0xDFB5; it is up
    // to the program to join them.
    tessel::um::TypeText(L"\xD83C\xDFB5"); // U+1F3B5 as UTF-16
    // With Alt held, keys come as WM_SYSKEYDOWN and their characters as WM_SYSCHAR. Shift is up by
    // then, so X gives a small x.
    tessel::um::PressKey(VK_MENU, true);
    tessel::um::TapKey('X');
    tessel::um::PressKey(VK_MENU, false);
    tessel::um::RunUntilIdle();
    std::vector<std::pair<UINT, WPARAM>> characters;
    for (const auto& r : TestWindows::log)
    {
        if (r.message == WM_CHAR || r.message == WM_SYSCHAR)
            characters.emplace_back(r.message, r.wParam);
    }
    const std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_CHAR, L'A'}, {WM_CHAR, L'1'}, {WM_CHAR, 0xD83C}, {WM_CHAR, 0xDFB5}, {WM_SYSCHAR, L'x'}};
    EXPECT_EQ(characters, expected);
    // Pressing Alt is a WM_SYSKEYDOWN too, but it came earlier, so the last one logged is that of
    // X. Its wParam is the key code, a capital letter whatever the character is.
    auto down = TestWindows::Last(WM_SYSKEYDOWN);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->wParam, static_cast<WPARAM>('X'));
    EXPECT_NE(HIWORD(down->lParam) & KF_ALTDOWN, 0);
}

} // namespace

// Windows carries no C++ exception out of a callback into the program: wherever user32 called a window, timer
// or hook procedure, an exception that leaves it stops the process there with a verifier message, and never
// reaches the caller of DispatchMessage, SendMessage or CreateWindow.
TEST(MessagesDeathTest, AnExceptionNeverCrossesUser32)
{
    // Installs a handler that throws on one message and leaves the others to the default. The
    // number is captured by value because the handler outlives this call.
    const auto throwOn = [](UINT thrown)
    {
        TestWindows::handler = [thrown](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT>
        {
            if (message == thrown)
                throw std::runtime_error("no usable font");
            return std::nullopt;
        };
    };
    const struct
    {
        const char* name;
        // Not run while the table is built; EXPECT_DEATH calls it in a child process, so handlers
        // and hooks set by one case do not reach the next.
        std::function<void()> run;
        // A regular expression for the middle of the verifier message, since the window handle
        // differs between runs.
        const char* stop;
    } cases[] = {
        {"paint through DispatchMessage",
         [&]
         {
             TestWindows windows;
             windows.Create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 10, 10});
             throwOn(WM_PAINT);
             // The catch is here to make a failure visible: an exception that reached this caller
             // would be printed and the process would live on, so the expected death would not
             // happen.
             try
             {
                 Retrieved();
             }
             catch (...)
             {
                 std::fputs("caught by the caller of DispatchMessage\n", stderr);
             }
         },
         "window procedure of window 0x[0-9a-f]+ for message 0x000F: no usable font"},
        {"sent message",
         [&]
         {
             TestWindows windows;
             HWND window = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
             throwOn(kFirst);
             SendMessageW(window, kFirst, 0, 0);
         },
         "window procedure of window 0x[0-9a-f]+ for message 0x8001: no usable font"},
        {"creation",
         [&]
         {
             TestWindows windows;
             // Set before the window exists, because WM_CREATE is sent from inside the creation.
             throwOn(WM_CREATE);
             windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
         },
         "window procedure of window 0x[0-9a-f]+ for message 0x0001: no usable font"},
        {"timer procedure",
         [&]
         {
             tessel::core::VirtualTimeScope time;
             TestWindows windows;
             HWND window = windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
             SetTimer(window, 3, 10, [](HWND, UINT, UINT_PTR, DWORD) { throw std::logic_error("timer"); });
             // Makes the timer due, so that Retrieved gets a WM_TIMER, 0x0113, and dispatches it
             // to the throwing procedure.
             time.Advance(10 * tessel::core::kTimePerMillisecond);
             Retrieved();
         },
         "timer procedure of window 0x[0-9a-f]+ for message 0x0113: timer"},
        {"hook procedure",
         [&]
         {
             TestWindows windows;
             // Throws an int, which has no what() to quote, so the message must fall back on a
             // fixed text. The hook is set for this thread and is called when the window is
             // created.
             SetWindowsHookExW(
                 WH_CBT, [](int, WPARAM, LPARAM) -> LRESULT { throw 7; }, nullptr, GetCurrentThreadId());
             windows.Create(WS_POPUP, nullptr, {0, 0, 10, 10});
         },
         "hook procedure of window 0x[0-9a-f]+ for message 0x0000: an exception that is no std::exception"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The pattern is a regular expression, hence the escaped stars and plus signs. It is
        // matched against the error output of the child, so both the death and its stated reason
        // are checked.
        EXPECT_DEATH(c.run(), std::string("\\*\\*\\* Verifier: a C\\+\\+ exception left the ") + c.stop +
                                  "; exceptions do not cross user32");
    }
}
