// What the OpenGL driver keeps for each window: the pixel format set on it and the pixel buffer that stands
// for its client area (made anew when the window's size changed), with a second one as the front buffer of a
// format that swaps by exchange. A window that is gone is forgotten when the
// next format is set; window handles are never reused, so a stale entry names no other window.
#pragma once

#include <windows.h>

#include <EGL/egl.h>

#include <map>
#include <mutex>

namespace tessel::opengl
{

class Drawables
{
public:
    static Drawables& Get();

    int FormatOf(HWND window); // 0 without a format
    // False when the window has another format already.
    bool SetFormat(HWND window, int format);
    // The window's pixel buffer of the given size (its back buffer); EGL_NO_SURFACE when EGL refuses it.
    EGLSurface SurfaceFor(HWND window, int width, int height);
    // For a format that swaps by exchange: the front buffer, of the back buffer's size, becomes the back
    // buffer and the other way round. The new back buffer; EGL_NO_SURFACE when EGL refuses it. `made` tells
    // that the front buffer was made just now, its content undefined.
    EGLSurface Exchange(HWND window, bool& made);

private:
    struct Drawable
    {
        int format = 0;
        EGLSurface surface = EGL_NO_SURFACE;
        EGLSurface front = EGL_NO_SURFACE; // made by the first exchange
        int width = 0;
        int height = 0;
    };

    void ForgetClosedWindows();

    std::mutex mutex_;
    std::map<HWND, Drawable> drawables_;
};

} // namespace tessel::opengl
