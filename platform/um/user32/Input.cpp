// Input: activation, focus and capture with their messages; key state as each thread has seen it; cursors;
// and the input that the back ends and tests inject, turned into mouse and key messages as the system's input
// thread does (hit test, capture, double clicks, key flags).
#include "Desktop.h"
#include "Frame.h"

#include "LastError.h"

#include <libloaderapi.h>

#include <algorithm>
#include <cstdlib>

using namespace tessel::user32;
using tessel::um::Fail;

namespace
{

// Moves activation, focus and capture between windows, and turns injected pointer and key events
// into queued messages. The shared state is the single Desktop object, guarded by its mutex,
// together with the focus, active window and key table held in a thread's Queue. State changes are
// made under that mutex, but messages are sent with it released, because a window procedure may
// call back into these same functions; anything read before a Send can be out of date after it.
// Injection picks a target from the capture or cursor position and posts to its queue, and a press
// on an inactive window passes through Activate first.
bool IsSameOrDescendant(const Desktop& desktop, HWND ancestor, HWND window)
{
    for (HWND h = window; h != nullptr;)
    {
        if (h == ancestor)
            return true;
        auto it = desktop.windows.find(reinterpret_cast<uintptr_t>(h));
        if (it == desktop.windows.end())
            return false;
        h = it->second->parent;
    }
    return false;
}

// Builds the MK_ mask from the asynchronous key table, so it reflects the buttons and modifiers at
// injection time, not when the message is later read. The caller must hold desktop.mutex.
WPARAM MouseKeyFlags(const Desktop& desktop)
{
    WPARAM flags = 0;
    if (desktop.asyncKeys[VK_LBUTTON] & 0x80)
        flags |= MK_LBUTTON;
    if (desktop.asyncKeys[VK_RBUTTON] & 0x80)
        flags |= MK_RBUTTON;
    if (desktop.asyncKeys[VK_MBUTTON] & 0x80)
        flags |= MK_MBUTTON;
    if (desktop.asyncKeys[VK_SHIFT] & 0x80)
        flags |= MK_SHIFT;
    if (desktop.asyncKeys[VK_CONTROL] & 0x80)
        flags |= MK_CONTROL;
    return flags;
}

// Pure arithmetic, so equal ids give equal handles with nothing stored: id 32512 gives 0x20000 +
// 32512 * 4 = 0x3FC00.
HCURSOR SystemCursor(uintptr_t id)
{
    // System cursors and icons are fixed handles derived from their resource ids.
    return reinterpret_cast<HCURSOR>(0x20000 + id * 4);
}

// Identity of an image resource that has been asked for. Exactly one of name and id carries the
// resource name: a string name leaves id 0, and an integer name leaves the string empty.
struct LoadedImage
{
    HINSTANCE instance;
    std::wstring name;
    uintptr_t id;
};

// Serves both LoadCursorW and LoadIconW. A null instance selects the predefined system images, and
// any other instance must really contain the resource. No image data is read; the result is a
// stable handle, the same one for repeated requests.
HICON LoadImageResource(HINSTANCE instance, LPCWSTR name, WORD groupType)
{
    if (name == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, HICON{nullptr});
    if (instance == nullptr)
    {
        // System images are known by integer id alone, so a string name cannot match one.
        if (!IS_INTRESOURCE(name))
            return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HICON{nullptr});
        const uintptr_t id = reinterpret_cast<uintptr_t>(name);
        if (id < 32512 || id > 32651)
            return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HICON{nullptr});
        // Icons are shifted by 0x1000 ids, so that a system icon and a system cursor with the same
        // id get different handles: 32512 becomes 0x43C00 as an icon and 0x3FC00 as a cursor.
        return SystemCursor(id + (groupType == 14 ? 0x1000 : 0));
    }
    if (FindResourceW(instance, name, MAKEINTRESOURCEW(groupType)) == nullptr)
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HICON{nullptr});
    static std::mutex mutex;
    // The position in this list is the handle (0x40000 + index * 4), so entries must not be
    // removed or reordered while a program may hold a handle. The list is shared by all threads
    // under its own mutex, not the desktop's.
    static std::vector<LoadedImage> loaded;
    std::lock_guard lock(mutex);
    // An integer name is a number packed into a pointer and must not be read as a string, hence
    // the test before the copy.
    const std::wstring text = IS_INTRESOURCE(name) ? std::wstring() : std::wstring(name);
    const uintptr_t id = IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : 0;
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        if (loaded[i].instance == instance && loaded[i].name == text && loaded[i].id == id)
            return reinterpret_cast<HICON>(0x40000 + i * 4);
    }
    loaded.push_back(LoadedImage{instance, text, id});
    return reinterpret_cast<HICON>(0x40000 + (loaded.size() - 1) * 4);
}

} // namespace

