// opengl32's WGL calls over EGL. A rendering context is an EGL context of the driver's one configuration; it
// is made current on a window's pixel buffer, and a swap copies that buffer into the window's image, keeping
// the back buffer as a swap-copy format promises; a format that swaps by exchange then draws on into the
// window's other buffer, which holds the frame presented before. A context is current on at most one thread,
// as on Windows.
#include "Drawables.h"
#include "EglDisplay.h"
#include "PixelFormats.h"

#include <LastError.h>

#include <tessel/um/WindowSurface.h>

#include <GL/wglext.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tessel::opengl
{
namespace
{

struct RenderingContext
{
    EGLContext context = EGL_NO_CONTEXT;
    int format = 0;
    std::thread::id owner; // the thread it is current on, or none
};

// The contexts that exist; a handle not among them is refused.
class Contexts
{
public:
    RenderingContext* Find(HGLRC handle)
    {
        std::lock_guard lock(mutex);
        const auto found = live.find(reinterpret_cast<RenderingContext*>(handle));
        return found == live.end() ? nullptr : *found;
    }

    std::mutex mutex;
    std::set<RenderingContext*> live;
};

Contexts& AllContexts()
{
    static Contexts* contexts = new Contexts; // outlives contexts deleted at exit
    return *contexts;
}

// What the calling thread has current.
struct Current
{
    RenderingContext* context = nullptr;
    HDC dc = nullptr;
    HWND window = nullptr;
    int width = 0;
    int height = 0;
};
thread_local Current current;

// Copies the current context's back buffer into the window's image (rows counted from the top there, from the
// bottom in OpenGL) and presents it. The window is opaque: the frame's alpha is not shown.
bool PresentFrame(HWND window, int width, int height)
{
    std::vector<uint32_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
    GLint readBuffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPopClientAttrib();

    um::WindowSurfaceLock surface(window);
    if (!surface)
    {
        return false;
    }
    const int rows = std::min(height, surface->height);
    const int columns = std::min(width, surface->width);
    for (int y = 0; y < rows; ++y)
    {
        const uint32_t* from =
            frame.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
        uint32_t* to = surface->pixels + static_cast<size_t>(y) * static_cast<size_t>(surface->stride / 4);
        for (int x = 0; x < columns; ++x)
        {
            to[x] = from[x] | 0xFF000000u;
        }
    }
    surface.Present(RECT{0, 0, columns, rows});
    return true;
}

// Opaque black over the whole buffer, the drawing state left as it was.
void ClearToBlack()
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

void ReleaseCurrent()
{
    if (current.context == nullptr)
    {
        return;
    }
    // A window without a back buffer that swaps by copy shows its drawing as it is made; here it is shown
    // when the context leaves it.
    if (PresentsOnRelease(Drawables::Get().FormatOf(current.window)))
    {
        glFinish();
        PresentFrame(current.window, current.width, current.height);
    }
    eglMakeCurrent(EglDisplay::Get().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    {
        std::lock_guard lock(AllContexts().mutex);
        current.context->owner = std::thread::id();
    }
    current = Current{};
}

const char kExtensions[] = "WGL_ARB_extensions_string WGL_ARB_pixel_format";

const char* WINAPI GetExtensionsStringArb(HDC hdc)
{
    return hdc != nullptr ? kExtensions : um::Fail(ERROR_INVALID_HANDLE, static_cast<const char*>(nullptr));
}

BOOL WINAPI ChoosePixelFormatArb(HDC hdc, const int* piAttribIList, const FLOAT* pfAttribFList,
                                 UINT nMaxFormats, int* piFormats, UINT* nNumFormats)
{
    if (hdc == nullptr)
    {
        return um::Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // The formats have no attribute that a float could ask about.
    if (piFormats == nullptr || nNumFormats == nullptr || (pfAttribFList != nullptr && pfAttribFList[0] != 0))
    {
        return um::Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const um::OpenGLDriverSettings settings = DriverSettings();
    const std::optional<std::vector<int>> formats =
        settings.arbFormats ? settings.arbFormats : MatchFormats(piAttribIList);
    if (!formats)
    {
        return um::Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const UINT count = std::min(static_cast<UINT>(formats->size()), nMaxFormats);
    std::copy_n(formats->begin(), count, piFormats);
    *nNumFormats = count;
    return TRUE;
}

} // namespace
} // namespace tessel::opengl

using namespace tessel::opengl;
using tessel::um::Fail;

extern "C"
{

    HGLRC WINAPI wglCreateContext(HDC hdc)
    {
        const int format = Drawables::Get().FormatOf(WindowFromDC(hdc));
        if (format == 0 || DriverSettings().refuseCreateContext)
        {
            return Fail(ERROR_INVALID_PIXEL_FORMAT, HGLRC(nullptr));
        }
        const EglDisplay& egl = EglDisplay::Get();
        eglBindAPI(EGL_OPENGL_API);
        EGLContext context = eglCreateContext(egl.display, egl.config, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT)
        {
            return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLRC(nullptr));
        }
        auto* created = new RenderingContext{context, format, {}};
        Contexts& contexts = AllContexts();
        std::lock_guard lock(contexts.mutex);
        contexts.live.insert(created);
        return reinterpret_cast<HGLRC>(created);
    }

    BOOL WINAPI wglDeleteContext(HGLRC hglrc)
    {
        RenderingContext* context = AllContexts().Find(hglrc);
        if (context == nullptr)
        {
            return Fail(ERROR_INVALID_HANDLE, FALSE);
        }
        if (context == current.context)
        {
            ReleaseCurrent();
        }
        Contexts& contexts = AllContexts();
        {
            std::lock_guard lock(contexts.mutex);
            if (context->owner != std::thread::id())
            {
                return Fail(ERROR_BUSY, FALSE);
            }
            contexts.live.erase(context);
        }
        eglDestroyContext(EglDisplay::Get().display, context->context);
        delete context;
        return TRUE;
    }

    BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc)
    {
        if (hglrc == nullptr)
        {
            ReleaseCurrent();
            return TRUE;
        }
        // As on Windows, a call that fails leaves the thread with no current context.
        const auto fail = [](DWORD error)
        {
            ReleaseCurrent();
            return Fail(error, FALSE);
        };
        RenderingContext* context = AllContexts().Find(hglrc);
        if (context == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        HWND window = WindowFromDC(hdc);
        if (window == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        if (Drawables::Get().FormatOf(window) != context->format)
        {
            return fail(ERROR_INVALID_PIXEL_FORMAT);
        }
        bool busy = false;
        {
            std::lock_guard lock(AllContexts().mutex);
            busy = context->owner != std::thread::id() && context->owner != std::this_thread::get_id();
        }
        if (busy)
        {
            return fail(ERROR_BUSY);
        }
        int width = 1;
        int height = 1;
        {
            tessel::um::WindowSurfaceLock surface(window);
            if (!surface)
            {
                return fail(ERROR_INVALID_HANDLE);
            }
            width = std::max(1, surface->width);
            height = std::max(1, surface->height);
        }
        if (current.context != context || current.window != window)
        {
            ReleaseCurrent();
        }
        const EglDisplay& egl = EglDisplay::Get();
        EGLSurface surface = Drawables::Get().SurfaceFor(window, width, height);
        eglBindAPI(EGL_OPENGL_API);
        if (surface == EGL_NO_SURFACE ||
            eglMakeCurrent(egl.display, surface, surface, context->context) != EGL_TRUE)
        {
            // Whatever EGL still binds here is let go, without presenting a frame that may not be there.
            eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            {
                std::lock_guard lock(AllContexts().mutex);
                context->owner = std::thread::id();
                if (current.context != nullptr)
                {
                    current.context->owner = std::thread::id();
                }
            }
            current = Current{};
            return Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE);
        }
        {
            std::lock_guard lock(AllContexts().mutex);
            context->owner = std::this_thread::get_id();
        }
        current = Current{context, hdc, window, width, height};
        return TRUE;
    }

    HGLRC WINAPI wglGetCurrentContext(void)
    {
        return reinterpret_cast<HGLRC>(current.context);
    }

    HDC WINAPI wglGetCurrentDC(void)
    {
        return current.dc;
    }

    BOOL WINAPI wglSwapLayerBuffers(HDC hdc, UINT fuFlags)
    {
        if ((fuFlags & WGL_SWAP_MAIN_PLANE) == 0)
        {
            return Fail(ERROR_INVALID_PARAMETER, FALSE);
        }
        HWND window = WindowFromDC(hdc);
        // The frame is read through the context, so it must be current on the window.
        if (window == nullptr || current.context == nullptr || current.window != window)
        {
            return Fail(ERROR_INVALID_HANDLE, FALSE);
        }
        if (!PresentFrame(window, current.width, current.height))
        {
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        }
        if (SwapsByExchange(Drawables::Get().FormatOf(window)))
        {
            // The context goes on drawing into what was the front buffer.
            bool made = false;
            const EGLSurface back = Drawables::Get().Exchange(window, made);
            if (back == EGL_NO_SURFACE ||
                eglMakeCurrent(EglDisplay::Get().display, back, back, current.context->context) != EGL_TRUE)
            {
                return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
            }
            if (made)
            {
                ClearToBlack(); // what the window showed before its first frame
            }
        }
        return TRUE;
    }

    BOOL WINAPI SwapBuffers(HDC hdc)
    {
        return wglSwapLayerBuffers(hdc, WGL_SWAP_MAIN_PLANE);
    }

    PROC WINAPI wglGetProcAddress(LPCSTR lpszProc)
    {
        if (lpszProc == nullptr)
        {
            return Fail(ERROR_INVALID_PARAMETER, PROC(nullptr));
        }
        if (current.context == nullptr)
        {
            return Fail(ERROR_INVALID_HANDLE, PROC(nullptr));
        }
        const std::string name(lpszProc);
        if (DriverSettings().withheldProcs.count(name) != 0)
        {
            return Fail(ERROR_PROC_NOT_FOUND, PROC(nullptr));
        }
        if (name == "wglGetExtensionsStringARB")
        {
            return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(&GetExtensionsStringArb));
        }
        if (name == "wglChoosePixelFormatARB")
        {
            return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(&ChoosePixelFormatArb));
        }
        if (name.rfind("gl", 0) == 0)
        {
            if (auto* proc = eglGetProcAddress(lpszProc))
            {
                return reinterpret_cast<PROC>(proc);
            }
        }
        return Fail(ERROR_PROC_NOT_FOUND, PROC(nullptr));
    }

} // extern "C"
