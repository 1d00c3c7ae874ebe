/*
 * Shows a splash image with a progress bar on a thread of its own, so it keeps painting while the
 * calling thread is busy. SetImage belongs before Start, since a thread that finds no image ends
 * at once. Start waits for the window and its message queue; SetProgress and SetPosition then just
 * post thread messages, which RunMessageLoop turns into window messages and timer steps. Stop
 * posts WM_QUIT and waits briefly. Both sides hold the State through a shared pointer, and the
 * last to let go frees it.
 */
#include "app/SplashScreen.h"

#include <windows.h>

#include <commctrl.h>
#include <gdiplus.h>

#include <atomic>

namespace Vosk
{
namespace
{

// The splash thread's messages are named after the progress-bar messages they end in.
constexpr UINT SetPositionMessage = PBM_SETPOS; // wParam: the position
constexpr UINT AnimateMessage = PBM_SETSTEP;    // wParam: end << 16 | start; lParam: seconds
// Identifies the timer within the splash window; setting it again under the same number restarts
// it instead of adding a second one.
constexpr UINT_PTR AnimationTimer = 10;
constexpr UINT AnimationPeriod = 250; // milliseconds, four steps a second
// Both timeouts are in milliseconds and bound how long the caller can be held up by the splash
// thread.
constexpr DWORD StartTimeout = 5000;
constexpr DWORD StopTimeout = 1000;
constexpr const wchar_t* SplashClassName = L"SplashWnd";

} // namespace

// What the owner and the splash thread share. The owner fills in the image and its size before the
// thread starts; after that the thread reads them without a lock.
struct SplashScreen::State
{
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        // Runs on whichever thread drops the last reference, which is the splash thread if it
        // outlives Stop's wait.
        if (image != nullptr)
        {
            Gdiplus::DllExports::GdipDisposeImage(image);
        }
        if (ready != nullptr)
        {
            CloseHandle(ready);
        }
    }

    Gdiplus::GpImage* image = nullptr; // a copy of its own
    UINT width = 0;
    UINT height = 0;
    HANDLE ready = nullptr; // signalled once the window shows and the thread's queue exists
    // Written by the splash thread and read by GetWindow on the caller's, hence atomic.
    std::atomic<HWND> window = nullptr;
    HWND progressBar = nullptr; // the splash thread's alone
};

void SplashScreen::SetImage(const ConstRCPtr<LBitmap>& bitmap)
{
    // The first image wins: later calls are ignored until Stop discards the state, so an image
    // being painted is never replaced.
    if (m_state && m_state->image != nullptr)
    {
        return;
    }
    if (!bitmap || bitmap->GetNativeBitmap() == nullptr)
    {
        return;
    }
    Gdiplus::GpImage* image = nullptr;
    // A clone makes the splash independent of the bitmap, which the caller may release or use
    // while the splash thread paints.
    if (Gdiplus::DllExports::GdipCloneImage(bitmap->GetNativeBitmap(), &image) != Gdiplus::Ok)
    {
        return;
    }
    // Created only once the clone exists, so a failed call leaves the object unchanged.
    if (!m_state)
    {
        m_state = std::make_shared<State>();
    }
    m_state->image = image;
    Gdiplus::DllExports::GdipGetImageWidth(image, &m_state->width);
    Gdiplus::DllExports::GdipGetImageHeight(image, &m_state->height);
}

