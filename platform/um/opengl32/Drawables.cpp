#include "Drawables.h"

#include "EglDisplay.h"

namespace tessel::opengl
{

Drawables& Drawables::Get()
{
    static Drawables* drawables = new Drawables; // outlives windows released at exit
    return *drawables;
}

int Drawables::FormatOf(HWND window)
{
    std::lock_guard lock(mutex_);
    const auto found = drawables_.find(window);
    return found == drawables_.end() ? 0 : found->second.format;
}

bool Drawables::SetFormat(HWND window, int format)
{
    std::lock_guard lock(mutex_);
    ForgetClosedWindows();
    Drawable& drawable = drawables_[window];
    if (drawable.format != 0 && drawable.format != format)
    {
        return false;
    }
    drawable.format = format;
    return true;
}

EGLSurface Drawables::SurfaceFor(HWND window, int width, int height)
{
    const EglDisplay& egl = EglDisplay::Get();
    std::lock_guard lock(mutex_);
    Drawable& drawable = drawables_[window];
    if (drawable.surface != EGL_NO_SURFACE && drawable.width == width && drawable.height == height)
    {
        return drawable.surface;
    }
    if (drawable.surface != EGL_NO_SURFACE)
    {
        // Released by EGL once no thread has it current.
        eglDestroySurface(egl.display, drawable.surface);
        drawable.surface = EGL_NO_SURFACE;
    }
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    drawable.surface = eglCreatePbufferSurface(egl.display, egl.config, size);
    drawable.width = width;
    drawable.height = height;
    return drawable.surface;
}

void Drawables::ForgetClosedWindows()
{
    const EglDisplay& egl = EglDisplay::Get();
    for (auto entry = drawables_.begin(); entry != drawables_.end();)
    {
        if (IsWindow(entry->first))
        {
            ++entry;
            continue;
        }
        if (entry->second.surface != EGL_NO_SURFACE)
        {
            eglDestroySurface(egl.display, entry->second.surface);
        }
        entry = drawables_.erase(entry);
    }
}

} // namespace tessel::opengl