namespace tessel::user32
{

// Makes hwnd the foreground window, or leaves none when hwnd is null, and tells both sides. The
// state changes first, then the loser hears of it, then the winner is raised and told. The focus
// of the new window is not set here; it is left to the handling of WM_ACTIVATE. The caller must
// not hold desktop.mutex.
void Activate(HWND hwnd, WORD how)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Window> oldWindow;
    std::shared_ptr<Window> newWindow;
    HWND old;
    {
        std::lock_guard lock(desktop.mutex);
        old = desktop.foreground;
        // Activating the window that is already active sends nothing, which also ends recursion
        // when a handler activates the same window again.
        if (old == hwnd)
            return;
        // These shared pointers keep both Window objects alive through the sends below, even if a
        // handler destroys one of the windows.
        newWindow = desktop.Find(hwnd);
        oldWindow = desktop.Find(old);
        if (hwnd != nullptr && !newWindow)
            return;
        desktop.foreground = hwnd;
        // The owner at the root of the new window's owners remembers it as its last active popup.
        if (newWindow && newWindow->owner != nullptr)
        {
            // Climbs to the window that has no owner of its own. If A owns B and B owns C,
            // activating C records C on A, not on B.
            auto root = newWindow;
            while (auto owner = desktop.Find(root->owner))
                root = owner;
            root->lastActivePopup = hwnd;
        }
        // Clear before set: when both windows belong to one thread they share a queue, and the
        // opposite order would wipe out the new active window.
        if (oldWindow && oldWindow->queue)
            oldWindow->queue->active = nullptr;
        if (newWindow && newWindow->queue)
            newWindow->queue->active = hwnd;
    }
    // Also true when either side is missing, so going from or to no active window counts as a
    // change of application.
    const bool threadChanges = !oldWindow || !newWindow || oldWindow->threadId != newWindow->threadId;
    if (oldWindow)
    {
        Send(old, WM_NCACTIVATE, FALSE, 0, INFINITE_TIMEOUT, nullptr);
        // The low word says how activation changed and the high word is nonzero for a minimized
        // window; lParam names the window on the other side of the change.
        Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, (oldWindow->style & WS_MINIMIZE) ? 1 : 0),
             reinterpret_cast<LPARAM>(hwnd), INFINITE_TIMEOUT, nullptr);
        if (threadChanges)
        {
            Send(old, WM_ACTIVATEAPP, FALSE, newWindow ? newWindow->threadId : 0, INFINITE_TIMEOUT, nullptr);
            // The thread that loses activation loses its focus.
            HWND lostFocus = nullptr;
            {
                std::lock_guard lock(desktop.mutex);
                // The focus is taken out under the lock before WM_KILLFOCUS is sent, so a GetFocus
                // in the losing thread's handler already gives null. A change between two windows
                // of one thread skips this and leaves the focus where it was.
                if (oldWindow->queue)
                    std::swap(lostFocus, oldWindow->queue->focus);
            }
            if (lostFocus != nullptr)
                Send(lostFocus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0, INFINITE_TIMEOUT, nullptr);
        }
    }
    if (newWindow)
    {
        // Raises the window without moving or sizing it. SWP_NOACTIVATE matters, since activation
        // is already under way here.
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (threadChanges)
            Send(hwnd, WM_ACTIVATEAPP, TRUE, oldWindow ? oldWindow->threadId : 0, INFINITE_TIMEOUT, nullptr);
        Send(hwnd, WM_NCACTIVATE, TRUE, 0, INFINITE_TIMEOUT, nullptr);
        Send(hwnd, WM_ACTIVATE, MAKEWPARAM(how, (newWindow->style & WS_MINIMIZE) ? 1 : 0),
             reinterpret_cast<LPARAM>(old), INFINITE_TIMEOUT, nullptr);
    }
}

