// Graphics for a window or a window DC. The library cannot draw into our windows, so such a graphics draws
// into a bitmap of the client size that starts as a copy of the window's image; flushing or deleting the
// graphics copies the bitmap back into the image and presents it. The bitmap's resolution is the screen's, so
// GdipGetDpiX agrees with GetDeviceCaps(LOGPIXELSX).
//
// The bitmap is premultiplied, the library's own form, over memory held here; the window is opaque, so what
// goes back is opaque too.
#include "SystemGdiplus.h"

#include <tessel/um/WindowSurface.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tessel::gdiplus
{
namespace
{

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

struct WindowTarget
{
    HWND window = nullptr;
    INT width = 0;
    INT height = 0;
    std::vector<uint32_t> pixels; // premultiplied 0xAARRGGBB, rows of `width`
    GpBitmap* bitmap = nullptr;
};

class WindowTargets
{
public:
    void Add(GpGraphics* graphics, std::unique_ptr<WindowTarget> target)
    {
        std::lock_guard lock(mutex_);
        targets_[graphics] = std::move(target);
    }
    std::unique_ptr<WindowTarget> Take(GpGraphics* graphics)
    {
        std::lock_guard lock(mutex_);
        const auto found = targets_.find(graphics);
        if (found == targets_.end())
        {
            return nullptr;
        }
        auto target = std::move(found->second);
        targets_.erase(found);
        return target;
    }
    // Runs `use` on the graphics' target while it stays registered.
    template <typename Use> bool With(GpGraphics* graphics, Use use)
    {
        std::lock_guard lock(mutex_);
        const auto found = targets_.find(graphics);
        if (found == targets_.end())
        {
            return false;
        }
        use(*found->second);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<GpGraphics*, std::unique_ptr<WindowTarget>> targets_;
};

WindowTargets& Targets()
{
    static WindowTargets* targets = new WindowTargets; // graphics may be deleted at exit
    return *targets;
}

uint32_t Premultiplied(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    if (a == 0xFF)
    {
        return argb;
    }
    const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8) |
           scale(argb & 0xFF);
}

// An opaque window shows the colour as drawn over black.
uint32_t Opaque(uint32_t premultiplied)
{
    return premultiplied | 0xFF000000u;
}

GpStatus CreateFor(HWND window, GpGraphics** graphics)
{
    auto target = std::make_unique<WindowTarget>();
    {
        um::WindowSurfaceLock surface(window);
        if (!surface)
        {
            return InvalidParameter;
        }
        target->window = surface.Window();
        target->width = std::max(1, surface->width);
        target->height = std::max(1, surface->height);
        target->pixels.assign(static_cast<size_t>(target->width) * static_cast<size_t>(target->height),
                              0xFF000000u);
        for (INT y = 0; y < surface->height; ++y)
        {
            const uint32_t* from =
                surface->pixels + static_cast<size_t>(y) * static_cast<size_t>(surface->stride / 4);
            uint32_t* to =
                target->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(target->width);
            std::transform(from, from + surface->width, to, Premultiplied);
        }
    }
    // A bitmap made in memory has the screen's resolution.
    GpStatus status =
        GdipCreateBitmapFromScan0(target->width, target->height, target->width * 4, PixelFormat32bppPARGB,
                                  reinterpret_cast<BYTE*>(target->pixels.data()), &target->bitmap);
    if (status != Ok)
    {
        return status;
    }
    status = GdipGetImageGraphicsContext(target->bitmap, graphics);
    if (status != Ok)
    {
        GdipDisposeImage(target->bitmap);
        return status;
    }
    Targets().Add(*graphics, std::move(target));
    return Ok;
}

void Present(const WindowTarget& target)
{
    um::WindowSurfaceLock surface(target.window);
    if (!surface)
    {
        return; // the window is gone; nothing to show
    }
    const INT rows = std::min(target.height, surface->height);
    const INT columns = std::min(target.width, surface->width);
    for (INT y = 0; y < rows; ++y)
    {
        const uint32_t* from =
            target.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(target.width);
        uint32_t* to = surface->pixels + static_cast<size_t>(y) * static_cast<size_t>(surface->stride / 4);
        std::transform(from, from + columns, to, Opaque);
    }
    surface.Present(RECT{0, 0, columns, rows});
}

} // namespace
} // namespace tessel::gdiplus

namespace Gdiplus::DllExports
{

namespace system = tessel::gdiplus::system;
using namespace tessel::gdiplus;

GpStatus WINGDIPAPI GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics)
{
    if (graphics == nullptr)
    {
        return InvalidParameter;
    }
    *graphics = nullptr;
    return hwnd == nullptr ? InvalidParameter : CreateFor(hwnd, graphics);
}

GpStatus WINGDIPAPI GdipCreateFromHDC(HDC hdc, GpGraphics** graphics)
{
    if (graphics == nullptr)
    {
        return InvalidParameter;
    }
    *graphics = nullptr;
    HWND window = WindowFromDC(hdc);
    // Only window DCs are drawn on; a memory or screen DC has no image here.
    return window == nullptr ? InvalidParameter : CreateFor(window, graphics);
}

GpStatus WINGDIPAPI GdipFlush(GpGraphics* graphics, FlushIntention intention)
{
    const GpStatus status = system::GdipFlush(graphics, intention);
    if (status == Ok)
    {
        Targets().With(graphics, [](const WindowTarget& target) { Present(target); });
    }
    return status;
}

GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* graphics)
{
    std::unique_ptr<WindowTarget> target = Targets().Take(graphics);
    if (target == nullptr)
    {
        return system::GdipDeleteGraphics(graphics);
    }
    system::GdipFlush(graphics, FlushIntentionSync);
    const GpStatus status = system::GdipDeleteGraphics(graphics);
    Present(*target);
    GdipDisposeImage(target->bitmap);
    return status;
}

} // namespace Gdiplus::DllExports
