// LSlider: a linear slider, a panel of its own parts. The skin places two marker sub-controls, "thumbStart"
// and "thumbEnd", whose top-left corners are the ends of the track (in any direction); the slider makes the
// moving "thumb" from the start marker's descriptor and keeps it on the segment between them. The value is
// the control's normalised value: the thumb's distance from the start marker over the track's length, squared
// with the square law. A drag of the thumb is announced with NID_VALUE_CHANGE_CAPTURE, and a value set from
// outside during the drag waits for its end; a press on the track pages toward the pointer; arrow keys and
// wheels step the mapped value (range 0 to 127) by 1.
#pragma once

#include "controls/Panel.h"
#include "controls/ValueSteps.h"
#include "controls/WithOwnHandler.h"

namespace Vosk
{

class LSlider : public LWithOwnHandler<LSlider, LPanel>
{
public:
    LSlider(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // While the thumb is dragged the value is kept and applied at the drag's end; otherwise SetPosition.
    double SetValue(double value) override;
    void OnSizeChanged() override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    std::int32_t OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    std::int32_t OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    // A click on the track steps toward the click.
    void BeforeLeftClick(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    std::int32_t OnUnhandledKey(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdleTick() override;
    std::int32_t Initialize() override;
    // A "thumb" that arrives without a descriptor is made from the start marker's.
    std::int32_t AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;
    std::int32_t OnCreated() override;

    // The control's SetValue, then the thumb follows; answers the position.
    virtual double SetPosition(double position);
    // The position of the thumb's place.
    virtual void UpdateFromThumb();
    // Places the thumb for the position; not while it is dragged.
    virtual void UpdateThumb();
    // The thumb's place on the track for a pointer at (x, y) in the slider's content coordinates: the pointer
    // less the grab offset, projected on the line through the markers and kept in their box.
    virtual LongPoint ProjectPointOnTrack(std::int32_t x, std::int32_t y) const;
    // The position of a thumb corner at (x, y): its distance from the start marker over the track's length,
    // squared with the square law, not clamped; 0 for a track of no length.
    virtual double PositionOfPoint(std::int32_t x, std::int32_t y) const;
    double GetPosition() const { return GetValue(); }

    // 1 when the flag had that value already; else 0 with the thumb placed again.
    std::int32_t SetSquareLaw(bool squareLaw);
    bool IsSquareLaw() const { return m_squareLaw; }
    // The normalised step of a click on the track (0.1).
    void SetPageStep(double step) { m_pageStep = step; }
    double GetPageStep() const { return m_pageStep; }
    // Whether a value set during a drag is applied at its end (true).
    void SetApplyPendingValue(bool apply) { m_applyPendingValue = apply; }
    // At a drag's end a pending value equal to the position is announced again with NID_VALUE_CHANGE (false).
    void SetNotifyAtRelease(bool notify) { m_notifyAtRelease = notify; }
    bool IsDragging() const { return m_dragging; }
    bool IsPaging() const { return m_paging; }
    const RCPtr<LControl>& GetThumb() const { return m_thumb; }
    const LongPoint& GetHotSpot() const { return m_hotSpot; }

protected:
    ~LSlider() override = default;

private:
    // The start marker's descriptor under the name "thumb", placed absolutely on both axes where it is.
    RCPtr<LControlDescriptor> MakeThumbDescriptor() const;
    void AdoptThumb(const RCPtr<LControl>& thumb);
    // The thumb's press starts a drag, its release ends it.
    std::int32_t OnThumbDragCondition(const ConstRCPtr<LNotificationDistributor>& distributor,
                                      const RCPtr<LNotification>& notification);
    std::int32_t OnThumbMouseMove(const ConstRCPtr<LNotificationDistributor>& distributor,
                                  const RCPtr<LNotification>& notification);
    void EndDrag();
    // One page toward the point (content coordinates), never past it.
    void StepTowardPoint(const DoublePoint& point);
    void PlaceThumb(const LongPoint& place);
    // A point in the slider's own coordinates into its content coordinates, where the markers are.
    DoublePoint ToContent(const LongPoint& point) const;
    DoublePoint StartPoint() const;
    DoublePoint EndPoint() const;
    void Send(const wchar_t* name, const LRefCountedObject* parameter);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LSlider>>& GetOwnHandler() const { return m_sliderHandler; }

    ConstRCPtr<LNotificationHandler<LSlider>> m_sliderHandler;
    RCPtr<LControl> m_thumb;
    RCPtr<LControl> m_startMarker;
    RCPtr<LControl> m_endMarker;
    bool m_dragging = false;
    LongPoint m_grabOffset;
    double m_pageStep = 0.1;
    bool m_paging = false;
    double m_lastTickTime = 0;
    double m_pagingDelay = 0;
    double m_pendingValue = -1.0;
    bool m_applyPendingValue = true;
    bool m_notifyAtRelease = false;
    ArrowKeySteps m_keys;
    bool m_squareLaw = false;
    LongPoint m_hotSpot;
};

} // namespace Vosk