// Takes capture, focus and activation away from a window that is going away. All three are
// examined in one locked section and the messages follow in a fixed order: capture, focus, then
// activation of a successor. An unknown handle does nothing.
void ForgetInputOf(HWND hwnd)
{
    Desktop& desktop = Desktop::Get();
    HWND capture = nullptr;
    HWND focus = nullptr;
    bool wasActive = false;
    HWND next = nullptr;
    {
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hwnd);
        if (!window)
            return;
        // The capture may sit on a child, so the test covers the whole subtree below hwnd. The
        // focus test below works the same way.
        if (desktop.capture != nullptr && IsSameOrDescendant(desktop, hwnd, desktop.capture))
        {
            capture = desktop.capture;
            // Cleared before the message goes out, so a handler that asks for the capture no
            // longer finds the old one.
            desktop.capture = nullptr;
        }
        if (window->queue && window->queue->focus != nullptr &&
            IsSameOrDescendant(desktop, hwnd, window->queue->focus))
        {
            focus = window->queue->focus;
            window->queue->focus = nullptr;
        }
        // Unlike capture and focus, this compares hwnd alone: foreground holds the handle given to
        // Activate, and a child's going away does not move it.
        wasActive = desktop.foreground == hwnd;
        if (wasActive)
        {
            // Activation passes to the owner, else the next visible window of the thread.
            if (auto owner = desktop.Find(window->owner); owner && (owner->style & WS_VISIBLE))
                next = owner->handle;
            // Does nothing if a visible owner was found. Otherwise the first match in topLevel
            // order wins; it must be visible, on the same thread and not itself being destroyed.
            // With no match, next stays null and the desktop is left without an active window.
            for (HWND top : desktop.topLevel)
            {
                if (next != nullptr)
                    break;
                auto other = desktop.Find(top);
                if (other && top != hwnd && (other->style & WS_VISIBLE) && !other->inDestroy &&
                    other->threadId == window->threadId)
                    next = top;
            }
        }
    }
    if (capture != nullptr)
        Send(capture, WM_CAPTURECHANGED, 0, 0, INFINITE_TIMEOUT, nullptr);
    if (focus != nullptr)
        Send(focus, WM_KILLFOCUS, 0, 0, INFINITE_TIMEOUT, nullptr);
    // Must come after the focus was cleared above, otherwise Activate could send the same window a
    // second WM_KILLFOCUS when the thread changes.
    if (wasActive)
        Activate(next, WA_ACTIVE);
}

// Injected input, from tests (tessel/um/Desktop.h) and the X11 back end.

