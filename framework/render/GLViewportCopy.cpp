/*
 * Moves whole-viewport images between the drawing buffer, a texture and client memory. The clear
 * and the copies first ask OpenGL for the current viewport, so the caller must have the context
 * current and the viewport set. Drawing back and reading to memory run under a PixelCopyState,
 * whose destructor restores the caller's settings on return. Rows run from the bottom in both
 * directions, so an image returns upright, and pixel for pixel if the viewport has kept its size.
 */
#include "render/GLViewportCopy.h"

#include "render/GLTexture.h"

namespace Vosk
{
namespace
{

// A neutral state with one unit per window pixel, y upward from the viewport's bottom-left corner, for
// copying whole pixels; undone by the destructor.
class PixelCopyState
{
public:
    explicit PixelCopyState(const GLViewport& area)
    {
        // The texture binding is not in these groups, so a texture bound while this state is held
        // stays bound afterwards.
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LINE_SMOOTH);
        // Rows are packed without gaps, as in the vectors used below; a row length left by a
        // texture upload would shift every row.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, area.width, 0, area.height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
    }
    PixelCopyState(const PixelCopyState&) = delete;
    PixelCopyState& operator=(const PixelCopyState&) = delete;
    ~PixelCopyState()
    {
        // The matrices go first because popping them changes the matrix mode, which glPopAttrib
        // then returns to the caller's.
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

GLViewport GLViewport::Current()
{
    GLint area[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, area);
    return GLViewport{area[0], area[1], area[2], area[3]};
}

void ClearViewport()
{
    const GLViewport area = GLViewport::Current();
    // glClear ignores the viewport but obeys the scissor box and colour mask, so both are set here
    // and restored below.
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.x, area.y, area.width, area.height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

void CopyViewportToTexture(GLuint& texture)
{
    const GLViewport area = GLViewport::Current();
    if (area.IsEmpty())
    {
        return;
    }
    // A new name is written back to the caller, who keeps it for the next copy.
    if (texture == 0 || !glIsTexture(texture))
    {
        glGenTextures(1, &texture);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, area.x, area.y, area.width, area.height, 0);
    DrainGLErrors();
}

void DrawTextureOverViewport(GLuint texture)
{
    const GLViewport area = GLViewport::Current();
    if (area.IsEmpty() || texture == 0 || !glIsTexture(texture))
    {
        return;
    }
    const PixelCopyState state(area);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(0, 0);
    glTexCoord2f(1, 0);
    glVertex2i(area.width, 0);
    glTexCoord2f(1, 1);
    glVertex2i(area.width, area.height);
    glTexCoord2f(0, 1);
    glVertex2i(0, area.height);
    glEnd();
}

std::vector<std::uint32_t> ReadViewportPixels()
{
    const GLViewport area = GLViewport::Current();
    if (area.IsEmpty())
    {
        return {};
    }
    const PixelCopyState state(area);
    // Widened before multiplying, so a large area cannot overflow 32 bits.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.width) *
                                      static_cast<std::size_t>(area.height));
    glReadPixels(area.x, area.y, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void DrawViewportPixels(const std::vector<std::uint32_t>& pixels)
{
    const GLViewport area = GLViewport::Current();
    // A 64 x 48 viewport needs exactly 3072 values; with fewer, glDrawPixels would read past the
    // end.
    if (area.IsEmpty() ||
        pixels.size() != static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height))
    {
        return;
    }
    const PixelCopyState state(area);
    glRasterPos2i(0, 0);
    glDrawPixels(area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

} // namespace Vosk
