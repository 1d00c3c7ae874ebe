/*
 * Turns the Win32 messages of one window into calls on a root window, and gives that root window
 * access to the handle. Messages enter through WindowProc, which holds back exceptions, and the
 * message map passes them to handlers. Mouse handlers also keep the buttons, the capture and the
 * last pointer position. AttachRenderer sets renderer, render context and root window together, so
 * handlers test only m_rootWindow. Painting joins the root window's dirty region with the system's
 * update rectangle. The object deletes itself when its window is destroyed, so it must be on the
 * heap and not be used after DestroyWindow.
 */
#include "app/OSWindow.h"

#include "app/FrameworkApp.h"
#include "app/KeyCode.h"
#include "app/WindowProcedureExceptions.h"
#include "controls/ControlParams.h"

#include <afxpriv.h>

#include <string>

namespace Vosk
{
namespace
{

// Allocated once and not freed, so the name can still be read during static destruction.
StringT<wchar_t, char>& ClassName()
{
    static auto* name = new StringT<wchar_t, char>();
    return *name;
}

// The cursor shown by every framework window; UI thread only.
HCURSOR currentCursor = nullptr;

// GetKeyState sets the high bit while a key is down; the low bit is only the toggle state. The
// answer matches the message being handled, not the hardware at this instant.
bool IsDown(int virtualKey)
{
    return (::GetKeyState(virtualKey) & 0x8000) != 0;
}

bool AnyButtonDown()
{
    return IsDown(VK_LBUTTON) || IsDown(VK_MBUTTON) || IsDown(VK_RBUTTON);
}

} // namespace

// Handlers that call Default pass on the message now being dispatched with its original
// parameters, whatever values they computed themselves.
BEGIN_MESSAGE_MAP(OSWindow, CWnd)
ON_WM_PAINT()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_SYSKEYDOWN()
ON_WM_SYSKEYUP()
ON_WM_CHAR()
ON_WM_LBUTTONDOWN()
ON_WM_MBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MBUTTONDBLCLK()
ON_WM_RBUTTONDBLCLK()
ON_WM_NCLBUTTONDOWN()
ON_WM_NCMBUTTONDOWN()
ON_WM_NCRBUTTONDOWN()
ON_WM_SIZING()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_CLOSE()
ON_WM_NCDESTROY()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEHWHEEL()
ON_WM_CAPTURECHANGED()
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_SYSCOMMAND()
ON_WM_COPYDATA()
ON_WM_DESTROYCLIPBOARD()
ON_WM_RENDERFORMAT()
ON_WM_RENDERALLFORMATS()
ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast)
END_MESSAGE_MAP()

void OSWindow::SetWindowClassName(const StringT<wchar_t, char>& name)
{
    ClassName() = name;
}

const StringT<wchar_t, char>& OSWindow::GetWindowClassName()
{
    return ClassName();
}

// Registers the class on first use only. If the name already exists, the existing class is kept
// and the style, cursor, brush and icon given here have no effect.
LPCWSTR OSWindow::RegisterWindowClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    const LPCWSTR name = ClassName().GetChars();
    const HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSW existing{};
    if (!::GetClassInfoW(instance, name, &existing))
    {
        WNDCLASSW windowClass{};
        windowClass.style = classStyle;
        // MFC subclasses each window while it is being created, so messages still reach OSWindow
        // although the class names the default procedure.
        windowClass.lpfnWndProc = &::DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.hIcon = icon;
        windowClass.hCursor = cursor;
        windowClass.hbrBackground = background;
        windowClass.lpszClassName = name;
        if (!AfxRegisterClass(&windowClass))
        {
            AfxThrowResourceException();
        }
    }
    return name;
}

OSWindow::~OSWindow()
{
    if (m_rootWindow)
    {
        // Others may still hold the root window, so it is cut off from this object before it
        // leaves the application. The application can already be gone at this point, hence the
        // test.
        m_rootWindow->DetachOSWindow();
        if (LFrameworkApp* application = LFrameworkApp::GetInstance())
        {
            application->RemoveRootWindow(m_rootWindow);
        }
    }
    m_renderContext = ConstRCPtr<LRenderContextInfo>();
    m_renderer = RCPtr<LRenderer>();
    m_rootWindow = RCPtr<LRootWindow>();
}

void OSWindow::PostNcDestroy()
{
    // The window's last message has returned: nothing of this object is used any more.
    delete this;
}

// The main window is the one whose root window is first in the application's list. Before
// AttachRenderer the answer is false.
bool OSWindow::IsMainWindow() const
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return m_rootWindow && application != nullptr &&
           application->GetRootWindow(0).Get() == m_rootWindow.Get();
}

