#include "controls/Slider.h"

#include "app/ControlFactory.h"
#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/Button.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// A press of the left button shows in either bit: pressed and not yet dragged, or dragging.
constexpr std::uint32_t LeftHeld = ConditionLeftPressed | ConditionLeftDrag;
constexpr double FirstPageDelay = 0.3;
constexpr double PageRepeatDelay = 0.1;
// Sums of clock steps in seconds carry rounding errors: a delay this close to 0 has run out.
constexpr double ClockTolerance = 1e-9;

LongPoint Rounded(const DoublePoint& point)
{
    return LongPoint{static_cast<std::int32_t>(std::round(point.x)),
                     static_cast<std::int32_t>(std::round(point.y))};
}

double Distance(const DoublePoint& a, const DoublePoint& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

DoublePoint PositionOf(const LControl& control)
{
    return DoublePoint{control.GetBounds().x, control.GetBounds().y};
}

} // namespace

LSlider::LSlider(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

std::int32_t LSlider::Initialize()
{
    if (LPanel::Initialize() < 0)
    {
        return VOSK_E_FAIL;
    }
    m_sliderHandler = LNotificationHandler<LSlider>::Create(this);
    m_endMarker = FindChild(L"thumbEnd");
    m_startMarker = FindChild(L"thumbStart");
    RCPtr<LControl> thumb = m_thumb ? m_thumb : FindChild(L"thumb");
    if (!thumb && m_startMarker && GetApplication() && GetApplication()->GetControlFactory())
    {
        auto* factory = const_cast<LControlFactory*>(GetApplication()->GetControlFactory().Get());
        thumb = factory->CreateControl(MakeThumbDescriptor(), RCPtr<LControl>(this));
    }
    if (thumb)
    {
        AdoptThumb(thumb);
    }
    OnSizeChanged();
    SetValueRange(0, 127, 0);
    SetDragThreshold(0);
    return 0;
}

std::int32_t LSlider::OnCreated()
{
    for (const RCPtr<LControl>& marker : {m_startMarker, m_endMarker})
    {
        if (marker)
        {
            marker->SetVisible(false);
        }
    }
    if (m_startMarker)
    {
        // Clicks on the track aim the thumb's reference point at the pointer: its centre, or on an axis where
        // the marker is anchored elsewhere, that anchor.
        const DoubleRect& bounds = m_startMarker->GetBounds();
        const RCPtr<LLayoutDescriptor>& layout = m_startMarker->GetLayoutDescriptor();
        const float anchorX = layout ? layout->XPlacementAnchor : 0.0f;
        const float anchorY = layout ? layout->YPlacementAnchor : 0.0f;
        m_hotSpot.x = static_cast<std::int32_t>(std::round(bounds.width * (anchorX != 0 ? anchorX : 0.5)));
        m_hotSpot.y = static_cast<std::int32_t>(std::round(bounds.height * (anchorY != 0 ? anchorY : 0.5)));
    }
    OnSizeChanged();
    return 0;
}

RCPtr<LControlDescriptor> LSlider::MakeThumbDescriptor() const
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (!m_startMarker || !m_startMarker->GetDescriptor() || application == nullptr ||
        !application->GetControlFactory())
    {
        return RCPtr<LControlDescriptor>();
    }
    const RCPtr<LControlDescriptor>& marker = m_startMarker->GetDescriptor();
    const RCPtr<LLayoutDescriptor> layout =
        marker->Layout ? marker->Layout->Clone() : LLayoutDescriptor::Create();
    layout->XIsDocked = false;
    layout->YIsDocked = false;
    layout->XPlacementAnchor = 0;
    layout->YPlacementAnchor = 0;
    layout->XPositionRel = 0;
    layout->YPositionRel = 0;
    layout->IsVisible = true;
    auto* factory = const_cast<LControlFactory*>(application->GetControlFactory().Get());
    return factory->CopyControlDescriptor(marker, layout, L"thumb");
}

