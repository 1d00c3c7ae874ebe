// LLevelMeter: a signal level shown as a bar, a peak marker and a clip light. Its owner pushes the values;
// the meter has no timer, decay or ballistics of its own. The skin draws the bar: the meter sizes the
// sub-control "activeOverlay" along its axis, places the peak marker "peakLo" on the track from its own skin
// position to that of "peakHi", and lights the clip light "clipButton" (through its value: 1 lit, 0 dark). A
// meter whose skin lacks one of them shows the rest.
#pragma once

#include "controls/Control.h"
#include "controls/WithOwnHandler.h"

namespace Vosk
{

class LLevelMeter : public LWithOwnHandler<LLevelMeter, LControl>
{
public:
    LLevelMeter(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // A value set from outside shows that level with no peak.
    void OnValueChanged() override;
    std::int32_t Initialize() override;
    std::int32_t OnCreated() override;

    // SetLevel with the stored clip count.
    std::int32_t SetLevels(double level, double peak);
    // Shows the level (0 to 1) and the peak (0 to 1 along the track). A clip count that differs from the
    // stored one lights the clip light; the same count darkens it unless the latch holds it. 0.
    std::int32_t SetLevel(double level, double peak, std::int32_t clipCount);
    // With the latch on, the clip light stays lit until it is clicked. Either way the light goes dark. 0, or
    // E_FAIL without a clip light.
    std::int32_t SetClipLatch(bool latch);
    bool IsClipLit() const;
    std::int32_t GetClipCount() const { return m_clipCount; }
    // Stores the count without showing anything.
    void SetClipCount(std::int32_t count) { m_clipCount = count; }
    bool IsVertical() const { return m_vertical; }

protected:
    ~LLevelMeter() override = default;

private:
    // A click on a latched lit clip light darkens it and sends NID_CLIPLIGHT_UNLATCHED. 1.
    std::int32_t OnClipButtonClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                   const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LLevelMeter>>& GetOwnHandler() const { return m_meterHandler; }

    ConstRCPtr<LNotificationHandler<LLevelMeter>> m_meterHandler;
    RCPtr<LControl> m_peak;
    RCPtr<LControl> m_overlay;
    RCPtr<LControl> m_clipButton;
    DoublePoint m_trackStart;
    DoublePoint m_trackEnd;
    // The peak marker's skin position on the meter's axis, which the peak moves it from.
    double m_peakAbs = 0;
    std::int32_t m_clipCount = 0;
    bool m_clipLatch = false;
    bool m_vertical = false;
    bool m_inUpdate = false;
};

} // namespace Vosk
