// The window manager's state: classes, windows, per-thread message queues, input state and the screen. One
// lock guards all of it; window procedures, hooks and the back end are always called without it.
#pragma once

#include <core/Clock.h>
#include <core/Dispatcher.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

namespace tessel::user32
{

// The ARGB image of a top-level window's client area (see tessel/um/WindowSurface.h).
class SurfaceImage
{
public:
    std::mutex mutex;
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t presents = 0;
    HWND window = nullptr;

    // Keeps the overlapping part; new pixels are opaque black, as a fresh window's unpainted area.
    void Resize(int32_t newWidth, int32_t newHeight);
};

struct WindowClass
{
    std::wstring name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int classExtraBytes = 0;
    int windowExtraBytes = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::vector<BYTE> extra;
    int windows = 0;
    bool system = false; // predefined: found from any module instance
};

struct Queue;

struct Window
{
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    std::wstring text;
    HICON icons[2] = {nullptr, nullptr}; // WM_SETICON's ICON_SMALL and ICON_BIG
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // null for a top-level window
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    RECT windowRect{};          // in the parent's client coordinates; the screen's for a top-level window
    RECT clientRect{};          // likewise
    std::vector<HWND> children; // front to back
    bool hasUpdate = false;
    bool eraseOnPaint = false;
    // Invalidations by threads other than the window's: a paint they overlap must not be taken as one that
    // left its update region alone.
    uint64_t foreignInvalidations = 0;
    RECT update{}; // client coordinates, the bounding box of the update region
    bool inDestroy = false;
    bool destroyed = false;
    RECT normalRect{}; // the restored window rectangle, for placement
    UINT showCommand = SW_SHOWNORMAL;
    std::shared_ptr<SurfaceImage> image; // top-level windows only
    HDC ownDC = nullptr;
    HWND lastActivePopup = nullptr; // of a window that owns popups: the one of them active last
};

struct SentMessage
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    core::EventBody completed;
    std::vector<BYTE> copyData;    // WM_COPYDATA across threads: the receiver's copy
    COPYDATASTRUCT copy{};         // notification event, signalled once the receiver has answered
    std::function<LRESULT()> call; // set: run on the window's thread in place of the window procedure
};

struct QueuedMessage
{
    MSG msg;
    WCHAR packetUnit = 0; // the UTF-16 unit a VK_PACKET key message carries
};

struct Queue
{
    DWORD threadId = 0;
    core::EventBody wake; // synchronization event: something arrived
    std::deque<QueuedMessage> posted;
    std::deque<QueuedMessage> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPosted = false;
    int quitCode = 0;
    bool alive = true;
    std::array<BYTE, 256> keyState{}; // as of the last input message retrieved
    HWND focus = nullptr;
    HWND active = nullptr;
    DWORD messageTime = 0;
    POINT messagePos{};
    WCHAR packetUnit = 0;
    std::vector<SentMessage*> receiving; // sends being answered, innermost last

    Queue();
};

struct Timer
{
    uint64_t key = 0;
    HWND window = nullptr;
    DWORD threadId = 0;
    UINT_PTR id = 0;
    UINT period = 0; // milliseconds
    TIMERPROC proc = nullptr;
    bool system = false; // WM_SYSTIMER
    bool due = false;
    core::Time nextDue = 0;
    core::ScheduleId schedule = 0;
};

struct DeviceContext
{
    HWND window = nullptr;
    bool own = false;   // CS_OWNDC: lives as long as the window
    bool paint = false; // from BeginPaint: clipped to the paint rectangle
    bool wholeWindow = false;
    RECT clip{}; // client coordinates
};

struct MessageBoxCall
{
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

class Display;

// A window handle: the process's id from this bit up, so that a handle names its process on the machine.
inline constexpr int kHandleProcessShift = 33;

struct Desktop
{
    std::mutex mutex;

    // Handles: index in the low 16 bits, a generation above, so a handle of a destroyed window never names a
    // later one; the process's id above both.
    std::vector<uint16_t> generations{0};
    std::deque<uint16_t> freeSlots;
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevel; // front to back
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<std::wstring, UINT> registeredMessages;

    std::map<DWORD, std::weak_ptr<Queue>> queues;
    std::map<uint64_t, Timer> timers;
    uint64_t nextTimerKey = 1;
    uintptr_t nextDeviceContext = 0x1000;
    std::map<uintptr_t, DeviceContext> deviceContexts;
    std::map<uintptr_t, COLORREF> brushes;
    uintptr_t nextBrush = 0x2000;

    // Input.
    HWND foreground = nullptr;
    HWND capture = nullptr;
    std::array<BYTE, 256> asyncKeys{};
    POINT cursorPos{};
    HCURSOR cursor = nullptr;
    int cursorCount = 0;
    UINT lastClickButton = 0;
    HWND lastClickWindow = nullptr;
    DWORD lastClickTime = 0;
    POINT lastClickPos{};

    // The screen.
    SIZE screen{1920, 1080};
    RECT workArea{0, 0, 1920, 1040};
    UINT dpi = 96;

    std::vector<MessageBoxCall> messageBoxes;
    int messageBoxAnswer = 0; // 0: the default button

    std::atomic<Display*> display{nullptr}; // the X11 back end, when chosen

    Desktop(); // with the predefined classes
    static Desktop& Get();

