// Window classes and windows: registration, creation and destruction in Windows' message order, the window
// tree and Z order, styles and window data, geometry, showing and placement.
#include "Desktop.h"
#include "Display.h"
#include "Frame.h"

#include "LastError.h"
#include "Text.h"

#include <algorithm>
#include <cstdint>

using namespace tessel::user32;
using tessel::um::Fail;

namespace
{

// Keeps the process's window classes and windows on the shared Desktop and carries out the Win32
// calls that create, arrange, query and destroy them. The Desktop's mutex guards this state and is
// released while window procedures and enumeration callbacks run, so code that goes on after such
// a call has to expect that the window is gone. CreateWindowExW enters a window in the table,
// Reposition changes its geometry, and Release takes it out again. Top-level windows also own an
// image and are reported to the Display. Several calls pass on to the owning process when the
// handle belongs to another one.
ATOM Register(const WNDCLASSEXW& wc)
{
    if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
        IS_INTRESOURCE(wc.lpszClassName) || wc.lpszClassName[0] == 0)
        return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    for (const auto& existing : desktop.classes)
    {
        // Names are unique per instance, ignoring case. System classes are passed over, so a
        // program may register a class under the name of one of them.
        if (!existing->system && existing->instance == wc.hInstance &&
            tessel::um::EqualNoCase(existing->name, wc.lpszClassName))
            return Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
    }
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = wc.lpszClassName;
    // Atoms come from one running counter that the system classes share.
    windowClass->atom = desktop.nextAtom++;
    windowClass->style = wc.style;
    windowClass->proc = wc.lpfnWndProc;
    windowClass->classExtraBytes = wc.cbClsExtra;
    windowClass->windowExtraBytes = wc.cbWndExtra;
    windowClass->instance = wc.hInstance;
    windowClass->icon = wc.hIcon;
    windowClass->smallIcon = wc.hIconSm;
    windowClass->cursor = wc.hCursor;
    windowClass->background = wc.hbrBackground;
    // Zero-filled; reached through the class long functions with an index of 0 or more.
    windowClass->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
    desktop.classes.push_back(windowClass);
    return windowClass->atom;
}

// CW_USEDEFAULT places overlapped windows in a cascade over the work area.
void DefaultPlacement(const Desktop& desktop, DWORD style, int& x, int& y, int& width, int& height)
{
    // Child and popup windows do not cascade: a default position is 0,0 and a default size is
    // nothing. Only x and width are tested, and y or height beside a default one is overwritten.
    if ((style & (WS_CHILD | WS_POPUP)) != 0)
    {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
        return;
    }
    // One counter for all windows of the process; the desktop mutex, which CreateWindowExW holds
    // during the call, guards it.
    static int cascade = 0;
    if (x == CW_USEDEFAULT)
    {
        // Each window placed by default sits 26 pixels further right and down: the first at 0, the
        // eighth at 182, the ninth at 0 again.
        const int step = 26 * (cascade++ % 8);
        x = desktop.workArea.left + step;
        y = desktop.workArea.top + step;
    }
    if (width == CW_USEDEFAULT)
    {
        // Three quarters of the work area: 1920 by 1040 gives 1440 by 780.
        width = Width(desktop.workArea) * 3 / 4;
        height = Height(desktop.workArea) * 3 / 4;
    }
}

// Unlinks the handle from the one list that holds it, the top-level windows or its parent's
// children. When Find does not give the parent, the table itself is searched, so no stale handle
// stays among its children. The caller holds the desktop mutex.
void RemoveFromTree(Desktop& desktop, Window& window)
{
    if (window.parent == nullptr)
        std::erase(desktop.topLevel, window.handle);
    else if (auto parent = desktop.Find(window.parent))
        std::erase(parent->children, window.handle);
    else if (auto it = desktop.windows.find(reinterpret_cast<uintptr_t>(window.parent));
             it != desktop.windows.end())
        std::erase(it->second->children, window.handle);
}

// Frees what a window holds once its WM_NCDESTROY returned; its handle is refused from now on.
void Release(HWND handle)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Window> window;
    {
        std::lock_guard lock(desktop.mutex);
        auto it = desktop.windows.find(reinterpret_cast<uintptr_t>(handle));
        if (it == desktop.windows.end())
            return;
        // Keeps the Window alive past its removal from the table, since its parent is still read
        // after the lock is released.
        window = it->second;
        // Callers that hold the window across a message, such as Reposition and ShowWindow, test
        // this flag to learn that it went away meanwhile.
        window->destroyed = true;
        RemoveFromTree(desktop, *window);
        // The clock's schedule is cancelled before the entry goes, because the entry is what names
        // it. The loop continues from the iterator that erase returns, as the old one is no longer
        // valid.
        for (auto timer = desktop.timers.begin(); timer != desktop.timers.end();)
        {
            if (timer->second.window == handle)
            {
                tessel::core::Clock::Get().Cancel(timer->second.schedule);
                timer = desktop.timers.erase(timer);
            }
            else
                ++timer;
        }
        // Device contexts still open on the window go with it.
        std::erase_if(desktop.deviceContexts, [&](const auto& dc) { return dc.second.window == handle; });
        if (desktop.foreground == handle)
            desktop.foreground = nullptr;
        if (desktop.capture == handle)
            desktop.capture = nullptr;
        // Foreground and capture belong to the desktop as a whole, focus and active window to the
        // queue of the window's thread.
        if (window->queue)
        {
            if (window->queue->focus == handle)
                window->queue->focus = nullptr;
            if (window->queue->active == handle)
                window->queue->active = nullptr;
            // Posted messages for it are dropped, as Windows drops them.
            std::erase_if(window->queue->posted,
                          [&](const QueuedMessage& m) { return m.msg.hwnd == handle; });
            std::erase_if(window->queue->input, [&](const QueuedMessage& m) { return m.msg.hwnd == handle; });
        }
        // Matches the increment in CreateWindowExW; UnregisterClassW refuses a class while the
        // count is above 0.
        --window->windowClass->windows;
        desktop.windows.erase(it);
        // The slot number sits in the handle's 16 bits above the lowest one: 0x2000A >> 1 is
        // 0x10005, and the mask leaves slot 5. The slot is freed only after the table entry is
        // gone, so a new window cannot collide with it.
        const uint16_t index = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handle) >> 1 & 0xFFFF);
        desktop.freeSlots.push_back(index);
    }
    // Done without the desktop lock, and for top-level windows only, as children have no place of
    // their own on the display.
    if (Display* display = desktop.display; display != nullptr && window->parent == nullptr)
        display->WindowDestroyed(handle);
}

// Lists a window before its children, front to back. For A with children B and C, and D below B,
// the order is A, B, D, C. The caller holds the desktop mutex.
void CollectPreOrder(const Desktop& desktop, HWND handle, std::vector<HWND>& out)
{
    auto window = desktop.Find(handle);
    if (!window)
        return;
    out.push_back(handle);
    for (HWND child : window->children)
        CollectPreOrder(desktop, child, out);
}

// Lists the children before their window: the tree A with B and C, and D below B, gives D, B, C,
// A. Releasing in this order means that a parent is still in the table when its child is unlinked.
// The caller holds the desktop mutex.
void CollectPostOrder(const Desktop& desktop, HWND handle, std::vector<HWND>& out)
{
    auto it = desktop.windows.find(reinterpret_cast<uintptr_t>(handle));
    if (it == desktop.windows.end())
        return;
    for (HWND child : it->second->children)
        CollectPostOrder(desktop, child, out);
    out.push_back(handle);
}

