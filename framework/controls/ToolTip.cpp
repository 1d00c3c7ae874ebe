#include "controls/ToolTip.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"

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
    const RCPtr<LControl> self(this);
    if (m_state != 0)
    {
        m_state = 0;
        EndIdleProcessing();
    }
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
    const LongPoint extent = window->GetClientSize();
    const DoubleRect& bounds = GetBounds();
    const LongPoint size = DoublePoint{bounds.width, bounds.height}.ToLongPoint();
    std::int64_t position[2] = {pointer.x,
                                std::int64_t{pointer.y} + static_cast<std::int64_t>(PointerOffset)};
    const std::int64_t limit[2] = {std::int64_t{extent.x} - size.x, std::int64_t{extent.y} - size.y};
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        position[axis] = position[axis] > limit[axis] ? limit[axis] : position[axis];
        position[axis] = position[axis] < 0 ? 0 : position[axis];
    }
    // The placement is in the parent's content coordinates: its client corner in the window less its scroll.
    DoublePoint origin;
    if (const RCPtr<LControl>& parent = GetParent())
    {
        const DoublePoint root = parent->GetRootPosition();
        const DoubleRect client = parent->GetPartClientRect(-1);
        const DoublePoint& scroll = parent->GetScrollOffset();
        origin = DoublePoint{root.x + client.x - scroll.x, root.y + client.y - scroll.y};
    }
    PositionSpec placement[2];
    SizeSpec sizing[2];
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        if (const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor())
        {
            layout->GetPlacement(axis, placement[axis], sizing[axis]);
        }
        placement[axis].PlacementAnchor = 0;
        placement[axis].IsDocked = false;
        placement[axis].ToControl = PositionReferenceClient;
        placement[axis].ControlName = StringT<wchar_t, char>();
        placement[axis].Rel = 0;
        placement[axis].Abs = static_cast<double>(position[axis]) - (axis == 0 ? origin.x : origin.y);
    }
    SetPlacementXY(placement[0], sizing[0], placement[1], sizing[1]);
}

} // namespace Vosk
