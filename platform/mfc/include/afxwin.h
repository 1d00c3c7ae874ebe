// The part of the Microsoft Foundation Classes that the framework's windows and program shell use: CWnd with
// message maps and modal loops, CWinThread/CWinApp with the idle-driven message loop and the application
// profile, and the Afx helpers around them.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#define AFX_DATA
#define AFX_API_EXPORT
#define AFX_MSG_CALL
#define afx_msg

// CWnd::m_nFlags.
#define WF_MODALLOOP 0x0008
#define WF_CONTINUEMODAL 0x0010

// CWnd::RunModalLoop flags.
#define MLF_NOIDLEMSG 0x0001
// The MLF_ values are single bits to be or-ed together: MLF_NOIDLEMSG | MLF_SHOWONIDLE gives
// 0x0005. A new flag needs a bit of its own.
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

class CWnd;
class CWinThread;
class CWinApp;

// Adds no data and no virtual functions to POINT, so a CPoint has the same layout and its address
// can be passed wherever Windows expects an LPPOINT.
class CPoint : public POINT
{
public:
    CPoint() noexcept : POINT{0, 0} {}
    CPoint(int x0, int y0) noexcept : POINT{x0, y0} {}
    CPoint(POINT p) noexcept : POINT(p) {}
    // Unpacks a mouse message's lParam: x in the low word, y in the high word. The casts to SHORT
    // keep the sign, which matters on monitors left of or above the primary one: 0x0014FFF6 gives
    // x = -10 and y = 20, where unsigned words would give x = 65526. It is explicit so that a
    // plain integer does not turn into a point by accident.
    explicit CPoint(LPARAM lParam) noexcept
        : POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}
    {
    }
    bool operator==(const POINT& other) const noexcept { return x == other.x && y == other.y; }
    bool operator!=(const POINT& other) const noexcept { return !(*this == other); }
};

class CRect : public RECT
{
public:
    CRect() noexcept : RECT{0, 0, 0, 0} {}
    // Takes the four edges, not a position and a size.
    CRect(int l, int t, int r, int b) noexcept : RECT{l, t, r, b} {}
    CRect(const RECT& r) noexcept : RECT(r) {}
    // The right and bottom edges lie just outside the rectangle, so no 1 is added: {10, 20, 110,
    // 70} is 100 wide and 50 high. Nothing is normalised; swapped edges give a negative result.
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    // Hands out the object itself, so a CRect can be passed without & to a function that fills in
    // a RECT, and that function writes straight into it.
    operator LPRECT() noexcept { return this; }
    operator LPCRECT() const noexcept { return this; }
};

// The virtual destructor lets an object be deleted through a base pointer, which
// CException::Delete relies on.
class CObject
{
public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject
{
};

// Message maps. A window class lists the messages it handles between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP;
// a message it does not list goes to its base class's map, and at the end to CWnd::DefWindowProc.
typedef LRESULT (*AFX_PMSG)(CWnd* window, WPARAM wParam, LPARAM lParam);

// One row of a message map. The entry macros below fill in nMessage, nSig and pfn and leave the
// code and the two IDs at 0.
struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    // 1 in the rows the entry macros make and 0 in the closing row, so the end of a table can be
    // told from a row for message 0.
    UINT_PTR nSig;
    AFX_PMSG pfn; // calls the handler member with the message's parameters unpacked
};

