// LRootWindow: one top-level window of a framework program as the framework sees it. It reaches its
// operating-system window only through IWindowOSServices and is a notification center of its own: what is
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

#include <cstdint>

namespace Vosk
{

class LControl;

class LRootWindow : public LNotificationDistributor, public LNotificationQueue
{
public:
    // The window's queue delivers to the window's own subscribers. The renderer is the operating-system
    // window's.
    static RCPtr<LRootWindow> Create(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow);

    const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }

    // Replaces the root control: the old one is destroyed and the window's hot keys and focus are reset;
    // the new one's "GHK" keys become the window's hot keys and it is attached to the window. 0.
    std::int32_t SetRootControl(const RCPtr<LControl>& control);
    // The current skin's top-level control of the name as root control; an empty name or a name the skin
    // lacks leaves the window without one.
    std::int32_t CreateRootControl(const StringT<wchar_t, char>& name);
    const RCPtr<LControl>& GetRootControl() const { return m_rootControl; }
    // The window's hot keys, on the posting receiver of its own queue.
    const ConstRCPtr<LGlobalHotKeyManager>& GetHotKeys() const { return m_hotKeys; }

    // Focus inside the window (the same control again changes nothing).
    void SetFocusedControl(const RCPtr<LControl>& control);
    // The focused control becomes the previously focused one and the focus becomes null.
    void ReleaseFocus();
    const RCPtr<LControl>& GetFocusedControl() const { return m_focusedControl; }
    const RCPtr<LControl>& GetPreviouslyFocusedControl() const { return m_previouslyFocused; }

    // Adds the part of the rectangle (client pixels) inside the client area to the dirty region and has the
    // operating-system window invalidate it; any thread.
    void InvalidateRect(const LongRect& rect);
    // Moves the dirty region into the output; any thread.
    void TakeDirtyRegion(RectRegion& region);

    // E_FAIL without an operating-system window; otherwise the window ends with the result at its next idle
    // pass.
    VOSKRESULT RequestClose(std::int32_t result);
    // Delivers the window's queued notifications, then carries out a pending close; true while notifications
    // remain queued.
    bool OnIdle(bool firstPass);
    bool IsClosePending() const { return m_closePending; }

    // The operating-system window, null once the window has let it go.
    IWindowOSServices* GetOSWindow() const { return m_osWindow; }
    // The window exists and is the active one.
    bool IsActive() const { return m_osWindow != nullptr && m_osWindow->IsActive(); }
    // Invalidates the whole client area and repaints at once: the operating-system window's answer, E_FAIL
    // without one.
    HRESULT RedrawNow() { return m_osWindow != nullptr ? m_osWindow->RedrawNow() : VOSK_E_FAIL; }
    // The client area in screen coordinates, refreshed from the operating-system window when there is one.
    LongRect GetWindowRect();
    // The last pointer position in client pixels (0, 0 without an operating-system window).
    LongPoint GetCursorPos() const;
    // The operating-system window's buttons when it is active, else the application's; 0 without one.
    std::uint32_t GetMouseButtons() const;
    // The previous cursor, or none without an operating-system window.
    HCURSOR SetCursor(HCURSOR cursor);

    // Cuts the window from its operating-system window and its subscribers.
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow);
    ~LRootWindow() override;

private:
    // The client area in screen coordinates as the operating-system window reports it now.
    LongRect ReadClientRect() const;

    RCPtr<LRenderer> m_renderer;
    IWindowOSServices* m_osWindow;
    LongRect m_windowRect{0, 0, 1024, 768};
    RCPtr<LControl> m_rootControl;
    bool m_rootControlCounted = false;
    RectRegion m_dirtyRegion;
    Mutex m_lock;
    ConstRCPtr<LGlobalHotKeyManager> m_hotKeys;
    RCPtr<LControl> m_focusedControl;
    RCPtr<LControl> m_previouslyFocused;
    bool m_closePending = false;
    std::int32_t m_closeResult = 0;
};

} // namespace Vosk
