/*
 * Keeps a normalised value and the place of a thumb on a track in step. Step buttons, channel
 * presses, idle ticks and sibling keys go through SetValue, which clamps the value and moves the
 * thumb. A thumb drag runs the other way, from pointer to thumb to value, and writes to the base
 * class directly; while m_dragging is set, SetValue only parks what the other routes bring.
 * Initialize finds the parts and the orientation, which Along and Length depend on, and OnCreated
 * then needs both. OnSizeChanged derives the track first, then the thumb's length, then its
 * position.
 */
#include "controls/Scrollbar.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/Button.h"
#include "controls/ControlParams.h"
#include "render/RectRegion.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// Seconds on the application's clock. Without an application it stands still at 0, so a paging
// delay never runs out.
double Now()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeSeconds() : 0;
}

// The left button held on a control, pressed or dragging: a press shows before the pointer moves.
constexpr std::uint32_t LeftHeld = ConditionLeftPressed | ConditionLeftDrag;

// Looks at the bits as a group: true when none was set before and at least one is now. With
// LeftHeld, going from pressed to dragging is therefore not a second press.
bool Rose(const LConditionsParam& conditions, std::uint32_t bits)
{
    return (conditions.previous & bits) == 0 && (conditions.current & bits) != 0;
}

bool Fell(const LConditionsParam& conditions, std::uint32_t bits)
{
    return (conditions.previous & bits) != 0 && (conditions.current & bits) == 0;
}

struct KeyAction
{
    std::uint32_t bit;
    std::uint32_t code;
    // -1 either orientation.
    std::int32_t orientation;
    // The new value: the current one less or plus a step, or a fixed end.
    enum Kind
    {
        SmallBack,
        SmallForward,
        LargeBack,
        LargeForward,
        Start,
        End
    } kind;
};

// The bits are those of SetKeyMask and have to stay within the low eight, the part of a mask that
// is stored. OnSiblingKey acts on the first row whose code, bit and orientation all fit.
constexpr KeyAction KeyActions[] = {
    {0x01, 0x20260000, LScrollbar::Vertical, KeyAction::SmallBack},      // Up
    {0x02, 0x20280000, LScrollbar::Vertical, KeyAction::SmallForward},   // Down
    {0x04, 0x20250000, LScrollbar::Horizontal, KeyAction::SmallBack},    // Left
    {0x08, 0x20270000, LScrollbar::Horizontal, KeyAction::SmallForward}, // Right
    {0x10, 0x20210000, LScrollbar::Vertical, KeyAction::LargeBack},      // Page Up
    {0x20, 0x20220000, LScrollbar::Vertical, KeyAction::LargeForward},   // Page Down
    {0x40, 0x20240000, -1, KeyAction::Start},                            // Home
    {0x80, 0x20230000, -1, KeyAction::End},                              // End
};

// Changes one coordinate of the control's placement on the axis, keeping every other field.
void SetPositionAbs(LControl& control, std::int32_t axis, double position)
{
    // SetPlacement takes position and size together, so both are read before one of them changes.
    // If they can't be read, the control stays where it is.
    PositionSpec where;
    SizeSpec size;
    if (!control.GetLayoutDescriptor() || control.GetLayoutDescriptor()->GetPlacement(axis, where, size) < 0)
    {
        return;
    }
    where.Abs = position;
    control.SetPlacement(axis, where, size);
}

void SetSizeAbs(LControl& control, std::int32_t axis, double length)
{
    PositionSpec where;
    SizeSpec size;
    if (!control.GetLayoutDescriptor() || control.GetLayoutDescriptor()->GetPlacement(axis, where, size) < 0)
    {
        return;
    }
    size.Abs = length;
    control.SetPlacement(axis, where, size);
}

} // namespace

LScrollbar::LScrollbar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
    // The base version is named because the override goes on to convert the value and place the
    // thumb, which is work for a bar whose parts are known.
    LControl::SetValueRange(0, 100, 0);
}

LScrollbar::~LScrollbar() = default;

VOSKRESULT LScrollbar::ReleaseInternalReferences()
{
    // Paging has to end while m_channel is still held: StopPaging puts the plain look back and
    // ends the idle processing begun at the press.
    if (m_pagingZone != 0)
    {
        StopPaging();
    }
    m_thumb = RCPtr<LButton>();
    m_channel = RCPtr<LControl>();
    m_handler = ConstRCPtr<LNotificationHandler<LScrollbar>>();
    return LControl::ReleaseInternalReferences();
}