void InjectMouseMessage(UINT clientMessage, WPARAM extraWParam, bool isWheel, UINT wheelMessage)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Queue> queue;
    QueuedMessage entry{};
    HWND activate = nullptr;
    {
        std::lock_guard lock(desktop.mutex);
        const POINT screen = desktop.cursorPos;
        HWND target = desktop.capture;
        // A capture handle whose window no longer exists is passed over, and the window under the
        // pointer gets the input instead.
        if (target == nullptr || !desktop.Find(target))
            target = WindowAt(desktop, screen);
        auto window = desktop.Find(target);
        if (!window)
            return;
        if ((window->style & WS_DISABLED) && target != desktop.capture)
            return; // a disabled window gets no mouse input
        const DWORD time = GetTickCount();
        entry.msg.time = time;
        entry.msg.pt = screen;
        entry.msg.hwnd = target;
        if (isWheel)
        {
            entry.msg.message = wheelMessage;
            // Key flags go in the low word and the signed wheel delta in the high word: -240 is
            // stored as 0xFF10. The point stays in screen coordinates, unlike that of client mouse
            // messages.
            entry.msg.wParam =
                MAKEWPARAM(static_cast<WORD>(MouseKeyFlags(desktop)), static_cast<WORD>(extraWParam));
            entry.msg.lParam = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
        }
        else
        {
            const POINT windowOrigin = desktop.WindowOriginOnScreen(*window);
            const POINT clientOrigin = desktop.ClientOriginOnScreen(*window);
            // A capturing window skips the hit test and gets client messages wherever the pointer
            // is, so its coordinates can be negative or lie beyond its size.
            LRESULT hit = HTCLIENT;
            if (target != desktop.capture)
                hit = HitTestFrame(window->style, window->exStyle, Width(window->windowRect),
                                   Height(window->windowRect),
                                   POINT{screen.x - windowOrigin.x, screen.y - windowOrigin.y});
            UINT message = clientMessage;
            const bool isDown =
                message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
            // Presses alone update the click record and can activate; moves and releases leave
            // both untouched.
            if (isDown)
            {
                // A second press of the same button on the same window within the double-click time and
                // rectangle is a double click; the press after it starts over.
                const bool dbl = desktop.lastClickButton == message && desktop.lastClickWindow == target &&
                                 time - desktop.lastClickTime <= kDoubleClickTime &&
                                 std::abs(screen.x - desktop.lastClickPos.x) <= kDoubleClickSize / 2 &&
                                 std::abs(screen.y - desktop.lastClickPos.y) <= kDoubleClickSize / 2;
                if (dbl)
                {
                    // No message has the value 0, so the next press cannot match and is recorded
                    // as a first click. This happens even if the class did not ask for double
                    // clicks and receives a plain press.
                    desktop.lastClickButton = 0;
                    if (window->windowClass->style & CS_DBLCLKS)
                        message += 2; // WM_xBUTTONDBLCLK
                }
                else
                {
                    desktop.lastClickButton = message;
                    desktop.lastClickWindow = target;
                    desktop.lastClickTime = time;
                    desktop.lastClickPos = screen;
                }
                // Activation concerns top-level windows, so a press on a child activates the
                // window at its root. WS_EX_NOACTIVATE on that root keeps the press from
                // activating it.
                HWND top = desktop.TopLevelOf(target);
                auto topWindow = desktop.Find(top);
                if (top != desktop.foreground && topWindow && (topWindow->exStyle & WS_EX_NOACTIVATE) == 0)
                    activate = top;
            }
            if (hit == HTCLIENT)
            {
                entry.msg.message = message;
                entry.msg.wParam = MouseKeyFlags(desktop);
                entry.msg.lParam = MAKELPARAM(static_cast<WORD>(screen.x - clientOrigin.x),
                                              static_cast<WORD>(screen.y - clientOrigin.y));
            }
            else
            {
                // The nonclient messages lie in the same order as the client ones, so a shift
                // converts them: WM_LBUTTONDOWN 0x201 - 0x200 + 0xA0 gives 0xA1, WM_NCLBUTTONDOWN.
                // wParam then carries the hit-test code in place of the key flags.
                entry.msg.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
                entry.msg.wParam = static_cast<WPARAM>(hit);
                entry.msg.lParam = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
            }
        }
        queue = window->queue;
        // Checked before activation, so a window whose queue has ended is not activated by a click
        // either.
        if (!queue || !queue->alive)
            return;
        // With an activation pending, posting waits until it is done, so that the window is active
        // before its thread can take the press from the queue.
        if (activate == nullptr)
            PostInput(*queue, entry);
    }
    if (activate != nullptr)
    {
        // Runs window procedures, so the lock is released here. The entry keeps the target and
        // coordinates worked out above, even if a handler moves the window.
        Activate(activate, WA_CLICKACTIVE);
        std::lock_guard lock(desktop.mutex);
        // Asked again because the thread may have ended during activation; the shared pointer
        // keeps only the Queue object alive.
        if (queue->alive)
            PostInput(*queue, entry);
    }
}