HRESULT OSWindow::SetTitle(const StringT<wchar_t, char>& text)
{
    if (m_hWnd == nullptr)
    {
        return VOSK_E_FAIL;
    }
    SetWindowText(text.GetChars());
    // When a frame directly hosts this window, the frame has the visible caption and gets the text
    // too. GetParentFrame may find a more distant ancestor, so the immediate parent is compared as
    // well.
    if ((GetStyle() & WS_POPUP) == 0)
    {
        if (CFrameWnd* frame = GetParentFrame(); frame != nullptr && ::GetParent(m_hWnd) == frame->m_hWnd)
        {
            frame->SetWindowText(text.GetChars());
        }
    }
    return 0;
}

HRESULT OSWindow::InvalidateAll()
{
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}

HRESULT OSWindow::InvalidateRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    // Win32 wants edges, not sizes: x 10 with width 30 gives right 40, which is itself outside the
    // rectangle.
    const RECT rect{x, y, x + width, y + height};
    ::InvalidateRect(m_hWnd, &rect, FALSE);
    return 0;
}

HRESULT OSWindow::GetClientRect(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height)
{
    RECT rect{};
    ::GetClientRect(m_hWnd, &rect);
    // The outputs stay as the caller set them if the rectangle is inverted.
    if (rect.right >= rect.left && rect.bottom >= rect.top)
    {
        x = rect.left;
        y = rect.top;
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    }
    return 0;
}

void OSWindow::ScreenToClient(LongPoint& out, const LongPoint& point)
{
    POINT p{point.x, point.y};
    ::ScreenToClient(m_hWnd, &p);
    out = LongPoint{p.x, p.y};
}

void OSWindow::ClientToScreen(LongPoint& out, const LongPoint& point)
{
    POINT p{point.x, point.y};
    ::ClientToScreen(m_hWnd, &p);
    out = LongPoint{p.x, p.y};
}

// Places the client area, not the outer window: x and y are the screen position its top left
// corner is to take, width and height its size.
HRESULT OSWindow::SetWindowRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The frame is measured, not computed from styles. With a window 816 wide and a client area
    // 800 wide the frame takes 16, so a requested width of 800 becomes 816 again.
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    // The window moves by the distance its client origin has to move. With the window at 100 and
    // its client area at 108, a request for 208 puts the window at 200.
    POINT topLeft{window.left + (x - origin.x), window.top + (y - origin.y)};
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr && (GetStyle() & WS_CHILD) != 0)
    {
        ::ScreenToClient(parent, &topLeft); // a child window is placed in its parent's client coordinates
    }
    SetWindowPos(nullptr, topLeft.x, topLeft.y, width + frameWidth, height + frameHeight, SWP_NOZORDER);
    return 0;
}

bool OSWindow::ShowWindow(std::int32_t showCommand)
{
    // The result tells whether the window was visible before the call, not whether the call
    // succeeded.
    return CWnd::ShowWindow(showCommand) != FALSE;
}

HRESULT OSWindow::RedrawNow()
{
    // RDW_UPDATENOW runs the paint handler inside this call. An exception thrown there was kept by
    // WindowProc and is raised again on the next line, where the caller can catch it.
    const BOOL redrawn = RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    WindowProcedureExceptions::RethrowKept();
    return redrawn ? 0 : VOSK_E_FAIL;
}

// C++ exceptions must not travel through the system's window procedure frames. They are stored
// here instead and thrown again later by code such as RedrawNow.
LRESULT OSWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    try
    {
        return CWnd::WindowProc(message, wParam, lParam);
    }
    catch (...)
    {
        WindowProcedureExceptions::KeepCurrent();
        if (message == WM_CREATE)
        {
            // A result of -1 for WM_CREATE makes the system abandon the window, so a failed
            // creation is noticed by whoever asked for it.
            return -1;
        }
        // The update region is emptied after a failed paint; otherwise the system would send
        // WM_PAINT again and again and the same failure would repeat.
        if (message == WM_PAINT && m_hWnd != nullptr)
        {
            ::ValidateRect(m_hWnd, nullptr);
        }
        return 0;
    }
}

HRESULT OSWindow::BringToTop()
{
    if (m_hWnd == nullptr)
    {
        return VOSK_E_FAIL;
    }
    BringWindowToTop();
    return 0;
}

