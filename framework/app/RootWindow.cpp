#include "app/RootWindow.h"

#include "app/FrameworkApp.h"

namespace Vosk
{

RCPtr<LRootWindow> LRootWindow::Create(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
{
    RCPtr<LRootWindow> window(new LRootWindow(renderer, osWindow));
    if (window->SetDistributor(window) == VOSK_S_OK)
    {
        // The queue's reference to its own window.
        window->AdjustInternalReferences(1);
    }
    return window;
}

VOSKRESULT LRootWindow::ReleaseInternalReferences()
{
    m_osWindow = nullptr;
    DetachAllClients();
    const bool bound = HasDistributor();
    Detach();
    if (bound)
    {
        AdjustInternalReferences(-1);
    }
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

VOSKRESULT LRootWindow::RequestClose(std::int32_t result)
{
    if (m_osWindow == nullptr)
    {
        return VOSK_E_FAIL;
    }
    m_closeResult = result;
    m_closePending = true;
    return VOSK_S_OK;
}

bool LRootWindow::OnIdle(bool firstPass)
{
    const bool pending = ProcessNotifications(firstPass);
    if (m_closePending && m_osWindow != nullptr)
    {
        m_closePending = false;
        m_osWindow->EndModal(m_closeResult);
    }
    return pending;
}

LongRect LRootWindow::GetWindowRect()
{
    if (m_osWindow != nullptr)
    {
        LongRect client = m_windowRect;
        m_osWindow->GetClientRect(client.x, client.y, client.width, client.height);
        LongPoint origin;
        m_osWindow->ClientToScreen(origin, LongPoint{client.x, client.y});
        m_windowRect = LongRect{origin.x, origin.y, client.width, client.height};
    }
    return m_windowRect;
}

LongPoint LRootWindow::GetCursorPos() const
{
    LongPoint point;
    if (m_osWindow != nullptr)
    {
        m_osWindow->GetCursorPos(point);
    }
    return point;
}

std::uint32_t LRootWindow::GetMouseButtons() const
{
    if (m_osWindow == nullptr)
    {
        return 0;
    }
    if (m_osWindow->IsActive())
    {
        return m_osWindow->GetMouseButtons();
    }
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetMouseButtons() : 0;
}

HCURSOR LRootWindow::SetCursor(HCURSOR cursor)
{
    return m_osWindow != nullptr ? m_osWindow->SetCursor(cursor) : nullptr;
}

} // namespace Vosk
