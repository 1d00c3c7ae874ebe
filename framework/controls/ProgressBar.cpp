/*
 * Turns a normalized value from 0 to 1 into an overlay width, a percentage text and, while an
 * estimate runs, a worded time left. Initialize finds the parts and loads the words; after that
 * OnValueChanged brings the parts in line with the value and extrapolates from the average rate
 * since SetEstimateTime started the estimate. The result goes to SetTimeRemaining, which callers
 * can also use directly to show a time of their own.
 */
#include "controls/ProgressBar.h"

#include "app/FrameworkApp.h"
#include "app/StringTable.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// "n unit" with the singular unit for 1.
WString Part(std::int32_t count, const WString& singular, const WString& plural)
{
    return WString::Format(L"%d ", count) + (count == 1 ? singular : plural);
}

} // namespace

LProgressBar::LProgressBar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                           bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LProgressBar::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    m_overlay = FindChild(L"activeOverlay");
    m_timeRemainingLabel = FindChild(L"timeRemainingLabel");
    if (m_timeRemainingLabel)
    {
        m_timeRemainingLabel->SetVisible(false);
    }
    m_percentLabel = FindChild(L"percentCompleteLabel");
    if (GetApplication())
    {
        if (const ConstRCPtr<LStringTable>& strings = GetApplication()->GetFrameworkStringTable())
        {
            strings->GetString(L"HOURS_SINGULAR", m_hoursSingular);
            strings->GetString(L"HOURS_PLURAL", m_hoursPlural);
            strings->GetString(L"MINUTES_SINGULAR", m_minutesSingular);
            strings->GetString(L"MINUTES_PLURAL", m_minutesPlural);
            strings->GetString(L"SECONDS_SINGULAR", m_secondsSingular);
            strings->GetString(L"SECONDS_PLURAL", m_secondsPlural);
            strings->GetString(L"REMAINING", m_remaining);
        }
    }
    SetValue(0);
    // The range serves conversions, so NormalizedToValue(0.5) is 50; GetValue stays between 0 and
    // 1, hence the factor 100 in OnValueChanged.
    SetValueRange(0.0, 100.0, 0);
    return result;
}

std::int32_t LProgressBar::OnCreated()
{
    SetNotFocusable(true);
    // Called directly so that a new bar hides its overlay and reads "0" before any change arrives.
    OnValueChanged();
    return 0;
}

double LProgressBar::Now() const
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeSeconds() : 0.0;
}

void LProgressBar::OnValueChanged()
{
    // A receiver of a change may release the bar; it stays alive to the end.
    const RCPtr<LControl> self(this);
    const double percent = GetValue() * 100;
    if (m_overlay)
    {
        // At 0.333 a bar 300 wide gives 99.9, rounded to 100. A width that rounds to 0 hides the
        // overlay.
        const double width = std::round(GetBounds().width * percent / 100);
        if (width > 0)
        {
            m_overlay->SetVisible(true);
            PositionSpec position;
            SizeSpec size;
            if (m_overlay->GetLayoutDescriptor() &&
                m_overlay->GetLayoutDescriptor()->GetPlacement(0, position, size) >= 0)
            {
                // The placement was read first so that its position and remaining size fields
                // survive; just the reference and the length are replaced.
                size.ToControl = SizeReferenceSelf;
                size.Abs = width;
                m_overlay->SetPlacement(0, position, size);
            }
        }
        else
        {
            m_overlay->SetVisible(false);
        }
    }
    if (m_percentLabel)
    {
        m_percentLabel->SetText(DoubleToString(percent, 0));
    }
    if (!m_estimating)
    {
        return;
    }
    const double now = Now();
    const double value = GetValue();
    // A fall, or a second change at the same clock time, leaves the label alone. The last sample
    // is never earlier or lower than the start, so passing this test also keeps both differences
    // in the rate above 0.
    if (value - m_lastValue > 0 && now - m_lastTime > 0)
    {
        if (now - m_lastTime > 1)
        {
            m_lastValue = value;
            m_lastTime = now;
        }
        // The rate since the estimate began; a slow rise can estimate more seconds than the label can show.
        const double rate = (value - m_startValue) / (now - m_startTime);
        // From 0 at 10 s to 0.2 at 25 s the rate is 0.2 / 15 a second, so the remaining 0.8 takes
        // 60 seconds.
        const double remaining = std::round((1 - value) / rate);
        // Compared as doubles first, because casting a value outside the int32 range is undefined.
        SetTimeRemaining(remaining < std::numeric_limits<std::int32_t>::max()
                             ? static_cast<std::int32_t>(remaining)
                             : std::numeric_limits<std::int32_t>::max());
    }
    if (value >= 1)
    {
        m_estimating = false;
    }
}

void LProgressBar::SetEstimateTime(bool on)
{
    if (on == m_estimating)
    {
        return;
    }
    m_estimating = on;
    if (on)
    {
        // Start and last sample begin equal, so the label waits for the first rise after this
        // moment.
        m_startTime = m_lastTime = Now();
        m_startValue = m_lastValue = GetValue();
    }
}

std::int32_t LProgressBar::SetTimeRemaining(std::int32_t seconds)
{
    if (seconds < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    WString text;
    if (seconds == 0)
    {
        text = Part(0, m_secondsPlural, m_secondsPlural);
    }
    else
    {
        // 7322 seconds give 2 hours; the remainder of 122 gives 2 minutes, and 7322 % 60 leaves 2
        // seconds.
        const std::int32_t hours = seconds / 3600;
        const std::int32_t minutes = seconds % 3600 / 60;
        if (hours > 0)
        {
            text = Part(hours, m_hoursSingular, m_hoursPlural) + WString(L" ");
        }
        // Minutes of 0 are still worded after hours: 3600 reads "1 hour 0 minutes 0 seconds".
        if (minutes > 0 || hours > 0)
        {
            text = text + Part(minutes, m_minutesSingular, m_minutesPlural) + WString(L" ");
        }
        text = text + Part(seconds % 60, m_secondsSingular, m_secondsPlural);
    }
    text = text + WString(L" ") + m_remaining;
    if (m_timeRemainingLabel)
    {
        m_timeRemainingLabel->SetVisible(true);
        m_timeRemainingLabel->SetText(text);
    }
    return 0;
}

} // namespace Vosk