HRESULT OSWindow::SetTopMost(bool topMost)
{
    if (m_hWnd == nullptr)
    {
        return VOSK_E_FAIL;
    }
    // The zeros for position and size are ignored because of the two flags; only the stacking
    // order changes.
    SetWindowPos(topMost ? &wndTopMost : &wndNoTopMost, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    return 0;
}

HRESULT OSWindow::EndModal(std::int32_t result)
{
    // A modal window only has its loop ended here, which makes RunModalLoop in RunModal return the
    // result. RunModal then destroys the window. A window that is not modal is destroyed directly.
    if (m_modal)
    {
        EndModalLoop(result);
        m_modal = false;
        ::EndDialog(m_hWnd, result);
        return 0;
    }
    // Deletes this object once the window's last message has returned.
    DestroyWindow();
    return 0;
}

// Blocks until EndModal ends the loop, then destroys the window. The result is held in a local
// because the object itself is deleted before the return.
std::int32_t OSWindow::RunModal()
{
    m_modal = true;
    HWND parent = ::GetParent(m_hWnd);
    // Disabling the parent keeps input away from it while the loop runs. The desktop window is
    // left alone.
    if (parent != nullptr && parent != ::GetDesktopWindow() && ::IsWindowEnabled(parent))
    {
        ::EnableWindow(parent, FALSE);
    }
    EnableWindow(TRUE);
    // The window is shown once the message queue is empty. The loop also sends WM_KICKIDLE, which
    // keeps the application's idle work going through OnKickIdle.
    const int result = RunModalLoop(MLF_SHOWONIDLE);
    m_modal = false;
    // The parent is enabled and activated before this window is destroyed; with a disabled parent
    // the system would activate some other window instead.
    if (parent != nullptr)
    {
        ::EnableWindow(parent, TRUE);
        if (::GetActiveWindow() == m_hWnd)
        {
            ::SetActiveWindow(parent);
        }
    }
    // Deletes this object once the window's last message has returned.
    DestroyWindow();
    return result;
}

bool OSWindow::IsActive()
{
    HWND active = ::GetActiveWindow();
    if (active == nullptr || m_hWnd == nullptr)
    {
        return false;
    }
    if (active == m_hWnd)
    {
        return true;
    }
    // A main window hosted by a parent is not itself the active window, so the parent being active
    // counts for it.
    return IsMainWindow() && active == ::GetParent(m_hWnd);
}

bool OSWindow::HasFocus()
{
    return m_hWnd != nullptr && ::GetFocus() == m_hWnd;
}

HRESULT OSWindow::SetFocus()
{
    if (m_hWnd == nullptr)
    {
        return VOSK_E_FAIL;
    }
    CWnd::SetFocus();
    return 0;
}

// Returns the cursor shown before, so that a caller can put it back. The remembered cursor is
// shared by all framework windows, and asking for the same one again does nothing.
HCURSOR OSWindow::SetCursor(HCURSOR cursor)
{
    const HCURSOR previous = currentCursor;
    // The class cursor is changed as well, because default processing sets the class cursor again
    // whenever the mouse moves over the client area.
    if (cursor != currentCursor)
    {
        ::SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
        ::SetCursor(cursor);
        currentCursor = cursor;
    }
    return previous;
}

void OSWindow::GetCursorPos(LongPoint& point)
{
    // While the mouse is captured, the position from the last mouse message is returned, so it
    // agrees with the event being handled. Otherwise the system is asked and the stored position
    // is refreshed.
    if (!m_captured)
    {
        POINT screen{};
        ::GetCursorPos(&screen);
        ::ScreenToClient(m_hWnd, &screen);
        m_lastPointer = LongPoint{screen.x, screen.y};
    }
    point = m_lastPointer;
}

std::uint32_t OSWindow::GetMouseButtons()
{
    // Follows the same rule as GetCursorPos: during capture the press and release handlers keep
    // this value, otherwise it is rebuilt from the key states.
    if (!m_captured)
    {
        m_buttons = (IsDown(VK_LBUTTON) ? MouseButtonLeft : 0) |
                    (IsDown(VK_MBUTTON) ? MouseButtonMiddle : 0) |
                    (IsDown(VK_RBUTTON) ? MouseButtonRight : 0);
    }
    return m_buttons;
}

void OSWindow::ReleaseDC(HDC deviceContext)
{
    ::ReleaseDC(m_hWnd, deviceContext);
}

// Each context taken here has to be given back through ReleaseDC.
HDC OSWindow::GetDC()
{
    return ::GetDC(m_hWnd);
}

void OSWindow::SetVisible(bool visible)
{
    CWnd::ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

// The window handle must exist already, since the client size and the render context are taken
// from it. The renderer and context are set before the root window, whose presence tells the
// handlers that all three can be used.
std::int32_t OSWindow::AttachRenderer(const RCPtr<LRenderer>& renderer)
{
    m_renderer = renderer;
    LongRect client;
    GetClientRect(client.x, client.y, client.width, client.height);
    m_renderer->InitRenderContextInfo(client, m_hWnd, false, m_renderContext);
    m_rootWindow = LRootWindow::Create(m_renderer, this);
    if (LFrameworkApp* application = LFrameworkApp::GetInstance())
    {
        application->AddRootWindow(m_rootWindow);
    }
    return 0;
}

std::int32_t OSWindow::CreateRenderer(std::int32_t rendererType)
{
    LongRect client;
    GetClientRect(client.x, client.y, client.width, client.height);
    const RCPtr<LRenderer> renderer = LRenderer::Create(rendererType, client, m_hWnd);
    // Without a handler: the timer only wakes the message loop, so that idle passes keep coming.
    SetTimer(IdleTimerId, IdleTimerMilliseconds, nullptr);
    return AttachRenderer(renderer);
}

BOOL OSWindow::DestroyWindow()
{
    // The placement is read while the handle still exists and stored as raw bytes under the window
    // class name. A window inside a frame is skipped, because its position is relative to that
    // frame.
    if (m_hWnd != nullptr && IsMainWindow() && GetParentFrame() == nullptr)
    {
        WINDOWPLACEMENT placement{};
        if (GetWindowPlacement(&placement))
        {
            if (CWinApp* app = AfxGetApp())
            {
                app->WriteProfileBinary(ClassName().GetChars(), L"WP", reinterpret_cast<LPBYTE>(&placement),
                                        sizeof(placement));
            }
        }
    }
    // The object may be deleted during this call, so no member is used after it.
    return CWnd::DestroyWindow();
}

BOOL OSWindow::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!CWnd::PreCreateWindow(cs))
    {
        return FALSE;
    }
    cs.style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    const LPCWSTR arrow = IDC_ARROW;
    // The configured class is used only if the caller asked for it by name; any other request gets
    // a class name generated by MFC. Neither has a background brush, so the system does not fill
    // the window before it is painted.
    if (!ClassName().IsEmpty() && cs.lpszClass != nullptr &&
        StringT<wchar_t, char>(cs.lpszClass) == ClassName())
    {
        cs.lpszClass = RegisterWindowClass(ClassStyle, ::LoadCursorW(nullptr, arrow), nullptr, nullptr);
    }
    else
    {
        cs.lpszClass = AfxRegisterWndClass(ClassStyle, ::LoadCursorW(nullptr, arrow));
    }
    return TRUE;
}