void SplashScreen::Start()
{
    if (m_thread != nullptr)
    {
        return;
    }
    if (!m_state)
    {
        m_state = std::make_shared<State>();
    }
    if (m_state->ready == nullptr)
    {
        // An auto-reset event, initially unsignalled: the wait below uses up the signal.
        m_state->ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // The thread holds the state for its own life: a thread that outlives Stop's wait still paints with it.
    auto* held = new std::shared_ptr<State>(m_state);
    m_thread = CreateThread(nullptr, 0, &SplashScreen::SplashThreadProc, held, 0, &m_threadId);
    if (m_thread == nullptr)
    {
        // No thread took over the pointer, so it is freed here. On success the thread procedure
        // owns and deletes it.
        delete held;
        m_threadId = 0;
        OutputDebugStringA("Error starting SplashThread\n");
        return;
    }
    // A timeout is only logged. The thread is kept, and Stop still has to be called to close its
    // handle.
    if (m_state->ready == nullptr || WaitForSingleObject(m_state->ready, StartTimeout) != WAIT_OBJECT_0)
    {
        OutputDebugStringA("Error starting SplashThread\n");
    }
}

void SplashScreen::SetProgress(std::int32_t start, std::int32_t end, std::int32_t seconds)
{
    if (m_thread == nullptr || seconds <= 0)
    {
        return;
    }
    // Both positions share one WPARAM: 20 to 80 becomes 80 << 16 | 20. The mask keeps the upper
    // bits of start, all set for a negative value, from overwriting end.
    const WPARAM range = static_cast<WPARAM>(static_cast<std::uint32_t>(end) << 16 |
                                             static_cast<std::uint32_t>(start & 0xFFFF));
    PostThreadMessageW(m_threadId, AnimateMessage, range, seconds);
}

void SplashScreen::SetPosition(std::int32_t position)
{
    if (m_thread == nullptr)
    {
        return;
    }
    PostThreadMessageW(m_threadId, SetPositionMessage, static_cast<WPARAM>(position), 0);
}

void SplashScreen::Stop()
{
    if (m_thread != nullptr)
    {
        // PostQuitMessage would end the calling thread's own loop, so WM_QUIT is posted to the
        // splash thread by its ID.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(m_thread, StopTimeout);
        // Closing the handle does not end the thread. If the wait timed out, it finishes on its
        // own with its share of the state.
        CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = 0;
    }
    // The image goes now, or with the thread when it is still ending.
    m_state.reset();
}

HWND SplashScreen::GetWindow() const
{
    return m_state ? m_state->window.load() : nullptr;
}

DWORD WINAPI SplashScreen::SplashThreadProc(LPVOID parameter)
{
    // Takes over the pointer allocated by Start, so the state stays alive until this function
    // returns, whichever way it does.
    const std::unique_ptr<std::shared_ptr<State>> held(static_cast<std::shared_ptr<State>*>(parameter));
    State& state = **held;
    if (state.image == nullptr)
    {
        return 0;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &SplashScreen::SplashWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = SplashClassName;
    // The class stays registered after a splash ends, so a later Start in the same process finds
    // it there and can go on.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    {
        OutputDebugStringA("Unable to register class SplashWnd\n");
        return 0;
    }
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int width = static_cast<int>(state.width);
    const int height = static_cast<int>(state.height);
    // Centred in the work area, even when larger than it.
    const int x = (workArea.left + workArea.right - width) / 2;
    // Adding the two edges keeps the centre right when the work area does not begin at zero: top
    // 40, bottom 1040 and height 200 give 440, and 440 + 100 is the middle, 540.
    const int y = (workArea.top + workArea.bottom - height) / 2;
    // WS_CLIPCHILDREN keeps the image from being painted over the progress bar, and the tool
    // window style keeps the splash off the taskbar.
    const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, SplashClassName, L"", WS_POPUP | WS_CLIPCHILDREN, x,
                                        y, width, height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
    {
        OutputDebugStringA("Unable to create SplashWnd\n");
        return 0;
    }
    // Must come before ShowWindow, so that the first paint finds the state. Messages sent during
    // creation arrive earlier and get default handling.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    state.window = window;
    // Shows the window without taking the activation from the one the user is working in.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the queue exists before the first post
    // Releases Start. From here on, posted thread messages have a queue to arrive in.
    SetEvent(state.ready);
    RunMessageLoop(state);
    DestroyWindow(window);
    return 0;
}

void SplashScreen::RunMessageLoop(State& state)
{
    const HWND window = state.window;
    std::int64_t ticksLeft = 0;
    MSG message;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        // Each timer tick advances the bar by the step set when the animation began, until the
        // ticks are used up.
        if (message.message == WM_TIMER && message.hwnd == window && message.wParam == AnimationTimer)
        {
            SendMessageW(state.progressBar, PBM_STEPIT, 0, 0);
            if (--ticksLeft <= 0)
            {
                KillTimer(window, AnimationTimer);
            }
        }
        else if (message.hwnd == nullptr && message.message == SetPositionMessage)
        {
            // A fixed position overrides a running animation, which would otherwise keep moving
            // the bar away from it.
            KillTimer(window, AnimationTimer);
            ticksLeft = 0;
            SendMessageW(window, SetPositionMessage, message.wParam, 0);
        }
        else if (message.hwnd == nullptr && message.message == AnimateMessage)
        {
            const auto start = static_cast<std::int32_t>(LOWORD(message.wParam));
            const auto end = static_cast<std::int32_t>(HIWORD(message.wParam));
            const auto seconds = static_cast<std::int64_t>(static_cast<std::int32_t>(message.lParam));
            // A duration of no time has no steps: refused.
            if (seconds > 0)
            {
                // Sent first because the window procedure creates the progress bar on its first
                // position message; the step size below needs the bar to exist.
                SendMessageW(window, SetPositionMessage, static_cast<WPARAM>(start), 0);
                // Four ticks a second: going from 0 to 100 in 5 seconds takes 20 ticks, each a
                // step of 100 / 20 = 5.
                ticksLeft = seconds * 4;
                SendMessageW(state.progressBar, PBM_SETSTEP, static_cast<WPARAM>((end - start) / ticksLeft),
                             0);
                SetTimer(window, AnimationTimer, AnimationPeriod, nullptr);
            }
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(window, AnimationTimer);
}

LRESULT CALLBACK SplashScreen::SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Null until SplashThreadProc stores the state, as for the messages sent while the window is
    // being created.
    if (state == nullptr)
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        Gdiplus::GpGraphics* graphics = nullptr;
        if (state->image != nullptr && Gdiplus::DllExports::GdipCreateFromHDC(dc, &graphics) == Gdiplus::Ok)
        {
            Gdiplus::DllExports::GdipDrawImageRectI(graphics, state->image, 0, 0,
                                                    static_cast<INT>(state->width),
                                                    static_cast<INT>(state->height));
            Gdiplus::DllExports::GdipDeleteGraphics(graphics);
        }
        // Needed even when nothing was drawn: BeginPaint and EndPaint validate the window, and
        // without them WM_PAINT would keep coming.
        EndPaint(window, &paint);
        return 0;
    }
    case SetPositionMessage:
        // The bar is created on first use, so a splash without progress shows just its image. It
        // lies along the bottom edge: in a 400 by 200 client area it spans 4 to 396 across and 180
        // to 196 down.
        if (state->progressBar == nullptr)
        {
            RECT client{};
            GetClientRect(window, &client);
            state->progressBar =
                CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 4, client.bottom - 20,
                                client.right - 8, 16, window, nullptr, GetModuleHandleW(nullptr), nullptr);
            // Positions run from 0 to 100, so callers can pass percentages.
            SendMessageW(state->progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        }
        SendMessageW(state->progressBar, PBM_SETPOS, wParam, 0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace Vosk