// The shared pointer stays usable after the lock is released, even if the window is destroyed
// meanwhile. When nothing is found the last error is set here, so callers just return their
// failure value.
std::shared_ptr<Window> FindOrFail(HWND handle)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(handle);
    if (!window)
        tessel::um::SetLastErrorValue(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// Window coordinates live in 16 bits, as Windows keeps them: a position or size beyond is clamped, and a
// negative size is none.
int ClampedCoordinate(int64_t value)
{
    // 70000 becomes 32767 and -40000 becomes -32768. The parameter has 64 bits so that callers can
    // pass sums that do not fit in an int.
    return static_cast<int>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

int ClampedSize(int64_t value)
{
    // A width of -5 becomes 0.
    return static_cast<int>(std::clamp<int64_t>(value, 0, INT16_MAX));
}

// Moves and sizes a window with WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED (whose default processing sends
// WM_MOVE and WM_SIZE), as SetWindowPos does.
BOOL Reposition(HWND handle, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Window> window;
    WINDOWPOS pos{};
    {
        std::lock_guard lock(desktop.mutex);
        window = desktop.Find(handle);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        // With SWP_NOMOVE or SWP_NOSIZE the present values are filled in, so the window procedure
        // sees real geometry and the code below can use pos without looking at those flags again.
        pos = WINDOWPOS{handle,
                        insertAfter,
                        (flags & SWP_NOMOVE) ? window->windowRect.left : ClampedCoordinate(x),
                        (flags & SWP_NOMOVE) ? window->windowRect.top : ClampedCoordinate(y),
                        (flags & SWP_NOSIZE) ? Width(window->windowRect) : ClampedSize(cx),
                        (flags & SWP_NOSIZE) ? Height(window->windowRect) : ClampedSize(cy),
                        flags};
    }
    // Sent without the lock. The procedure may change the position and size in pos, which are what
    // is applied below; the flags and insertAfter stay the caller's.
    if ((flags & SWP_NOSENDCHANGING) == 0)
        CallProcedure(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    bool resized = false;
    bool moved = false;
    bool shown = false;
    {
        std::lock_guard lock(desktop.mutex);
        // The procedure may have destroyed the window while the lock was released.
        if (window->destroyed)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        const RECT old = window->windowRect;
        const RECT newRect{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        const RECT frame = FrameOf(window->style, window->exStyle);
        window->windowRect = newRect;
        // The client area is the window less its frame. The maximum keeps it from turning inside
        // out when the window is smaller than its frame: a window from 100 to 104 with 4 pixels on
        // each side gets a client area from 104 to 104, not to 100.
        window->clientRect = RECT{newRect.left + frame.left, newRect.top + frame.top,
                                  std::max(newRect.left + frame.left, newRect.right - frame.right),
                                  std::max(newRect.top + frame.top, newRect.bottom - frame.bottom)};
        resized = Width(old) != pos.cx || Height(old) != pos.cy;
        moved = old.left != pos.x || old.top != pos.y;
        // normalRect is where a restore goes back to, so it follows the window only while it is
        // neither minimized nor maximized.
        if ((window->style & (WS_MINIMIZE | WS_MAXIMIZE)) == 0)
            window->normalRect = newRect;
        if ((flags & SWP_SHOWWINDOW) && !(window->style & WS_VISIBLE))
        {
            window->style |= WS_VISIBLE;
            shown = true;
        }
        if (flags & SWP_HIDEWINDOW)
            window->style &= ~WS_VISIBLE;
        // Sibling lists run from the top of the Z order at the front to the bottom at the back.
        if ((flags & SWP_NOZORDER) == 0)
        {
            std::vector<HWND>* siblings = &desktop.topLevel;
            if (window->parent != nullptr)
            {
                auto parent = desktop.Find(window->parent);
                // Without a parent to be found there is no list to reorder, and the Z order is
                // left alone.
                siblings = parent ? &parent->children : nullptr;
            }
            if (siblings != nullptr)
            {
                // Taken out before the new place is searched, because erasing would invalidate the
                // iterator found.
                std::erase(*siblings, handle);
                if (insertAfter == HWND_TOPMOST)
                    window->exStyle |= WS_EX_TOPMOST;
                else if (insertAfter == HWND_NOTOPMOST)
                    window->exStyle &= ~WS_EX_TOPMOST;
                // The front is right for children and topmost windows. An ordinary top-level
                // window brought to HWND_TOP goes in front of the first window that is not
                // topmost: with topmost T and then A and B, raising B gives T, B, A.
                auto at = siblings->begin();
                if (insertAfter == HWND_BOTTOM)
                    at = siblings->end();
                else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST &&
                         insertAfter != HWND_NOTOPMOST)
                {
                    // The window goes directly below insertAfter. If that is not a sibling, the
                    // search ends at the back of the list and so does the window.
                    at = std::find(siblings->begin(), siblings->end(), insertAfter);
                    if (at != siblings->end())
                        ++at;
                }
                else if (window->parent == nullptr && (window->exStyle & WS_EX_TOPMOST) == 0)
                {
                    // Below the topmost windows.
                    at = std::find_if(siblings->begin(), siblings->end(),
                                      [&](HWND h)
                                      {
                                          auto other = desktop.Find(h);
                                          return other && (other->exStyle & WS_EX_TOPMOST) == 0;
                                      });
                }
                siblings->insert(at, handle);
            }
        }
        if (window->image != nullptr)
        {
            // The image's mutex is taken inside the desktop's, here and in CreateWindowExW; keep
            // that order wherever both are needed, or two threads could block each other.
            std::lock_guard imageLock(window->image->mutex);
            window->image->Resize(Width(window->clientRect), Height(window->clientRect));
        }
        // A mere move does not invalidate anything; a new size or becoming visible repaints the
        // window, unless it is hidden or the caller said SWP_NOREDRAW.
        if ((resized || shown) && (window->style & WS_VISIBLE) && (flags & SWP_NOREDRAW) == 0)
            InvalidateLocked(desktop, *window, nullptr, true, true);
    }
    if (Display* display = desktop.display; display != nullptr && window->parent == nullptr)
        display->WindowChanged(handle);
    // The flags now tell what really changed, not what was asked: a call with the present position
    // and a new size arrives with SWP_NOMOVE set.
    pos.flags = flags | (moved ? 0 : SWP_NOMOVE) | (resized ? 0 : SWP_NOSIZE);
    CallProcedure(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

// A window operation that another process carries out on its window: its BOOL result, or FALSE with the
// error.
BOOL AskOtherProcessFor(HWND handle, OtherProcessCall call, WPARAM wParam)
{
    // The error is filled in by the request and becomes this thread's last error, as if the call
    // had failed here.
    LRESULT result = 0;
    DWORD error = 0;
    if (!AskOtherProcess(handle, call, 0, wParam, 0, 0, &result, &error))
        return Fail(error, FALSE);
    return static_cast<BOOL>(result);
}

} // namespace

namespace tessel::user32
{

// A second registration of the same name is ignored, so this may be called repeatedly. The system
// flag exempts the class from UnregisterClassW. Nothing is validated: the caller has to give a
// name, not an atom, and a procedure.
void RegisterSystemClass(const WNDCLASSEXW& wc)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    for (const auto& existing : desktop.classes)
    {
        if (existing->system && tessel::um::EqualNoCase(existing->name, wc.lpszClassName))
            return;
    }
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = wc.lpszClassName;
    windowClass->atom = desktop.nextAtom++;
    windowClass->style = wc.style;
    windowClass->proc = wc.lpfnWndProc;
    windowClass->windowExtraBytes = wc.cbWndExtra;
    windowClass->cursor = wc.hCursor;
    windowClass->background = wc.hbrBackground;
    windowClass->system = true;
    desktop.classes.push_back(windowClass);
}

// Makes Reposition, which is local to this file, available to the rest of the module. Flags pass
// through unfiltered: SWP_SHOWWINDOW sets the visible bit here without the WM_SHOWWINDOW and the
// activation that SetWindowPos gets from ShowWindow.
BOOL MoveWindowTo(HWND handle, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return Reposition(handle, insertAfter, x, y, cx, cy, flags);
}

} // namespace tessel::user32

extern "C" ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass)
{
    // cbSize identifies the structure's layout, so a caller that left it unset or uses another
    // layout is refused.
    if (lpWndClass == nullptr || lpWndClass->cbSize != sizeof(WNDCLASSEXW))
        return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
    return Register(*lpWndClass);
}

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW* wc)
{
    if (wc == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, ATOM{0});
    // The older structure has neither a size nor a small icon: the size is put first and the small
    // icon, last, is null.
    const WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                         wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                         wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return Register(ex);
}

extern "C" BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    for (auto it = desktop.classes.begin(); it != desktop.classes.end(); ++it)
    {
        const auto& c = *it;
        // A class can be named by the atom that registration returned, carried in the pointer's
        // low word, or by its name in any case.
        const bool match = IS_INTRESOURCE(lpClassName)
                               ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(lpClassName))
                               : tessel::um::EqualNoCase(c->name, lpClassName);
        // A class of the same name registered for another instance is passed over, and the search
        // goes on.
        if (!match || c->system || c->instance != hInstance)
            continue;
        // Windows still refer to their class, so it has to outlast them.
        if (c->windows > 0)
            return Fail(ERROR_CLASS_HAS_WINDOWS, FALSE);
        // Erasing invalidates the loop's iterator, so the method returns at once.
        desktop.classes.erase(it);
        return TRUE;
    }
    return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
}