// Checks the size proposed while the user drags a border. The root window decides about the client
// area alone, so the frame is subtracted first and added back afterwards.
void OSWindow::ConstrainWindowRect(RECT& rect)
{
    if (!m_rootWindow)
    {
        return;
    }
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    std::int32_t width = (rect.right - rect.left) - frameWidth;
    std::int32_t height = (rect.bottom - rect.top) - frameHeight;
    // Width and height are changed in place. With a frame of 16 by 39, a rectangle of 416 by 339
    // is offered as 400 by 300; if that becomes 640 by 480, the rectangle becomes 656 by 519. Left
    // and top do not move.
    if (m_rootWindow->ConstrainClientSize(width, height))
    {
        rect.right = rect.left + width + frameWidth;
        rect.bottom = rect.top + height + frameHeight;
    }
}

void OSWindow::OnPaint()
{
    if (!m_rootWindow)
    {
        return;
    }
    RECT update{};
    // The update rectangle is read before validation empties it. Validating before drawing means
    // that whatever is invalidated during the draw causes another WM_PAINT and is not lost.
    const bool hasUpdate = ::GetUpdateRect(m_hWnd, &update, FALSE) != FALSE;
    ::ValidateRect(m_hWnd, nullptr);
    RectRegion region;
    m_rootWindow->TakeDirtyRegion(region);
    auto& context = const_cast<LRenderContextInfo&>(*m_renderContext);
    context.dirtyRegion.Clear();
    // The context gets both the root window's dirty region and the system's rectangle, while
    // region keeps only the root window's part for the choice below.
    context.dirtyRegion.AppendCopy(region);
    if (hasUpdate)
    {
        context.dirtyRegion.AddRect(update.left, update.top, update.right, update.bottom);
    }
    m_renderer->RenderStart(m_renderContext);
    // What only the system asked for is presented but not drawn, unless it is the whole client area.
    const RegionNode* whole = context.dirtyRegion.GetCount() == 1 ? context.dirtyRegion.GetHead() : nullptr;
    const LongRect& client = context.viewport;
    // With a client area of 800 by 600, a single rectangle from 0,0 to 800,600 is drawn in full. A
    // system rectangle of 100 by 50 on its own is not, and Draw then gets the root window's region
    // only.
    const bool drawWhole = whole != nullptr && whole->left == client.x && whole->top == client.y &&
                           whole->right - whole->left == client.width &&
                           whole->bottom - whole->top == client.height;
    try
    {
        m_rootWindow->Draw(drawWhole ? context.dirtyRegion : region);
    }
    catch (...)
    {
        // RenderStart must be matched by RenderFinish even when drawing throws; the exception then
        // goes on to WindowProc.
        m_renderer->RenderFinish(m_renderContext);
        throw;
    }
    m_renderer->RenderFinish(m_renderContext);
}