double LScrollbar::SetValue(double value)
{
    // The value is parked unclamped and OnThumbDrag decides at the release: 0.9 is applied then,
    // 1.5 is dropped. The last value set during the drag wins.
    if (m_dragging)
    {
        m_pendingValue = value;
        return GetValue();
    }
    const double result = LControl::SetValue(std::clamp(value, 0.0, 1.0));
    UpdateThumbPosition();
    return result;
}

std::int32_t LScrollbar::SetValueRange(double minimum, double maximum, std::int32_t taper)
{
    // Taken in range units before the range changes. At 0.4 of 0 to 100 this is 40, which in 0 to
    // 50 becomes 0.8. If the base refuses the range, the conversion runs back in the old one and
    // the value comes out as it was.
    const double kept = NormalizedToValue(GetValue());
    const std::int32_t result = LControl::SetValueRange(minimum, maximum, taper);
    SetValue(ValueToNormalized(kept));
    UpdateThumbPosition();
    return result < 0 ? VOSK_E_INVALIDARG : 0;
}

void LScrollbar::OnSizeChanged()
{
    LControl::OnSizeChanged();
    if (!m_thumb || !m_channel)
    {
        return;
    }
    const DoubleRect client = m_channel->GetPartClientRect(-1);
    // Where the channel's client space begins in the bar's content. OnChannelDrag subtracts it:
    // with a channel at 16 and no client inset, a press at 66 is 50 on the track.
    m_channelOrigin = Along(m_channel->GetBounds()) + Along(client);
    m_trackStart = 0;
    m_trackEnd = Length(m_channel->GetClientSize());
    UpdateThumbSize();
    UpdateThumbPosition();
}

void LScrollbar::UpdateThumbSize()
{
    if (!m_thumb)
    {
        return;
    }
    // A 200 pixel track at 0.1 gives 20; at 0.05 it would give 10, and a minimum of 16 wins. A new
    // length changes the free travel, so the thumb is placed again below.
    m_thumbLength = std::round(std::max((m_trackEnd - m_trackStart) * m_pageFraction, m_minimumThumbLength));
    SetSizeAbs(*m_thumb, m_orientation, m_thumbLength);
    UpdateThumbPosition();
}

void LScrollbar::UpdateThumbPosition()
{
    // During a drag the pointer decides where the thumb is; placing it from the value would pull
    // it away.
    if (!m_thumb || m_dragging)
    {
        return;
    }
    // The value covers the free travel, not the whole track: with a track of 200 and a thumb of
    // 20, 0.5 lands at 90 and 1 at 180.
    const double position =
        std::round((m_trackEnd - m_trackStart - m_thumbLength) * GetValue() + m_trackStart);
    if (ThumbPosition() != position)
    {
        SetPositionAbs(*m_thumb, m_orientation, position);
    }
}

double LScrollbar::ThumbPosition() const
{
    return m_thumb ? Along(m_thumb->GetBounds()) : 0;
}

std::int32_t LScrollbar::HitTestChannel(double coordinate) const
{
    const double thumb = ThumbPosition();
    // Both zones include the thumb's edge. With the thumb at 144 and 20 long, 144 is still zone 1,
    // 164 is already zone 2 and 150 is neither.
    if (m_trackStart <= coordinate && coordinate <= thumb)
    {
        return 1;
    }
    if (thumb + m_thumbLength <= coordinate && coordinate <= m_trackEnd)
    {
        return 2;
    }
    return 0;
}

std::int32_t LScrollbar::PointerZone() const
{
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    // Hover is checked first, so a pointer beside the channel gives 0 even if its coordinate on
    // the axis would fall in a zone.
    if (!m_channel || !window || (m_channel->GetConditions() & ConditionHoverShown) == 0)
    {
        return 0;
    }
    const LongPoint cursor = window->GetCursorPos();
    const DoublePoint origin = m_channel->GetRootPosition();
    const DoubleRect client = m_channel->GetPartClientRect(-1);
    const DoublePoint inClient{cursor.x - origin.x - client.x, cursor.y - origin.y - client.y};
    return HitTestChannel(Along(inClient));
}