extern "C" BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx)
{
    if (lpszClass == nullptr || lpwcx == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // An atom is handed to FindClass as a view of length 0 whose data pointer is the atom's
    // number. That pointer leads to no text and must not be read.
    auto c =
        desktop.FindClass(IS_INTRESOURCE(lpszClass) ? std::wstring_view(lpszClass, 0) : lpszClass, hInstance);
    if (IS_INTRESOURCE(lpszClass))
        c = desktop.FindClass(std::wstring_view(lpszClass, 0), hInstance);
    if (!c)
        return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
    lpwcx->style = c->style;
    lpwcx->lpfnWndProc = c->proc;
    lpwcx->cbClsExtra = c->classExtraBytes;
    lpwcx->cbWndExtra = c->windowExtraBytes;
    // A system class is reported without an instance.
    lpwcx->hInstance = c->system ? nullptr : c->instance;
    lpwcx->hIcon = c->icon;
    lpwcx->hIconSm = c->smallIcon;
    lpwcx->hCursor = c->cursor;
    lpwcx->hbrBackground = c->background;
    lpwcx->lpszMenuName = nullptr;
    // The caller's own pointer is returned as the name, so the result does not point into the
    // class, which may be unregistered later.
    lpwcx->lpszClassName = lpszClass;
    // Success is the class's atom and not TRUE; callers should test for nonzero.
    return static_cast<BOOL>(c->atom);
}

extern "C" BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass)
{
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof(ex);
    const BOOL found = GetClassInfoExW(hInstance, lpClassName, &ex);
    // With a null structure the call just tells whether the class exists.
    if (found && lpWndClass != nullptr)
        *lpWndClass =
            WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                      ex.hIcon, ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return found;
}

extern "C" int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount)
{
    auto window = FindOrFail(hWnd);
    // An unknown window sets the last error in FindOrFail; a missing or empty buffer gives 0
    // without one.
    if (!window || lpClassName == nullptr || nMaxCount <= 0)
        return 0;
    return static_cast<int>(
        tessel::um::CopyTruncated(window->windowClass->name, lpClassName, static_cast<DWORD>(nMaxCount)));
}

// Negative indices name the class's fields, others are byte offsets into its extra bytes. The
// values belong to the class, so each of its windows gives the same answer.
extern "C" ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, ULONG_PTR{0});
    const WindowClass& c = *window->windowClass;
    switch (nIndex)
    {
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(c.smallIcon);
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE:
        return c.style;
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(c.windowExtraBytes);
    case GCL_CBCLSEXTRA:
        return static_cast<ULONG_PTR>(c.classExtraBytes);
    default:
        // The whole value has to fit: with 16 extra bytes and 8-byte values, offset 8 passes and 9
        // does not. The sign test must stay first, because -8 cast to size_t plus 8 wraps around
        // to 0 and would pass the size check.
        if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(ULONG_PTR) <= c.extra.size())
        {
            ULONG_PTR value;
            // Copied bytewise, as the offset need not be aligned for the type.
            memcpy(&value, c.extra.data() + nIndex, sizeof(value));
            return value;
        }
        return Fail(ERROR_INVALID_INDEX, ULONG_PTR{0});
    }
}

// Changes the class itself and so affects every window that reads the field from it, not only
// hWnd. The previous value is returned; as that may be 0, a failure is told apart only by the last
// error.
extern "C" ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, ULONG_PTR{0});
    WindowClass& c = *window->windowClass;
    ULONG_PTR previous = 0;
    // Exchanges a handle or function pointer field with the new value. It is generic because the
    // fields have different pointer types.
    auto swap = [&](auto& field)
    {
        previous = reinterpret_cast<ULONG_PTR>(field);
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(dwNewLong);
    };
    switch (nIndex)
    {
    case GCLP_HCURSOR:
        swap(c.cursor);
        break;
    case GCLP_HICON:
        swap(c.icon);
        break;
    case GCLP_HICONSM:
        swap(c.smallIcon);
        break;
    case GCLP_HBRBACKGROUND:
        swap(c.background);
        break;
    // Concerns windows created from now on: CreateWindowExW copies the procedure into each window,
    // and existing ones keep theirs.
    case GCLP_WNDPROC:
        swap(c.proc);
        break;
    // The style is an integer, not a pointer, so it cannot go through swap.
    case GCL_STYLE:
        previous = c.style;
        c.style = static_cast<UINT>(dwNewLong);
        break;
    default:
        if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(ULONG_PTR) <= c.extra.size())
        {
            // The old value is read before the new one overwrites it.
            memcpy(&previous, c.extra.data() + nIndex, sizeof(previous));
            memcpy(c.extra.data() + nIndex, &dwNewLong, sizeof(dwNewLong));
            break;
        }
        return Fail(ERROR_INVALID_INDEX, ULONG_PTR{0});
    }
    return previous;
}

// Keeps the low 32 bits: enough for styles and byte counts, while a pointer of a 64-bit process
// needs the Ptr form.
extern "C" DWORD WINAPI GetClassLongW(HWND hWnd, int nIndex)
{
    return static_cast<DWORD>(GetClassLongPtrW(hWnd, nIndex));
}

extern "C" DWORD WINAPI SetClassLongW(HWND hWnd, int nIndex, LONG dwNewLong)
{
    return static_cast<DWORD>(SetClassLongPtrW(hWnd, nIndex, dwNewLong));
}