void OSWindow::OnKey(UINT virtualKey, UINT flags, bool down, bool system)
{
    if (!m_rootWindow)
    {
        return;
    }
    // Each modifier has one bit for either side and further bits for left and right. Left Control
    // with right Shift gives 0x1, 0x2, 0x8 and 0x20, together 0x2B. The two Windows keys share
    // 0x200.
    std::uint32_t modifiers = 0;
    if (IsDown(VK_SHIFT))
    {
        modifiers |= 0x8 | (IsDown(VK_LSHIFT) ? 0x10 : 0) | (IsDown(VK_RSHIFT) ? 0x20 : 0);
    }
    if (IsDown(VK_CONTROL))
    {
        modifiers |= 0x1 | (IsDown(VK_LCONTROL) ? 0x2 : 0) | (IsDown(VK_RCONTROL) ? 0x4 : 0);
    }
    modifiers |= IsDown(VK_LWIN) ? 0x600 : 0;
    modifiers |= IsDown(VK_RWIN) ? 0xA00 : 0;
    // Alt is taken from the message's own flags; only the left and right bits are looked up.
    if ((flags & KF_ALTDOWN) != 0)
    {
        modifiers |= 0x40 | (IsDown(VK_LMENU) ? 0x80 : 0) | (IsDown(VK_RMENU) ? 0x100 : 0);
    }
    KeyCode key;
    if (virtualKey != 0)
    {
        // KF_REPEAT tells that the key was already down: a first press gives 0, a held key 1, and
        // a release is 1 in either case.
        const std::uint8_t repeat = down ? ((flags & KF_REPEAT) != 0 ? 1 : 0) : 1;
        key = KeyCode::FromKey(static_cast<std::uint8_t>(virtualKey), down, repeat, modifiers);
    }
    else if (system || ((modifiers & 0x1) != 0 && (modifiers & 0x40) != 0))
    {
        // No key, only the modifiers that were down.
        key = KeyCode::FromChar(0, modifiers);
    }
    else
    {
        return;
    }
    m_rootWindow->OnKey(LKeyParam::Create(key, 1));
}

// Key messages get no default processing: the system's own Alt and F10 handling never sees them.
void OSWindow::OnKeyDown(UINT virtualKey, UINT, UINT flags)
{
    OnKey(virtualKey, flags, true, false);
}

void OSWindow::OnKeyUp(UINT virtualKey, UINT, UINT flags)
{
    OnKey(virtualKey, flags, false, false);
}

// The system flag matters only when the key code is zero; for any real key this acts like
// OnKeyDown.
void OSWindow::OnSysKeyDown(UINT virtualKey, UINT, UINT flags)
{
    OnKey(virtualKey, flags, true, true);
}

void OSWindow::OnSysKeyUp(UINT virtualKey, UINT, UINT flags)
{
    OnKey(virtualKey, flags, false, true);
}

// A typed character comes in addition to its key-down message, so the root window sees both. The
// modifiers here carry no left or right bits, and nothing is sent while a Windows key is held.
void OSWindow::OnChar(UINT character, UINT, UINT flags)
{
    if (m_rootWindow && !IsDown(VK_LWIN) && !IsDown(VK_RWIN))
    {
        const std::uint32_t modifiers = (IsDown(VK_SHIFT) ? 0x8 : 0) | (IsDown(VK_CONTROL) ? 0x1 : 0) |
                                        ((flags & KF_ALTDOWN) != 0 ? 0x40 : 0);
        m_rootWindow->OnKey(
            LKeyParam::Create(KeyCode::FromChar(static_cast<std::uint16_t>(character), modifiers), 1));
    }
    Default();
}

// Mouse messages report Control and Shift but not Alt, so Alt is looked up. The bits are those
// used for keys: Control with Alt gives 0x41.
std::uint32_t OSWindow::PointerModifiers(UINT flags)
{
    return ((flags & MK_CONTROL) != 0 ? 0x1 : 0) | ((flags & MK_SHIFT) != 0 ? 0x8 : 0) |
           (IsDown(VK_MENU) ? 0x40 : 0);
}