void LSlider::AdoptThumb(const RCPtr<LControl>& thumb)
{
    m_thumb = thumb;
    m_thumb->SetVisible(true);
    // A thumb held by the pointer looks pressed wherever the pointer goes.
    if (auto* button = dynamic_cast<LButton*>(m_thumb.Get()))
    {
        button->SetPressedLookWhenOff(true);
    }
    const ConstRCPtr<LNotificationDistributor> source(m_thumb.Get());
    m_sliderHandler->Register(&LSlider::OnThumbMouseMove, source, L"NID_MOUSE_MOVE", 0);
    m_sliderHandler->Register(&LSlider::OnThumbDragCondition, source, L"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
}

std::int32_t LSlider::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (child && !descriptor && child->GetName().Equals(L"thumb"))
    {
        const std::int32_t result = LPanel::AddChild(child, MakeThumbDescriptor());
        if (result >= 0)
        {
            child->SetVisible(true);
        }
        return result;
    }
    return LPanel::AddChild(child, descriptor);
}

void LSlider::OnSizeChanged()
{
    LPanel::OnSizeChanged();
    if (!m_thumb)
    {
        m_thumb = FindChild(L"thumb");
    }
    if (m_thumb)
    {
        UpdateThumb();
    }
}

double LSlider::SetValue(double value)
{
    if (m_dragging)
    {
        m_pendingValue = value;
        return GetValue();
    }
    return SetPosition(value);
}

double LSlider::SetPosition(double position)
{
    LControl::SetValue(position);
    UpdateThumb();
    return GetPosition();
}

void LSlider::UpdateFromThumb()
{
    if (m_thumb)
    {
        const LongPoint place = Rounded(PositionOf(*m_thumb));
        SetPosition(PositionOfPoint(place.x, place.y));
    }
}

void LSlider::UpdateThumb()
{
    if (!m_thumb || !m_startMarker || m_dragging)
    {
        return;
    }
    const double position = m_squareLaw ? std::sqrt(GetPosition()) : GetPosition();
    const LongPoint start = Rounded(StartPoint());
    const LongPoint end = Rounded(EndPoint());
    const LongPoint target{start.x + static_cast<std::int32_t>(std::round((end.x - start.x) * position)),
                           start.y + static_cast<std::int32_t>(std::round((end.y - start.y) * position))};
    const LongPoint current = Rounded(PositionOf(*m_thumb));
    if (current.x != target.x || current.y != target.y)
    {
        PlaceThumb(target);
    }
}

void LSlider::PlaceThumb(const LongPoint& place)
{
    const RCPtr<LLayoutDescriptor>& layout = m_thumb->GetLayoutDescriptor();
    PositionSpec x;
    PositionSpec y;
    SizeSpec width;
    SizeSpec height;
    if (!layout || layout->GetPlacement(0, x, width) < 0 || layout->GetPlacement(1, y, height) < 0)
    {
        return;
    }
    x.Abs = place.x;
    y.Abs = place.y;
    m_thumb->SetPlacementXY(x, width, y, height);
}

DoublePoint LSlider::StartPoint() const
{
    return m_startMarker ? PositionOf(*m_startMarker) : DoublePoint{};
}

DoublePoint LSlider::EndPoint() const
{
    // Without an end the track has no length.
    return m_endMarker ? PositionOf(*m_endMarker) : StartPoint();
}

double LSlider::PositionOfPoint(std::int32_t x, std::int32_t y) const
{
    const DoublePoint start = StartPoint();
    const double length = Distance(start, EndPoint());
    if (!(length > 0))
    {
        // Markers at one place: no position can be measured, and a division would make it not a number.
        return 0;
    }
    const double ratio =
        Distance(start, DoublePoint{static_cast<double>(x), static_cast<double>(y)}) / length;
    return m_squareLaw ? ratio * ratio : ratio;
}