void LScrollbar::UpdateChannelLook()
{
    if (!m_channel)
    {
        return;
    }
    // The light needs the pointer in the zone now, not just the press: leaving puts it out while
    // m_pagingZone still remembers the press. A channel with one look has nothing to light.
    const bool paging = m_pagingZone != 0 && PointerZone() == m_pagingZone;
    if (!paging || m_channel->GetLookCount() < 2)
    {
        m_channel->SetLookWeight(0, 1.0f, true);
        m_channel->ClearLookRegions();
        return;
    }
    // Look 1 lights the part of the channel that is being paged, the whole channel across.
    const DoubleRect client = m_channel->GetPartClientRect(-1);
    const DoubleRect bounds = m_channel->GetBounds();
    const double thumb = Along(client) + ThumbPosition();
    // With a thumb of 20 at 144 in a 200 pixel channel, zone 1 is lit from 0 to 144 and zone 2
    // from 164 to 200.
    const double from = m_pagingZone == 1 ? Along(client) : thumb + m_thumbLength;
    const double to = m_pagingZone == 1 ? thumb : Length(DoubleRect{0, 0, bounds.width, bounds.height});
    RectRegion region;
    if (m_orientation == Vertical)
    {
        region.AddRect(DoubleRect{0, from, bounds.width, to - from});
    }
    else
    {
        region.AddRect(DoubleRect{from, 0, to - from, bounds.height});
    }
    m_channel->SetLookWeight(1, 1.0f, false);
    m_channel->SetLookRegion(1, region);
}

void LScrollbar::StopPaging()
{
    // Cleared first, since UpdateChannelLook reads it to choose the plain look. Call this only
    // while paging, so that each EndIdleProcessing answers one BeginIdleProcessing.
    m_pagingZone = 0;
    UpdateChannelLook();
    EndIdleProcessing();
}

void LScrollbar::OnIdleTick()
{
    // Off the zone the countdown stands still, but the zone stays set, so paging resumes when the
    // pointer returns.
    if (m_pagingZone == 0 || PointerZone() != m_pagingZone)
    {
        return;
    }
    const double now = Now();
    m_timeLeft -= now - m_lastTick;
    m_lastTick = now;
    if (m_timeLeft <= 0)
    {
        // The interval starts afresh, so a late tick gives one step and not several.
        m_timeLeft = m_pagingRepeatInterval;
        SetValue(GetValue() + (m_pagingZone == 1 ? -m_largeStep : m_largeStep));
        UpdateChannelLook();
    }
}

std::int32_t LScrollbar::OnChannelDrag(const ConstRCPtr<LNotificationDistributor>&,
                                       const RCPtr<LNotification>& notification)
{
    const auto* conditions = dynamic_cast<const LConditionsParam*>(notification->GetParameter().Get());
    if (conditions == nullptr)
    {
        return 1;
    }
    if (Rose(*conditions, LeftHeld) && m_pagingZone == 0)
    {
        // The press point is in the bar's content, the track in the channel's client space.
        const DoublePoint press{conditions->value.first, conditions->value.second};
        // The zone is fixed here for the whole press. A press in neither zone leaves it 0 and
        // starts nothing.
        m_pagingZone = HitTestChannel(Along(press) - m_channelOrigin);
        if (m_pagingZone != 0)
        {
            SetValue(GetValue() + (m_pagingZone == 1 ? -m_largeStep : m_largeStep));
            UpdateChannelLook();
            m_lastTick = Now();
            m_timeLeft = m_pagingInitialDelay;
            BeginIdleProcessing();
        }
    }
    else if (Fell(*conditions, ConditionCapture) && m_pagingZone != 0)
    {
        // Paging ends with the capture, not when the pointer leaves, so moving off the channel and
        // back goes on in the same direction.
        StopPaging();
    }
    return 1;
}

std::int32_t LScrollbar::OnChannelHover(const ConstRCPtr<LNotificationDistributor>&,
                                        const RCPtr<LNotification>& notification)
{
    const auto* conditions = dynamic_cast<const LConditionsParam*>(notification->GetParameter().Get());
    if (conditions == nullptr)
    {
        return 1;
    }
    if (Rose(*conditions, ConditionHoverShown))
    {
        // Time spent off the channel does not count.
        m_lastTick = Now();
    }
    if (m_pagingZone != 0)
    {
        UpdateChannelLook();
    }
    return 1;
}