// First checks the arguments and enters the window in the table under the lock, then sends the
// creation messages without it, and shows the window last. From the first step on the handle is
// live and the procedure may use it in any of these messages. A failure after that point therefore
// has to leave the window released, and each message may end with the window already destroyed.
extern "C" HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                       DWORD dwStyle, int X, int Y, int nWidth, int nHeight, HWND hWndParent,
                                       HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    if (lpClassName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
    // The window belongs to the calling thread: its messages go to this queue, and DestroyWindow
    // accepts no other thread.
    auto queue = CurrentQueue();
    Desktop& desktop = Desktop::Get();
    auto window = std::make_shared<Window>();
    {
        std::lock_guard lock(desktop.mutex);
        auto windowClass = desktop.FindClass(
            IS_INTRESOURCE(lpClassName) ? std::wstring_view(lpClassName, 0) : lpClassName, hInstance);
        if (!windowClass)
            return Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND{nullptr});
        HWND parent = nullptr;
        HWND owner = nullptr;
        // Treated as no parent, so such a window joins the top-level list.
        if (hWndParent == HWND_MESSAGE)
            hWndParent = nullptr;
        if (hWndParent != nullptr)
        {
            if (!desktop.Find(hWndParent))
                return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
            // One parameter has two meanings: the parent of a WS_CHILD window, the owner of
            // another one. An owner is a top-level window, so a child given here is replaced by
            // the top-level window it lies in.
            if (dwStyle & WS_CHILD)
                parent = hWndParent;
            else
                owner = desktop.TopLevelOf(hWndParent);
        }
        else if (dwStyle & WS_CHILD)
            return Fail(ERROR_TLW_WITH_WSCHILD, HWND{nullptr});
        // Has to come before the coordinates are used, since CW_USEDEFAULT is the smallest int and
        // not a position.
        DefaultPlacement(desktop, dwStyle, X, Y, nWidth, nHeight);
        // An overlapped window always has a caption and a border.
        if ((dwStyle & (WS_CHILD | WS_POPUP)) == 0)
            dwStyle |= WS_CAPTION | WS_CLIPSIBLINGS;
        // Only top-level windows are sorted by the topmost style, so a child does not carry it.
        if (dwStyle & WS_CHILD)
            dwExStyle &= ~WS_EX_TOPMOST;
        window->handle = desktop.AllocateHandle();
        window->threadId = queue->threadId;
        window->queue = queue;
        window->windowClass = windowClass;
        window->proc = windowClass->proc;
        // WS_VISIBLE is held back until the end. ShowWindow then finds a hidden window and sends
        // WM_SHOWWINDOW; with the bit already set it would see no change.
        window->style = dwStyle & ~WS_VISIBLE;
        window->exStyle = dwExStyle;
        window->parent = parent;
        window->owner = owner;
        window->instance = hInstance;
        // For a child the menu parameter carries its control identifier.
        window->id = (dwStyle & WS_CHILD) ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
        window->extra.assign(static_cast<size_t>(windowClass->windowExtraBytes), 0);
        window->windowRect = RECT{X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
        // Provisional: WM_NCCALCSIZE below gives the real client area, but messages sent before it
        // may already ask for one.
        window->clientRect = window->windowRect;
        window->normalRect = window->windowRect;
        // Counted for UnregisterClassW; Release takes it back.
        ++windowClass->windows;
        desktop.windows[reinterpret_cast<uintptr_t>(window->handle)] = window;
        if (parent != nullptr)
            desktop.Find(parent)->children.push_back(window->handle); // a new child goes below its siblings
        else
        {
            auto at = desktop.topLevel.begin();
            // A topmost window goes to the very front, another one in front of the first that is
            // not topmost.
            if ((dwExStyle & WS_EX_TOPMOST) == 0)
                at = std::find_if(desktop.topLevel.begin(), desktop.topLevel.end(),
                                  [&](HWND h)
                                  {
                                      auto other = desktop.Find(h);
                                      return other && (other->exStyle & WS_EX_TOPMOST) == 0;
                                  });
            desktop.topLevel.insert(at, window->handle);
            // Only a top-level window has an image; SetParent makes or drops it when a window
            // changes between the two kinds.
            window->image = std::make_shared<SurfaceImage>();
            window->image->window = window->handle;
        }
    }
    const HWND handle = window->handle;
    // The structure lists height before width and y before x. WM_NCCREATE and WM_CREATE get this
    // same object, so what a procedure changes in the first is seen in the second.
    CREATESTRUCTW create{
        lpParam,      hInstance,   hMenu,    hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
        lpWindowName, lpClassName, dwExStyle};
    // A hook can refuse the window. No creation message has been sent yet, so it is released
    // without a WM_NCDESTROY.
    if (!CreationAllowedByHooks(handle, &create))
    {
        Release(handle);
        return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
    }
    // Comes before WM_NCCREATE, as on Windows: a procedure that sets up its data in WM_NCCREATE
    // has to cope with this message before that data exists.
    if ((dwStyle & (WS_CHILD | WS_POPUP)) == 0 || (dwStyle & WS_THICKFRAME))
    {
        MINMAXINFO info{};
        info.ptMaxSize = POINT{desktop.screen.cx, desktop.screen.cy};
        info.ptMaxTrackSize = info.ptMaxSize;
        CallProcedure(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    }
    // FALSE refuses the window. WM_NCDESTROY still goes out, so the procedure can free what it
    // attached; WM_DESTROY does not, as there was no WM_CREATE.
    if (!CallProcedure(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)))
    {
        CallProcedure(window, WM_NCDESTROY, 0, 0);
        Release(handle);
        return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
    }
    // With FALSE as wParam, lParam points to a single rectangle: the window's goes in, the client
    // area comes out.
    RECT client = window->windowRect;
    CallProcedure(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    {
        std::lock_guard lock(desktop.mutex);
        // A procedure that destroyed the window already had it released, so there is nothing left
        // to free.
        if (window->destroyed)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
        // Stored before WM_CREATE, so a handler there can lay out its children by the real client
        // area.
        window->clientRect = client;
        if (window->image != nullptr)
        {
            std::lock_guard imageLock(window->image->mutex);
            window->image->Resize(Width(client), Height(client));
        }
    }
    // -1 refuses the window. Since WM_CREATE was delivered, it goes through the full DestroyWindow
    // with WM_DESTROY and WM_NCDESTROY.
    if (CallProcedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1)
    {
        DestroyWindow(handle);
        return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
    }
    // The procedure destroyed the window while handling WM_CREATE; the caller gets null and no new
    // error.
    if (!IsWindow(handle))
        return nullptr;
    // Sent for the first size and position too, so a procedure that lays itself out in WM_SIZE
    // needs no special case.
    CallProcedure(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(client), Height(client)));
    CallProcedure(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    // Happens only after WM_CREATE succeeded, so a refused window never appears on the display.
    if (window->parent == nullptr)
    {
        ServeOtherProcesses();
        if (Display* display = desktop.display)
            display->WindowCreated(handle);
    }
    if (dwStyle & WS_MAXIMIZE)
        ShowWindow(handle, SW_SHOWMAXIMIZED);
    else if (dwStyle & WS_VISIBLE)
        ShowWindow(handle, SW_SHOW);
    // Showing sends messages as well, so the window may be gone by now, and its handle must not be
    // returned then.
    return IsWindow(handle) ? handle : nullptr;
}

// Takes a window down in phases: the windows it owns, hiding, input state, WM_DESTROY from the top
// of the tree down, then WM_NCDESTROY and Release from the bottom up. Each phase copies its
// handles under the lock and looks each one up again before sending, because a handler may destroy
// windows in between.
extern "C" BOOL WINAPI DestroyWindow(HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    std::vector<HWND> owned;
    {
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        // Only the thread that created the window may destroy it, as its messages have to run
        // there.
        if (window->threadId != GetCurrentThreadId())
            return Fail(ERROR_ACCESS_DENIED, FALSE);
        // A handler may call DestroyWindow again on a window that is going down. The outer call
        // finishes the work; without this test the two would recurse and send the messages twice.
        if (window->inDestroy)
            return TRUE;
        window->inDestroy = true;
        // Collected first, because destroying a window changes the top-level list that this loop
        // walks.
        for (HWND top : desktop.topLevel)
        {
            auto other = desktop.Find(top);
            if (other && other->owner == hWnd)
                owned.push_back(top);
        }
    }
    // Windows it owns go first.
    for (HWND o : owned)
        DestroyWindow(o);
    ShowWindow(hWnd, SW_HIDE);
    // Called here as well because ShowWindow skips it when the window was hidden already.
    ForgetInputOf(hWnd);
    std::vector<HWND> preOrder;
    {
        std::lock_guard lock(desktop.mutex);
        CollectPreOrder(desktop, hWnd, preOrder);
        // Marks the children too, so a handler that destroys one of them itself has no effect and
        // each window gets its messages once.
        for (HWND h : preOrder)
            desktop.Find(h)->inDestroy = true;
    }
    // Runs while the whole tree still exists, before the first WM_DESTROY.
    for (HWND h : preOrder)
        ClipboardOwnerDestroyed(h);
    // WM_DESTROY reaches a window before its children ...
    for (HWND h : preOrder)
    {
        // The shared pointer keeps the window alive while its procedure runs without the lock.
        std::shared_ptr<Window> window;
        {
            std::lock_guard lock(desktop.mutex);
            window = desktop.Find(h);
        }
        if (window)
            CallProcedure(window, WM_DESTROY, 0, 0);
    }
    std::vector<HWND> postOrder;
    {
        std::lock_guard lock(desktop.mutex);
        // Collected anew and not derived from preOrder, since WM_DESTROY handlers may have changed
        // the tree.
        CollectPostOrder(desktop, hWnd, postOrder);
    }
    // ... and WM_NCDESTROY reaches the children first.
    for (HWND h : postOrder)
    {
        std::shared_ptr<Window> window;
        {
            std::lock_guard lock(desktop.mutex);
            window = desktop.Find(h);
        }
        if (!window)
            continue;
        CallProcedure(window, WM_NCDESTROY, 0, 0);
        // Follows WM_NCDESTROY directly, so the handle still works inside that message and is
        // invalid right after it.
        Release(h);
    }
    return TRUE;
}

extern "C" BOOL WINAPI IsWindow(HWND hWnd)
{
    if (IsOtherProcessWindow(hWnd))
    {
        LRESULT thread = 0;
        DWORD error = 0;
        // The owner is asked for the window's thread; an answer other than 0 means that the window
        // exists. A failed request counts as no window and sets no last error here.
        return AskOtherProcess(hWnd, OtherProcessCall::Thread, 0, 0, 0, 0, &thread, &error) && thread != 0;
    }
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return desktop.Find(hWnd) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    if (IsOtherProcessWindow(hWnd))
        return (GetWindowLongW(hWnd, GWL_STYLE) & WS_VISIBLE) != 0; // a top-level window
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // Climbs to the top-level window: a child with WS_VISIBLE set is still invisible when a window
    // above it is hidden. An unknown handle ends the loop at once and gives FALSE.
    for (auto window = desktop.Find(hWnd); window; window = desktop.Find(window->parent))
    {
        if ((window->style & WS_VISIBLE) == 0)
            return FALSE;
        if (window->parent == nullptr)
            return TRUE;
    }
    return FALSE;
}

extern "C" BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    // Looks at the window's own style only; a disabled parent does not count.
    return window && (window->style & WS_DISABLED) == 0;
}