LongPoint LSlider::ProjectPointOnTrack(std::int32_t x, std::int32_t y) const
{
    const LongPoint pointer{x - m_grabOffset.x, y - m_grabOffset.y};
    const LongPoint start = Rounded(StartPoint());
    const LongPoint end = Rounded(EndPoint());
    const DoublePoint thumb = m_thumb ? PositionOf(*m_thumb) : StartPoint();
    LongPoint result;
    if (start.x == end.x)
    {
        result = LongPoint{static_cast<std::int32_t>(thumb.x), pointer.y};
    }
    else if (start.y == end.y)
    {
        result = LongPoint{pointer.x, static_cast<std::int32_t>(thumb.y)};
    }
    else
    {
        // The foot of the perpendicular from the pointer to the line through the markers.
        const double slope = static_cast<double>(end.y - start.y) / (end.x - start.x);
        const double intercept = start.y - start.x * slope;
        const double footX = std::round((pointer.y + pointer.x / slope - intercept) / (slope + 1 / slope));
        result = LongPoint{static_cast<std::int32_t>(footX),
                           static_cast<std::int32_t>(std::round(footX * slope + intercept))};
    }
    result.x = std::clamp(result.x, std::min(start.x, end.x), std::max(start.x, end.x));
    result.y = std::clamp(result.y, std::min(start.y, end.y), std::max(start.y, end.y));
    return result;
}

std::int32_t LSlider::SetSquareLaw(bool squareLaw)
{
    if (squareLaw == m_squareLaw)
    {
        return 1;
    }
    m_squareLaw = squareLaw;
    UpdateThumb();
    return 0;
}

std::int32_t LSlider::OnThumbDragCondition(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                           const RCPtr<LNotification>& notification)
{
    const RCPtr<LConditionsParam> parameter = RCPtr<LConditionsParam>::CastFrom(notification->GetParameter());
    if (!parameter || !m_thumb)
    {
        return 1;
    }
    const bool held = (parameter->current & LeftHeld) != 0;
    const bool heldBefore = (parameter->previous & LeftHeld) != 0;
    const RCPtr<LControl> self(this);
    if (held && !heldBefore && !m_dragging)
    {
        m_dragging = true;
        // The press point is in the thumb's parent's content coordinates, as the thumb's position is.
        const DoublePoint thumb = PositionOf(*m_thumb);
        m_grabOffset =
            Rounded(DoublePoint{parameter->value.first - thumb.x, parameter->value.second - thumb.y});
        m_pendingValue = -1.0;
        const ConstRCPtr<LHolder<bool>> capture = LHolder<bool>::Create();
        *capture->Get() = true;
        Send(L"NID_VALUE_CHANGE_CAPTURE", capture.Get());
    }
    else if (!held && heldBefore && m_dragging)
    {
        EndDrag();
    }
    return 1;
}

void LSlider::EndDrag()
{
    m_dragging = false;
    const double pending = m_pendingValue;
    if (m_applyPendingValue && pending >= 0 && pending <= 1)
    {
        if (m_notifyAtRelease && pending == GetPosition())
        {
            const ConstRCPtr<LValueParam> value = LValueParam::Create(pending, NormalizedToValue(pending));
            Send(L"NID_VALUE_CHANGE", value.Get());
        }
        SetPosition(pending);
    }
    m_pendingValue = -1.0;
    const ConstRCPtr<LHolder<bool>> capture = LHolder<bool>::Create();
    *capture->Get() = false;
    Send(L"NID_VALUE_CHANGE_CAPTURE", capture.Get());
}

std::int32_t LSlider::OnThumbMouseMove(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                       const RCPtr<LNotification>& notification)
{
    const RCPtr<LPointWithModifiersParam> parameter =
        RCPtr<LPointWithModifiersParam>::CastFrom(notification->GetParameter());
    if (!parameter || !m_dragging || !m_thumb)
    {
        return 1;
    }
    // The pointer comes in the thumb's coordinates; the thumb's position makes it the slider's content's.
    const DoublePoint thumb = PositionOf(*m_thumb);
    const LongPoint pointer =
        Rounded(DoublePoint{parameter->point.x + thumb.x, parameter->point.y + thumb.y});
    const LongPoint target = ProjectPointOnTrack(pointer.x, pointer.y);
    const LongPoint current = Rounded(thumb);
    if (target.x != current.x || target.y != current.y)
    {
        const RCPtr<LControl> self(this);
        PlaceThumb(target);
        UpdateFromThumb();
    }
    return 1;
}