void OSWindow::OnButtonDown(std::int32_t kind, std::int32_t button, CPoint point, UINT flags)
{
    // Position and buttons are stored before the root window is called, because GetCursorPos and
    // GetMouseButtons answer from them during capture.
    m_lastPointer = LongPoint{point.x, point.y};
    if (m_rootWindow && !m_rootWindow->GetFocusedControl())
    {
        CWnd::SetFocus();
    }
    m_buttons |= static_cast<std::uint32_t>(button);
    if (m_rootWindow)
    {
        // Every press is counted, but only the first one takes the capture, and only if a mouse
        // move has not taken it already.
        if (m_pressCount++ == 0 && !m_captured)
        {
            SetCapture();
            m_captured = true;
        }
        m_rootWindow->OnMouseButton(kind, button, PointerModifiers(flags), m_lastPointer, 0);
    }
    Default();
}

void OSWindow::OnButtonUp(std::int32_t button, CPoint point, UINT flags)
{
    m_buttons &= ~static_cast<std::uint32_t>(button);
    m_lastPointer = LongPoint{point.x, point.y};
    if (m_rootWindow)
    {
        POINT screen{point.x, point.y};
        ::ClientToScreen(m_hWnd, &screen);
        const std::uint32_t modifiers = PointerModifiers(flags);
        // The capture ends here only if the pointer is outside the window and no button is still
        // held. A release inside keeps it; OnMouseMove gives it up later, when the pointer leaves.
        if (::WindowFromPoint(screen) != m_hWnd && !AnyButtonDown() && m_pressCount != 0)
        {
            m_pressCount = 0;
            m_captured = false;
            // The release is delivered before ReleaseCapture, which at once causes
            // OnCaptureChanged and its CancelDrag. In the other order a drag would be cancelled
            // before its drop arrived.
            m_rootWindow->OnMouseButton(LRootWindow::ButtonRelease, button, modifiers, m_lastPointer, 0);
            ::ReleaseCapture();
        }
        else
        {
            m_rootWindow->OnMouseButton(LRootWindow::ButtonRelease, button, modifiers, m_lastPointer, 0);
        }
    }
    Default();
}

void OSWindow::OnLButtonDown(UINT flags, CPoint point)
{
    OnButtonDown(LRootWindow::ButtonPress, MouseButtonLeft, point, flags);
}

void OSWindow::OnMButtonDown(UINT flags, CPoint point)
{
    OnButtonDown(LRootWindow::ButtonPress, MouseButtonMiddle, point, flags);
}

void OSWindow::OnRButtonDown(UINT flags, CPoint point)
{
    OnButtonDown(LRootWindow::ButtonPress, MouseButtonRight, point, flags);
}

void OSWindow::OnLButtonUp(UINT flags, CPoint point)
{
    OnButtonUp(MouseButtonLeft, point, flags);
}

void OSWindow::OnMButtonUp(UINT flags, CPoint point)
{
    OnButtonUp(MouseButtonMiddle, point, flags);
}

void OSWindow::OnRButtonUp(UINT flags, CPoint point)
{
    OnButtonUp(MouseButtonRight, point, flags);
}

// The system sends this in place of the second press, so it takes the same path as a press and
// keeps the button state and press count right.
void OSWindow::OnLButtonDblClk(UINT flags, CPoint point)
{
    OnButtonDown(LRootWindow::ButtonDoubleClick, MouseButtonLeft, point, flags);
}

void OSWindow::OnMButtonDblClk(UINT flags, CPoint point)
{
    OnButtonDown(LRootWindow::ButtonDoubleClick, MouseButtonMiddle, point, flags);
}

void OSWindow::OnRButtonDblClk(UINT flags, CPoint point)
{
    OnButtonDown(LRootWindow::ButtonDoubleClick, MouseButtonRight, point, flags);
}

// A press on the title bar or border counts as gaining focus for the root window. Default
// processing then starts the move or resize.
void OSWindow::OnNcLButtonDown(UINT, CPoint)
{
    if (m_rootWindow)
    {
        m_rootWindow->OnSystemFocusGained();
    }
    Default();
}

void OSWindow::OnNcMButtonDown(UINT hitTest, CPoint point)
{
    // Sharing the handler is possible because Default repeats the message being dispatched, which
    // is still the middle button's.
    OnNcLButtonDown(hitTest, point);
}

void OSWindow::OnNcRButtonDown(UINT hitTest, CPoint point)
{
    OnNcLButtonDown(hitTest, point);
}

void OSWindow::OnSizing(UINT, LPRECT rect)
{
    // The rectangle belongs to the message, so changing it in place changes the size the system
    // will use.
    ConstrainWindowRect(*rect);
    Default();
}