// Returns whether the window was disabled before, not whether the call succeeded. FALSE thus means
// either that it was enabled or that the handle is invalid, which the last error tells.
extern "C" BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Window> window;
    bool wasDisabled;
    {
        std::lock_guard lock(desktop.mutex);
        window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        wasDisabled = (window->style & WS_DISABLED) != 0;
        // Already in the state asked for: enabling an enabled window compares false with !TRUE,
        // which is equal. No WM_ENABLE is sent then.
        if (wasDisabled == !bEnable)
            return wasDisabled;
        if (bEnable)
            window->style &= ~WS_DISABLED;
        else
            window->style |= WS_DISABLED;
    }
    // Done after the lock is released, because a change of focus sends messages. The focus may
    // also lie in a child, hence the IsChild test.
    if (!bEnable)
    {
        // A disabled window loses the focus and the capture.
        if (GetFocus() == hWnd || IsChild(hWnd, GetFocus()))
            SetFocus(nullptr);
        if (GetCapture() == hWnd)
            ReleaseCapture();
    }
    // Sent after the style changed, so a handler that asks IsWindowEnabled gets the new state.
    SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// Follows parent links, so descendants at any depth count. An owned window is not a child, nor is
// a window a child of itself.
extern "C" BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    for (auto window = desktop.Find(hWnd); window && window->parent != nullptr;
         window = desktop.Find(window->parent))
    {
        if (window->parent == hWndParent)
            return TRUE;
    }
    return FALSE;
}

// Reads the style through GetWindowLongW and so works for another process's window too. An invalid
// handle gives a style of 0 and thus FALSE.
extern "C" BOOL WINAPI IsIconic(HWND hWnd)
{
    return (GetWindowLongW(hWnd, GWL_STYLE) & WS_MINIMIZE) != 0;
}

// Like IsIconic, covers the windows of other processes through the style.
extern "C" BOOL WINAPI IsZoomed(HWND hWnd)
{
    return (GetWindowLongW(hWnd, GWL_STYLE) & WS_MAXIMIZE) != 0;
}

// Null has two meanings, no parent or owner and an invalid handle; only the second sets the last
// error. GetAncestor with GA_PARENT differs: it never gives the owner, and the desktop stands for
// no parent.
extern "C" HWND WINAPI GetParent(HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    // A child's parent; a popup's owner; nothing for an overlapped window.
    if (window->style & WS_CHILD)
        return window->parent;
    if (window->style & WS_POPUP)
        return window->owner;
    return nullptr;
}

// Moves a window to another parent, or with null to the top level, where it lands in front of its
// new siblings. Style and rectangles stay as they are, so the same coordinates now count from the
// new parent. The former parent is returned, or the desktop for a window that was top-level.
extern "C" HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent)
{
    Desktop& desktop = Desktop::Get();
    HWND previous;
    bool wasTopLevel;
    {
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hWndChild);
        if (!window || (hWndNewParent != nullptr && !desktop.Find(hWndNewParent)))
            return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
        wasTopLevel = window->parent == nullptr;
        previous = window->parent != nullptr ? window->parent : GetDesktopWindow();
        // Has to happen while window->parent still names the old parent, since that decides from
        // which list the handle is taken.
        RemoveFromTree(desktop, *window);
        window->parent = hWndNewParent;
        if (hWndNewParent != nullptr)
        {
            desktop.Find(hWndNewParent)
                ->children.insert(desktop.Find(hWndNewParent)->children.begin(), hWndChild);
            // A child window has no image of its own.
            window->image.reset();
        }
        else
        {
            desktop.topLevel.insert(desktop.topLevel.begin(), hWndChild);
            window->image = std::make_shared<SurfaceImage>();
            window->image->window = hWndChild;
            // No size message follows, so the new image is given its size here.
            window->image->Resize(Width(window->clientRect), Height(window->clientRect));
        }
    }
    // A window that becomes or stops being a top-level window gains or loses its place on the display.
    if (Display* display = desktop.display; display != nullptr && wasTopLevel != (hWndNewParent == nullptr))
    {
        // The outer test compares the kinds before and after: between two parents it is false on
        // both sides, and the display hears nothing.
        if (wasTopLevel)
            display->WindowDestroyed(hWndChild);
        else
            display->WindowCreated(hWndChild);
    }
    return previous;
}

extern "C" HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hwnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    switch (gaFlags)
    {
    case GA_PARENT:
        // For a top-level window the desktop stands in as the parent, which BringWindowToTop uses
        // to recognize one.
        return window->parent != nullptr ? window->parent : GetDesktopWindow();
    case GA_ROOT:
        return desktop.TopLevelOf(hwnd);
    case GA_ROOTOWNER:
    {
        // Climbs the parents first and then the chain of owners: for a button in a dialog owned by
        // a main window it gives the main window.
        HWND root = desktop.TopLevelOf(hwnd);
        for (auto top = desktop.Find(root); top && top->owner != nullptr; top = desktop.Find(top->owner))
            root = top->owner;
        return root;
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
    }
}

extern "C" HWND WINAPI GetWindow(HWND hWnd, UINT uCmd)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    if (uCmd == GW_OWNER)
        return window->owner;
    // The first child is the one on top.
    if (uCmd == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    const std::vector<HWND>* siblings = &desktop.topLevel;
    if (window->parent != nullptr)
        siblings = &desktop.Find(window->parent)->children;
    // Relies on each live window being in its parent's list or the top-level list, which creation,
    // SetParent and Reposition keep up; the cases below use the position without testing that it
    // was found.
    auto at = std::find(siblings->begin(), siblings->end(), hWnd);
    switch (uCmd)
    {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        // Next is the window just below in the Z order, previous the one just above; null marks
        // either end.
        return at + 1 < siblings->end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV:
        return at > siblings->begin() ? *(at - 1) : nullptr;
    default:
        return Fail(ERROR_INVALID_PARAMETER, HWND{nullptr});
    }
}

