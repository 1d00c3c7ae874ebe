// LRootWindow: one top-level window of a framework program as the framework sees it. It reaches its
// operating-system window only through IWindowOSServices and is a notification center of its own: what is
// posted to it is delivered to its subscribers when the application's idle processing reaches it.
#pragma once

#include "app/WindowOSServices.h"
#include "render/Renderer.h"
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
    LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
        : m_renderer(renderer), m_osWindow(osWindow)
    {
    }
    ~LRootWindow() override = default;

private:
    RCPtr<LRenderer> m_renderer;
    IWindowOSServices* m_osWindow;
    LongRect m_windowRect{0, 0, 1024, 768};
    bool m_closePending = false;
    std::int32_t m_closeResult = 0;
};

} // namespace Vosk
