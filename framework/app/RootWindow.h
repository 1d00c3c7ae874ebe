// LRootWindow: one top-level window of a framework program as the framework sees it. It reaches its
// operating-system window only through IWindowOSServices, shares that window's renderer, and holds the root
// control, the top of the window's control tree. Every pointer, wheel and key event of the window arrives
// here and goes to exactly one control; every paint draws the control tree into the window's dirty region,
// then the controls that float above their parents. It is also a notification center of its own: what is
// posted to it is delivered to its subscribers when the application's idle processing reaches it.
#pragma once

#include "app/GlobalHotKeyManager.h"
#include "app/WindowOSServices.h"
#include "render/RectRegion.h"
#include "render/Renderer.h"
#include "foundation/Mutex.h"
#include "foundation/NotificationDistributor.h"
#include "foundation/NotificationQueue.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"

#include <cstdint>

namespace Vosk
{

class LControl;
class LKeyParam;

class LRootWindow : public LNotificationDistributor, public LNotificationQueue
{
public:
    // Pointer events: the kinds of OnMouseButton and the number of pointers whose buttons are kept.
    static constexpr std::int32_t ButtonPress = 0;
    static constexpr std::int32_t ButtonRelease = 1;
    static constexpr std::int32_t ButtonDoubleClick = 2;
    static constexpr std::int32_t PointerCount = 10;
    // Wheel codes: vertical towards and away from the user, horizontal to the left and to the right.
    static constexpr std::int32_t WheelDown = 0;
    static constexpr std::int32_t WheelUp = 1;
    static constexpr std::int32_t WheelLeft = 2;
    static constexpr std::int32_t WheelRight = 3;

    // The window's queue delivers to the window's own subscribers. The renderer is the operating-system
    // window's; the client area is read from it once here.
    static RCPtr<LRootWindow> Create(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow);

    const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }

    // The control under the point (client pixels) and the point in its coordinates; null when nothing is hit.
    // With updateHover the control found becomes the hover control.
    virtual RCPtr<LControl> HitTest(const LongPoint& point, LongPoint& localPoint, bool updateHover);

    // Replaces the root control: the old one is destroyed, the focus, hover and press are dropped and the
    // window's hot keys emptied; the new one's "GHK" keys become the window's hot keys, it is attached to the
    // window, laid out at the client size, given the focus and drawn. 0.
    std::int32_t SetRootControl(const RCPtr<LControl>& control);
    // The current skin's top-level control of the name as root control; an empty name or a name the skin
    // lacks leaves the window without one.
    std::int32_t CreateRootControl(const StringT<wchar_t, char>& name);
    const RCPtr<LControl>& GetRootControl() const { return m_rootControl; }
    // The window's hot keys, on the posting receiver of its own queue.
    const ConstRCPtr<LGlobalHotKeyManager>& GetHotKeys() const { return m_hotKeys; }

    // Geometry. The client area in screen coordinates, refreshed from the operating-system window when there
    // is one; its width and height as last read.
    LongRect GetWindowRect();
    LongPoint GetClientSize() const;
    // Places the window so that its client area covers the rectangle (screen coordinates) and redraws it.
    void SetWindowRect(const LongRect& rect);
    // Makes a proposed client size one the root control can take (its layout with its minimum and maximum
    // sizes), and at least one pixel each way: true when it changed the size.
    bool ConstrainClientSize(std::int32_t& width, std::int32_t& height);
    // The root control is laid out for the new client size.
    void OnClientResized(const LongPoint& size);

    // Painting. InvalidateRect adds the part of the rectangle (client pixels) inside the client area to the
    // dirty region and has the system send a paint; any thread may call it.
    void InvalidateRect(const LongRect& rect);
    // Invalidates the whole client area and repaints at once: the operating-system window's answer, E_FAIL
    // without one.
    HRESULT RedrawNow() { return m_osWindow != nullptr ? m_osWindow->RedrawNow() : VOSK_E_FAIL; }
    // The first step of a paint: moves the dirty region into the output (the whole client area after a resize
    // or a move back from beyond the work area).
    void TakeDirtyRegion(RectRegion& region);
    // The second step: draws the root control into the region, then the controls that float above their
    // parents, ordered by their Z_Order. A paint that arrives inside another drawing pass draws nothing and
    // has the whole window painted again instead.
    void Draw(const RectRegion& region);
    // The next paint redraws the whole client area.
    void SetFullRepaintPending() { m_fullRepaintPending = true; }

    // Input from the operating-system window; pointer events are dropped while the window is not active.
    void OnMouseMove(const LongPoint& point, std::uint32_t modifiers, std::int32_t pointerIndex);
    void OnMouseButton(std::int32_t kind, std::int32_t button, std::uint32_t modifiers,
                       const LongPoint& point, std::int32_t pointerIndex);
    // The point stays in client coordinates.
    void OnMouseWheel(const LongPoint& point, std::uint32_t modifiers, std::int32_t code);
    // The focused control takes the key; without one it is dropped.
    void OnKey(const ConstRCPtr<LKeyParam>& key);
    void OnSystemFocusGained();
    void OnSystemFocusLost();
    // The window lost the capture to another window: the pressed control's press ends.
    void CancelDrag();