struct AFX_MSGMAP
{
    // A function rather than a pointer to the base map: each map is a local static built at its
    // first use, so a map can refer to its base class without depending on the order of
    // initialisation.
    const AFX_MSGMAP*(PASCAL* pfnGetBaseMap)();
    // The table carries no length. A search has to stop at the all-zero row that END_MESSAGE_MAP
    // appends.
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Goes inside the class body and leaves the access at protected for whatever follows it. The
// virtual GetMessageMap finds the map of the object's real class, while the static
// GetThisMessageMap names one given class's map, which is what the chain to the base needs.
#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();                                                     \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function and an array that END_MESSAGE_MAP closes, so the two belong together at
// namespace scope with nothing but entries between them. The entries rely on the ThisClass
// typedef, and END_MESSAGE_MAP on TheBaseClass. Because the rows are written inside a member
// function, their lambdas may call protected handlers of the class.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                        \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap()                                                   \
    {                                                                                                        \
        typedef theClass ThisClass;                                                                          \
        typedef baseClass TheBaseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// The zero row also keeps the array from being empty when a class lists no messages. The map is
// static, so the returned pointer stays valid after the call.
#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        0, 0, 0, 0, 0, nullptr                                                                               \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// One entry: `call` is an expression over `self` (the window as ThisClass*), `wParam` and `lParam` that
// answers the message's result.
#define AFX_MSG_ENTRY(message, call)                                                                         \
    {message,                                                                                                \
     0,                                                                                                      \
     0,                                                                                                      \
     0,                                                                                                      \
     1,                                                                                                      \
     [](CWnd* window, WPARAM wParam, LPARAM lParam) -> LRESULT                                               \
     {                                                                                                       \
         ThisClass* self = static_cast<ThisClass*>(window);                                                  \
         (void)wParam;                                                                                       \
         (void)lParam;                                                                                       \
         return call;                                                                                        \
     }},
// For handlers that return nothing: the comma operator runs the call and then yields 0 as the
// message's result. The outer parentheses keep that comma from splitting the macro argument in
// two.
#define AFX_MSG_VOID(message, call) AFX_MSG_ENTRY(message, (call, LRESULT{0}))

// The handler gets both parameters as they came, and its return value becomes the message's
// result. It must therefore take a WPARAM and an LPARAM and return something that converts to
// LRESULT.
#define ON_MESSAGE(message, memberFxn) AFX_MSG_ENTRY(message, self->memberFxn(wParam, lParam))
// The handler's int is the answer to WM_CREATE: 0 lets the creation go on, -1 makes Windows
// destroy the window and the creation fail.
#define ON_WM_CREATE()                                                                                       \
    AFX_MSG_ENTRY(WM_CREATE, static_cast<LRESULT>(self->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam))))
#define ON_WM_DESTROY() AFX_MSG_VOID(WM_DESTROY, self->OnDestroy())
#define ON_WM_NCDESTROY() AFX_MSG_VOID(WM_NCDESTROY, self->OnNcDestroy())
#define ON_WM_PAINT() AFX_MSG_VOID(WM_PAINT, self->OnPaint())
#define ON_WM_CLOSE() AFX_MSG_VOID(WM_CLOSE, self->OnClose())
#define ON_WM_TIMER() AFX_MSG_VOID(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)))
// The new client width is in the low word and the height in the high word: lParam 0x01E00280 gives
// cx = 640 and cy = 480.
#define ON_WM_SIZE()                                                                                         \
    AFX_MSG_VOID(WM_SIZE, self->OnSize(static_cast<UINT>(wParam), static_cast<SHORT>(LOWORD(lParam)),        \
                                       static_cast<SHORT>(HIWORD(lParam))))
// The position is signed, since a window can lie at negative coordinates.
#define ON_WM_MOVE()                                                                                         \
    AFX_MSG_VOID(WM_MOVE,                                                                                    \
                 self->OnMove(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))))
// pRect points at the drag rectangle the message carries, not at a copy, so what a handler writes
// there is written to the sender's rectangle.
#define ON_WM_SIZING()                                                                                       \
    AFX_MSG_VOID(WM_SIZING, self->OnSizing(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam)))
// Splits lParam into the repeat count (low word) and the flags (high word). For 0xC01E0001 the
// handler gets nRepCnt = 1 and nFlags = 0xC01E. Bits therefore move down by 16: the key-going-up
// bit, 31 in lParam, is bit 15 in nFlags.
#define AFX_KEY_ENTRY(message, handler)                                                                      \
    AFX_MSG_VOID(message, self->handler(static_cast<UINT>(wParam), static_cast<UINT>(LOWORD(lParam)),        \
                                        static_cast<UINT>(HIWORD(lParam))))
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() AFX_KEY_ENTRY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SYSCHAR() AFX_KEY_ENTRY(WM_SYSCHAR, OnSysChar)
// wParam goes through unchanged as the first argument; its meaning depends on the message.
#define AFX_MOUSE_ENTRY(message, handler)                                                                    \
    AFX_MSG_VOID(message, self->handler(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_MBUTTONDBLCLK, OnMButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
// In the three non-client entries wParam is a hit-test code rather than key flags, and the point
// is in screen coordinates, not client ones.
#define ON_WM_NCLBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCMBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCMBUTTONDOWN, OnNcMButtonDown)
#define ON_WM_NCRBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCRBUTTONDOWN, OnNcRButtonDown)
// wParam holds the key flags in its low word and the signed wheel distance in its high word:
// 0xFF880004 gives zDelta = -120 and nFlags = 4. The point is in screen coordinates. The handler's
// BOOL becomes the message's result.
#define ON_WM_MOUSEWHEEL()                                                                                   \
    AFX_MSG_ENTRY(WM_MOUSEWHEEL, static_cast<LRESULT>(self->OnMouseWheel(static_cast<UINT>(LOWORD(wParam)),  \
                                                                         static_cast<short>(HIWORD(wParam)), \
                                                                         CPoint(lParam))))
// Unpacked like the vertical wheel, but the handler returns nothing and the message is answered
// with 0.
#define ON_WM_MOUSEHWHEEL()                                                                                  \
    AFX_MSG_VOID(WM_MOUSEHWHEEL, self->OnMouseHWheel(static_cast<UINT>(LOWORD(wParam)),                      \
                                                     static_cast<short>(HIWORD(wParam)), CPoint(lParam)))
// The window that gains the capture comes in lParam, whereas the focus messages below carry the
// other window in wParam.
#define ON_WM_CAPTURECHANGED()                                                                               \
    AFX_MSG_VOID(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))))
