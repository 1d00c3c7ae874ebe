/*
 * Ties a window's two device contexts to a texture that holds an offscreen image. An offscreen
 * frame borrows the window's own pixels: its start saves them and draws the last image, its end
 * stores the new image and draws the saved pixels back.
 */
#include "render/GLRenderContextInfo.h"

#include "render/GLTexture.h"
#include "render/GLViewportCopy.h"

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

void LGLRenderContextInfo::BeginOffscreenFrame()
{
    m_underneath = ReadViewportPixels();
    if (m_underneath.empty())
    {
        return;
    }
    ClearViewport();
    DrawTextureOverViewport(m_surfaceTexture);
}

void LGLRenderContextInfo::EndOffscreenFrame()
{
    // The image is taken before the saved pixels go back; the other order would store the window's
    // picture as the surface's.
    CopyViewportToTexture(m_surfaceTexture);
    DrawViewportPixels(m_underneath);
    m_underneath.clear();
}

} // namespace Vosk
