/*
 * Times, places and removes a tooltip. Open starts idle processing, and from then on OnIdleTick
 * compares the application clock with m_stateTime to show the tooltip and later close it. Close
 * ends the idle processing, and a tooltip closed while displayed stamps LastCloseTime, which the
 * next Open reads to decide whether to skip the delay.
 */
#include "controls/ToolTip.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/WindowPlacement.h"

#include <algorithm>
#include <cstdint>

namespace Vosk
{
namespace
{

std::uint32_t Now()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeMilliseconds() : 0;
}

// The application clock when the last tooltip that was showing closed, shared by every tooltip of the
// process.
std::uint32_t& LastCloseTime()
{
    static std::uint32_t last = 0;
    return last;
}

} // namespace

LToolTip::LToolTip(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LToolTip::Open()
{
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef())
    {
        SizeLimit minimum;
        SizeLimit maximum;
        if (const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor())
        {
            layout->GetSizeLimits(0, minimum, maximum);
        }
        // The layout's minimum is kept but its maximum is replaced: in a window 100 wide the limit
        // is 92.
        maximum = SizeLimit();
        maximum.Abs = window->GetClientSize().x - 8;
        SetSizeLimits(0, minimum, maximum);
    }
    m_stateTime = Now();
    // Unsigned differences stay right across the clock's wrap.
    if (m_stateTime - LastCloseTime() < ReopenTime)
    {
        m_state = 2;
        Show();
    }
    else
    {
        m_state = 1;
    }
    BeginIdleProcessing();
    return 0;
}

std::int32_t LToolTip::Close()
{
    // Keeps the object alive to the end of the call, as RemoveChild may drop the parent's
    // reference.
    const RCPtr<LControl> self(this);
    if (m_state != 0)
    {
        m_state = 0;
        EndIdleProcessing();
    }
    // Asked before the removal. A tooltip closed while still waiting stamps nothing, so it does
    // not let the next one skip the delay.
    if (IsDisplayed(0))
    {
        LastCloseTime() = Now();
    }
    if (const RCPtr<LControl> parent = GetParent())
    {
        parent->RemoveChild(self);
    }
    return 0;
}

bool LToolTip::IsTransparentAt(const LongPoint& /*point*/) const
{
    return true;
}

void LToolTip::OnIdleTick()
{
    const std::uint32_t now = Now();
    // Strictly more than the delay: a tick at 500 ms does nothing, one at 501 shows. Restarting
    // m_stateTime makes the 5000 ms count from the showing, not from Open.
    if (m_state == 1 && now - m_stateTime > ShowDelay)
    {
        m_state = 2;
        m_stateTime = now;
        Show();
    }
    else if (m_state == 2 && now - m_stateTime > ShowTime)
    {
        Close();
    }
}

std::int32_t LToolTip::ReadCreateParams()
{
    SetNotFocusable(true);
    return 0;
}

std::int32_t LToolTip::OnCreated()
{
    SetVisible(false);
    return 0;
}

void LToolTip::Show()
{
    // Placed before it turns visible, by the pointer's position now and not at Open.
    Place();
    SetVisible(true);
}

void LToolTip::Place()
{
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (!window)
    {
        return;
    }
    const LongPoint pointer = window->GetCursorPos();
    const DoubleRect& bounds = GetBounds();
    // The sum is made in 64 bits and capped, so a pointer near INT32_MAX cannot overflow.
    const LongPoint corner = FitInsideWindow(
        LongPoint{pointer.x,
                  static_cast<std::int32_t>(std::min<std::int64_t>(
                      INT32_MAX, std::int64_t{pointer.y} + static_cast<std::int64_t>(PointerOffset)))},
        DoublePoint{bounds.width, bounds.height}.ToLongPoint(), window->GetClientSize());
    PlaceAtWindowPoint(*this, DoublePoint{static_cast<double>(corner.x), static_cast<double>(corner.y)});
}

} // namespace Vosk
