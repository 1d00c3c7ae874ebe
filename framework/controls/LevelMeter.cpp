/*
 * Turns a level, a peak and a clip count into the size, position and value of three optional child
 * controls. Initialize finds the children, OnCreated then measures the track and the axis from
 * their skin layout, and from there every change of level runs through SetLevel. SetLevel also
 * stores the level as the control's value, and a flag keeps the resulting change callback from
 * starting a second update. The clip light reports clicks through the meter's own handler while
 * the latch is on.
 */
#include "controls/LevelMeter.h"

#include <cmath>

namespace Vosk
{
namespace
{

double AxisOf(const DoublePoint& point, bool vertical)
{
    return vertical ? point.y : point.x;
}

// Sets the size of the control on the axis to whole pixels of its own, keeping its position.
void SetAxisSize(LControl& control, std::int32_t axis, double pixels)
{
    // Position and size are read together and written back together, so the position survives
    // unchanged; without a readable placement the control is left alone.
    PositionSpec position;
    SizeSpec size;
    if (!control.GetLayoutDescriptor() ||
        control.GetLayoutDescriptor()->GetPlacement(axis, position, size) < 0)
    {
        return;
    }
    size.ToControl = SizeReferenceSelf;
    size.Abs = pixels;
    control.SetPlacement(axis, position, size);
}

} // namespace

LLevelMeter::LLevelMeter(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

std::int32_t LLevelMeter::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    m_meterHandler = LNotificationHandler<LLevelMeter>::Create(this);
    m_peak = FindChild(L"peakLo");
    m_overlay = FindChild(L"activeOverlay");
    // These parts lie over the meter, so hovering over them has to bring up the meter's tooltip.
    for (const RCPtr<LControl>& part : {m_peak, m_overlay})
    {
        if (part)
        {
            part->SetUseParentToolTip(true);
        }
    }
    m_clipButton = FindChild(L"clipButton");
    return result;
}

std::int32_t LLevelMeter::OnCreated()
{
    // A square meter counts as horizontal.
    m_vertical = GetBounds().height > GetBounds().width;
    if (m_peak)
    {
        m_peak->SetVisible(false);
        m_peak->SetNotFocusable(true);
        m_trackStart = DoublePoint{m_peak->GetBounds().x, m_peak->GetBounds().y};
        PositionSpec position;
        SizeSpec size;
        if (m_peak->GetLayoutDescriptor())
        {
            m_peak->GetLayoutDescriptor()->GetPlacement(m_vertical ? 1 : 0, position, size);
        }
        // Kept apart from m_trackStart: this is the absolute part of the placement, while the
        // track ends are resulting bounds.
        m_peakAbs = position.Abs;
        if (const RCPtr<LControl> end = FindChild(L"peakHi"))
        {
            end->SetVisible(false);
            end->SetNotFocusable(true);
            m_trackEnd = DoublePoint{end->GetBounds().x, end->GetBounds().y};
        }
        else
        {
            // A track needs both ends: no peak marker at all.
            m_peak = RCPtr<LControl>();
        }
    }
    if (m_overlay)
    {
        m_overlay->SetVisible(false);
        m_overlay->SetNotFocusable(true);
    }
    if (m_clipButton)
    {
        m_clipButton->SetNotFocusable(true);
    }
    SetNotFocusable(true);
    // Comes last because showing the initial value needs the axis, the track and the parts settled
    // above.
    OnValueChanged();
    return 0;
}

void LLevelMeter::OnValueChanged()
{
    // While SetLevel stores the level, a nested call here would redraw with the clamped value and
    // a peak of 0.
    if (!m_inUpdate)
    {
        SetLevel(GetValue(), 0.0, m_clipCount);
    }
}

std::int32_t LLevelMeter::SetLevels(double level, double peak)
{
    return SetLevel(level, peak, m_clipCount);
}

std::int32_t LLevelMeter::SetLevel(double level, double peak, std::int32_t clipCount)
{
    // A receiver of a change may release the meter; it stays alive to the end.
    const RCPtr<LControl> self(this);
    if (m_clipButton)
    {
        // Compared before the new count is stored; a count that went down lights it too.
        if (clipCount != m_clipCount)
        {
            m_clipButton->SetValue(1.0);
        }
        else if (!m_clipLatch)
        {
            m_clipButton->SetValue(0.0);
        }
    }
    m_clipCount = clipCount;
    m_inUpdate = true;
    SetValue(level);
    m_inUpdate = false;

    const std::int32_t axis = m_vertical ? 1 : 0;
    if (m_overlay)
    {
        // The level as given, not as the value clamped it; a level that is not a number shows nothing.
        const double extent = m_vertical ? GetBounds().height : GetBounds().width;
        // A vertical overlay covers the part above the level: at 0.25 of 200 pixels it is 150
        // long, while a horizontal one is 50.
        const double length = std::round(extent * (m_vertical ? 1.0 - level : level));
        // Written as a negation so that NaN, which fails every comparison, ends up hidden as well.
        if (!(length >= 1))
        {
            m_overlay->SetVisible(false);
        }
        else
        {
            m_overlay->SetVisible(true);
            SetAxisSize(*m_overlay, axis, length);
        }
    }
    if (m_peak)
    {
        // Signed: a track from y 190 to y 0 with a peak of 0.5 gives -95, which moves the marker
        // up.
        const double offset =
            std::round((AxisOf(m_trackEnd, m_vertical) - AxisOf(m_trackStart, m_vertical)) * peak);
        if (offset == 0 || std::isnan(offset))
        {
            m_peak->SetVisible(false);
        }
        else
        {
            m_peak->SetVisible(true);
            PositionSpec position;
            SizeSpec size;
            if (m_peak->GetLayoutDescriptor() &&
                m_peak->GetLayoutDescriptor()->GetPlacement(axis, position, size) >= 0)
            {
                // Added to the skin position rather than the current one, so repeated calls do not
                // accumulate.
                position.Abs = m_peakAbs + offset;
                m_peak->SetPlacement(axis, position, size);
            }
        }
    }
    return 0;
}

std::int32_t LLevelMeter::SetClipLatch(bool latch)
{
    if (!m_clipButton)
    {
        return VOSK_E_FAIL;
    }
    // Darkened before the comparison below, so setting the same latch state again also resets the
    // light.
    m_clipButton->SetValue(0.0);
    if (latch == m_clipLatch)
    {
        return 0;
    }
    m_clipLatch = latch;
    const ConstRCPtr<LNotificationDistributor> source(m_clipButton.Get());
    if (latch)
    {
        // Needs m_meterHandler, so Initialize must have run. Clicks are listened to just while
        // latched.
        m_meterHandler->Register(&LLevelMeter::OnClipButtonClick, source, L"NID_LEFT_CLICK", 0);
    }
    else
    {
        RemoveNotificationHandler(source, L"NID_LEFT_CLICK");
    }
    return 0;
}

bool LLevelMeter::IsClipLit() const
{
    return m_clipButton && m_clipButton->GetValue() >= 0.5;
}

std::int32_t LLevelMeter::OnClipButtonClick(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                            const RCPtr<LNotification>& /*notification*/)
{
    if (IsClipLit())
    {
        m_clipButton->SetValue(0.0);
        Notify(LNotification::Create(L"NID_CLIPLIGHT_UNLATCHED", RCPtr<LRefCountedObject>()));
    }
    return 1;
}

} // namespace Vosk