    // Under the lock.
    std::shared_ptr<Window> Find(HWND handle) const; // null for a stale or destroyed handle
    HWND AllocateHandle();
    std::shared_ptr<WindowClass> FindClass(std::wstring_view name, HINSTANCE instance) const;
    POINT ClientOriginOnScreen(const Window& window) const;
    POINT WindowOriginOnScreen(const Window& window) const;
    HWND TopLevelOf(HWND window) const;
    std::shared_ptr<Queue> QueueOf(DWORD threadId) const;
};

// The calling thread's queue, created on first use.
std::shared_ptr<Queue> CurrentQueue();
// Wakes a queue's thread (under the lock or not).
void WakeQueue(Queue& queue);

// Calls a window procedure for the message with the lock released. Same thread only.
LRESULT CallProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam);

// A C++ exception never crosses user32: Windows ends the process or swallows it where it calls back into the
// program (a window, timer or hook procedure), and never hands it to the caller of DispatchMessage or
// SendMessage. The stand-in stops there as a verifier does, naming the callback, the window and the message.
[[noreturn]] void StopEscapedException(const char* callback, HWND window, UINT message);

template <class Callback>
auto CallBackIntoProgram(const char* callback, HWND window, UINT message, Callback&& call) noexcept
    -> decltype(call())
{
    try
    {
        return call();
    }
    catch (...)
    {
        StopEscapedException(callback, window, message);
    }
}

// Update regions (Painting.cpp), under the lock.
void InvalidateLocked(Desktop& desktop, Window& window, const RECT* rect, bool erase, bool children);
bool BrushColor(const Desktop& desktop, HBRUSH brush, COLORREF* color);
// Input (Input.cpp): the input state a window loses when it is hidden or destroyed; called without the lock.
void ForgetInputOf(HWND window);
// Activation of a top-level window (Input.cpp); without the lock.
void Activate(HWND window, WORD how);

// The double-click rectangle (SM_CXDOUBLECLK, SM_CYDOUBLECLK) and time (GetDoubleClickTime).
inline constexpr LONG kDoubleClickSize = 4;
inline constexpr DWORD kDoubleClickTime = 500;

// Messages (Messages.cpp).
inline constexpr UINT WM_SYSTIMER_VALUE = 0x0118; // the system's own timers (caret), retrieved as WM_TIMER is
inline constexpr UINT INFINITE_TIMEOUT = 0xFFFFFFFF;
// SendMessage to a window of this process: a direct call on the window's thread, else queued to its thread
// while this one keeps answering sends made to it.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs, bool* timedOut);
// Queues an input message (under the lock) and wakes the queue.
void PostInput(Queue& queue, const QueuedMessage& message);
// Runs `call` on the window's thread (directly when that is this thread), as a send from another thread runs
// there, and returns its result; 0 when the window's thread has ended.
LRESULT RunOnWindowThread(HWND window, std::function<LRESULT()> call);
// Answers the sends queued for the calling thread (for a thread that waits for something else).
void AnswerSentMessages();

// FindWindowW among this process's windows (Windows.cpp).
HWND FindTopLevelWindow(LPCWSTR className, LPCWSTR title);

// Windows of the machine's other processes (RemoteWindows.cpp).
bool IsOtherProcessWindow(HWND window);
// Makes this process's top-level windows reachable from the machine's other processes.
void ServeOtherProcesses();
HWND FindOtherProcessWindow(LPCWSTR className, LPCWSTR title);
enum class OtherProcessCall
{
    Send,
    Post,
    Style, // message 0: GWL_STYLE; 1: GWL_EXSTYLE
    Show,
    BringToTop,
    Activate,
    LastActivePopup,
    Thread,
};
// Asks the window's process to carry out the call; false with the error (ERROR_INVALID_WINDOW_HANDLE when
// the window or its process is gone, ERROR_TIMEOUT when a send timed out).
bool AskOtherProcess(HWND window, OtherProcessCall call, UINT message, WPARAM wParam, LPARAM lParam,
                     UINT timeoutMs, LRESULT* result, DWORD* error);

// Keyboard (Keyboard.cpp): the key state after a key went down or up (the toggle bit flips on each press),
// and the character a key gives with the US layout in the given key state, 0 for none.
void ApplyKey(std::array<BYTE, 256>& state, BYTE virtualKey, bool down, bool extended);
WCHAR CharacterOfKey(BYTE virtualKey, const std::array<BYTE, 256>& state);
BYTE ScanCodeOf(BYTE virtualKey);
bool IsExtendedKey(BYTE virtualKey);

// Injected input (Input.cpp), turned into messages for the window under the pointer or with the focus.
void InjectMouseMessage(UINT clientMessage, WPARAM extraWParam, bool isWheel, UINT wheelMessage);
void InjectKeyMessage(BYTE key, bool down, bool extended, WCHAR packetUnit);

// Windows (Windows.cpp).
HWND WindowAt(const Desktop& desktop,
              POINT screen); // the visible window under a screen point, under the lock
void RegisterSystemClass(const WNDCLASSEXW& windowClass);
LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Hooks (Hooks.cpp): false when a WH_CBT hook of the thread refuses the creation.
bool CreationAllowedByHooks(HWND window, CREATESTRUCTW* create);

// The clipboard (Clipboard.cpp): its owner is being destroyed.
void ClipboardOwnerDestroyed(HWND window);

// Rectangle helpers.
inline LONG Width(const RECT& r)
{
    return r.right - r.left;
}
inline LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}
inline bool Empty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
RECT Intersection(const RECT& a, const RECT& b);
RECT Union(const RECT& a, const RECT& b);

} // namespace tessel::user32
