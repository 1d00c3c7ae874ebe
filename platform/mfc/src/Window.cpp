// CWnd: windows created through a thread hook that attaches them to their objects before their first message,
// message maps, default processing of the message being handled, modal loops, and PostNcDestroy after the
// window's last message has returned.
#include <afxpriv.h>
#include <afxwin.h>

#include <memory>
#include <vector>

namespace
{

// Keeps, per thread, the link between window handles and CWnd objects, and routes every message of
// an attached window into its object. CreateEx arms a hook that attaches the object and installs
// AfxWndProc before the first message. From then on AfxWndProc finds the object, AfxCallWndProc
// records the message, and WindowProc tries the message map and then DefWindowProc. The stock
// handlers call Default, which replays the recorded message. WM_NCDESTROY detaches the object and
// marks PostNcDestroy as due; it runs once the object's outermost message has returned.
struct ThreadState
{
    // Does not own the objects: Attach adds an entry and Detach removes it.
    std::map<HWND, CWnd*> permanent;                 // windows attached to their objects
    std::map<HWND, std::unique_ptr<CWnd>> temporary; // FromHandle of windows without an object, until idle
    // Non-null only from just before CreateWindowExW until the hook sees the first window, or
    // until the call returns without one.
    CWnd* creating = nullptr;                        // the object whose window CreateEx is creating
    HHOOK hook = nullptr;
    // A stack, because a handler can send further messages: when the inner one returns, Default in
    // the outer handler must find its own message again.
    std::vector<MSG> current; // the messages being handled, innermost last
};

ThreadState& State()
{
    // One state per thread, matching the hook, which is also per thread. A handle attached on one
    // thread is therefore not found from another.
    thread_local ThreadState state;
    return state;
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    ThreadState& state = State();
    if (code == HCBT_CREATEWND && state.creating != nullptr)
    {
        // The first window created since CreateEx began is the object's: it takes the window over now.
        CWnd* window = state.creating;
        // Cleared before anything else happens, so that windows created while this one is still
        // being created, such as children made in its WM_CREATE handler, are not attached to the
        // same object.
        state.creating = nullptr;
        // The object must be in the map before AfxWndProc becomes the window procedure, since
        // AfxWndProc looks it up there for each message.
        window->Attach(reinterpret_cast<HWND>(wParam));
        window->m_pfnSuper = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        // A class registered with AfxWndProc hands back AfxWndProc itself as the previous
        // procedure. Kept as m_pfnSuper, it would make DefWindowProc call back into the message
        // map without end; null selects DefWindowProcW instead.
        if (window->m_pfnSuper == &AfxWndProc)
            window->m_pfnSuper = nullptr;
    }
    return CallNextHookEx(state.hook, code, wParam, lParam);
}

// Searches the most derived map first and then its bases, so a derived class's entry hides a base
// entry for the same message. Only the message number is compared, and an entry whose nSig is 0
// ends each list. For LoggingWindow, WM_SIZE is found in its own map, while WM_USER passes through
// that map and CWnd's empty one and yields null.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message)
{
    for (; map != nullptr; map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
    {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != 0; ++entry)
        {
            if (entry->nMessage == message)
                return entry;
        }
        if (map->pfnGetBaseMap == nullptr)
            break;
    }
    return nullptr;
}

} // namespace

void AfxUnlockTempMaps()
{
    State().temporary.clear();
}

const CWnd CWnd::wndTop;
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

namespace
{
// The special insert-after handles live in the constant windows above.
struct InsertAfterInitializer
{
    // Constructed after the four windows, because it is defined below them in the same source
    // file. The handles are written directly instead of through Attach, which keeps these special
    // values out of the permanent map.
    InsertAfterInitializer()
    {
        const_cast<CWnd&>(CWnd::wndTop).m_hWnd = HWND_TOP;
        const_cast<CWnd&>(CWnd::wndBottom).m_hWnd = HWND_BOTTOM;
        const_cast<CWnd&>(CWnd::wndTopMost).m_hWnd = HWND_TOPMOST;
        const_cast<CWnd&>(CWnd::wndNoTopMost).m_hWnd = HWND_NOTOPMOST;
    }
} insertAfterInitializer;
} // namespace

