// The default window procedure: what Windows does with a message that a window procedure passes on.
#include "Desktop.h"
#include "Display.h"
#include "Frame.h"

#include "LastError.h"
#include "Text.h"

#include <algorithm>
#include <utility>

using namespace tessel::user32;

namespace
{

// Answers the messages a window procedure leaves over, partly from the window's stored state and
// partly by sending further messages, such as WM_CLOSE from a system command or WM_MOVE and
// WM_SIZE from a position change. A handler looks the window up afresh and takes the desktop mutex
// just for the stored state it reads or writes. The mutex is released before anything is sent or
// the display is told, since those calls can run program code that comes back into the window
// manager. The shared pointer from the lookup keeps the window object alive in between, even if it
// is destroyed meanwhile.
std::shared_ptr<Window> Find(HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return desktop.Find(hWnd);
}

// Turns the screen point in lParam into one relative to the window's upper left corner, which is
// what the frame test expects.
LRESULT HitTest(HWND hWnd, LPARAM lParam)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return HTNOWHERE;
    const POINT origin = desktop.WindowOriginOnScreen(*window);
    // The halves of lParam are signed, as a screen point can be negative: 0xFFF6 is -10, and with
    // the window's origin at -30 that gives 20. Without the cast it would be 65526.
    const POINT p{static_cast<SHORT>(LOWORD(lParam)) - origin.x,
                  static_cast<SHORT>(HIWORD(lParam)) - origin.y};
    return HitTestFrame(window->style, window->exStyle, Width(window->windowRect), Height(window->windowRect),
                        p);
}

} // namespace

