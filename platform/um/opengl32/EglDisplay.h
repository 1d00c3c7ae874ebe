// The EGL display that OpenGL draws through: Mesa's surfaceless platform, one RGBA configuration with depth
// and stencil, for pixel buffers, with the desktop OpenGL API (a compatibility profile, so OpenGL 1.1 calls
// work as they are).
#pragma once

#include <EGL/egl.h>

namespace tessel::opengl
{

class EglDisplay
{
public:
    // The process's display, initialised on first use; null members when EGL cannot serve.
    static const EglDisplay& Get();

    explicit operator bool() const { return display != EGL_NO_DISPLAY && config != nullptr; }

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLint depthBits = 0;
    EGLint stencilBits = 0;

private:
    EglDisplay();
};

} // namespace tessel::opengl
