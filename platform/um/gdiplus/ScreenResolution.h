// The screen's resolution as GDI reports it (LOGPIXELSX and LOGPIXELSY of the screen DC): what Windows gives
// the bitmaps GDI+ makes in memory and the graphics of windows.
#pragma once

#include <gdiplus.h>

namespace tessel::gdiplus
{

struct Resolution
{
    Gdiplus::REAL x = 96;
    Gdiplus::REAL y = 96;
};

Resolution ScreenResolution();

} // namespace tessel::gdiplus