CWnd::~CWnd()
{
    // The four constants hold special values and not windows of their own, so they must never
    // reach DestroyWindow.
    if (m_hWnd != nullptr && this != &wndTop && this != &wndBottom && this != &wndTopMost &&
        this != &wndNoTopMost)
    {
        // An object that dies with its window still alive takes the window with it, as MFC does.
        HWND window = m_hWnd;
        // Detaching first means that the messages sent by DestroyWindow find no object and go to
        // DefWindowProcW, not into an object that is being destructed. OnNcDestroy and
        // PostNcDestroy therefore do not run on this path.
        Detach();
        ::DestroyWindow(window);
    }
}

// Never creates an object: null means that no object on this thread is attached to the handle.
CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    auto& permanent = State().permanent;
    auto it = permanent.find(hWnd);
    return it == permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == nullptr)
        return nullptr;
    if (CWnd* window = FromHandlePermanent(hWnd))
        return window;
    // Indexing inserts an empty slot on the first request, so repeated calls for a handle give the
    // same object until AfxUnlockTempMaps. Callers must not keep the pointer beyond that.
    auto& temporary = State().temporary[hWnd];
    if (!temporary)
    {
        temporary = std::make_unique<CWnd>();
        temporary->m_hWnd = hWnd;
    }
    return temporary.get();
}

// Refuses a null handle and an object that already has a window. It leaves the window procedure
// alone, so messages reach the object only where AfxWndProc is installed, as CreationHook does.
BOOL CWnd::Attach(HWND hWndNew)
{
    if (hWndNew == nullptr || m_hWnd != nullptr)
        return FALSE;
    m_hWnd = hWndNew;
    State().permanent[hWndNew] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (window != nullptr)
    {
        auto& permanent = State().permanent;
        auto it = permanent.find(window);
        // Another object may have been attached to the same handle since. If A and then B attach
        // to one window, the entry is B's, and A's Detach must leave it in place.
        if (it != permanent.end() && it->second == this)
            permanent.erase(it);
    }
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    // A window without a class gets the plain one.
    if (cs.lpszClass == nullptr)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    // The structure runs backwards compared with the parameters: height comes before width, and y
    // before x.
    CREATESTRUCTW cs{lpParam, AfxGetInstanceHandle(),     nIDorHMenu,     hWndParent,    nHeight,  nWidth, y,
                     x,       static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    if (!PreCreateWindow(cs))
    {
        // An object that deletes itself in PostNcDestroy is gone after this call, so nothing but
        // the return may follow, and the caller must not use the object after FALSE.
        PostNcDestroy();
        return FALSE;
    }
    ThreadState& state = State();
    // Installed on the thread's first creation and kept for later ones; while creating is null,
    // the hook only passes calls on.
    if (state.hook == nullptr)
        state.hook = SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, GetCurrentThreadId());
    state.creating = this;
    HWND window =
        CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                        cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // Needed when creation failed before the hook saw a window; otherwise the next unrelated
    // window would be attached to this object. From here on only thread state and locals are used,
    // since a failed creation may already have run PostNcDestroy and deleted the object.
    state.creating = nullptr;
    if (window == nullptr)
        return FALSE;
    return TRUE;
}

// Turns the rectangle's edges into a size: left 10, top 20, right 110, bottom 70 gives 100 by 50
// at (10, 20). The ID travels in the menu parameter, which Windows reads as the control ID for
// child windows.
BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

