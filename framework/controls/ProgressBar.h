// LProgressBar: how far a task has come. The sub-control "activeOverlay" grows with the value (0 to 100),
// "percentCompleteLabel" shows the percentage, and on request "timeRemainingLabel" shows an estimate of the
// time left, worded from the framework's string table and measured on the application's clock. A bar whose
// skin lacks one of them shows the rest.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

class LProgressBar : public LControl
{
public:
    LProgressBar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    void OnValueChanged() override;
    std::int32_t Initialize() override;
    std::int32_t OnCreated() override;

    // Shows the time-remaining label with the time in words ("1 minute 1 second remaining"): 0, or
    // E_INVALIDARG for a negative time, which leaves the label as it is.
    std::int32_t SetTimeRemaining(std::int32_t seconds);
    // Starts the estimate from the current value and time, or stops it; the estimate also stops at 100.
    void SetEstimateTime(bool on);
    bool IsEstimating() const { return m_estimating; }

protected:
    ~LProgressBar() override = default;

private:
    double Now() const;

    RCPtr<LControl> m_overlay;
    RCPtr<LControl> m_timeRemainingLabel;
    RCPtr<LControl> m_percentLabel;
    StringT<wchar_t, char> m_hoursSingular;
    StringT<wchar_t, char> m_hoursPlural;
    StringT<wchar_t, char> m_minutesSingular;
    StringT<wchar_t, char> m_minutesPlural;
    StringT<wchar_t, char> m_secondsSingular;
    StringT<wchar_t, char> m_secondsPlural;
    StringT<wchar_t, char> m_remaining;
    bool m_estimating = false;
    double m_startTime = 0;
    double m_startValue = 0;
    double m_lastTime = 0;
    double m_lastValue = 0;
};

} // namespace Vosk
