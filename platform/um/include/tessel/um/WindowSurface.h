// The image behind a window's client area, for the stand-in's drawing libraries (GDI, GDI+, WGL).
//
// Every top-level window owns one image of its client size, 32-bit pixels 0xAARRGGBB, rows top to bottom. A
// child window has no image of its own: it draws into its top-level window's image at its client origin. The
// image is what the headless back end keeps and tests read back, and what the X11 back end shows.
//
//   tessel::um::WindowSurfaceLock surface(hwnd); // or (hdc) for the window of a window DC
//   if (!surface) return;                        // not a window any more: ERROR_INVALID_WINDOW_HANDLE
//   uint32_t* row = surface->pixels + y * (surface->stride / 4);
//   ...
//   surface.Present(RECT{x, y, x + w, y + h});   // client coordinates
//
// The lock serialises every drawing thread and the window manager (which resizes the image when the window is
// resized) on the top-level window's image; keep it only while drawing. Deliverable code never includes this
// header.
#pragma once

#include <windef.h>

#include <cstdint>
#include <memory>

namespace tessel::user32
{
class SurfaceImage;
}

namespace tessel::um
{

struct WindowSurface
{
    uint32_t* pixels = nullptr; // the client area's top-left pixel
    int32_t width = 0;          // client width and height, in pixels
    int32_t height = 0;
    int32_t stride = 0; // bytes from one row to the next
    POINT origin{};     // the client area's position in its top-level window's image
};

class WindowSurfaceLock
{
public:
    explicit WindowSurfaceLock(HWND window);
    explicit WindowSurfaceLock(HDC deviceContext); // a DC of GetDC, GetWindowDC or BeginPaint
    ~WindowSurfaceLock();
    WindowSurfaceLock(const WindowSurfaceLock&) = delete;
    WindowSurfaceLock& operator=(const WindowSurfaceLock&) = delete;

    explicit operator bool() const { return window_ != nullptr; }
    const WindowSurface& operator*() const { return surface_; }
    const WindowSurface* operator->() const { return &surface_; }
    HWND Window() const { return window_; }

    // Marks `changed` (client coordinates, clipped to the client area) as drawn and shows it: the X11 back
    // end copies it to the display; the headless back end counts it (see tessel/um/Desktop.h).
    void Present(const RECT& changed);

private:
    std::shared_ptr<user32::SurfaceImage> image_;
    HWND window_ = nullptr;
    WindowSurface surface_;
};

} // namespace tessel::um