std::int32_t LScrollbar::OnThumbDrag(const ConstRCPtr<LNotificationDistributor>&,
                                     const RCPtr<LNotification>& notification)
{
    const auto* conditions = dynamic_cast<const LConditionsParam*>(notification->GetParameter().Get());
    if (conditions == nullptr || !m_thumb)
    {
        return 1;
    }
    if (Rose(*conditions, LeftHeld))
    {
        m_dragging = true;
        // The press point and the thumb's bounds are both in the channel's content.
        const DoubleRect thumb = m_thumb->GetBounds();
        m_grabOffset =
            DoublePoint{conditions->value.first - thumb.x, conditions->value.second - thumb.y}.ToLongPoint();
        // -1 lies outside 0 to 1 and so means that no value is waiting.
        m_pendingValue = -1;
    }
    else if (Fell(*conditions, LeftHeld))
    {
        // Cleared before SetValue, which would otherwise park the value a second time.
        m_dragging = false;
        const double pending = m_pendingValue;
        m_pendingValue = -1;
        if (pending >= 0 && pending <= 1)
        {
            SetValue(pending);
        }
        // Needed without a waiting value too: the drag may have left the thumb at a fractional
        // position, and this rounds it.
        UpdateThumbPosition();
    }
    return 1;
}

std::int32_t LScrollbar::OnThumbMove(const ConstRCPtr<LNotificationDistributor>&,
                                     const RCPtr<LNotification>& notification)
{
    const auto* pointer = dynamic_cast<const LPointParam*>(notification->GetParameter().Get());
    if (pointer == nullptr || !m_dragging || !m_thumb)
    {
        return 1;
    }
    // From the thumb's coordinates into the channel's content.
    const DoubleRect thumb = m_thumb->GetBounds();
    const double along = Along(DoublePoint{pointer->point.x + thumb.x, pointer->point.y + thumb.y});
    const double grab = m_orientation == Vertical ? m_grabOffset.y : m_grabOffset.x;
    const double travel = m_trackEnd - m_trackStart - m_thumbLength;
    // The grab offset keeps the gripped spot under the pointer: gripped at 10 and moved to 100,
    // the thumb goes to 90. The inner max keeps the upper limit from falling below the lower one
    // when the thumb is longer than the track, which std::clamp does not allow.
    const double position =
        std::clamp(along - grab, m_trackStart, std::max(m_trackStart, m_trackEnd - m_thumbLength));
    if (position != ThumbPosition())
    {
        SetPositionAbs(*m_thumb, m_orientation, position);
        // Straight to the base, as the override would park it. 90 of a travel of 180 gives 0.5;
        // without travel the value is 0 and nothing is divided.
        LControl::SetValue(travel > 0 ? std::clamp((position - m_trackStart) / travel, 0.0, 1.0) : 0.0);
    }
    return 1;
}

std::int32_t LScrollbar::OnStepRepeat(const ConstRCPtr<LNotificationDistributor>& distributor,
                                      const RCPtr<LNotification>&)
{
    const auto* sender = dynamic_cast<const LControl*>(distributor.Get());
    if (sender == nullptr)
    {
        return 1;
    }
    // Both buttons share this handler, and the sender's name gives the direction. Each
    // notification is one small step; the bar keeps no time of its own here.
    if (sender->GetName().Equals(L"dec"))
    {
        SetValue(GetValue() - m_smallStep);
    }
    else if (sender->GetName().Equals(L"inc"))
    {
        SetValue(GetValue() + m_smallStep);
    }
    return 1;
}

std::int32_t LScrollbar::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&,
                                      const RCPtr<LNotification>& notification)
{
    auto* parameter = dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get());
    if (parameter == nullptr || !IsDisplayed(1))
    {
        return 1;
    }
    for (const KeyAction& action : KeyActions)
    {
        if (action.code != parameter->key.code || (static_cast<std::uint32_t>(m_keyMask) & action.bit) == 0 ||
            (action.orientation >= 0 && action.orientation != m_orientation))
        {
            continue;
        }
        const double value = GetValue();
        switch (action.kind)
        {
        case KeyAction::SmallBack:
            SetValue(value - m_smallStep);
            break;
        case KeyAction::SmallForward:
            SetValue(value + m_smallStep);
            break;
        case KeyAction::LargeBack:
            SetValue(value - m_largeStep);
            break;
        case KeyAction::LargeForward:
            SetValue(value + m_largeStep);
            break;
        case KeyAction::Start:
            SetValue(0);
            break;
        case KeyAction::End:
            SetValue(1);
            break;
        }
        // Marks the key as taken, even if the value was already at its end and did not move.
        parameter->result = 0;
        break;
    }
    return 1;
}

