// Splitters: a thin bar between two areas of a panel that the user drags to resize the area before it, the
// pane. The skin ties the splitter to its pane through the splitter's own placement: its position on the axis
// it moves along is placed against the pane by name, so outside a drag the splitter follows the pane. During
// a drag the splitter is placed in the client area where it stands and the pane's size follows the pointer,
// within the range that the pane's and the tied siblings' size limits leave; after a layout a splitter that
// left that range (the panel shrank) resizes the pane to come back into it.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

class LSplitterBase : public LControl
{
public:
    // Orientation 0: a horizontal bar moving along Y; 1: a vertical bar moving along X.
    static constexpr std::int32_t Horizontal = 0;
    static constexpr std::int32_t Vertical = 1;

    LSplitterBase(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived,
                  std::int32_t orientation);

    // Finds the pane, places the splitter in the client area where it is and computes the allowed range.
    void BeginDragAction() override;
    // The pane's size follows the splitter's displacement.
    void OnDragActionStep(const ConstRCPtr<LPointWithModifiersParam>& parameter) override;
    // The splitter is placed against its pane again.
    void EndDragAction() override;
    // The allowed range on the splitter's axis; the other axis keeps the caller's bounds.
    void GetDragBounds(DoubleRect& bounds) const override;
    // A left press chooses the move along the axis; the release drops the pane; the look follows.
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // The resize cursor of the axis.
    std::int32_t Initialize() override;
    // After the layout, a splitter outside its allowed range resizes its pane to come back into it: the
    // control's answer, or 0 when the pane was resized.
    std::int32_t UpdateLayout() override;

    std::int32_t GetOrientation() const { return m_orientation; }
    // The pane found when the drag began; null outside a drag or without one.
    const RCPtr<LControl>& GetPane() const { return m_pane; }

protected:
    ~LSplitterBase() override = default;

private:
    // The range of the splitter's position on its axis (its bounds in the parent's content coordinates).
    struct Range
    {
        double minimum = 0;
        double maximum = 0;
    };
    // The axis the splitter moves along: 1 (Y) for a horizontal bar, 0 (X) for a vertical one.
    std::int32_t Axis() const { return m_orientation == Horizontal ? 1 : 0; }
    // The splitter's position on its axis.
    double Position() const;
    // The sibling the position spec names, or null when it names none.
    RCPtr<LControl> FindPane() const;
    // The range from the pane and the siblings tied to the splitter. During a drag every tied sibling counts
    // with its current size; after a layout only one whose size limits are in force, with the size its
    // placement alone gives it.
    Range ComputeRange(const RCPtr<LControl>& pane, bool forDrag) const;
    // 0 normal, 1 hover, 2 pressed, 3 more with the focus; 6 disabled.
    void UpdateLook();

    std::int32_t m_orientation;
    RCPtr<LControl> m_pane;
    float m_savedPositionRel = 0;
    double m_savedPositionAbs = 0;
    double m_savedPaneSize = 0;
    // The allowed range during a drag, moved to where the pointer grabbed the splitter.
    Range m_dragBounds;
};

// "Framework.SplitterH": a horizontal bar that resizes the pane above it.
class LSplitterH : public LSplitterBase
{
public:
    LSplitterH(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
        : LSplitterBase(parent, name, mostDerived, Horizontal)
    {
    }

protected:
    ~LSplitterH() override = default;
};

// "Framework.SplitterV": a vertical bar that resizes the pane to its left.
class LSplitterV : public LSplitterBase
{
public:
    LSplitterV(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
        : LSplitterBase(parent, name, mostDerived, Vertical)
    {
    }

protected:
    ~LSplitterV() override = default;
};

} // namespace Vosk
