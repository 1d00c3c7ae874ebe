// The OpenGL back end's drawing target: a window whose pixel format the renderer has set, on whose device
// context the renderer's OpenGL context is made current for a frame, and which a second device context
// presents. An offscreen context keeps the image of its last frame in a texture (rows from the bottom), which
// other frames draw and scrolling moves.
#pragma once

#include "render/Renderer.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace Vosk
{

class LGLRenderContextInfo : public LRenderContextInfo
{
public:
    static RCPtr<LGLRenderContextInfo> Create(const LongRect& rect, HWND window, bool offscreen)
    {
        return RCPtr<LGLRenderContextInfo>(new LGLRenderContextInfo(rect, window, offscreen));
    }

    // The driver's largest viewport, read while the renderer's context is current.
    LongPoint GetMaxSurfaceSize() const override { return m_maxViewport; }
    void SetMaxSurfaceSize(const LongPoint& size) { m_maxViewport = size; }

    // Swaps the main plane of a window context; an offscreen context is never presented.
    void Present() const;

    HDC GetDeviceContext() const { return m_deviceContext; }
    // The texture holding the offscreen image (0 before the first frame).
    GLuint GetSurfaceTexture() const { return m_surfaceTexture; }
    // An offscreen frame draws where its window draws: at its start the window's pixels under the viewport
    // are kept and the surface's last image put there (transparent before the first frame); at its end the
    // image is taken into the surface texture and the window's pixels are put back.
    void BeginOffscreenFrame();
    void EndOffscreenFrame();

protected:
    LGLRenderContextInfo(const LongRect& rect, HWND window, bool offscreen);
    ~LGLRenderContextInfo() override;

private:
    LongPoint m_maxViewport{0, 0};
    HDC m_deviceContext = nullptr;
    HDC m_presentingContext = nullptr;
    GLuint m_surfaceTexture = 0;
    std::vector<std::uint32_t> m_underneath;
};

} // namespace Vosk