#define ON_WM_SETFOCUS()                                                                                     \
    AFX_MSG_VOID(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_KILLFOCUS()                                                                                    \
    AFX_MSG_VOID(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
// nID is the whole wParam. Windows uses its low four bits itself, so a handler masks them before
// comparing: 0xF012 & 0xFFF0 is 0xF010, SC_MOVE.
#define ON_WM_SYSCOMMAND() AFX_MSG_VOID(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wParam), lParam))
// The structure and the data it points to are valid only while the message is handled; a handler
// that needs them later has to copy them.
#define ON_WM_COPYDATA()                                                                                     \
    AFX_MSG_ENTRY(WM_COPYDATA,                                                                               \
                  static_cast<LRESULT>(self->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),    \
                                                        reinterpret_cast<COPYDATASTRUCT*>(lParam))))
#define ON_WM_DESTROYCLIPBOARD() AFX_MSG_VOID(WM_DESTROYCLIPBOARD, self->OnDestroyClipboard())
#define ON_WM_RENDERFORMAT() AFX_MSG_VOID(WM_RENDERFORMAT, self->OnRenderFormat(static_cast<UINT>(wParam)))
#define ON_WM_RENDERALLFORMATS() AFX_MSG_VOID(WM_RENDERALLFORMATS, self->OnRenderAllFormats())

// The object and the window are separate things: a CWnd can exist before its window does, and
// m_hWnd is null while it has none. Windows' messages enter through the virtual functions below,
// so a derived class can step in before the message map, in the map or after it.
class CWnd : public CCmdTarget
{
public:
    CWnd() noexcept = default;
    ~CWnd() override;
    // Copying is ruled out because two objects would then stand for one window and both hold its
    // saved procedure.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    UINT m_nFlags = 0;
    int m_nModalResult = 0;
    WNDPROC m_pfnSuper = nullptr; // the procedure the window had before this object took it over

    // Placement constants for SetWindowPos.
    static const CWnd wndTop;
    // These are objects rather than HWND values because SetWindowPos takes the window to insert
    // after as a const CWnd*; pass the address, as in &CWnd::wndBottom.
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // Reads the member directly, so the object pointer itself must not be null. A null result says
    // that the object has no window.
    HWND GetSafeHwnd() const noexcept { return m_hWnd; }
    // Lets a CWnd object be passed straight to Windows functions; a CWnd pointer does not convert
    // and has to be dereferenced first.
    operator HWND() const noexcept { return GetSafeHwnd(); }
    // As in MFC, the result may be a temporary object. Use it while handling the current message
    // and store the HWND, not this pointer.
    static CWnd* FromHandle(HWND hWnd);
    // Can answer null. CWinThread::PreTranslateMessage depends on that to pass over windows that
    // have no object of their own.
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWndNew);
    HWND Detach();

    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                          int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                          LPVOID lpParam = nullptr);
    // Takes edges and a control ID instead of a size and a menu handle. A derived class that
    // overrides the virtual overload hides this one unless it adds a using declaration.
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    // The structure comes by reference so that an override can change the class, style or
    // placement before the window is made.
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual BOOL DestroyWindow();

    // Message processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The return value says whether the message was handled and *pResult carries the answer. They
    // are kept apart because 0 is a valid answer to a handled message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // windows.h defines this name, like SendMessage and several others here, as a macro.
    // Declaration and callers therefore have to see the same macros, or the names will not match.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called before the message is dispatched, for its own window and then for the parents. TRUE
    // swallows it: CWinThread::PumpMessage then neither translates nor dispatches it.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual void PostNcDestroy();
    // Takes no arguments, so changes a handler made to its own parameters do not reach the default
    // processing. Call DefWindowProc with the new values for that.
    LRESULT Default();
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Returns before the message is handled, so lParam must not point to something that ends with
    // the caller.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Modal loops.
    virtual int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // Window state and geometry.
    CWnd* GetParent() const;
    // The class keyword declares CFrameWnd on the spot, as its definition comes only after CWnd.
    class CFrameWnd* GetParentFrame() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    void UpdateWindow();
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    // With the default flags the window is erased and painted before the call returns, unlike
    // Invalidate, which leaves the painting to a later WM_PAINT.
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN prgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl);
    void BringWindowToTop();
    void SetWindowText(LPCWSTR lpszString);
    // nMaxCount is in characters and includes the terminating null.
    int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    CWnd* SetActiveWindow();
    static CWnd* GetActiveWindow();
    BOOL SetForegroundWindow();
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);
    int GetDlgCtrlID() const;

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The base end of the chain. END_MESSAGE_MAP takes this function's address from the named base
    // class; a class without a map of its own, such as CFrameWnd, inherits it and so works as a
    // base too.
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();

    // Default handlers: each passes the message on as it came (Default).
    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    // The handlers are not virtual. A derived OnDestroy hides this one and is reached because its
    // own class lists ON_WM_DESTROY; without that entry it is not called. To keep the default
    // processing it calls CWnd::OnDestroy itself.
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnPaint();
    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnSizing(UINT fwSide, LPRECT pRect);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcMButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcRButtonDown(UINT nHitTest, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnMouseHWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
    afx_msg void OnDestroyClipboard();
    afx_msg void OnRenderFormat(UINT nFormat);
    afx_msg void OnRenderAllFormats();

private:
    friend LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
    // Example: a WM_CLOSE handler (depth 1) destroys the window, and WM_NCDESTROY arrives nested
    // at depth 2. PostNcDestroy waits until WM_CLOSE has returned, so an override that deletes the
    // object does not pull it from under a running handler.
    int m_nMsgDepth = 0;              // messages of this window being handled, nested
    bool m_bPostNcDestroyDue = false; // WM_NCDESTROY came; PostNcDestroy runs when the outermost one returns
};