// Records the key in the asynchronous table, then posts one key message to the foreground window's
// thread. The table is updated even if no window can receive the key, so GetAsyncKeyState stays
// right. The lock is held throughout, which keeps key order and state in step.
void InjectKeyMessage(BYTE key, bool down, bool extended, WCHAR packetUnit)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // Must be read before ApplyKey overwrites it; it becomes the previous-state flag.
    const bool wasDown = (desktop.asyncKeys[key] & 0x80) != 0;
    ApplyKey(desktop.asyncKeys, key, down, extended);
    auto foreground = desktop.Find(desktop.foreground);
    if (!foreground || !foreground->queue)
        return;
    Queue& queue = *foreground->queue;
    // Without a focus window the active window receives the key, and the test of queue.focus below
    // then makes it a system key.
    HWND target = queue.focus != nullptr ? queue.focus : queue.active;
    if (target == nullptr)
        return;
    // Read after ApplyKey, so on the release of the last Alt key this is already false. That is
    // why the Alt keys are named explicitly in the test below.
    const bool alt = (desktop.asyncKeys[VK_MENU] & 0x80) != 0;
    const bool control = (desktop.asyncKeys[VK_CONTROL] & 0x80) != 0;
    // Alt (without Ctrl) and F10 make system keys; with no focus window every key goes to the active window
    // as one.
    const bool system = (alt && !control) || key == VK_F10 || key == VK_MENU || key == VK_LMENU ||
                        key == VK_RMENU || queue.focus == nullptr;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Replaces the choice above for a released Alt: with Ctrl still held it is reported as an
    // ordinary key.
    if (!down && (key == VK_MENU || key == VK_LMENU || key == VK_RMENU))
        message = control ? WM_KEYUP : WM_SYSKEYUP;
    // Messages carry the generic modifier code. The side remains visible in lParam, through the
    // scan code for Shift and the extended flag for Ctrl and Alt.
    BYTE reported = key;
    if (key == VK_LSHIFT || key == VK_RSHIFT)
        reported = VK_SHIFT;
    else if (key == VK_LCONTROL || key == VK_RCONTROL)
        reported = VK_CONTROL;
    else if (key == VK_LMENU || key == VK_RMENU)
        reported = VK_MENU;
    extended = extended || IsExtendedKey(key);
    // The scan code fills the low byte and the KF_ flags the high one. Releasing the left arrow
    // gives 0x4B | 0x0100 | 0xC000 = 0xC14B, and with the repeat count of 1 the lParam is
    // 0xC14B0001.
    DWORD flags = ScanCodeOf(key);
    if (extended)
        flags |= KF_EXTENDED;
    if (alt && message != WM_KEYUP && message != WM_KEYDOWN)
        flags |= KF_ALTDOWN;
    // Ctrl+Alt combinations travel as ordinary key messages, which the condition above leaves out,
    // yet they too report Alt as held.
    if (alt && control)
        flags |= KF_ALTDOWN;
    if (wasDown)
        flags |= KF_REPEAT;
    // A release reports the key as previously down, whatever the table said.
    if (!down)
        flags |= KF_UP | KF_REPEAT;
    QueuedMessage entry{};
    entry.msg = MSG{target,         message,          reported, static_cast<LPARAM>(MAKELONG(1, flags)),
                    GetTickCount(), desktop.cursorPos};
    entry.packetUnit = packetUnit;
    // Called with desktop.mutex held, as in InjectMouseMessage.
    PostInput(queue, entry);
}

} // namespace tessel::user32