// WM_NCDESTROY is handled before this returns, so m_hWnd is then null. An object that deletes
// itself may be gone too, unless one of its messages is still being handled further up the stack.
BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    ThreadState& state = State();
    // Time and cursor position are left at zero, so AfxGetCurrentMessage is reliable for the
    // handle, the message and its two parameters only.
    state.current.push_back(MSG{hWnd, nMsg, wParam, lParam, 0, {}});
    // Counts nested messages. A WM_CLOSE handler runs at depth 1 and its DestroyWindow delivers
    // WM_NCDESTROY at depth 2; that return leaves 1, so PostNcDestroy waits until WM_CLOSE itself
    // brings the count to 0.
    ++pWnd->m_nMsgDepth;
    const LRESULT result = pWnd->WindowProc(nMsg, wParam, lParam);
    state.current.pop_back();
    // The object may delete itself in PostNcDestroy; that waits until every message it is handling returned.
    if (--pWnd->m_nMsgDepth == 0 && pWnd->m_bPostNcDestroyDue)
    {
        // Cleared before the call, because the object may no longer exist after it.
        pWnd->m_bPostNcDestroyDue = false;
        pWnd->PostNcDestroy();
    }
    return result;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    CWnd* window = CWnd::FromHandlePermanent(hWnd);
    // Reached once the object is detached, for example for anything that arrives after
    // WM_NCDESTROY.
    if (window == nullptr)
        return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
    return AfxCallWndProc(window, hWnd, nMsg, wParam, lParam);
}

