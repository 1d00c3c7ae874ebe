// Graphics objects: deleting and flushing them.
#include "SystemGdiplus.h"

namespace Gdiplus::DllExports
{

namespace system = tessel::gdiplus::system;

GpStatus WINGDIPAPI GdipFlush(GpGraphics* graphics, FlushIntention intention)
{
    return system::GdipFlush(graphics, intention);
}

GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* graphics)
{
    return system::GdipDeleteGraphics(graphics);
}

} // namespace Gdiplus::DllExports