void OSWindow::OnSize(UINT type, int width, int height)
{
    if (m_rootWindow)
    {
        // A minimized window reports a size of zero. The controls are not laid out for that,
        // although the viewport below does take the new size.
        if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED)
        {
            m_rootWindow->OnClientResized(LongPoint{width, height});
            m_rootWindow->SetFullRepaintPending();
        }
        const_cast<LRenderContextInfo&>(*m_renderContext).viewport = LongRect{0, 0, width, height};
    }
    Default();
}

void OSWindow::OnMove(int, int)
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (m_rootWindow && application != nullptr)
    {
        // Parts outside the work area may need drawing again once they come back. A move that ends
        // outside sets the flag, and the next move asks for a full repaint and then tests the new
        // position.
        if (m_reachedBeyondWorkArea)
        {
            m_rootWindow->SetFullRepaintPending();
            m_reachedBeyondWorkArea = false;
        }
        RECT window{};
        ::GetWindowRect(m_hWnd, &window);
        LongRect area;
        application->GetWorkArea(area);
        if (window.left < area.x || window.top < area.y || window.right > area.x + area.width ||
            window.bottom > area.y + area.height)
        {
            m_reachedBeyondWorkArea = true;
        }
    }
    Default();
}

void OSWindow::OnClose()
{
    // Destroyed once, here; the object goes when this message has returned (PostNcDestroy). Default
    // processing would destroy the window a second time.
    DestroyWindow();
}

void OSWindow::OnNcDestroy()
{
    // From here on no thread reaches this window through its root window.
    if (m_rootWindow)
    {
        m_rootWindow->DetachOSWindow();
    }
    // Must come last: the base class calls PostNcDestroy, which deletes this object.
    CWnd::OnNcDestroy();
}

// True only between the client area and the outer edge, for a point in client coordinates. With a
// border 8 wide, x -3 beside the client area is on the frame, while x -20 is outside the window
// and gives false.
bool OSWindow::IsOnFrame(std::int32_t x, std::int32_t y) const
{
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (x >= 0 && y >= 0 && x < client.right && y < client.bottom)
    {
        return false;
    }
    POINT screen{x, y};
    ::ClientToScreen(m_hWnd, &screen);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    return screen.x >= window.left && screen.x < window.right && screen.y >= window.top &&
           screen.y < window.bottom;
}

void OSWindow::OnMouseMove(UINT flags, CPoint point)
{
    // The mouse is captured even without a button, so that moves beyond the window still arrive
    // and leaving can be noticed. Once the pointer is off the client area with no button held, the
    // capture is released; a held button keeps it for dragging.
    if (m_captured)
    {
        POINT screen{point.x, point.y};
        ::ClientToScreen(m_hWnd, &screen);
        if (!AnyButtonDown() && (::WindowFromPoint(screen) != m_hWnd || IsOnFrame(point.x, point.y)))
        {
            ::ReleaseCapture();
            m_captured = false;
        }
    }
    else
    {
        HWND foreground = ::GetForegroundWindow();
        CFrameWnd* frame = GetParentFrame();
        // The capture is taken only while this window or its frame is in the foreground, so
        // hovering over a background window does not take the mouse.
        if ((frame != nullptr && foreground == frame->m_hWnd) ||
            (foreground == m_hWnd && !IsOnFrame(point.x, point.y)))
        {
            SetCapture();
            m_captured = true;
        }
    }
    m_lastPointer = LongPoint{point.x, point.y};
    // This also runs for the move that ended the capture, so the root window hears of the position
    // outside.
    if (m_rootWindow)
    {
        m_rootWindow->OnMouseMove(m_lastPointer, PointerModifiers(flags), 0);
    }
    Default();
}

// Collects wheel movement per axis, 0 vertical and 1 horizontal, until a full notch of 120 is
// reached. Three messages of 40 give one event at the third. A single message of 300 also gives
// one event and leaves 60 for the next.
void OSWindow::OnWheel(std::int32_t axis, short delta, CPoint screenPoint, UINT flags)
{
    std::int32_t& remainder = m_wheelRemainders[axis];
    remainder += delta;
    std::int32_t code = -1;
    if (remainder >= WHEEL_DELTA)
    {
        code = axis == 0 ? LRootWindow::WheelUp : LRootWindow::WheelRight;
        while (remainder >= WHEEL_DELTA)
        {
            remainder -= WHEEL_DELTA;
        }
    }
    else if (remainder <= -WHEEL_DELTA)
    {
        code = axis == 0 ? LRootWindow::WheelDown : LRootWindow::WheelLeft;
        while (remainder <= -WHEEL_DELTA)
        {
            remainder += WHEEL_DELTA;
        }
    }
    // Less than a notch so far: the remainder is kept and no event is sent.
    if (code < 0)
    {
        return;
    }
    // One event per message, however many notches it carried.
    POINT client{screenPoint.x, screenPoint.y};
    ::ScreenToClient(m_hWnd, &client);
    m_lastPointer = LongPoint{client.x, client.y};
    if (m_rootWindow)
    {
        m_rootWindow->OnMouseWheel(m_lastPointer, PointerModifiers(flags), code);
    }
}