// The pointer leads into a vector that grows and shrinks with each handled message, so it must not
// be kept across a call that can send one.
const MSG* AfxGetCurrentMessage()
{
    const auto& current = State().current;
    return current.empty() ? nullptr : &current.back();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returns TRUE when the message is finished, with its result in pResult. A map that lists
// WM_NCDESTROY bypasses the branch below, so its handler has to reach CWnd::OnNcDestroy or the
// object stays attached.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), message);
    if (entry == nullptr)
    {
        // WM_NCDESTROY ends the object's hold on its window even when no map lists it.
        if (message == WM_NCDESTROY)
        {
            OnNcDestroy();
            *pResult = 0;
            return TRUE;
        }
        return FALSE;
    }
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper != nullptr)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Replays the message as it arrived, so values that an override passes to a base handler such as
// CWnd::OnSize have no effect. Outside any message it does nothing and returns 0.
LRESULT CWnd::Default()
{
    const MSG* msg = AfxGetCurrentMessage();
    if (msg == nullptr)
        return 0;
    if (m_hWnd == nullptr) // detached by WM_NCDESTROY: the window's own procedure is done with it
        return ::DefWindowProcW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    return DefWindowProc(msg->message, msg->wParam, msg->lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy()
{
    // The application's main window going ends its message loop; no one reaches this object through the
    // application or the thread any more.
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this)
    {
        AfxPostQuitMessage(0);
        app->m_pMainWnd = nullptr;
    }
    if (CWinThread* thread = AfxGetThread(); thread != nullptr && thread->m_pMainWnd == this)
        thread->m_pMainWnd = nullptr;
    // Must come before Detach: the previous window procedure is called through m_hWnd and still
    // has to see WM_NCDESTROY.
    Default();
    Detach();
    // Only a mark. AfxCallWndProc makes the call when no handler of this object is left on the
    // stack.
    m_bPostNcDestroyDue = true;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP* PASCAL CWnd::GetThisMessageMap()
{
    // The root of every map chain: a lone terminator and no base map, which ends FindEntry's walk.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

// Alternates idle steps and message pumping until EndModalLoop is called, whose result it returns,
// or until WM_QUIT arrives, which gives -1. Members are read after each message, so the object
// must outlive the loop.
int CWnd::RunModalLoop(DWORD dwFlags)
{
    bool idle = true;
    LONG idleCount = 0;
    bool showOnIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    HWND parent = ::GetParent(m_hWnd);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    MSG msg;
    for (;;)
    {
        // Idle steps while the queue is empty.
        while (idle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (showOnIdle)
            {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                showOnIdle = false;
            }
            // The count is 0 only at the start of an idle round, so the parent is told once per
            // round and not at each step.
            if (!(dwFlags & MLF_NOIDLEMSG) && parent != nullptr && idleCount == 0)
                ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
            // A nonzero answer asks for another step with the next count; zero ends the round, and
            // the loop then waits in AfxPumpMessage. If a message interrupts the round without
            // restarting it, counting later resumes where it stopped.
            if ((dwFlags & MLF_NOKICKIDLE) || !SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++))
                idle = false;
        }
        // Messages while there are any.
        do
        {
            if (!AfxPumpMessage())
            {
                // The quit message has been consumed here, so it is posted again for the enclosing
                // loop to end as well.
                AfxPostQuitMessage(0);
                return -1;
            }
            // The thread object holds the message that was just pumped, while msg holds only what
            // the last peek saw.
            const MSG& pumped = AfxGetThread() != nullptr ? AfxGetThread()->m_msgCur : msg;
            if (showOnIdle && (pumped.message == WM_SYSTIMER || pumped.message == WM_SYSKEYDOWN))
            {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                showOnIdle = false;
            }
            // Checked after every message, so the loop stops right after the one that ended it,
            // even with more waiting in the queue.
            if (!ContinueModal())
            {
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return m_nModalResult;
            }
            // Messages that do not count as activity leave the idle state alone, so they do not
            // start a new round at 0.
            if (AfxIsIdleMessage(const_cast<MSG*>(&pumped)))
            {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWnd::ContinueModal()
{
    return (m_nFlags & WF_CONTINUEMODAL) != 0;
}

void CWnd::EndModalLoop(int nResult)
{
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL)
    {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // Wakes the loop: called from an idle step or with an empty queue, the cleared flag would
        // otherwise go unnoticed until some other message came. A second call replaces the result
        // but posts nothing.
        PostMessage(WM_NULL);
    }
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

// Starts at the parent, so a frame never finds itself. Only attached objects are considered, as
// the temporary ones are plain CWnd objects and cannot be frames.
CFrameWnd* CWnd::GetParentFrame() const
{
    for (HWND parent = ::GetParent(m_hWnd); parent != nullptr; parent = ::GetParent(parent))
    {
        if (auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(parent)))
            return frame;
    }
    return nullptr;
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    const DWORD style = GetStyle();
    // Removal comes first, so a bit named in both masks ends up set: style 6 with remove 2 and add
    // 3 gives 7.
    const DWORD changed = (style & ~dwRemove) | dwAdd;
    if (changed == style)
        return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    // The zero position and size are ignored because of the fixed flags; the call only applies
    // what nFlags asks for, such as SWP_FRAMECHANGED to recompute the frame.
    if (nFlags != 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    return ::ShowWindow(m_hWnd, nCmdShow);
}
BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::EnableWindow(BOOL bEnable)
{
    return ::EnableWindow(m_hWnd, bEnable);
}
BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}
BOOL CWnd::IsZoomed() const
{
    return ::IsZoomed(m_hWnd);
}
void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}
void CWnd::Invalidate(BOOL bErase)
{
    ::InvalidateRect(m_hWnd, nullptr, bErase);
}
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase)
{
    ::InvalidateRect(m_hWnd, lpRect, bErase);
}
BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN prgnUpdate, UINT flags)
{
    return ::RedrawWindow(m_hWnd, lpRectUpdate, prgnUpdate, flags);
}
void CWnd::GetClientRect(LPRECT lpRect) const
{
    ::GetClientRect(m_hWnd, lpRect);
}
void CWnd::GetWindowRect(LPRECT lpRect) const
{
    ::GetWindowRect(m_hWnd, lpRect);
}
void CWnd::ClientToScreen(LPPOINT lpPoint) const
{
    ::ClientToScreen(m_hWnd, lpPoint);
}
void CWnd::ScreenToClient(LPPOINT lpPoint) const
{
    ::ScreenToClient(m_hWnd, lpPoint);
}
// A null pWndInsertAfter equals HWND_TOP and raises the window, so callers that want to keep the
// order must pass SWP_NOZORDER.
BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    return ::SetWindowPos(m_hWnd, pWndInsertAfter != nullptr ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx,
                          cy, nFlags);
}
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}
BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const
{
    // Windows requires the length to be filled in before the call.
    lpwndpl->length = sizeof(WINDOWPLACEMENT);
    return ::GetWindowPlacement(m_hWnd, lpwndpl);
}
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl)
{
    // Works on a copy, so the length can be set without touching the caller's constant structure.
    WINDOWPLACEMENT placement = *lpwndpl;
    placement.length = sizeof(WINDOWPLACEMENT);
    return ::SetWindowPlacement(m_hWnd, &placement);
}
void CWnd::BringWindowToTop()
{
    ::BringWindowToTop(m_hWnd);
}
void CWnd::SetWindowText(LPCWSTR lpszString)
{
    ::SetWindowTextW(m_hWnd, lpszString);
}
int CWnd::GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const
{
    return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}
