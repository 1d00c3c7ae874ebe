#include "app/RootWindow.h"

#include "app/FrameworkApp.h"
#include "controls/Control.h"

#include <algorithm>

namespace Vosk
{

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
    : m_renderer(renderer), m_osWindow(osWindow)
{
    m_hotKeys = LGlobalHotKeyManager::Create(GetPostingReceiver());
}

LRootWindow::~LRootWindow() = default;

std::int32_t LRootWindow::SetRootControl(const RCPtr<LControl>& control)
{
    m_focusedControl = RCPtr<LControl>();
    m_previouslyFocused = RCPtr<LControl>();
    if (m_rootControl)
    {
        // The old control leaves the window before it is destroyed, so its destruction cannot reach back.
        const RCPtr<LControl> old = m_rootControl;
        m_rootControl = RCPtr<LControl>();
        if (m_rootControlCounted)
        {
            m_rootControlCounted = false;
            AdjustInternalReferences(-1);
        }
        old->Destroy();
        m_hotKeys->GetBindings().Clear();
    }
    if (!control)
    {
        return 0;
    }
    m_rootControl = control;
    if (const RCPtr<LStringTable> table = control->GetStringTable())
    {
        m_hotKeys->GetBindings().LoadFromStringTable(table, StringT<wchar_t, char>(L"GHK"));
    }
    if (!control->GetRootWindowRef())
    {
        control->SetRootWindow(RCPtr<LRootWindow>(this));
    }
    // The control's link back to the window is one of the window's internal references: releasing the
    // window's last outside reference removes the root control and so frees both.
    if (control->GetRootWindowRef().Get() == this)
    {
        m_rootControlCounted = true;
        AdjustInternalReferences(1);
    }
    if (m_osWindow != nullptr)
    {
        m_osWindow->InvalidateAll();
    }
    return 0;
}

std::int32_t LRootWindow::CreateRootControl(const StringT<wchar_t, char>& name)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (name.IsEmpty() || application == nullptr || !application->GetControlFactory())
    {
        return SetRootControl(RCPtr<LControl>());
    }
    auto* factory = const_cast<LControlFactory*>(application->GetControlFactory().Get());
    return SetRootControl(factory->CreateTopLevelControl(name, RCPtr<LRootWindow>(this)));
}

void LRootWindow::SetFocusedControl(const RCPtr<LControl>& control)
{
    m_focusedControl = control;
}

void LRootWindow::ReleaseFocus()
{
    m_previouslyFocused = m_focusedControl;
    m_focusedControl = RCPtr<LControl>();
}

void LRootWindow::InvalidateRect(const LongRect& rect)
{
    // Read, not stored: other threads invalidate too, and the kept rectangle is the UI thread's.
    const LongRect window = ReadClientRect();
    const std::int32_t left = rect.x > 0 ? rect.x : 0;
    const std::int32_t top = rect.y > 0 ? rect.y : 0;
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, window.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, window.height);
    if (right - left < 1 || bottom - top < 1)
    {
        return;
    }
    {
        MutexLocker locker(m_lock);
        m_dirtyRegion.AddRect(left, top, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom));
    }
    if (m_osWindow != nullptr)
    {
        m_osWindow->InvalidateRect(left, top, static_cast<std::int32_t>(right - left),
                                   static_cast<std::int32_t>(bottom - top));
    }
}

void LRootWindow::TakeDirtyRegion(RectRegion& region)
{
    MutexLocker locker(m_lock);
    region.Clear();
    region.AppendCopy(m_dirtyRegion);
    m_dirtyRegion.Clear();
}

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
    SetRootControl(RCPtr<LControl>());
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

LongRect LRootWindow::ReadClientRect() const
{
    if (m_osWindow == nullptr)
    {
        return m_windowRect;
    }
    LongRect client = m_windowRect;
    m_osWindow->GetClientRect(client.x, client.y, client.width, client.height);
    LongPoint origin;
    m_osWindow->ClientToScreen(origin, LongPoint{client.x, client.y});
    return LongRect{origin.x, origin.y, client.width, client.height};
}

LongRect LRootWindow::GetWindowRect()
{
    m_windowRect = ReadClientRect();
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
