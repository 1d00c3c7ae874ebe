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

namespace
{

// A neutral state with one unit per window pixel, y upward from the viewport's bottom-left corner, for
// copying whole pixels; undone by the destructor.
class PixelCopyState
{
public:
    PixelCopyState(GLint width, GLint height)
    {
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LINE_SMOOTH);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
    }
    PixelCopyState(const PixelCopyState&) = delete;
    PixelCopyState& operator=(const PixelCopyState&) = delete;
    ~PixelCopyState()
    {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
        DrainGLErrors();
    }
};

} // namespace

void LGLRenderContextInfo::BeginOffscreenFrame()
{
    GLint area[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, area);
    if (area[2] <= 0 || area[3] <= 0)
    {
        return;
    }
    const PixelCopyState state(area[2], area[3]);
    m_underneath.resize(static_cast<std::size_t>(area[2]) * static_cast<std::size_t>(area[3]));
    glReadPixels(area[0], area[1], area[2], area[3], GL_RGBA, GL_UNSIGNED_BYTE, m_underneath.data());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_surfaceTexture != 0 && glIsTexture(m_surfaceTexture))
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_surfaceTexture);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2i(0, 0);
        glTexCoord2f(1, 0);
        glVertex2i(area[2], 0);
        glTexCoord2f(1, 1);
        glVertex2i(area[2], area[3]);
        glTexCoord2f(0, 1);
        glVertex2i(0, area[3]);
        glEnd();
    }
}

void LGLRenderContextInfo::EndOffscreenFrame()
{
    GLint area[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, area);
    if (area[2] <= 0 || area[3] <= 0)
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
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, area[0], area[1], area[2], area[3], 0);
    const std::size_t pixels = static_cast<std::size_t>(area[2]) * static_cast<std::size_t>(area[3]);
    if (m_underneath.size() == pixels)
    {
        const PixelCopyState state(area[2], area[3]);
        glRasterPos2i(0, 0);
        glDrawPixels(area[2], area[3], GL_RGBA, GL_UNSIGNED_BYTE, m_underneath.data());
    }
    m_underneath.clear();
    DrainGLErrors();
}

} // namespace Vosk
