// A window class for the window manager's tests: it records every message with its parameters and lets a test
// hook in a handler.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

namespace tessel::user32::test
{

// Registers a window class whose procedure logs each message before a test's handler or
// DefWindowProcW answers it. The log and the handler are static, shared by all TestWindows
// objects, so tests use one object at a time. Its constructor resets them and registers the class,
// Create makes windows that the destructor destroys, and tests read the log through Messages and
// Last.
struct Received
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class TestWindows
{
public:
    TestWindows(UINT classStyle = CS_DBLCLKS)
    {
        log.clear();
        handler = nullptr;
        // A class left over from before would make the registration fail and keep its old style.
        UnregisterClassW(kClass, GetModuleHandleW(nullptr));
        WNDCLASSW wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = kClass;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        RegisterClassW(&wc);
    }
    ~TestWindows()
    {
        // Dropped first, because destroying the windows still sends messages and the handler may
        // refer to a test's locals.
        handler = nullptr;
        for (HWND w : created_)
        {
            // The test, or the destruction of a parent, may have removed it already.
            if (IsWindow(w))
                DestroyWindow(w);
        }
        MSG msg;
        // Empties the thread's queue, so nothing left in it reaches the next test.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
        UnregisterClassW(kClass, GetModuleHandleW(nullptr));
    }

    // The owner counts only without a parent; WS_CHILD in the style decides how the window uses
    // the handle.
    HWND Create(DWORD style, HWND parent, RECT r, HWND owner = nullptr)
    {
        HWND w =
            CreateWindowExW(0, kClass, L"Test", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                            parent != nullptr ? parent : owner, nullptr, GetModuleHandleW(nullptr), nullptr);
        created_.push_back(w);
        return w;
    }

    // The messages of `window` (all windows when null) among `messages`, in order.
    static std::vector<UINT> Messages(HWND window, std::initializer_list<UINT> messages)
    {
        std::vector<UINT> out;
        for (const Received& r : log)
        {
            if ((window == nullptr || r.window == window) &&
                std::find(messages.begin(), messages.end(), r.message) != messages.end())
                out.push_back(r.message);
        }
        return out;
    }
    static std::optional<Received> Last(UINT message)
    {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
        {
            if (it->message == message)
                return *it;
        }
        return std::nullopt;
    }

    static constexpr const wchar_t* kClass = L"RecordingWindow";
    static inline std::vector<Received> log;
    // Returns a result to answer the message, or nothing to pass it on to DefWindowProcW.
    static inline std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handler;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Logged before the handler runs, so answered messages are recorded too and nested ones
        // follow the outer one.
        log.push_back(Received{hwnd, message, wParam, lParam});
        if (handler)
        {
            if (auto result = handler(hwnd, message, wParam, lParam))
                return *result;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    std::vector<HWND> created_;
};

} // namespace tessel::user32::test
