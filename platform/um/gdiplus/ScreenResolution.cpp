/*
 * Reads both screen resolutions through one screen DC, which is released before the pair is
 * returned as REAL values.
 */
#include "ScreenResolution.h"

#include <windows.h>

namespace tessel::gdiplus
{

Resolution ScreenResolution()
{
    HDC screen = GetDC(nullptr);
    const Resolution resolution{static_cast<Gdiplus::REAL>(GetDeviceCaps(screen, LOGPIXELSX)),
                                static_cast<Gdiplus::REAL>(GetDeviceCaps(screen, LOGPIXELSY))};
    ReleaseDC(nullptr, screen);
    return resolution;
}

} // namespace tessel::gdiplus