// Null stands for the desktop and gives the frontmost top-level window of this process, whether
// visible or not.
extern "C" HWND WINAPI GetTopWindow(HWND hWnd)
{
    if (hWnd == nullptr)
    {
        Desktop& desktop = Desktop::Get();
        std::lock_guard lock(desktop.mutex);
        return desktop.topLevel.empty() ? nullptr : desktop.topLevel.front();
    }
    return GetWindow(hWnd, GW_CHILD);
}

extern "C" HWND WINAPI GetDesktopWindow(void)
{
    // The desktop is not a window of this table; its handle is a fixed value no window gets (odd).
    return reinterpret_cast<HWND>(0x10011);
}

extern "C" DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    if (IsOtherProcessWindow(hWnd))
    {
        LRESULT thread = 0;
        DWORD error = 0;
        if (!AskOtherProcess(hWnd, OtherProcessCall::Thread, 0, 0, 0, 0, &thread, &error))
            return Fail(error, DWORD{0});
        // The process is read from the handle's upper bits, while the thread had to be asked for.
        // On failure the caller's variable is not written.
        if (lpdwProcessId != nullptr)
            *lpdwProcessId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hWnd) >> kHandleProcessShift);
        return static_cast<DWORD>(thread);
    }
    auto window = FindOrFail(hWnd);
    if (!window)
        return 0;
    if (lpdwProcessId != nullptr)
        *lpdwProcessId = GetCurrentProcessId();
    return window->threadId;
}

namespace
{
// Takes a reference, so the copying happens while the lock is held. Callbacks can then create and
// destroy windows without disturbing the walk.
std::vector<HWND> Snapshot(const std::vector<HWND>& list)
{
    std::lock_guard lock(Desktop::Get().mutex);
    return list;
}

// Visits a window's descendants depth first, each child before its own children, on copies of the
// lists taken under the lock. False means that the callback asked to stop.
bool EnumTree(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    std::vector<HWND> children;
    {
        Desktop& desktop = Desktop::Get();
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(parent);
        // A window that is gone just has nothing to list; it does not end the enumeration.
        if (!window)
            return true;
        children = window->children;
    }
    for (HWND child : children)
    {
        // An earlier callback may have destroyed it since the list was copied.
        if (!IsWindow(child))
            continue;
        // A FALSE from the callback travels up through all levels, so the whole walk ends and not
        // just this branch.
        if (!proc(child, lParam) || !EnumTree(child, proc, lParam))
            return false;
    }
    return true;
}
} // namespace

extern "C" BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    for (HWND h : Snapshot(Desktop::Get().topLevel))
    {
        // Windows destroyed since the copy are skipped, and windows created since are not visited.
        // FALSE from the callback stops the walk and becomes the result.
        if (IsWindow(h) && !lpEnumFunc(h, lParam))
            return FALSE;
    }
    return TRUE;
}

extern "C" BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    return EnumTree(hWndParent, lpEnumFunc, lParam) ? TRUE : FALSE;
}

// Negative indices name fields of the window, others are byte offsets into its extra bytes. 0 can
// be a valid value, so a failure shows only in the last error.
extern "C" LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex)
{
    if (IsOtherProcessWindow(hWnd))
    {
        // Of another process's window only its styles mean something here.
        if (nIndex != GWL_STYLE && nIndex != GWL_EXSTYLE)
            return Fail(ERROR_ACCESS_DENIED, LONG_PTR{0});
        LRESULT style = 0;
        DWORD error = 0;
        // The request carries 0 for the style and 1 for the extended style.
        if (!AskOtherProcess(hWnd, OtherProcessCall::Style, nIndex == GWL_STYLE ? 0 : 1, 0, 0, 0, &style,
                             &error))
            return Fail(error, LONG_PTR{0});
        return static_cast<LONG_PTR>(style);
    }
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
    switch (nIndex)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
        // The parent of a child, the owner of a top-level window.
        return reinterpret_cast<LONG_PTR>(window->parent != nullptr ? window->parent : window->owner);
    case GWLP_ID:
        return window->id;
    case GWL_STYLE:
        // Passes through a signed 32-bit type, so a style with WS_POPUP (0x80000000) comes out
        // sign-extended and negative; cast to DWORD before comparing whole values.
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    default:
        // The sign is tested first, since a negative index cast to size_t could wrap past the size
        // check. The whole value has to lie within the extra bytes.
        if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= window->extra.size())
        {
            LONG_PTR value;
            memcpy(&value, window->extra.data() + nIndex, sizeof(value));
            return value;
        }
        return Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
    }
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Window> window;
    LONG_PTR previous = 0;
    {
        std::lock_guard lock(desktop.mutex);
        window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR{0});
        switch (nIndex)
        {
        case GWLP_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(window->proc);
            // The returned previous procedure is what a subclassing caller passes messages on to.
            window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
            break;
        case GWLP_HINSTANCE:
            previous = reinterpret_cast<LONG_PTR>(window->instance);
            window->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
            break;
        case GWLP_HWNDPARENT:
            previous = reinterpret_cast<LONG_PTR>(window->owner);
            // Sets the owner of a top-level window and leaves a child untouched; a parent is
            // changed with SetParent.
            if (window->parent == nullptr)
                window->owner = reinterpret_cast<HWND>(dwNewLong);
            break;
        case GWLP_ID:
            previous = window->id;
            window->id = dwNewLong;
            break;
        case GWL_STYLE:
            previous = static_cast<LONG>(window->style);
            // Only the stored bits change: no message is sent and nothing is redrawn. Borders
            // added or removed here reach the client rectangle with the next Reposition, which
            // works out the frame from the style.
            window->style = static_cast<DWORD>(dwNewLong);
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(window->exStyle);
            window->exStyle = static_cast<DWORD>(dwNewLong);
            break;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = dwNewLong;
            break;
        default:
            if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= window->extra.size())
            {
                // The old value has to be saved before the new one takes its place.
                memcpy(&previous, window->extra.data() + nIndex, sizeof(previous));
                memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof(dwNewLong));
                break;
            }
            return Fail(ERROR_INVALID_INDEX, LONG_PTR{0});
        }
    }
    // Windows clears the last error on success, since 0 may be a valid previous value.
    tessel::um::SetLastErrorValue(ERROR_SUCCESS);
    return previous;
}

extern "C" LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex)
{
    return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
}

extern "C" LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong)
{
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

// Asks the window by message and not from its stored text, so a procedure that keeps its text
// elsewhere can answer.
extern "C" int WINAPI GetWindowTextLengthW(HWND hWnd)
{
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

extern "C" int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    if (lpString == nullptr || nMaxCount <= 0)
        return 0;
    // Leaves a valid empty string when the procedure does not answer WM_GETTEXT.
    lpString[0] = 0;
    return static_cast<int>(
        SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

extern "C" BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    // Tested first, so an invalid handle gets its own error and is not mistaken for a window that
    // refused the text.
    if (!IsWindow(hWnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

// CreateWindowExW stores an identifier for child windows only, so a top-level window has 0 unless
// one was set later through GWLP_ID.
extern "C" int WINAPI GetDlgCtrlID(HWND hWnd)
{
    return static_cast<int>(GetWindowLongPtrW(hWnd, GWLP_ID));
}

extern "C" HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hDlg);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    // Searches direct children only, from the top of the Z order; among children with the same
    // identifier the frontmost is found.
    for (HWND child : window->children)
    {
        auto c = desktop.Find(child);
        if (c && c->id == nIDDlgItem)
            return child;
    }
    return Fail(ERROR_CONTROL_ID_NOT_FOUND, HWND{nullptr});
}

extern "C" BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    if (hWnd == GetDesktopWindow() && lpRect != nullptr)
    {
        *lpRect = RECT{0, 0, desktop.screen.cx, desktop.screen.cy}; // the desktop covers the screen
        return TRUE;
    }
    auto window = desktop.Find(hWnd);
    // When both arguments are bad the invalid handle is what gets reported.
    if (!window || lpRect == nullptr)
        return Fail(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // A child's rectangle is kept relative to its parent, so just the size is taken from it and
    // the origin is worked out on the screen.
    const POINT origin = desktop.WindowOriginOnScreen(*window);
    *lpRect =
        RECT{origin.x, origin.y, origin.x + Width(window->windowRect), origin.y + Height(window->windowRect)};
    return TRUE;
}

extern "C" BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    if (hWnd == GetDesktopWindow() && lpRect != nullptr)
    {
        *lpRect = RECT{0, 0, desktop.screen.cx, desktop.screen.cy};
        return TRUE;
    }
    auto window = desktop.Find(hWnd);
    if (!window || lpRect == nullptr)
        return Fail(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE, FALSE);
    *lpRect = RECT{0, 0, Width(window->clientRect), Height(window->clientRect)};
    return TRUE;
}

namespace
{

// Moves a point by the window's client origin on the screen: forward (client to screen) or back.
BOOL ShiftByClientOrigin(HWND hWnd, LPPOINT lpPoint, LONG direction)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window || lpPoint == nullptr)
        return Fail(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // With a client origin of 110,130 on the screen, direction 1 takes 5,5 to 115,135, and -1
    // takes it back.
    const POINT origin = desktop.ClientOriginOnScreen(*window);
    lpPoint->x += direction * origin.x;
    lpPoint->y += direction * origin.y;
    return TRUE;
}

} // namespace

extern "C" BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    return ShiftByClientOrigin(hWnd, lpPoint, 1);
}