// Reads the calling thread's own table, which can lag behind the asynchronous one while input is
// still queued.
extern "C" SHORT WINAPI GetKeyState(int nVirtKey)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    const BYTE state = queue->keyState[static_cast<BYTE>(nVirtKey)];
    // The down bit moves to the sign bit, so callers can test for a negative value; the toggle bit
    // stays lowest. A state of 0x81 gives 0x8001.
    return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

// Reads the desktop-wide table that injection updates at once, and reports the down bit without
// the toggle bit.
extern "C" SHORT WINAPI GetAsyncKeyState(int vKey)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return static_cast<SHORT>((desktop.asyncKeys[static_cast<BYTE>(vKey)] & 0x80) ? 0x8000 : 0);
}

// Copies the calling thread's whole key table, so the buffer must have room for all of it.
extern "C" BOOL WINAPI GetKeyboardState(PBYTE lpKeyState)
{
    if (lpKeyState == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    std::copy(queue->keyState.begin(), queue->keyState.end(), lpKeyState);
    return TRUE;
}

// Moves the focus within the calling thread, activating the window's root first if needed. Null
// just removes the focus. The lock is taken three times, since the activation and WM_KILLFOCUS in
// between run handlers that can change what was read.
extern "C" HWND WINAPI SetFocus(HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    auto queue = CurrentQueue();
    HWND old;
    HWND top = nullptr;
    {
        std::lock_guard lock(desktop.mutex);
        old = queue->focus;
        if (hWnd != nullptr)
        {
            auto window = desktop.Find(hWnd);
            if (!window)
                return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
            if (window->threadId != queue->threadId)
                return Fail(ERROR_ACCESS_DENIED, HWND{nullptr});
            top = desktop.TopLevelOf(hWnd);
            // Null here means that no activation is needed.
            if (top == desktop.foreground)
                top = nullptr;
        }
    }
    if (top != nullptr)
        Activate(top, WA_ACTIVE);
    {
        std::lock_guard lock(desktop.mutex);
        // Read again because the activation may have moved or cleared the focus. If a handler
        // already gave it to hWnd, there is nothing left to send.
        old = queue->focus;
        if (old == hWnd)
            return old;
    }
    if (old != nullptr)
        Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0, INFINITE_TIMEOUT, nullptr);
    {
        std::lock_guard lock(desktop.mutex);
        // The WM_KILLFOCUS handler may have destroyed the target; its handle must not be stored as
        // the focus then.
        if (hWnd != nullptr && !desktop.Find(hWnd))
            return old;
        queue->focus = hWnd;
    }
    if (hWnd != nullptr)
        Send(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0, INFINITE_TIMEOUT, nullptr);
    return old;
}

// Answers for the calling thread, so a window focused in another thread is not reported.
extern "C" HWND WINAPI GetFocus(void)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    return queue->focus;
}

extern "C" HWND WINAPI GetActiveWindow(void)
{
    auto queue = CurrentQueue();
    std::lock_guard lock(Desktop::Get().mutex);
    return queue->active;
}

