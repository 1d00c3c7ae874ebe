// LScrollView: the scrollable container. Its content (the children docked on neither axis) may be larger
// than its client area; it keeps a client extent, the size of that content, shows its horizontal and vertical
// scroll bars ("hBar", "vBar") only when the content does not fit, and keeps the bars and the scroll offset
// in step both ways: a bar moved by the user scrolls the content, and an offset set by code moves the bars
// without their notifications scrolling again. A skin may size both bars from a "corner" child. The panel,
// the list boxes and the text box build on it; it draws nothing of its own.
#pragma once

#include "controls/Control.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>

namespace Vosk
{

class LScrollbar;

class LScrollView : public LWithOwnHandler<LScrollView, LControl>
{
public:
    // Per axis: with the step on, the bar of the axis counts whole steps of that many pixels.
    struct ScrollStep
    {
        std::int32_t enabled = 0;
        std::int32_t step = 0;
    };

    // Automatic client extent: the extent follows the children, on the axes of the mode.
    static constexpr std::int32_t AutoExtentOff = 0;
    static constexpr std::int32_t AutoExtentWidth = 1;
    static constexpr std::int32_t AutoExtentHeight = 2;
    static constexpr std::int32_t AutoExtentBoth = 3;

    LScrollView(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // 1 and nothing done when both sizes differ from the stored extent by less than 2.22e-15; else 0 once
    // the bars were decided again and NID_CLIENT_EXTENT_CHANGE was sent.
    std::int32_t SetClientExtent(const DoublePoint& extent);
    const DoublePoint& GetClientExtent() const { return m_clientExtent; }
    // Stores the mode and the margins (pixels) and brings the extent up to date. 0.
    std::int32_t SetAutoClientExtent(std::int32_t mode, std::int32_t marginX, std::int32_t marginY);
    std::int32_t GetAutoClientExtentMode() const { return m_autoExtentMode; }
    // The range, page fraction and steps of the bars from the extent and the client size, and the offset
    // from the bars' values.
    void SyncScrollBars();
    // Where the bars go: the corner's size with a corner, else the vertical bar's width and the horizontal
    // bar's height, 0 for a missing one.
    DoublePoint GetScrollBarSize() const;
    // Stores the step of the axis (0 horizontal, 1 vertical); SyncScrollBars applies it.
    void SetScrollStep(std::int32_t axis, bool enabled, std::int32_t pixels);
    const ScrollStep& GetScrollStep(std::int32_t axis) const { return m_scrollSteps[axis == 0 ? 0 : 1]; }
    const RCPtr<LScrollbar>& GetHorizontalBar() const { return m_hBar; }
    const RCPtr<LScrollbar>& GetVerticalBar() const { return m_vBar; }
    // The width of the vertical bar and the height of the horizontal bar when shown.
    const DoublePoint& GetBarThickness() const { return m_barThickness; }
    // Over the children docked on neither axis (each on its own axis), the largest far edge in whole pixels.
    DoublePoint GetChildrenExtent() const;
    // Mode 0: 1. Otherwise the children extent with the margins becomes the extent on the mode's axes: the
    // answer of SetClientExtent.
    std::int32_t UpdateAutoClientExtent();

    // Decides which bars show and syncs them: 0, or 1 for a nested call.
    virtual std::int32_t UpdateScrollBars();
    // The client size changed through the bars.
    virtual void OnClientSizeChanged() {}
    // A bar appeared or went (axis 0 the horizontal bar, 1 the vertical one).
    virtual void OnScrollBarVisibilityChanged(std::int32_t /*axis*/) {}

    void UpdateClientRect() override;
    void OnSizeChanged() override;
    // Moves the bars to the new offset, their value notifications held back.
    void ScrollClientArea(const DoublePoint& oldOffset, const DoublePoint& newOffset) override;
    void IsChildInClientArea(const RCPtr<LControl>& child) override;
    // Per axis, the children extent when the maximum is tied to a control, else its absolute maximum.
    DoublePoint GetMaxSize() const override;
    DoublePoint SetScrollOffset(const DoublePoint& offset) override;
    // The extent less the client size, at least 0; an axis with no extent is unlimited (2^52).
    DoubleRect GetMaxScrollOffset() const override;
    // The look's client rectangle less the displayed bars.
    DoubleRect GetClientSize() const override;
    // The visible part of the content: from the offset, the client size up to the children's far edges.
    DoubleRect GetClientBounds() const override;
    void OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex) override;
    // The grab option: a left drag that begins on the view grab-scrolls its content horizontally (drag
    // action 6), with the kinetic scrolling after a flick.
    void SetGrabScrolling(bool grab) { m_grabScrolling = grab; }
    bool IsGrabScrolling() const { return m_grabScrolling; }
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // Applied again after creation (a skin change), the bars and the extent are decided anew.
    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // The vertical wheel moves the vertical bar (the horizontal one when it is the only one, or with Alt);
    // the horizontal wheel the horizontal bar, else the vertical one. Shift takes the large step. 1 (the
    // parent's turn) when no bar is displayed.
    std::int32_t OnVerticalWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    std::int32_t OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& parameter) override;
    std::int32_t Initialize() override;
    // AUTO_CLIENT_EXTENT_X and AUTO_CLIENT_EXTENT_Y, lower-cased and trimmed.
    std::int32_t ReadCreateParams() override;

protected:
    ~LScrollView() override;

    ScrollStep m_scrollSteps[2];

private:
    // Thickness from the corner or the bars; on the first run also the bars' value subscriptions.
    void BindScrollBars();
    void ShowScrollBar(std::int32_t axis, bool show);
    // The vertical bar's current width and the horizontal bar's current height, from the corner when there
    // is one; 0 for a missing bar.
    double GetCurrentBarWidth() const;
    double GetCurrentBarHeight() const;
    void SyncScrollBar(std::int32_t axis);
    std::int32_t OnScrollBarValueChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                        const RCPtr<LNotification>& notification);
    // Moves the bar by its small step, or its large one: forward or back.
    void StepBar(LScrollbar& bar, bool large, bool forward);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LScrollView>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LScrollView>> m_handler;
    bool m_updatingBars = false;
    bool m_settingOffset = false;
    bool m_sizeChangePending = false;
    bool m_grabScrolling = false;
    RCPtr<LScrollbar> m_hBar;
    RCPtr<LScrollbar> m_vBar;
    RCPtr<LControl> m_corner;
    DoublePoint m_clientExtent;
    DoublePoint m_barThickness;
    std::int32_t m_autoExtentMode = AutoExtentOff;
    std::int32_t m_autoExtentMargin[2] = {0, 0};
};

} // namespace Vosk