extern "C" BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    return ShiftByClientOrigin(hWnd, lpPoint, -1);
}

extern "C" int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // Null and the desktop both mean screen coordinates, whose origin is 0,0; either end may be
    // given that way.
    POINT from{};
    POINT to{};
    if (hWndFrom != nullptr && hWndFrom != GetDesktopWindow())
    {
        auto window = desktop.Find(hWndFrom);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
        from = desktop.ClientOriginOnScreen(*window);
    }
    if (hWndTo != nullptr && hWndTo != GetDesktopWindow())
    {
        auto window = desktop.Find(hWndTo);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
        to = desktop.ClientOriginOnScreen(*window);
    }
    // All points shift by the same amount. From a window at 100,50 to one at 30,20 the shift is
    // 70,30, so 1,1 becomes 71,31.
    const LONG dx = from.x - to.x;
    const LONG dy = from.y - to.y;
    for (UINT i = 0; i < cPoints; ++i)
    {
        lpPoints[i].x += dx;
        lpPoints[i].y += dy;
    }
    // Packs the shift, horizontal in the low word and vertical in the high one, each cut to 16
    // bits. Two windows with the same origin give 0 as well, so 0 alone does not prove a failure.
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

extern "C" BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                    UINT uFlags)
{
    // SWP_SHOWWINDOW is kept from Reposition, which would set the visible bit itself; ShowWindow
    // would then find the window visible and send no WM_SHOWWINDOW.
    BOOL result = Reposition(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags & ~SWP_SHOWWINDOW);
    if (result && (uFlags & SWP_SHOWWINDOW))
        ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (result && (uFlags & SWP_HIDEWINDOW))
        ShowWindow(hWnd, SW_HIDE);
    return result;
}