class CFrameWnd : public CWnd
{
};

class CWinThread : public CCmdTarget
{
public:
    CWinThread();
    ~CWinThread() override;

    // Not owned: the thread object does not delete it.
    CWnd* m_pMainWnd = nullptr;
    // The message fetched last. After WM_QUIT its wParam is the exit code that ExitInstance
    // returns.
    MSG m_msgCur{};

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();
    // lCount starts at 0 and rises with each pass while the queue stays empty. A nonzero result
    // asks for another pass, FALSE lets the thread wait for a message.
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL PumpMessage();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual CWnd* GetMainWnd();

private:
    // With this start and m_nMsgLast = 0, the first mouse move matches neither value and counts as
    // activity.
    POINT m_ptCursorLast{-1, -1};
    UINT m_nMsgLast = 0;
};

class CWinApp : public CWinThread
{
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    // The constructor stores the caller's pointer, not a copy, so the text has to outlive the
    // application object.
    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG lCount) override;

    // The application profile: HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>, once
    // SetRegistryKey named the key.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    BOOL WriteProfileBinary(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPBYTE pData, UINT nBytes);
    // Hands a copy that the caller frees with delete[]; FALSE (and null) when the value is missing.
    BOOL GetProfileBinary(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPBYTE* ppData, UINT* pBytes);
    BOOL WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue);
    UINT GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault);

private:
    // Null on failure; otherwise the caller closes the key with RegCloseKey.
    HKEY OpenSectionKey(LPCWSTR lpszSection, bool create);

    // A friend because it stores the derived name in the private m_appName.
    friend BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPWSTR, int);
    std::wstring m_registryKey; // what m_pszRegistryKey points to
    std::wstring m_appName;     // what m_pszAppName points to when AfxWinInit named the application
};

// The message the framework's modal loops send while the queue is empty (wParam MSGF_DIALOGBOX, lParam the
// idle count); see also afxpriv.h.
#ifndef WM_KICKIDLE
#define WM_KICKIDLE 0x036A
#endif

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
CWnd* AfxGetMainWnd();
BOOL AfxPumpMessage();
BOOL AfxIsIdleMessage(MSG* pMsg);
void AfxPostQuitMessage(int nExitCode);
const MSG* AfxGetCurrentMessage();
LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
BOOL AfxRegisterClass(WNDCLASSW* lpWndClass);
// A class name for the style, cursor, background and icon, registered once per process.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);
[[noreturn]] void AfxThrowResourceException();
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
// Gives the application object the entry's arguments and, when it has none, the program's file name without
// its extension as its name. FALSE without an application object.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
// The library's clean-up at the end of the program: ends OLE when AfxOleInit started it.
void AfxWinTerm();

// Thrown by AfxThrowResourceException when a window class or other system resource cannot be had.
class CException : public CObject
{
public:
    // For exceptions made with new and thrown as pointers: the catcher calls this when it is done,
    // and must not touch the object afterwards.
    virtual void Delete() { delete this; }
};
class CResourceException : public CException
{
};
