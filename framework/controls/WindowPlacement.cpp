/*
 * Keeps a floating box inside its window and turns a window point into an absolute placement
 * relative to the parent's content.
 */
#include "controls/WindowPlacement.h"

#include "app/SkinDescriptors.h"

#include <algorithm>

namespace Vosk
{

LongPoint FitInsideWindow(const LongPoint& corner, const LongPoint& size, const LongPoint& extent)
{
    // The lower bound is applied last, so a box larger than the window starts at 0. With position
    // 90 and limit 100, length 30 gives 70, while length 120 gives -20 and then 0. The 64-bit
    // subtraction cannot overflow.
    const auto fit = [](std::int64_t position, std::int64_t length, std::int64_t limit)
    { return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(position, limit - length))); };
    return LongPoint{fit(corner.x, size.x, extent.x), fit(corner.y, size.y, extent.y)};
}

void PlaceAtWindowPoint(LControl& control, const DoublePoint& point)
{
    DoublePoint origin;
    if (const RCPtr<LControl>& parent = control.GetParent())
    {
        const DoublePoint root = parent->GetRootPosition();
        const DoubleRect client = parent->GetPartClientRect(-1);
        const DoublePoint& scroll = parent->GetScrollOffset();
        // With root 10, client 2 and scroll 5 the origin is 7, so window point 50 is stored as 43.
        origin = DoublePoint{root.x + client.x - scroll.x, root.y + client.y - scroll.y};
    }
    PositionSpec placement[2];
    SizeSpec sizing[2];
    for (std::int32_t axis = 0; axis < 2; ++axis)
    {
        if (const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor())
        {
            // Read first because SetPlacementXY takes the sizes too; only position fields are
            // overwritten below.
            layout->GetPlacement(axis, placement[axis], sizing[axis]);
        }
        placement[axis].PlacementAnchor = 0;
        placement[axis].IsDocked = false;
        placement[axis].ToControl = PositionReferenceClient;
        placement[axis].ControlName = StringT<wchar_t, char>();
        placement[axis].Rel = 0;
        placement[axis].Abs = (axis == 0 ? point.x - origin.x : point.y - origin.y);
    }
    control.SetPlacementXY(placement[0], sizing[0], placement[1], sizing[1]);
}

} // namespace Vosk