std::int32_t LScrollbar::SetKeyMask(std::int32_t mask)
{
    const std::int32_t previous = m_keyMask;
    m_keyMask = mask & 0xFF;
    // The handler is attached when the mask leaves 0; changes between nonzero masks only alter the
    // filter in OnSiblingKey.
    if (previous == 0 && m_keyMask != 0 && m_handler)
    {
        if (const RCPtr<LControl>& parent = GetParent())
        {
            m_handler->Register(&LScrollbar::OnSiblingKey, ConstRCPtr<LNotificationDistributor>(parent.Get()),
                                L"NID_SIBLING_KEY", 0);
        }
        m_handler->BindWithoutSource(&LScrollbar::OnSiblingKey, L"NID_SIBLING_KEY");
    }
    return (mask & ~0xFF) != 0 ? VOSK_E_INVALIDARG : 0;
}

std::int32_t LScrollbar::Initialize()
{
    if (LControl::Initialize() < 0)
    {
        return VOSK_E_FAIL;
    }
    m_handler = LNotificationHandler<LScrollbar>::Create(this);
    m_channel = FindChild(L"channel");
    if (m_channel)
    {
        const ConstRCPtr<LNotificationDistributor> channel(m_channel.Get());
        m_handler->Register(&LScrollbar::OnChannelDrag, channel, L"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
        m_handler->Register(&LScrollbar::OnChannelHover, channel, L"NID_HOVER_CONDITION_CHANGE", 0);
        m_thumb = RCPtr<LButton>(dynamic_cast<LButton*>(m_channel->FindChild(L"thumb").Get()));
        if (m_thumb)
        {
            const ConstRCPtr<LNotificationDistributor> thumb(m_thumb.Get());
            m_handler->Register(&LScrollbar::OnThumbMove, thumb, L"NID_MOUSE_MOVE", 0);
            m_handler->Register(&LScrollbar::OnThumbDrag, thumb, L"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
            // The thumb looks pressed while it is dragged, wherever the pointer goes.
            m_thumb->SetPressedLookWhenOff(true);
        }
    }
    const RCPtr<LButton> dec(dynamic_cast<LButton*>(FindChild(L"dec").Get()));
    const RCPtr<LButton> inc(dynamic_cast<LButton*>(FindChild(L"inc").Get()));
    for (const RCPtr<LButton>& button : {dec, inc})
    {
        if (button)
        {
            m_handler->Register(&LScrollbar::OnStepRepeat, ConstRCPtr<LNotificationDistributor>(button.Get()),
                                L"NID_BUTTON_AUTOREPEAT", 0);
            button->SetAutoRepeat(true);
        }
    }
    if (dec && inc)
    {
        const DoubleRect d = dec->GetBounds();
        const DoubleRect i = inc->GetBounds();
        // Compares the way from dec to inc on both axes: 0 across and 216 down is vertical, 116
        // across and 0 down is horizontal. Without both buttons the default, vertical, stays.
        m_orientation = i.x - d.x <= i.y - d.y ? Vertical : Horizontal;
    }
    OnSizeChanged();
    SetKeyMask(0xFF);
    return 0;
}

std::int32_t LScrollbar::OnCreated()
{
    SetNotFocusable(true);
    for (const wchar_t* name : {L"dec", L"inc", L"channel"})
    {
        if (const RCPtr<LControl> part = FindChild(name))
        {
            part->SetNotFocusable(true);
        }
    }
    if (m_thumb)
    {
        m_thumb->SetNotFocusable(true);
        // The thumb's size across the axis, which resizing along the axis leaves alone. The bar is
        // laid out again below because this floor may exceed the length in use.
        m_minimumThumbLength =
            m_orientation == Vertical ? m_thumb->GetBounds().width : m_thumb->GetBounds().height;
    }
    OnSizeChanged();
    return 0;
}

} // namespace Vosk
