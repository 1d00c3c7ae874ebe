/*
 * Turns pointer drags, arrow keys and wheel steps into a value between 0 and 1 and shows the film
 * strip frame nearest to it. Initialize reads the gesture settings, and OnCreated then counts the
 * frames and derives the overlay looks, the linear range and the centre. A change of the button
 * conditions starts and ends a gesture; between the two, pointer moves go to RadialStep or
 * LinearStep. Those call LControl::SetValue directly, because the knob's own SetValue holds values
 * back for as long as the gesture lasts.
 */
#include "controls/Knob.h"

#include "app/FrameworkApp.h"
#include "app/StringTable.h"
#include "render/Look.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace Vosk
{
namespace
{

// Either bit counts as held, so going from pressed to dragging neither ends the gesture nor starts
// a second one.
constexpr std::uint32_t LeftHeld = ConditionLeftPressed | ConditionLeftDrag;
constexpr double DefaultFineMultiplier = 0.25;
// The pointer travel that the computed linear full range comes near.
constexpr double LinearTravel = 128;

// Into [0, 360); an angle that is no number counts as 0.
double NormaliseAngle(double degrees)
{
    if (!std::isfinite(degrees))
    {
        return 0;
    }
    // fmod keeps the sign of its first argument: -135 stays -135 and becomes 225, while 495
    // becomes 135.
    const double angle = std::fmod(degrees, 360.0);
    return angle < 0 ? angle + 360.0 : angle;
}

std::string Narrow(const StringT<wchar_t, char>& text)
{
    std::string narrow;
    for (std::int32_t i = 0; i < text.GetLength(); ++i)
    {
        const wchar_t unit = text.GetChars()[i];
        // A unit outside ASCII becomes '?', which no number contains, so parsing stops there.
        narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return narrow;
}

// The number at the start of the text, after blanks; 0 when there is none.
template <class T> T ParseNumber(const StringT<wchar_t, char>& text)
{
    const std::string narrow = Narrow(text);
    const char* begin = narrow.data();
    const char* end = begin + narrow.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
    {
        ++begin;
    }
    // from_chars takes a minus sign but no plus, so a plus is skipped by hand.
    if (begin != end && *begin == '+')
    {
        ++begin;
    }
    T value{};
    // Text after the number is ignored, so "12px" gives 12. A number too large for T is an error
    // like a missing one and gives 0.
    if (std::from_chars(begin, end, value).ec != std::errc())
    {
        return T{};
    }
    return value;
}

} // namespace

LKnob::LKnob(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LKnob::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    if (result < 0)
    {
        return result;
    }
    if (GetDescriptor() && GetDescriptor()->CreateParams)
    {
        const ConstRCPtr<LStringTable>& parameters = GetDescriptor()->CreateParams;
        StringT<wchar_t, char> text;
        if (parameters->GetString(L"LINEAR_GESTURE_FULL_RANGE", text))
        {
            m_linearFullRange = ParseNumber<std::int32_t>(text);
        }
        if (parameters->GetString(L"RADIAL_GESTURE_START_ANGLE", text))
        {
            m_startAngle = ParseNumber<double>(text);
        }
        if (parameters->GetString(L"RADIAL_GESTURE_END_ANGLE", text))
        {
            m_endAngle = ParseNumber<double>(text);
        }
        if (parameters->GetString(L"FINE_ADJUST_MULTIPLIER", text))
        {
            m_fineMultiplier = ParseNumber<double>(text);
        }
    }
    // Decided before the angles are normalised: an end angle of 360 makes the knob radial although
    // it is stored as 0. Two angles of 0 count as not given and leave it linear.
    m_radial = m_startAngle != 0 || m_endAngle != 0;
    m_startAngle = NormaliseAngle(m_startAngle);
    m_endAngle = NormaliseAngle(m_endAngle);
    // Zero stands for a missing or unreadable setting, and LinearStep divides by the multiplier,
    // so it must not stay 0.
    if (m_fineMultiplier == 0)
    {
        m_fineMultiplier = DefaultFineMultiplier;
    }
    SetValueRange(0, 127, 0);
    return result;
}

std::int32_t LKnob::OnCreated()
{
    m_frameCount = 0;
    // The first empty look ends the strip. With 64 frames the count stops at look 64, which puts
    // the focus overlay at 65 and the disabled one at 66.
    while (m_frameCount < GetLookCount() && GetLook(m_frameCount))
    {
        ++m_frameCount;
    }
    const auto present = [this](std::int32_t index)
    { return index < GetLookCount() && GetLook(index) ? index : -1; };
    m_focusOverlayLook = present(m_frameCount + 1);
    m_disabledOverlayLook = present(m_frameCount + 2);
    // Until here both overlay indexes were -1 and ApplyOverlay did nothing, so a focus or disabled
    // state that already holds is applied now.
    if (HasFocus())
    {
        ApplyOverlay(m_focusOverlayLook, true);
    }
    if (!IsEnabled(1))
    {
        ApplyOverlay(m_disabledOverlayLook, true);
    }
    // A full range below 2 has no step size (and a negative one turns the knob backwards): the computed one
    // takes its place.
    if (!m_radial && m_linearFullRange < 2 && m_frameCount > 0)
    {
        // Each frame gets a whole number of pixels, at least one: 30 frames get round(128 / 30) =
        // 4 each, 120 in all, and 300 frames get 1 each, 300 in all.
        const std::int32_t perFrame = static_cast<std::int32_t>(std::round(LinearTravel / m_frameCount));
        m_linearFullRange = std::max(perFrame, 1) * m_frameCount;
    }
    // Reached only by a knob without frames, as the branch above yields at least 2 for any frame
    // count.
    if (!m_radial && m_linearFullRange < 2)
    {
        m_linearFullRange = static_cast<std::int32_t>(LinearTravel);
    }
    if (const RCPtr<LLook> look = GetLook(-1))
    {
        m_centre = LongPoint{look->GetSize().x / 2, look->GetSize().y / 2};
    }
    else
    {
        m_centre = LongPoint{static_cast<std::int32_t>(GetBounds().width / 2),
                             static_cast<std::int32_t>(GetBounds().height / 2)};
    }
    // A value the skin gave before the frames were counted shows now.
    OnValueChanged();
    return 0;
}

void LKnob::OnValueChanged()
{
    if (m_frameCount > 0)
    {
        // The first and last frames sit exactly on 0 and 1, so they cover half as much of the
        // range as the others. With 64 frames, 0.75 gives 63 * 0.75 = 47.25, frame 47.
        ShowLook(static_cast<std::int32_t>(std::round((m_frameCount - 1) * GetValue())));
    }
}

double LKnob::SetValue(double value)
{
    if (m_gesture)
    {
        // Only the latest value is kept; the caller gets the present value back, not the one it
        // asked for.
        m_pendingValue = value;
        return GetValue();
    }
    return LControl::SetValue(value);
}

void LKnob::ApplyOverlay(std::int32_t overlayLook, bool show)
{
    const RCPtr<LLook> overlay = overlayLook >= 0 ? GetLook(overlayLook) : RCPtr<LLook>();
    if (!overlay)
    {
        return;
    }
    // The overlay look's client part, or its first docked part.
    ConstRCPtr<LVisualPart> part = overlay->GetClientPart();
    if (!part && overlay->GetDockedPartCount() > 0)
    {
        part = overlay->GetDockedPart(0);
    }
    // The part goes on every frame and not just the visible one, so the overlay stays in place
    // when the value changes the frame.
    for (std::int32_t frame = 0; frame < m_frameCount; ++frame)
    {
        if (const RCPtr<LLook> look = GetLook(frame))
        {
            look->SetClientOverlay(show ? part : ConstRCPtr<LVisualPart>(), false);
        }
    }
    InvalidateLocalRect(DoubleRect{0, 0, GetBounds().width, GetBounds().height}, true);
}

void LKnob::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    LControl::OnConditionsChanged(parameter);
    if (!parameter)
    {
        return;
    }
    const std::uint32_t previous = parameter->previous;
    const std::uint32_t current = parameter->current;
    const std::uint32_t changed = previous ^ current;
    // Holds a reference until the method returns, so the knob outlives whatever the listeners
    // notified below do.
    const RCPtr<LControl> self(this);
    if ((changed & ConditionHasFocus) != 0)
    {
        ApplyOverlay(m_focusOverlayLook, (current & ConditionHasFocus) != 0);
    }
    if ((changed & ConditionEnabled) != 0)
    {
        ApplyOverlay(m_disabledOverlayLook, (current & ConditionEnabled) == 0);
    }

    const bool held = (current & LeftHeld) != 0;
    const bool heldBefore = (previous & LeftHeld) != 0;
    if (held && !heldBefore)
    {
        m_gesture = true;
        // The press point is in the parent's content coordinates.
        m_previous =
            DoublePoint{parameter->value.first - GetBounds().x, parameter->value.second - GetBounds().y}
                .ToLongPoint();
        // Both earlier points start at the press, so the first step's trend measures from there
        // and not from the last gesture.
        m_earlier = m_previous;
        if (m_radial)
        {
            // A radial press sets the value at once, so listeners hear of the value before they
            // hear of the capture.
            RadialStep(m_previous);
        }
        m_pendingValue = -1.0;
        const ConstRCPtr<LHolder<bool>> capture = LHolder<bool>::Create();
        *capture->Get() = true;
        Send(L"NID_VALUE_CHANGE_CAPTURE", capture.Get());
    }
    else if (!held && heldBefore && m_gesture)
    {
        m_gesture = false;
        // The -1 that means nothing is pending fails this test, and so does a held value outside 0
        // to 1, which is dropped and not clamped. The value goes out before the capture ends.
        if (m_pendingValue >= 0 && m_pendingValue <= 1)
        {
            LControl::SetValue(m_pendingValue);
        }
        m_pendingValue = -1.0;
        const ConstRCPtr<LHolder<bool>> capture = LHolder<bool>::Create();
        *capture->Get() = false;
        Send(L"NID_VALUE_CHANGE_CAPTURE", capture.Get());
    }
    if ((changed & ConditionHasFocus) != 0 && (current & ConditionHasFocus) == 0)
    {
        m_keys.EndOnFocusLost(*this);
    }
}

void LKnob::OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter)
{
    if (!parameter || !m_gesture)
    {
        return;
    }
    if (m_radial)
    {
        RadialStep(parameter->point);
    }
    else
    {
        LinearStep(parameter->point);
    }
}