extern "C" LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg)
    {
    case WM_NCCREATE:
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A name that is a resource number is no pointer to text and must not be read as one.
        if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName))
        {
            if (auto window = Find(hWnd))
            {
                std::lock_guard lock(Desktop::Get().mutex);
                window->text = create->lpszName;
            }
        }
        // FALSE here would make the creation of the window fail.
        return TRUE;
    }
    case WM_NCCALCSIZE:
    {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        auto window = Find(hWnd);
        if (rect != nullptr && window)
        {
            // Each side of the frame is taken off the proposed window rectangle, which leaves the
            // client area. With a frame of 8, 30, 8, 8 the rectangle 100, 100, 300, 200 becomes
            // 108, 130, 292, 192.
            const RECT frame = FrameOf(window->style, window->exStyle);
            rect->left += frame.left;
            rect->top += frame.top;
            // Keeps a window smaller than its frame from getting an inverted client area: from 0
            // to 10 with 8 on each side gives 8 to 8, not 8 to 2.
            rect->right = std::max(rect->left, rect->right - frame.right);
            rect->bottom = std::max(rect->top, rect->bottom - frame.bottom);
        }
        return 0;
    }
    case WM_NCHITTEST:
        return HitTest(hWnd, lParam);
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        // Nothing is drawn, but the pair marks the window's update region as painted; otherwise
        // WM_PAINT would keep coming.
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
    {
        auto window = Find(hWnd);
        if (!window)
            return 0;
        COLORREF color;
        HBRUSH brush = window->windowClass->background;
        {
            std::lock_guard lock(Desktop::Get().mutex);
            // The colour itself is not used; the call tells whether the brush can be resolved. If
            // not, 0 reports that the background was not erased.
            if (brush == nullptr || !BrushColor(Desktop::Get(), brush, &color))
                return 0;
        }
        RECT client;
        GetClientRect(hWnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_SETICON:
    case WM_GETICON:
    {
        auto window = Find(hWnd);
        if (!window)
            return 0;
        std::lock_guard lock(Desktop::Get().mutex);
        if (Msg == WM_GETICON)
        {
            // ICON_SMALL2: the small icon, else the big one.
            const HICON small = window->icons[ICON_SMALL];
            // With just a big icon set, a request for ICON_SMALL gives null, while one for
            // ICON_SMALL2 falls back to the big icon.
            return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? window->icons[ICON_BIG]
                                             : wParam == ICON_SMALL || small != nullptr
                                                 ? small
                                                 : window->icons[ICON_BIG]);
        }
        // wParam is the index into icons below, so other values are turned away first.
        if (wParam != ICON_SMALL && wParam != ICON_BIG)
            return 0;
        // The previous icon goes back to the sender, as WM_SETICON promises.
        return reinterpret_cast<LRESULT>(
            std::exchange(window->icons[wParam], reinterpret_cast<HICON>(lParam)));
    }
    case WM_SETTEXT:
    {
        auto window = Find(hWnd);
        if (!window)
            return FALSE;
        {
            std::lock_guard lock(Desktop::Get().mutex);
            // A null text means an empty title.
            window->text = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        }
        if (Display* display = Desktop::Get().display; display != nullptr && window->parent == nullptr)
            display->WindowChanged(hWnd); // the title
        return TRUE;
    }
    case WM_GETTEXT:
    {
        auto window = Find(hWnd);
        // wParam is the size of the buffer in characters, the terminator included, so with 0 there
        // is no room for anything.
        if (!window || wParam == 0 || lParam == 0)
            return 0;
        std::lock_guard lock(Desktop::Get().mutex);
        return static_cast<LRESULT>(tessel::um::CopyTruncated(window->text, reinterpret_cast<LPWSTR>(lParam),
                                                              static_cast<DWORD>(wParam)));
    }
    case WM_GETTEXTLENGTH:
    {
        auto window = Find(hWnd);
        if (!window)
            return 0;
        std::lock_guard lock(Desktop::Get().mutex);
        return static_cast<LRESULT>(window->text.size());
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are used by the system itself: 0xF032 has to be
        // taken as SC_MAXIMIZE, 0xF030.
        switch (wParam & 0xFFF0)
        {
        case SC_CLOSE:
            // Sent as a message instead of destroying the window here, so that the program can ask
            // the user or refuse.
            SendMessageW(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hWnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    // The key may arrive at a focused child, hence the walk to the root. The command goes through
    // WM_SYSCOMMAND, so that the root window's procedure can step in.
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the top-level window.
        if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN))
            SendMessageW(GetAncestor(hWnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_ACTIVATE:
        // A nonzero high word means that the window is minimised; it then does not take the focus.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0)
            SetFocus(hWnd);
        return 0;
    case WM_NCACTIVATE:
        // TRUE lets the change of activation go ahead.
        return TRUE;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_SETCURSOR:
    {
        // A parent may claim the cursor first; else the class cursor shows over the client area.
        auto window = Find(hWnd);
        if (!window)
            return FALSE;
        // The parent's default handling asks its own parent in turn, so the outermost ancestor
        // decides first and a nonzero answer ends the search.
        if (window->parent != nullptr && SendMessageW(window->parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        if (LOWORD(lParam) == HTCLIENT && window->windowClass->cursor != nullptr)
        {
            SetCursor(window->windowClass->cursor);
            return TRUE;
        }
        return FALSE;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    {
        // Unhandled wheel messages go up to the parent.
        auto window = Find(hWnd);
        // The chain ends at a window without a parent, or at an ancestor whose procedure handles
        // the message.
        if (window && window->parent != nullptr)
            return SendMessageW(window->parent, Msg, wParam, lParam);
        return 0;
    }
    case WM_WINDOWPOSCHANGED:
    {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        auto window = Find(hWnd);
        if (pos == nullptr || !window)
            return 0;
        RECT client;
        {
            std::lock_guard lock(Desktop::Get().mutex);
            // Copied under the lock, because the handlers of the messages below may move the
            // window again.
            client = window->clientRect;
        }
        // The flags say what did not change, so a clear bit means a move or a new size. A
        // procedure that keeps WM_WINDOWPOSCHANGED to itself therefore gets no WM_MOVE or WM_SIZE
        // from here.
        if ((pos->flags & SWP_NOMOVE) == 0)
            SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
        if ((pos->flags & SWP_NOSIZE) == 0)
        {
            const DWORD style = window->style;
            // Minimised is tested first and wins when both style bits are set, as for a maximised
            // window that was then minimised.
            const WPARAM type = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                                : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                        : SIZE_RESTORED;
            SendMessageW(hWnd, WM_SIZE, type, MAKELPARAM(Width(client), Height(client)));
        }
        return 0;
    }
    // Listed for the reader; they share the default answer. For WM_CREATE, 0 means that creation
    // goes on.
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_SHOWWINDOW:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_CREATE:
    default:
        return 0;
    }
}