void LSlider::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    LPanel::OnConditionsChanged(parameter);
    if (!parameter)
    {
        return;
    }
    const std::uint32_t previous = parameter->previous;
    const std::uint32_t current = parameter->current;
    const bool held = (current & LeftHeld) != 0;
    const bool heldBefore = (previous & LeftHeld) != 0;
    if (held && !heldBefore && (current & ConditionEnabled) != 0 && !m_paging)
    {
        m_paging = true;
        BeginIdleProcessing();
        m_lastTickTime = GetApplication() ? GetApplication()->GetTimeSeconds() : 0;
        m_pagingDelay = FirstPageDelay;
    }
    else if (!held && heldBefore && m_paging)
    {
        m_paging = false;
        EndIdleProcessing();
    }

    const bool enabled = (current & ConditionEnabled) != 0;
    const bool containsFocus = (current & ConditionContainsFocus) != 0;
    const std::uint32_t changed = previous ^ current;
    if ((changed & ConditionContainsFocus) != 0)
    {
        if (!containsFocus)
        {
            m_keys.EndOnFocusLost(*this);
        }
        ShowLook(containsFocus ? 1 : enabled ? 0 : 2);
    }
    if ((changed & ConditionEnabled) != 0)
    {
        ShowLook(!enabled ? 2 : containsFocus ? 1 : 0);
    }
}

void LSlider::BeforeLeftClick(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (parameter)
    {
        StepTowardPoint(ToContent(parameter->point));
    }
}

void LSlider::OnIdleTick()
{
    const RCPtr<LFrameworkApp>& application = GetApplication();
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (!m_paging || !application || !window || !IsEnabled(1) || (GetConditions() & ConditionHover) == 0)
    {
        return;
    }
    const double now = application->GetTimeSeconds();
    m_pagingDelay -= now - m_lastTickTime;
    m_lastTickTime = now;
    if (m_pagingDelay <= ClockTolerance)
    {
        m_pagingDelay = PageRepeatDelay;
        const LongPoint cursor = window->GetCursorPos();
        const DoublePoint origin = GetRootPosition();
        StepTowardPoint(ToContent(Rounded(DoublePoint{cursor.x - origin.x, cursor.y - origin.y})));
    }
}

void LSlider::StepTowardPoint(const DoublePoint& point)
{
    if (!m_thumb)
    {
        return;
    }
    const LongPoint corner = Rounded(DoublePoint{point.x - m_hotSpot.x, point.y - m_hotSpot.y});
    const double target = PositionOfPoint(corner.x, corner.y);
    const DoublePoint start = StartPoint();
    const double position = GetPosition();
    double next = target;
    if (Distance(start, DoublePoint{static_cast<double>(corner.x), static_cast<double>(corner.y)}) <
        Distance(start, PositionOf(*m_thumb)))
    {
        next = target <= position - m_pageStep ? position - m_pageStep : target;
    }
    else
    {
        next = target >= position + m_pageStep ? position + m_pageStep : target;
    }
    SetPosition(next);
}

DoublePoint LSlider::ToContent(const LongPoint& point) const
{
    const DoubleRect client = GetPartClientRect(-1);
    return DoublePoint{point.x - client.x + GetScrollOffset().x, point.y - client.y + GetScrollOffset().y};
}

std::int32_t LSlider::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key)
{
    if (m_keys.Handle(*this, key) == 0)
    {
        return 0;
    }
    return LPanel::OnUnhandledKey(key);
}

std::int32_t LSlider::OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    if (!parameter || !IsEnabled(1))
    {
        return 1;
    }
    StepMappedValue(*this, WheelStep(*parameter));
    return 0;
}

std::int32_t LSlider::OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    return OnVerticalWheel(parameter);
}

void LSlider::Send(const wchar_t* name, const LRefCountedObject* parameter)
{
    Notify(LNotification::Create(name, RCPtr<LRefCountedObject>(const_cast<LRefCountedObject*>(parameter))));
}

} // namespace Vosk