    // Interaction state, kept for the controls.
    // Focus inside the window (the same control again changes nothing).
    void SetFocusedControl(const RCPtr<LControl>& control);
    // The control that lost the focus becomes the previously focused one and the focus becomes null.
    void ReleaseFocus(const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetFocusedControl() const { return m_focusedControl; }
    const RCPtr<LControl>& GetPreviouslyFocusedControl() const { return m_previouslyFocused; }
    // Focus navigation ran off either end of the window's tab order: it wraps inside the window, or with
    // several root windows moves on to the next (Shift: the previous) one.
    void CycleFocus(const ConstRCPtr<LKeyParam>& key);
    // The control holds the current press: every pointer event goes to it until EndDrag. E_INVALIDARG for
    // null; a press of another control ends first.
    std::int32_t BeginDrag(const RCPtr<LControl>& control);
    std::int32_t EndDrag();
    const RCPtr<LControl>& GetDraggingControl() const { return m_draggingControl; }
    // The control under the pointer (null: none). While a control holds a press no other is hovered.
    std::int32_t SetHoverControl(const RCPtr<LControl>& control);
    const RCPtr<LControl>& GetHoverControl() const { return m_hoverControl; }
    const RCPtr<LControl>& GetToolTipOwner() const { return m_toolTipOwner; }
    // The previous cursor, or none without an operating-system window. No cursor shows the application's
    // cursor of the empty name.
    HCURSOR SetCursor(HCURSOR cursor);
    // Tells the operating-system window's text input whether the control that has the focus takes text.
    void ForwardTextInputState(bool active, const RCPtr<LControl>& control, std::int32_t value);
    // 0x1 Ctrl, 0x8 Shift, 0x40 Alt, as the application reports the keys.
    std::uint32_t GetModifierKeys() const;
    // The operating-system window's buttons when it is active, else the application's; 0 without one.
    std::uint32_t GetMouseButtons() const;
    // The pointer in client pixels: the operating-system window's last position when it is active, else the
    // application's mapped into the window; 0, 0 without an operating-system window.
    LongPoint GetCursorPos() const;

    // Closing. E_FAIL without an operating-system window; otherwise the window ends with the result at its
    // next idle pass.
    VOSKRESULT RequestClose(std::int32_t result);
    // The close box of a secondary window: a dialog ends with result 2 (its subscribers may cancel); any
    // other window closes with result 0 at its next idle pass.
    void OnCloseCommand();
    // Delivers the window's queued notifications, then carries out a pending close; true while notifications
    // remain queued.
    bool OnIdle(bool firstPass);
    bool IsClosePending() const { return m_closePending; }

    // The operating-system window is going: from now on nothing reaches it, from any thread.
    void DetachOSWindow();
    // The operating-system window, null once the window has let it go.
    IWindowOSServices* GetOSWindow() const { return m_osWindow; }
    // The window exists and is the active one.
    bool IsActive() const { return m_osWindow != nullptr && m_osWindow->IsActive(); }

    // Cuts the window from its operating-system window, its root control and its subscribers.
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow);
    ~LRootWindow() override;

private:
    // The client area in screen coordinates as the operating-system window reports it now.
    LongRect ReadClientRect() const;
    // The press target's point: the point less the control's position in the window.
    static LongPoint ToControlPoint(const RCPtr<LControl>& control, const LongPoint& point);
    void DrawControl(const RCPtr<LControl>& control, const RectRegion& region, bool unclippedPass);
    void DrawFloatingControl(const RCPtr<LControl>& control, const RectRegion& region);
    void CloseToolTip();

    RCPtr<LRenderer> m_renderer;
    IWindowOSServices* m_osWindow;
    LongRect m_windowRect{0, 0, 1024, 768};
    RCPtr<LControl> m_rootControl;
    bool m_rootControlCounted = false;
    RectRegion m_dirtyRegion;
    // Guards the dirty region, the client size that invalidation clips against and the operating-system
    // window pointer as invalidation reads it: any thread may invalidate.
    Mutex m_lock;
    LongPoint m_lockedClientSize{1024, 768};
    bool m_fullRepaintPending = false;
    std::uint8_t m_doubleClickMarks = 0;
    ConstRCPtr<LGlobalHotKeyManager> m_hotKeys;
    RCPtr<LControl> m_focusedControl;
    RCPtr<LControl> m_previouslyFocused;
    RCPtr<LControl> m_hoverControl;
    RCPtr<LControl> m_toolTipOwner;
    RCPtr<LControl> m_draggingControl;
    bool m_closePending = false;
    std::int32_t m_closeResult = 0;
    std::uint32_t m_buttonsHeld[PointerCount] = {};
};

} // namespace Vosk
