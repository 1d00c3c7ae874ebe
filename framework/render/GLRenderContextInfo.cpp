#include "render/GLRenderContextInfo.h"

#include "render/GLTexture.h"

namespace Vosk
{

LGLRenderContextInfo::LGLRenderContextInfo(const LongRect& rect, HWND window, bool offscreen)
    : LRenderContextInfo(rect, window, offscreen)
{
    if (window != nullptr)
    {
        // Both stay with the window: its class keeps a device context of its own.
        m_deviceContext = GetDC(window);
        m_presentingContext = GetDC(window);
    }
}

LGLRenderContextInfo::~LGLRenderContextInfo()
{
    if (m_surfaceTexture != 0 && glIsTexture(m_surfaceTexture))
    {
        glDeleteTextures(1, &m_surfaceTexture);
        DrainGLErrors();
    }
    if (window != nullptr)
    {
        ReleaseDC(window, m_presentingContext);
        ReleaseDC(window, m_deviceContext);
    }
}

void LGLRenderContextInfo::Present() const
{
    if (!offscreen)
    {
        wglSwapLayerBuffers(m_presentingContext, WGL_SWAP_MAIN_PLANE);
    }
}

void LGLRenderContextInfo::CaptureSurface()
{
    if (viewport.width <= 0 || viewport.height <= 0)
    {
        return;
    }
    if (m_surfaceTexture == 0 || !glIsTexture(m_surfaceTexture))
    {
        glGenTextures(1, &m_surfaceTexture);
    }
    glBindTexture(GL_TEXTURE_2D, m_surfaceTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    GLint window[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, window);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, window[0], window[1], viewport.width, viewport.height, 0);
    DrainGLErrors();
}

} // namespace Vosk
