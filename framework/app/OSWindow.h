// OSWindow: the framework's operating-system window, one MFC window per root window. It owns the window's
// renderer, render context and root window, turns the system's messages into root-window calls (paints,
// pointer input with the capture policy, the wheel, keys as key codes, focus, size and moves) and gives the
// root window and its controls the system's services through IWindowOSServices. The main window also keeps
// its placement in the application profile and takes the command line that a second instance of the program
// hands over.
//
// An OSWindow lives on the heap and ends with its system window: a modeless window that is ended, a modal
// window whose loop ends and a window that the system closes delete their object once the window's last
// message has returned.
#pragma once

#include "app/RootWindow.h"
#include "app/WindowOSServices.h"
#include "render/Renderer.h"

#include <afxwin.h>

#include <cstdint>

namespace Vosk
{

class OSWindow : public CWnd, public IWindowOSServices
{
public:
    // The command line a second instance sends to the main window through WM_COPYDATA.
    static constexpr ULONG_PTR CommandLineDataId = 1125;
    // The timer that keeps the message loop's idle passes coming.
    static constexpr UINT_PTR IdleTimerId = 1;
    static constexpr UINT IdleTimerMilliseconds = 33;
    // The window class's style: CS_VREDRAW, CS_HREDRAW, CS_DBLCLKS and CS_OWNDC.
    static constexpr UINT ClassStyle = 0x2B;

    OSWindow() = default;

    // The process-wide class name of the main window, set before it is created; other processes find the
    // program's window by it, and the main window's placement is kept in the profile section of that name.
    static void SetWindowClassName(const StringT<wchar_t, char>& name);
    static const StringT<wchar_t, char>& GetWindowClassName();
    // Registers the class of the process-wide name once per process; throws MFC's resource exception when
    // that fails.
    static LPCWSTR RegisterWindowClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon);

    // IWindowOSServices.
    HRESULT SetTitle(const StringT<wchar_t, char>& text) override;
    HRESULT InvalidateAll() override;
    // Any thread.
    HRESULT InvalidateRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    HRESULT GetClientRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                          std::int32_t& height) override;
    void ScreenToClient(LongPoint& out, const LongPoint& point) override;
    void ClientToScreen(LongPoint& out, const LongPoint& point) override;
    HRESULT SetWindowRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    bool ShowWindow(std::int32_t showCommand) override;
    HRESULT RedrawNow() override;
    HRESULT BringToTop() override;
    HRESULT SetTopMost(bool topMost) override;
    // Ends the modal loop with the result, or destroys a modeless window (which deletes this object).
    HRESULT EndModal(std::int32_t result) override;
    // Runs the window modally until EndModal: its result, -1 when the program is quitting. The window is
    // destroyed and this object deleted when it returns.
    std::int32_t RunModal() override;
    bool IsModal() override { return m_modal; }
    bool IsActive() override;
    bool HasFocus() override;
    HRESULT SetFocus() override;
    HCURSOR SetCursor(HCURSOR cursor) override;
    void GetCursorPos(LongPoint& point) override;
    std::uint32_t GetMouseButtons() override;
    HWND GetWindowHandle() override { return m_hWnd; }
    void SetTextInputState(bool /*active*/, std::int32_t /*value*/) override {}

    virtual void ReleaseDC(HDC deviceContext);
    virtual HDC GetDC();
    virtual void SetVisible(bool visible);
    // Shares the renderer: this window's render context and root window are made, and the root window joins
    // the application's windows. 0.
    virtual std::int32_t AttachRenderer(const RCPtr<LRenderer>& renderer);
    // A renderer of the type for this window, with the idle timer started: AttachRenderer's answer.
    virtual std::int32_t CreateRenderer(std::int32_t rendererType);

    // The main window saves its placement ("WP") before it goes.
    BOOL DestroyWindow() override;
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

    // Keeps a proposed window rectangle (screen) to a client size the root window accepts, moving its right
    // and bottom edges.
    void ConstrainWindowRect(RECT& rect);

    const RCPtr<LRootWindow>& GetRootWindow() const { return m_rootWindow; }
    const ConstRCPtr<LRenderContextInfo>& GetRenderContext() const { return m_renderContext; }

protected:
    ~OSWindow() override;
    void PostNcDestroy() override;
    // Every message, with what its handler throws kept for the thread's message loop
    // (WindowProcedureExceptions.h): a window whose creation threw is not created, and a paint that threw is
    // not asked for again.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    afx_msg void OnPaint();
    afx_msg void OnKeyDown(UINT virtualKey, UINT repeatCount, UINT flags);
    afx_msg void OnKeyUp(UINT virtualKey, UINT repeatCount, UINT flags);
    afx_msg void OnSysKeyDown(UINT virtualKey, UINT repeatCount, UINT flags);
    afx_msg void OnSysKeyUp(UINT virtualKey, UINT repeatCount, UINT flags);
    afx_msg void OnChar(UINT character, UINT repeatCount, UINT flags);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcMButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnSizing(UINT side, LPRECT rect);
    afx_msg void OnSize(UINT type, int width, int height);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnClose();
    afx_msg void OnNcDestroy();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnCaptureChanged(CWnd* window);
    afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM idleCount);
    afx_msg void OnSetFocus(CWnd* oldWindow);
    afx_msg void OnKillFocus(CWnd* newWindow);
    afx_msg void OnSysCommand(UINT command, LPARAM lParam);
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    afx_msg void OnDestroyClipboard();
    afx_msg void OnRenderFormat(UINT format);
    afx_msg void OnRenderAllFormats();
    afx_msg LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPowerBroadcast(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The window's root window is the application's first one.
    bool IsMainWindow() const;
    // The modifiers of a pointer event: 0x1 Ctrl, 0x8 Shift, 0x40 Alt.
    static std::uint32_t PointerModifiers(UINT flags);
    void OnButtonDown(std::int32_t kind, std::int32_t button, CPoint point, UINT flags);
    void OnButtonUp(std::int32_t button, CPoint point, UINT flags);
    void OnKey(UINT virtualKey, UINT flags, bool down, bool system);
    void OnWheel(std::int32_t axis, short delta, CPoint screenPoint, UINT flags);
    // Outside the client area but inside the window rectangle.
    bool IsOnFrame(std::int32_t x, std::int32_t y) const;

    RCPtr<LRootWindow> m_rootWindow;
    RCPtr<LRenderer> m_renderer;
    ConstRCPtr<LRenderContextInfo> m_renderContext;
    LongPoint m_lastPointer;
    std::uint32_t m_buttons = 0;
    std::int32_t m_pressCount = 0;
    std::int32_t m_wheelRemainders[2] = {0, 0};
    bool m_captured = false;
    bool m_modal = false;
    bool m_reachedBeyondWorkArea = false;
};

} // namespace Vosk