BOOL OSWindow::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    OnWheel(0, delta, point, flags);
    return static_cast<BOOL>(Default());
}

void OSWindow::OnMouseHWheel(UINT flags, short delta, CPoint point)
{
    OnWheel(1, delta, point, flags);
}

// Also runs when this window releases the capture itself. Unless the capture came back to this
// same window, the press count starts again from zero and a running drag is cancelled.
void OSWindow::OnCaptureChanged(CWnd* window)
{
    if (window == nullptr || window->m_hWnd != m_hWnd)
    {
        m_pressCount = 0;
        m_captured = false;
        if (m_rootWindow)
        {
            m_rootWindow->CancelDrag();
        }
    }
}

LRESULT OSWindow::OnKickIdle(WPARAM, LPARAM idleCount)
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr)
    {
        return 0;
    }
    const bool more = application->OnIdle(idleCount == 0);
    // A nonzero result asks for another idle pass. Counts 0 and 1 can ask, count 2 cannot, so one
    // idle period has at most three passes.
    return more && idleCount < 2 ? 1 : 0;
}

void OSWindow::OnSetFocus(CWnd* oldWindow)
{
    if (m_rootWindow)
    {
        m_rootWindow->OnSystemFocusGained();
    }
    CWnd::OnSetFocus(oldWindow);
}

void OSWindow::OnKillFocus(CWnd*)
{
    if (m_captured)
    {
        // Cleared first, so the state is already right when ReleaseCapture calls back into
        // OnCaptureChanged.
        m_captured = false;
        ::ReleaseCapture();
    }
    if (m_rootWindow)
    {
        m_rootWindow->OnSystemFocusLost();
    }
    Default();
}

void OSWindow::OnSysCommand(UINT command, LPARAM)
{
    // The system uses the low four bits of the command itself, so they are masked off before
    // comparing: 0xF063 still counts as SC_CLOSE, 0xF060.
    if ((command & 0xFFF0) != SC_CLOSE)
    {
        Default();
        return;
    }
    if (IsMainWindow())
    {
        // Ending the main window is the application's decision.
        LFrameworkApp::GetInstance()->GetMainNotificationCenter()->Post(
            LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>()));
    }
    else if (m_rootWindow)
    {
        m_rootWindow->OnCloseCommand();
    }
}

BOOL OSWindow::OnCopyData(CWnd*, COPYDATASTRUCT* data)
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    // Taken only with the agreed data id and while the window is enabled, so a command line is not
    // accepted while a modal window has disabled this one.
    if (data != nullptr && data->dwData == CommandLineDataId && application != nullptr && IsWindowEnabled())
    {
        // At most the bytes the sender gave, up to the first NUL: the sender's terminator is not trusted.
        const char* bytes = static_cast<const char*>(data->lpData);
        std::string line;
        for (DWORD i = 0; bytes != nullptr && i < data->cbData && bytes[i] != '\0'; ++i)
        {
            line += bytes[i];
        }
        application->OnCommandLine(StringT<wchar_t, char>(line.c_str()));
    }
    return static_cast<BOOL>(Default());
}

void OSWindow::OnDestroyClipboard()
{
    // Another owner has emptied the clipboard, so the application's own clipboard content is
    // dropped as well.
    if (LFrameworkApp* application = LFrameworkApp::GetInstance();
        application != nullptr && application->GetClipboard())
    {
        application->GetClipboard()->SetText(ConstRCPtr<LRefCountedObject>());
    }
}

// The private format the clipboard announces for content other than text is never rendered.
void OSWindow::OnRenderFormat(UINT) {}

void OSWindow::OnRenderAllFormats() {}

LRESULT OSWindow::OnDisplayChange(WPARAM, LPARAM)
{
    if (m_rootWindow)
    {
        // The whole client area is invalidated through the root window, so the request goes
        // through its own repaint bookkeeping.
        const LongPoint size = m_rootWindow->GetClientSize();
        m_rootWindow->InvalidateRect(LongRect{0, 0, size.x, size.y});
    }
    return 1;
}

LRESULT OSWindow::OnPowerBroadcast(WPARAM, LPARAM)
{
    // The application allows every power change.
    if (m_rootWindow)
    {
        const LongPoint size = m_rootWindow->GetClientSize();
        m_rootWindow->InvalidateRect(LongRect{0, 0, size.x, size.y});
    }
    return TRUE;
}

} // namespace Vosk
