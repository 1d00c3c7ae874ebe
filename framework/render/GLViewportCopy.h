// Whole-viewport copies of the OpenGL back end, each in a neutral state with one unit per pixel that is
// undone afterwards: the drawing buffer's pixels into a texture (rows from the bottom), a texture back over
// the viewport, and client memory to and from the buffer. An offscreen surface keeps its image this way, and
// a window frame outlives a swap that does not keep the back buffer.
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace Vosk
{

// The current viewport as x, y, width and height.
struct GLViewport
{
    GLint x = 0;
    GLint y = 0;
    GLint width = 0;
    GLint height = 0;

    static GLViewport Current();
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// Clears the viewport, and nothing beyond it, to transparent black.
void ClearViewport();
// Copies the viewport into the texture, which is made when it is 0 or no longer known.
void CopyViewportToTexture(GLuint& texture);
// Draws the whole texture over the viewport, replacing what lies there (transparent texels included).
void DrawTextureOverViewport(GLuint texture);
// Reads the viewport's pixels as RGBA bytes, and draws pixels read so back in place.
std::vector<std::uint32_t> ReadViewportPixels();
void DrawViewportPixels(const std::vector<std::uint32_t>& pixels);

} // namespace Vosk