void LKnob::RadialStep(const LongPoint& point)
{
    const double dx = point.x - m_centre.x;
    const double dy = point.y - m_centre.y;
    // The centre itself has no angle, so the value stays.
    if (dx == 0 && dy == 0)
    {
        return;
    }
    // 0 straight up, growing clockwise: y grows downward.
    double angle = NormaliseAngle((std::atan2(dy, dx) + std::numbers::pi / 2) * 180 / std::numbers::pi);
    // The end is unwrapped to lie above the start: 225 and 135 become 225 and 495, an arc of 270
    // degrees. Equal angles give a full circle with no dead arc.
    const double start = m_startAngle;
    const double end = m_endAngle <= start ? m_endAngle + 360 : m_endAngle;
    // The angle moves into the same turn: straight up, 0, becomes 360 and gives (360 - 225) / 270
    // = 0.5. An angle equal to the start becomes 585, lands in the dead arc past its middle at
    // 540, and so still gives 0.
    if (angle <= start)
    {
        angle += 360;
    }
    if (start <= angle && angle <= end)
    {
        const double value = (angle - start) / (end - start);
        if (value >= 0 && value <= 1)
        {
            LControl::SetValue(value);
        }
        return;
    }
    // The dead arc: the nearer end.
    LControl::SetValue(angle <= end + (start + 360 - end) / 2 ? 1.0 : 0.0);
}