// Returns the window that had the focus before, as its own object, a temporary one, or null if
// there was none.
CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}
CWnd* CWnd::SetCapture()
{
    return FromHandle(::SetCapture(m_hWnd));
}
CWnd* CWnd::GetCapture()
{
    return FromHandle(::GetCapture());
}
CWnd* CWnd::SetActiveWindow()
{
    return FromHandle(::SetActiveWindow(m_hWnd));
}
CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(::GetActiveWindow());
}
BOOL CWnd::SetForegroundWindow()
{
    return ::SetForegroundWindow(m_hWnd);
}
// With a callback, dispatching the timer message calls it directly and OnTimer is not reached;
// pass null to use the message map.
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
{
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    return ::KillTimer(m_hWnd, nIDEvent);
}
int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

// The result matters: -1 makes Windows abandon the creation, and CreateEx then returns FALSE.
int CWnd::OnCreate(LPCREATESTRUCTW)
{
    return static_cast<int>(Default());
}
void CWnd::OnDestroy()
{
    Default();
}
// Default processing validates the update region. An override that neither calls this nor paints
// through BeginPaint keeps receiving WM_PAINT.
void CWnd::OnPaint()
{
    Default();
}
// Default processing destroys the window, so the object is normally detached when this returns.
void CWnd::OnClose()
{
    Default();
}
void CWnd::OnTimer(UINT_PTR)
{
    Default();
}
void CWnd::OnSize(UINT, int, int)
{
    Default();
}
void CWnd::OnMove(int, int)
{
    Default();
}
// The rectangle is passed by pointer, so changes an override makes before calling this are seen by
// the default processing, unlike changes to plain values.
void CWnd::OnSizing(UINT, LPRECT)
{
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnSysKeyUp(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnSysChar(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnMButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnNcLButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnNcMButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnNcRButtonDown(UINT, CPoint)
{
    Default();
}
// The result is handed back because default processing passes an unhandled wheel message on to the
// parent window.
BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return static_cast<BOOL>(Default());
}
void CWnd::OnMouseHWheel(UINT, short, CPoint)
{
    Default();
}
void CWnd::OnCaptureChanged(CWnd*)
{
    Default();
}
void CWnd::OnSetFocus(CWnd*)
{
    Default();
}
void CWnd::OnKillFocus(CWnd*)
{
    Default();
}
// Moving, sizing, minimizing and closing from the system menu happen in the default processing, so
// an override that skips this call blocks the command.
void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*)
{
    return static_cast<BOOL>(Default());
}
void CWnd::OnDestroyClipboard()
{
    Default();
}
void CWnd::OnRenderFormat(UINT)
{
    Default();
}
void CWnd::OnRenderAllFormats()
{
    Default();
}