// Accepts a child and activates its root; null deactivates the current window. The previous window
// is read first because Activate overwrites it.
extern "C" HWND WINAPI SetActiveWindow(HWND hWnd)
{
    const HWND previous = GetActiveWindow();
    if (hWnd != nullptr && !IsWindow(hWnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    Activate(hWnd != nullptr ? GetAncestor(hWnd, GA_ROOT) : nullptr, WA_ACTIVE);
    return previous;
}

extern "C" HWND WINAPI GetForegroundWindow(void)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return desktop.foreground;
}

// A window of another process is activated by asking that process, whose result is passed on, or
// its error if the request fails. Local windows go through Activate at their root.
extern "C" BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    if (IsOtherProcessWindow(hWnd))
    {
        LRESULT result = 0;
        DWORD error = 0;
        if (!AskOtherProcess(hWnd, OtherProcessCall::Activate, 0, 0, 0, 0, &result, &error))
            return Fail(error, FALSE);
        return static_cast<BOOL>(result);
    }
    if (!IsWindow(hWnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    Activate(GetAncestor(hWnd, GA_ROOT), WA_ACTIVE);
    return TRUE;
}

// The capture is one per desktop, so the window that loses it may belong to another thread. The
// new owner must belong to the caller.
extern "C" HWND WINAPI SetCapture(HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    HWND old;
    {
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
        if (window->threadId != GetCurrentThreadId())
            return Fail(ERROR_ACCESS_DENIED, HWND{nullptr});
        old = desktop.capture;
        desktop.capture = hWnd;
    }
    // The new capture is already stored when the loser is told. Capturing the same window again
    // sends nothing.
    if (old != nullptr && old != hWnd)
        Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd), INFINITE_TIMEOUT, nullptr);
    return old;
}

extern "C" HWND WINAPI GetCapture(void)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(desktop.capture);
    return window && window->threadId == GetCurrentThreadId() ? desktop.capture : nullptr;
}

// Succeeds without doing anything if the capture is absent or belongs to another thread's window,
// so it can be called without asking first.
extern "C" BOOL WINAPI ReleaseCapture(void)
{
    Desktop& desktop = Desktop::Get();
    HWND old;
    {
        std::lock_guard lock(desktop.mutex);
        old = desktop.capture;
        auto window = desktop.Find(old);
        if (!window || window->threadId != GetCurrentThreadId())
            return TRUE;
        desktop.capture = nullptr;
    }
    Send(old, WM_CAPTURECHANGED, 0, 0, INFINITE_TIMEOUT, nullptr);
    return TRUE;
}

extern "C" UINT WINAPI GetDoubleClickTime(void)
{
    return kDoubleClickTime;
}

extern "C" HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName)
{
    return LoadImageResource(hInstance, lpCursorName, 12); // RT_GROUP_CURSOR
}

extern "C" HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName)
{
    return LoadImageResource(hInstance, lpIconName, 14); // RT_GROUP_ICON
}

extern "C" BOOL WINAPI DestroyCursor(HCURSOR)
{
    return TRUE; // shared cursors stay; nothing here creates others
}

extern "C" BOOL WINAPI DestroyIcon(HICON)
{
    return TRUE;
}

// The cursor is one value for the whole desktop; the previous handle is returned so that the
// caller can restore it.
extern "C" HCURSOR WINAPI SetCursor(HCURSOR hCursor)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return std::exchange(desktop.cursor, hCursor);
}

extern "C" HCURSOR WINAPI GetCursor(void)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return desktop.cursor;
}

// Counts calls instead of storing a flag, so two hides need two shows to undo. The return value is
// the new count.
extern "C" int WINAPI ShowCursor(BOOL bShow)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    desktop.cursorCount += bShow ? 1 : -1;
    return desktop.cursorCount;
}

extern "C" BOOL WINAPI GetCursorPos(LPPOINT lpPoint)
{
    if (lpPoint == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    *lpPoint = desktop.cursorPos;
    return TRUE;
}

extern "C" BOOL WINAPI SetCursorPos(int X, int Y)
{
    {
        Desktop& desktop = Desktop::Get();
        std::lock_guard lock(desktop.mutex);
        // Keeps the point on the screen: on one 1920 wide, X = 5000 becomes 1919.
        desktop.cursorPos = POINT{std::clamp<LONG>(X, 0, desktop.screen.cx - 1),
                                  std::clamp<LONG>(Y, 0, desktop.screen.cy - 1)};
    }
    // Called after the block above has released desktop.mutex, which the injection locks itself. A
    // move is injected even if the position did not change.
    InjectMouseMessage(WM_MOUSEMOVE, 0, false, 0);
    return TRUE;
}
