/*
 * Keeps a pixel format and up to two EGL pbuffers for each window, in one map guarded by a mutex.
 * A format is set once, SurfaceFor makes the drawing surface at the wanted size, and Exchange
 * swaps it with a second one made on first use. Setting a format also clears out windows that have
 * closed.
 */
#include "Drawables.h"

#include "EglDisplay.h"

#include <utility>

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
    // Looks up without inserting; 0 means no format has been set.
    const auto found = drawables_.find(window);
    return found == drawables_.end() ? 0 : found->second.format;
}

bool Drawables::SetFormat(HWND window, int format)
{
    std::lock_guard lock(mutex_);
    ForgetClosedWindows();
    Drawable& drawable = drawables_[window];
    // Setting the same format again succeeds, but a different one is refused.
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
    // A size change falls through and drops both buffers, so front and back keep equal sizes.
    if (drawable.surface != EGL_NO_SURFACE && drawable.width == width && drawable.height == height)
    {
        return drawable.surface;
    }
    // Released by EGL once no thread has them current.
    for (EGLSurface* buffer : {&drawable.surface, &drawable.front})
    {
        if (*buffer != EGL_NO_SURFACE)
        {
            eglDestroySurface(egl.display, *buffer);
            *buffer = EGL_NO_SURFACE;
        }
    }
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    drawable.surface = eglCreatePbufferSurface(egl.display, egl.config, size);
    drawable.width = width;
    drawable.height = height;
    return drawable.surface;
}

EGLSurface Drawables::Exchange(HWND window, bool& made)
{
    const EglDisplay& egl = EglDisplay::Get();
    std::lock_guard lock(mutex_);
    Drawable& drawable = drawables_[window];
    // Tells the caller that the surface it receives is new and holds no earlier frame.
    made = drawable.front == EGL_NO_SURFACE;
    if (made)
    {
        const EGLint size[] = {EGL_WIDTH, drawable.width, EGL_HEIGHT, drawable.height, EGL_NONE};
        drawable.front = eglCreatePbufferSurface(egl.display, egl.config, size);
        if (drawable.front == EGL_NO_SURFACE)
        {
            return EGL_NO_SURFACE;
        }
    }
    std::swap(drawable.surface, drawable.front);
    return drawable.surface;
}

// The caller must hold mutex_, as this walks and changes the map without locking.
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
        for (EGLSurface buffer : {entry->second.surface, entry->second.front})
        {
            if (buffer != EGL_NO_SURFACE)
            {
                eglDestroySurface(egl.display, buffer);
            }
        }
        // erase returns the next entry, so the loop header does not advance.
        entry = drawables_.erase(entry);
    }
}

} // namespace tessel::opengl