extern "C" BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint)
{
    // Z order and activation stay as they are. Without bRepaint even a new size invalidates
    // nothing.
    return Reposition(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

extern "C" BOOL WINAPI BringWindowToTop(HWND hWnd)
{
    if (IsOtherProcessWindow(hWnd))
        return AskOtherProcessFor(hWnd, OtherProcessCall::BringToTop, 0);
    // The zeros are not used, as both flags keep the present position and size.
    if (!Reposition(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
        return FALSE;
    // Only a top-level window is activated; a child is merely raised among its siblings.
    if (GetAncestor(hWnd, GA_PARENT) == GetDesktopWindow())
        Activate(hWnd, WA_ACTIVE);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call succeeded. The style and the
// target rectangle are settled under the lock; then follow WM_SHOWWINDOW, the move, the change of
// WS_VISIBLE and, last, the activation.
extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    if (IsOtherProcessWindow(hWnd))
        return AskOtherProcessFor(hWnd, OtherProcessCall::Show, static_cast<WPARAM>(nCmdShow));
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Window> window;
    bool wasVisible;
    RECT target{};
    bool reposition = false;
    {
        std::lock_guard lock(desktop.mutex);
        window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        wasVisible = (window->style & WS_VISIBLE) != 0;
        window->showCommand = static_cast<UINT>(nCmdShow);
        switch (nCmdShow)
        {
        case SW_MAXIMIZE:
            // A child, or a window that is maximized already, is not moved.
            if (window->parent == nullptr && (window->style & WS_MAXIMIZE) == 0)
            {
                // The sizing border hangs over the work area's edges; the caption stays inside.
                const RECT frame = FrameOf(window->style, window->exStyle);
                // The top is shifted by the side border's width, since frame.top would include the
                // caption and push it off the screen. With a border of 4 and a work area of
                // 0,0,1920,1040 the window becomes -4,-4,1924,1044.
                target = RECT{desktop.workArea.left - frame.left, desktop.workArea.top - frame.left,
                              desktop.workArea.right + frame.right, desktop.workArea.bottom + frame.bottom};
                // Set before the move below, so Reposition leaves normalRect alone and a later
                // restore finds the old place.
                window->style = (window->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
                reposition = true;
            }
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            // Minimizing changes only the style; the rectangles stay as they were.
            window->style = (window->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            if (window->style & (WS_MAXIMIZE | WS_MINIMIZE))
            {
                target = window->normalRect;
                reposition = (window->style & WS_MAXIMIZE) != 0;
                window->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
            }
            break;
        default:
            break;
        }
    }
    const bool show = nCmdShow != SW_HIDE;
    // Sent only on a real change, and before WS_VISIBLE is switched, so a handler still sees the
    // old state.
    if (show != wasVisible)
        CallProcedure(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (reposition)
        Reposition(hWnd, nullptr, target.left, target.top, Width(target), Height(target),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (show != wasVisible)
    {
        {
            std::lock_guard lock(desktop.mutex);
            // The messages above may have destroyed the window, so its state must not be touched
            // any more.
            if (window->destroyed)
                return wasVisible;
            if (show)
            {
                window->style |= WS_VISIBLE;
                // The whole client area is marked for painting when the window appears.
                InvalidateLocked(desktop, *window, nullptr, true, true);
            }
            else
                window->style &= ~WS_VISIBLE;
        }
        if (Display* display = desktop.display; display != nullptr && window->parent == nullptr)
            display->WindowChanged(hWnd);
        if (!show)
            ForgetInputOf(hWnd);
    }
    // These commands change how the window shows without making it the active one.
    const bool activates = nCmdShow != SW_HIDE && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
                           nCmdShow != SW_SHOWMINNOACTIVE && nCmdShow != SW_MINIMIZE;
    // Not tied to a change of visibility: SW_SHOW on a window already visible still activates it.
    // Children and windows with WS_EX_NOACTIVATE are left out.
    if (activates && window->parent == nullptr && (window->exStyle & WS_EX_NOACTIVATE) == 0)
        Activate(hWnd, WA_ACTIVE);
    return wasVisible ? TRUE : FALSE;
}

extern "C" BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // The caller has to fill in length before the call.
    if (lpwndpl == nullptr || lpwndpl->length != sizeof(WINDOWPLACEMENT))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    lpwndpl->flags = 0;
    // Tells the window's state and not its visibility: a hidden window is reported as
    // SW_SHOWNORMAL when it is neither minimized nor maximized.
    lpwndpl->showCmd = (window->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                       : (window->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                       : SW_SHOWNORMAL;
    lpwndpl->ptMinPosition = POINT{-1, -1};
    lpwndpl->ptMaxPosition = POINT{-1, -1};
    // Top-level placements are in work-area coordinates.
    RECT normal = window->normalRect;
    // With a work area starting at 0,40, a window whose normal top is 140 on the screen is
    // reported at 100. SetWindowPlacement adds the same offset back.
    if (window->parent == nullptr)
        OffsetRect(&normal, -desktop.workArea.left, -desktop.workArea.top);
    lpwndpl->rcNormalPosition = normal;
    return TRUE;
}

extern "C" BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl)
{
    if (lpwndpl == nullptr || lpwndpl->length != sizeof(WINDOWPLACEMENT))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // In 64 bits: a saved rectangle may hold any values, an inverted or extreme one included.
    const RECT& normal = lpwndpl->rcNormalPosition;
    int64_t left = normal.left;
    int64_t top = normal.top;
    {
        Desktop& desktop = Desktop::Get();
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        if (window->parent == nullptr)
        {
            // Turns work-area coordinates back into screen ones, the reverse of
            // GetWindowPlacement, so a saved placement returns to the same spot.
            left += desktop.workArea.left;
            top += desktop.workArea.top;
        }
        // Cleared before the move, because Reposition records the new rectangle as normalRect only
        // in the normal state. ShowWindow below can then maximize from there and still know where
        // to return to.
        window->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
    }
    // An inverted rectangle from 100 to 50 gives -50, which ClampedSize turns into 0. The widest
    // one possible exceeds 32 bits, fits here and is clamped to 32767.
    const int64_t width = int64_t{normal.right} - normal.left;
    const int64_t height = int64_t{normal.bottom} - normal.top;
    if (!Reposition(hWnd, nullptr, ClampedCoordinate(left), ClampedCoordinate(top), ClampedSize(width),
                    ClampedSize(height), SWP_NOZORDER | SWP_NOACTIVATE))
        return FALSE;
    if (lpwndpl->showCmd != SW_SHOWNORMAL || IsWindowVisible(hWnd))
        ShowWindow(hWnd, static_cast<int>(lpwndpl->showCmd));
    return TRUE;
}

extern "C" BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL, DWORD dwExStyle)
{
    if (lpRect == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // Uses the same frame that Reposition subtracts, so a window made with the result has the
    // client size asked for. With a frame of 4, 27, 4 and 4, the rectangle 0,0,200,100 becomes
    // -4,-27,204,104.
    const RECT frame = FrameOf(dwStyle, dwExStyle);
    lpRect->left -= frame.left;
    lpRect->top -= frame.top;
    lpRect->right += frame.right;
    lpRect->bottom += frame.bottom;
    return TRUE;
}

namespace
{
// Finds the innermost visible descendant under a screen point, or null when no child is hit.
// Children are tried from the top of the Z order, so the first hit hides those below it. The
// caller holds the desktop mutex.
HWND ChildAt(const Desktop& desktop, const Window& window, POINT screen)
{
    for (HWND child : window.children)
    {
        auto c = desktop.Find(child);
        if (!c || (c->style & WS_VISIBLE) == 0)
            continue;
        const POINT origin = desktop.WindowOriginOnScreen(*c);
        const RECT r{origin.x, origin.y, origin.x + Width(c->windowRect), origin.y + Height(c->windowRect)};
        if (PtInRect(&r, screen))
        {
            // A disabled child is the answer itself; its own children are not searched.
            if (c->style & WS_DISABLED)
                return c->handle;
            HWND deeper = ChildAt(desktop, *c, screen);
            // When no grandchild is hit, the child itself is what lies under the point.
            return deeper != nullptr ? deeper : c->handle;
        }
    }
    return nullptr;
}
} // namespace

namespace tessel::user32
{
// Goes by rectangles and styles alone and sends no WM_NCHITTEST, so it can run under the desktop
// mutex, which the caller has to hold.
HWND WindowAt(const Desktop& desktop, POINT screen)
{
    for (HWND top : desktop.topLevel)
    {
        auto window = desktop.Find(top);
        if (!window || (window->style & WS_VISIBLE) == 0)
            continue;
        // A top-level window's rectangle is in screen coordinates already and needs no conversion.
        if (!PtInRect(&window->windowRect, screen))
            continue;
        HWND child = ChildAt(desktop, *window, screen);
        return child != nullptr ? child : top;
    }
    return nullptr;
}
} // namespace tessel::user32

extern "C" HWND WINAPI WindowFromPoint(POINT Point)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return WindowAt(desktop, Point);
}

extern "C" HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWndParent);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    // Converted to the screen once, so it can be compared with the screen origin of each child.
    POINT screen = desktop.ClientOriginOnScreen(*window);
    screen.x += Point.x;
    screen.y += Point.y;
    // clientRect does not start at 0,0, while the point counts from the client corner, so the
    // point is shifted into the rectangle's coordinates for the test.
    if (!PtInRect(&window->clientRect,
                  POINT{Point.x + window->clientRect.left, Point.y + window->clientRect.top}) &&
        window->parent == nullptr)
        return nullptr;
    // Looks at direct children only and, unlike WindowAt, takes hidden ones into account.
    for (HWND child : window->children)
    {
        auto c = desktop.Find(child);
        if (!c)
            continue;
        const POINT origin = desktop.WindowOriginOnScreen(*c);
        const RECT r{origin.x, origin.y, origin.x + Width(c->windowRect), origin.y + Height(c->windowRect)};
        if (PtInRect(&r, screen))
            return child;
    }
    // No child lies there, so the parent itself is the answer.
    return hWndParent;
}

namespace tessel::user32
{
HWND FindTopLevelWindow(LPCWSTR className, LPCWSTR title)
{
    // Classes given as atoms match the atom.
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // Goes from the top of the Z order, so the frontmost match wins; hidden windows are found too.
    for (HWND top : desktop.topLevel)
    {
        auto window = desktop.Find(top);
        if (!window)
            continue;
        const bool classMatches =
            className == nullptr ||
            (IS_INTRESOURCE(className)
                 ? window->windowClass->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(className))
                 : tessel::um::EqualNoCase(window->windowClass->name, className));
        // A null title matches all windows. Otherwise the stored text is compared whole, ignoring
        // case, without sending the window a message.
        if (classMatches && (title == nullptr || tessel::um::EqualNoCase(window->text, title)))
            return top;
    }
    return nullptr;
}
} // namespace tessel::user32

extern "C" HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    // This process's windows, then those of the machine's other processes.
    if (HWND found = FindTopLevelWindow(lpClassName, lpWindowName))
        return found;
    return FindOtherProcessWindow(lpClassName, lpWindowName);
}

extern "C" HWND WINAPI GetLastActivePopup(HWND hWnd)
{
    if (IsOtherProcessWindow(hWnd))
    {
        LRESULT popup = 0;
        DWORD error = 0;
        // The other process does the search; the handle it gives can be used here, as the handles
        // of such windows name their process.
        if (!AskOtherProcess(hWnd, OtherProcessCall::LastActivePopup, 0, 0, 0, 0, &popup, &error))
            return Fail(error, HWND{nullptr});
        return reinterpret_cast<HWND>(popup);
    }
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
    // The popup active last, while it is still there and owned by the window; else the window itself.
    auto popup = desktop.Find(window->lastActivePopup);
    return popup && popup->owner == hWnd && (popup->style & WS_VISIBLE) ? popup->handle : hWnd;
}

extern "C" HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName)
{
    // The converted strings are named locals because the pointers passed on below have to stay
    // valid through the search.
    const std::wstring className = tessel::um::Utf8ToWide(tessel::um::NarrowArg(lpClassName));
    const std::wstring title = tessel::um::Utf8ToWide(tessel::um::NarrowArg(lpWindowName));
    // Three cases are kept apart: null matches any class, an atom is passed on as the same number,
    // and only real text uses the converted string.
    LPCWSTR classArg = lpClassName == nullptr        ? nullptr
                       : IS_INTRESOURCE(lpClassName) ? reinterpret_cast<LPCWSTR>(lpClassName)
                                                     : className.c_str();
    // A null title has to stay null; an empty string would match only windows without text.
    return FindWindowW(classArg, lpWindowName != nullptr ? title.c_str() : nullptr);
}
