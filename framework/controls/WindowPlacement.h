// Placing floating controls (tooltips, popup menus) at a point of their window.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

// The corner moved, on each axis, so that a box of the size ends inside the extent, but never before 0.
LongPoint FitInsideWindow(const LongPoint& corner, const LongPoint& size, const LongPoint& extent);

// Stores the control's top-left corner at the point of its window's client area as an absolute position in
// its parent's content coordinates (the parent's client corner in the window less its scroll); the sizes
// stay as they are.
void PlaceAtWindowPoint(LControl& control, const DoublePoint& point);

} // namespace Vosk