void LKnob::LinearStep(const LongPoint& point)
{
    bool fine = false;
    if (LFrameworkApp* application = LFrameworkApp::GetInstance())
    {
        bool toggled = false;
        application->GetKeyState(VK_CONTROL, fine, toggled);
    }
    double dx = point.x - m_previous.x;
    double dy = point.y - m_previous.y;
    // Over the last two steps the drag went mostly one way: a step's other component is a wobble, and
    // counting it would let a diagonal drag cancel itself.
    const double trend = (point.x - m_earlier.x) - (point.y - m_earlier.y);
    // Right raises the value and down lowers it, so they oppose each other when both are positive;
    // left and up do so when both are negative. After a step of (3, 1), a step of (1, 2) has a
    // trend of 4 - 3 = 1, mostly right, so its downward part is dropped.
    if (dx > 0 && dy > 0)
    {
        if (trend > 0 && dy > dx)
        {
            dy = 0;
        }
        else if (trend < 0 && dy < dx)
        {
            dx = 0;
        }
    }
    else if (dx < 0 && dy < 0)
    {
        if (trend > 0 && dx < dy)
        {
            dx = 0;
        }
        else if (trend < 0 && dx > dy)
        {
            dy = 0;
        }
    }
    const double range = m_linearFullRange;
    // A range of 128 pixels has 127 steps between its ends, so 127 pixels of travel cover it.
    // OnCreated keeps the range of a linear knob at 2 or more, so the divisor is not 0.
    double delta = (dx - dy) / (range - 1);
    if (fine)
    {
        delta *= m_fineMultiplier;
    }
    const double value = std::clamp(GetValue() + delta, 0.0, 1.0);
    // For a range of 128 the coarse grid has 127 steps, one per pixel. With a multiplier of 0.25
    // the fine one has 128 / 0.25 - 1 = 511.
    const double grid = fine ? range / m_fineMultiplier - 1 : range - 1;
    LControl::SetValue(std::round(grid * value) / grid);
    // This must come before m_previous is overwritten, or the next trend would span one step
    // instead of two.
    m_earlier = m_previous;
    m_previous = point;
}

std::int32_t LKnob::OnKeyDown(const ConstRCPtr<LKeyParam>& key)
{
    return m_keys.Handle(*this, key);
}

std::int32_t LKnob::OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    if (!parameter || !IsEnabled(1))
    {
        return 1;
    }
    StepMappedValue(*this, WheelStep(*parameter));
    return 0;
}

std::int32_t LKnob::OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& parameter)
{
    return OnVerticalWheel(parameter);
}

void LKnob::Send(const wchar_t* name, const LRefCountedObject* parameter)
{
    Notify(LNotification::Create(name, RCPtr<LRefCountedObject>(const_cast<LRefCountedObject*>(parameter))));
}

} // namespace Vosk
