// LGLTexture: one OpenGL texture object and the image uploaded into its top-left corner, in a power-of-two
// storage the implementation accepts. DrawBitmap keeps one per bitmap image; each cached glyph font is one
// (its atlas). Used only while the renderer's OpenGL context is current; OpenGL errors are drained.
#pragma once

#include "app/Bitmap.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>

namespace Vosk
{

// An image handed to LGLTexture::Upload: rows from the top, stride bytes apart.
struct GLPixelRecord
{
    GLPixelRecord() = default;
    GLPixelRecord(const GLPixelRecord&) = delete;
    GLPixelRecord& operator=(const GLPixelRecord&) = delete;
    ~GLPixelRecord() { Clear(); }

    // Points the record at new data, freeing data it owned.
    void SetData(void* newData, bool own);
    // Frees owned data and zeroes every field.
    void Clear();

    GLenum format = 0;
    GLenum type = 0;
    bool owned = false;
    void* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::int32_t pixelSize = 0;
};

class LGLTexture : public virtual LRefCountedObject
{
public:
    static constexpr std::uint32_t UploadNearest = 1;
    static constexpr std::uint32_t UploadRepeat = 2;
    static constexpr std::uint32_t UploadMipmaps = 4;
    // No texture size beyond this is tried.
    static constexpr std::int32_t LargestSize = 16384;

    static RCPtr<LGLTexture> Create() { return RCPtr<LGLTexture>(new LGLTexture()); }
    // A texture holding the whole image of the bitmap (for a sub-bitmap, the image it shares).
    static RCPtr<LGLTexture> CreateFromBitmap(const ConstRCPtr<LBitmap>& bitmap);

    // Creates or respecifies the storage and fills its top-left corner with the record's image; the record
    // may be replaced by a rescaled or converted copy.
    void Upload(GLPixelRecord& record, GLenum internalFormat, std::uint32_t flags);
    // One textured quad; both rectangles as left, top, right, bottom, the source in image pixels.
    void Draw(const float (&source)[4], const float (&destination)[4]) const;

    GLuint GetName() const { return m_name; }
    float GetTextureWidth() const { return m_textureWidth; }
    float GetTextureHeight() const { return m_textureHeight; }
    float GetImageWidth() const { return m_imageWidth; }
    float GetImageHeight() const { return m_imageHeight; }

    // The power of two that a dimension of the image gets: at least the value, at most LargestSize, 0 for 0.
    static std::int32_t TextureSize(std::int32_t imageSize);

protected:
    LGLTexture() = default;
    ~LGLTexture() override;

private:
    // Halves the texture size until the proxy accepts it; the divisor applied.
    std::int32_t FitTextureSize(GLenum internalFormat, GLenum format, GLenum type);

    GLenum m_target = GL_TEXTURE_2D;
    GLuint m_name = static_cast<GLuint>(-1);
    float m_textureWidth = 0;
    float m_textureHeight = 0;
    float m_imageWidth = 0;
    float m_imageHeight = 0;
    ConstRCPtr<LBitmap> m_sourceBitmap;
};

// Calls glGetError until it answers GL_NO_ERROR: OpenGL errors are not reported.
void DrainGLErrors();

} // namespace Vosk
