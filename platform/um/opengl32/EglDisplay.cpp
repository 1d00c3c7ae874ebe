/*
 * Opens the process's EGL display and picks one configuration for it. The constructor works on
 * local candidates and writes display and config last, so a failed step leaves both null and the
 * object tests false. Callers go through Get and test the result before using the members.
 */
#include "EglDisplay.h"

#include <EGL/eglext.h>

namespace tessel::opengl
{

const EglDisplay& EglDisplay::Get()
{
    // The constructor runs on the first call, and threads that arrive meanwhile wait for it. A
    // failure is kept too: later calls do not try again.
    static const EglDisplay instance;
    return instance;
}

EglDisplay::EglDisplay()
{
    const auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
    {
        return;
    }
    EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (candidate == EGL_NO_DISPLAY || eglInitialize(candidate, &major, &minor) != EGL_TRUE)
    {
        return;
    }
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_ALPHA_SIZE,
                             8,
                             EGL_DEPTH_SIZE,
                             24,
                             EGL_STENCIL_SIZE,
                             8,
                             EGL_NONE};
    EGLConfig chosen = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(candidate, wanted, &chosen, 1, &count) != EGL_TRUE || count < 1)
    {
        eglTerminate(candidate);
        return;
    }
    // The sizes asked for above are minimums, so the chosen configuration's real depth and stencil
    // sizes are read back.
    eglGetConfigAttrib(candidate, chosen, EGL_DEPTH_SIZE, &depthBits);
    eglGetConfigAttrib(candidate, chosen, EGL_STENCIL_SIZE, &stencilBits);
    display = candidate;
    config = chosen;
}

} // namespace tessel::opengl
