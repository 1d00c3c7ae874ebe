// LScrollbar: a value from 0 to 1 in a range (0 to 100 until its owner sets one), shown by a thumb that moves
// along a channel. The value changes through the step buttons "dec" and "inc" (repeating while held), through
// paging presses in the channel (again after 0.4 s and then every 0.2 s while the pointer stays in front of
// the thumb), by dragging the thumb (a value set meanwhile waits for the release) and by the arrow, page,
// Home and End keys that its siblings leave. Each part is optional: without a channel there is no thumb.
#pragma once

#include "controls/Control.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LButton;

class LScrollbar : public LWithOwnHandler<LScrollbar, LControl>
{
public:
    static constexpr std::int32_t Horizontal = 0;
    static constexpr std::int32_t Vertical = 1;

    LScrollbar(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // While the thumb is dragged the value waits for the release, and the current value is answered.
    double SetValue(double value) override;
    // Keeps the value in range units: 0, or E_INVALIDARG (the range unchanged) for a taper other than 0 and
    // 1, or taper 1 with a bound of 0 or below.
    std::int32_t SetValueRange(double minimum, double maximum, std::int32_t taper) override;
    // The track from the channel's client size; the thumb sized and placed on it.
    void OnSizeChanged() override;
    // Paging while the pointer stays in the zone it was pressed in.
    void OnIdleTick() override;
    std::int32_t Initialize() override;
    // The bar and its parts take no focus; the thumb never gets shorter than it is thick.
    std::int32_t OnCreated() override;

    // Which keys the bar answers (bits 0x01 Up, 0x02 Down, 0x04 Left, 0x08 Right, 0x10 Page Up, 0x20 Page
    // Down, 0x40 Home, 0x80 End): the low 8 bits are stored; E_INVALIDARG for a mask with higher bits.
    std::int32_t SetKeyMask(std::int32_t mask);
    std::int32_t GetKeyMask() const { return m_keyMask; }
    std::int32_t GetOrientation() const { return m_orientation; }

    // Fractions of the normalised range; the page fraction is the thumb's share of the track. The owner sets
    // them and then calls UpdateThumbSize.
    double GetSmallStep() const { return m_smallStep; }
    double GetLargeStep() const { return m_largeStep; }
    double GetPageFraction() const { return m_pageFraction; }
    void SetSmallStep(double step) { m_smallStep = step; }
    void SetLargeStep(double step) { m_largeStep = step; }
    void SetPageFraction(double fraction) { m_pageFraction = fraction; }
    void UpdateThumbSize();
    // Places the thumb for the value, unless it is being dragged.
    void UpdateThumbPosition();
    // The zone of a coordinate of the channel's client space on the bar's axis: 1 before the thumb, 2 after
    // it, else 0.
    std::int32_t HitTestChannel(double coordinate) const;

    double GetThumbLength() const { return m_thumbLength; }
    double GetMinimumThumbLength() const { return m_minimumThumbLength; }
    bool IsDragging() const { return m_dragging; }
    std::int32_t GetPagingZone() const { return m_pagingZone; }

protected:
    ~LScrollbar() override;

private:
    double Along(const DoublePoint& point) const { return m_orientation == Vertical ? point.y : point.x; }
    double Along(const DoubleRect& rect) const { return m_orientation == Vertical ? rect.y : rect.x; }
    double Length(const DoubleRect& rect) const
    {
        return m_orientation == Vertical ? rect.height : rect.width;
    }
    // The thumb's position on the axis in the channel's content.
    double ThumbPosition() const;
    // The pointer's zone while it is over the channel, else 0.
    std::int32_t PointerZone() const;
    void UpdateChannelLook();
    void StopPaging();

    std::int32_t OnChannelDrag(const ConstRCPtr<LNotificationDistributor>& distributor,
                               const RCPtr<LNotification>& notification);
    std::int32_t OnChannelHover(const ConstRCPtr<LNotificationDistributor>& distributor,
                                const RCPtr<LNotification>& notification);
    std::int32_t OnThumbDrag(const ConstRCPtr<LNotificationDistributor>& distributor,
                             const RCPtr<LNotification>& notification);
    std::int32_t OnThumbMove(const ConstRCPtr<LNotificationDistributor>& distributor,
                             const RCPtr<LNotification>& notification);
    std::int32_t OnStepRepeat(const ConstRCPtr<LNotificationDistributor>& distributor,
                              const RCPtr<LNotification>& notification);
    std::int32_t OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& distributor,
                              const RCPtr<LNotification>& notification);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LScrollbar>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LScrollbar>> m_handler;
    std::int32_t m_orientation = Vertical;
    RCPtr<LControl> m_channel;
    RCPtr<LButton> m_thumb;
    double m_smallStep = 0.02;
    double m_largeStep = 0.2;
    double m_pageFraction = 0.1;
    double m_minimumThumbLength = 10;
    double m_thumbLength = 0;
    double m_trackStart = 0;
    double m_trackEnd = 0;
    double m_channelOrigin = 0;
    bool m_dragging = false;
    LongPoint m_grabOffset;
    std::int32_t m_pagingZone = 0;
    double m_pagingRepeatInterval = 0.2;
    double m_pagingInitialDelay = 0.4;
    double m_lastTick = 0;
    double m_timeLeft = 0;
    double m_pendingValue = -1;
    std::int32_t m_keyMask = 0;
};

} // namespace Vosk
