/*
 * Turns pixel records into OpenGL textures and draws rectangles cut from them. A bitmap is wrapped
 * in a GLPixelRecord and passed to Upload, which picks power-of-two storage, lets FitTextureSize
 * shrink it until the driver accepts it, then rescales or converts the record before sending it.
 * The texture and image sizes left in the members are shared state: Draw divides by the texture
 * size, so an upload has to come first for its coordinates to be meaningful. Errors are drained
 * around GL calls so that a stale one is not taken for the result of a later call.
 */
#include "render/GLTexture.h"

#include <GL/glu.h>

#include <cstdlib>
#include <cstring>

namespace Vosk
{

// glGetError hands back and clears one recorded error per call, and several can be pending, hence
// the loop.
void DrainGLErrors()
{
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

// Frees the old buffer only if the record owns it and the pointer really changes, so passing the
// same pointer again just alters ownership. Owned buffers are released with std::free and must
// therefore come from malloc or calloc.
void GLPixelRecord::SetData(void* newData, bool own)
{
    if (owned && data != nullptr && data != newData)
    {
        std::free(data);
    }
    data = newData;
    owned = own;
}

void GLPixelRecord::Clear()
{
    SetData(nullptr, false);
    format = 0;
    type = 0;
    width = 0;
    height = 0;
    stride = 0;
    pixelSize = 0;
}

namespace
{

// The unpack state a record's rows need: its row length in pixels and an alignment for the remainder.
void SetUnpackState(const GLPixelRecord& record)
{
    // A cleared record has a pixel size of 0, which would divide by zero below; the unpack state
    // is then left as it was.
    if (record.pixelSize <= 0)
    {
        return;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, record.stride / record.pixelSize);
    const std::int32_t remainder = record.stride % record.pixelSize;
    // Finds the smallest power of two above the leftover bytes. Five 3-byte pixels in a 16-byte
    // stride give row length 5 and remainder 1, so alignment 2 rounds 15 bytes up to 16.
    std::int32_t alignment = 1;
    while (alignment <= remainder)
    {
        alignment *= 2;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

} // namespace

// A null bitmap or one without readable pixels still yields a texture object, with nothing
// uploaded.
RCPtr<LGLTexture> LGLTexture::CreateFromBitmap(const ConstRCPtr<LBitmap>& bitmap)
{
    RCPtr<LGLTexture> texture = Create();
    texture->m_sourceBitmap = bitmap;
    const ConstRCPtr<LBitmapData> pixels = bitmap ? bitmap->GetBitmapData() : ConstRCPtr<LBitmapData>();
    if (!pixels || pixels->PixelAt(0, 0) == nullptr)
    {
        return texture;
    }
    GLPixelRecord record;
    record.format = GL_BGRA_EXT;
    record.type = GL_UNSIGNED_BYTE;
    // The pixels are borrowed from the bitmap data, so the record must not free them.
    record.SetData(pixels->PixelAt(0, 0), false);
    record.width = static_cast<std::int32_t>(pixels->GetWidth());
    record.height = static_cast<std::int32_t>(pixels->GetHeight());
    record.stride = pixels->GetStride();
    record.pixelSize = 4;
    texture->Upload(record, GL_RGBA8, 0);
    return texture;
}

LGLTexture::~LGLTexture()
{
    // The all-ones name is tested before GL is asked; glIsTexture then also rejects 0 and names
    // that are already deleted.
    if (m_name != static_cast<GLuint>(-1) && glIsTexture(m_name))
    {
        glDeleteTextures(1, &m_name);
        DrainGLErrors();
    }
    m_textureWidth = m_textureHeight = m_imageWidth = m_imageHeight = 0;
}

// Rounds up to a power of two, so 100 gives 128 and 128 stays 128. Doubling stops once LargestSize
// is reached, and an empty side gives 0.
std::int32_t LGLTexture::TextureSize(std::int32_t imageSize)
{
    if (imageSize <= 0)
    {
        return 0;
    }
    std::int32_t size = 1;
    while (size < imageSize && size < LargestSize)
    {
        size *= 2;
    }
    return size;
}

// Probes the proxy target, which checks a size without allocating storage, and halves both sides
// together after each refusal. If 4096 by 2048 is refused and 2048 by 1024 accepted, the members
// hold the latter and the divisor returned is 2.
std::int32_t LGLTexture::FitTextureSize(GLenum internalFormat, GLenum format, GLenum type)
{
    if (!glIsTexture(m_name))
    {
        glGenTextures(1, &m_name);
    }
    glBindTexture(m_target, m_name);
    // Errors left from earlier calls would otherwise look like a refusal of the first probe.
    DrainGLErrors();
    std::int32_t divisor = 1;
    GLint testFormat = static_cast<GLint>(internalFormat);
    auto width = static_cast<GLint>(m_textureWidth);
    auto height = static_cast<GLint>(m_textureHeight);
    while (width > 1 && height > 1)
    {
        glTexImage2D(GL_PROXY_TEXTURE_2D, 0, testFormat, width, height, 0, format, type, nullptr);
        if (glGetError() == GL_NO_ERROR)
        {
            GLint acceptedWidth = 0;
            glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &acceptedWidth);
            // A proxy that cannot hold the size answers a width of 0 without an error.
            if (acceptedWidth != 0)
            {
                break;
            }
        }
        else
        {
            GLint reportedWidth = 0;
            GLint reportedHeight = 0;
            glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &reportedWidth);
            glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &reportedHeight);
            glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_COMPONENTS, &testFormat);
            if (reportedWidth == width && reportedHeight == height)
            {
                break;
            }
        }
        width /= 2;
        height /= 2;
        divisor *= 2;
    }
    m_textureWidth = static_cast<float>(width);
    m_textureHeight = static_cast<float>(height);
    DrainGLErrors();
    return divisor;
}

// Works on the record in place: after scaling or alpha conversion it describes a new buffer that
// it owns, no longer the caller's pixels.
void LGLTexture::Upload(GLPixelRecord& record, GLenum internalFormat, std::uint32_t flags)
{
    if (!glIsTexture(m_name))
    {
        glGenTextures(1, &m_name);
    }
    glBindTexture(m_target, m_name);
    const bool alpha = internalFormat == GL_ALPHA8 || internalFormat == GL_ALPHA4;
    const GLenum format = alpha ? GL_ALPHA : record.format;
    const GLenum type = alpha ? GL_UNSIGNED_BYTE : record.type;
    m_imageWidth = static_cast<float>(record.width);
    m_imageHeight = static_cast<float>(record.height);
    m_textureWidth = static_cast<float>(TextureSize(record.width));
    m_textureHeight = static_cast<float>(TextureSize(record.height));

    const bool nearest = (flags & UploadNearest) != 0;
    const bool mipmaps = (flags & UploadMipmaps) != 0;
    // A mipmap filter is chosen only with UploadMipmaps, because a texture lacking its smaller
    // levels is incomplete under such a filter.
    const GLint minFilter = nearest ? (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                    : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    const GLint wrap = (flags & UploadRepeat) != 0 ? GL_REPEAT : GL_CLAMP;
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, wrap);
    DrainGLErrors();

    const std::int32_t divisor = FitTextureSize(internalFormat, format, type);
    const auto textureWidth = static_cast<std::int32_t>(m_textureWidth);
    const auto textureHeight = static_cast<std::int32_t>(m_textureHeight);
    // Reserves storage without pixels, since the image may cover only part of it: 100 by 60 pixels
    // sit in a 128 by 64 texture.
    glTexImage2D(m_target, 0, static_cast<GLint>(internalFormat), textureWidth, textureHeight, 0, format,
                 type, nullptr);
    DrainGLErrors();

    if (record.data == nullptr || record.width <= 0 || record.height <= 0)
    {
        return;
    }
    // Repeating wraps at the texture's edge, not the image's, so the image has to fill the
    // texture; after a shrink it has to be reduced to fit.
    if ((divisor > 1 || (flags & UploadRepeat) != 0) &&
        (record.width != textureWidth || record.height != textureHeight) && textureWidth > 0 &&
        textureHeight > 0)
    {
        // Rows are padded to 4 bytes to match the pack alignment set below, which governs how
        // gluScaleImage writes its output.
        const std::int32_t stride = (textureWidth * record.pixelSize + 3) / 4 * 4;
        void* scaled =
            std::calloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(textureHeight), 1);
        if (scaled == nullptr)
        {
            return;
        }
        // Has to run while the record still holds the source's stride.
        SetUnpackState(record);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gluScaleImage(record.format, record.width, record.height, record.type, record.data, textureWidth,
                      textureHeight, record.type, scaled);
        DrainGLErrors();
        // Replaced only after scaling has read the old pixels, as this call may free them.
        record.SetData(scaled, true);
        record.width = textureWidth;
        record.height = textureHeight;
        record.stride = stride;
        m_imageWidth = m_textureWidth;
        m_imageHeight = m_textureHeight;
    }
    if (alpha && record.pixelSize == 4)
    {
        // Dark pixels become opaque: a mask drawn black on white reads as coverage.
        const std::int32_t stride = (record.width + 3) / 4 * 4;
        auto* bytes = static_cast<unsigned char*>(
            std::calloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(record.height), 1));
        if (bytes == nullptr)
        {
            return;
        }
        for (std::int32_t y = 0; y < record.height; ++y)
        {
            const auto* row = static_cast<const unsigned char*>(record.data) +
                              static_cast<std::size_t>(y) * static_cast<std::size_t>(record.stride);
            for (std::int32_t x = 0; x < record.width; ++x)
            {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, row + 4 * x, 4);
                // A pixel with all four bytes zero keeps the 0 from calloc and stays transparent,
                // whereas black with a nonzero alpha becomes 255.
                if (pixel == 0)
                {
                    continue;
                }
                const double red = (pixel >> 16) & 0xFF;
                const double green = (pixel >> 8) & 0xFF;
                const double blue = pixel & 0xFF;
                // Opaque pure red weighs 76.5, cut to 76, and is stored as 179. The source alpha
                // does not scale the result.
                const auto luminance = static_cast<std::int32_t>(0.30 * red + 0.59 * green + 0.11 * blue);
                bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + x] =
                    static_cast<unsigned char>(255 - luminance);
            }
        }
        // Also frees the scaled buffer if the step above made one; borrowed pixels are left alone.
        record.SetData(bytes, true);
        record.format = GL_ALPHA;
        record.type = GL_UNSIGNED_BYTE;
        record.stride = stride;
        record.pixelSize = 1;
    }
    // Set again because scaling or conversion may have changed the stride and pixel size.
    SetUnpackState(record);
    if (mipmaps)
    {
        gluBuild2DMipmaps(m_target, static_cast<GLint>(internalFormat), record.width, record.height,
                          record.format, record.type, record.data);
    }
    else
    {
        glTexSubImage2D(m_target, 0, 0, 0, record.width, record.height, record.format, record.type,
                        record.data);
    }
    DrainGLErrors();
}

// Both rectangles are left, top, right, bottom, the source in texture pixels. With a 128 by 64
// texture, a source edge at 100, 60 maps to 0.78125, 0.9375.
void LGLTexture::Draw(const float (&source)[4], const float (&destination)[4]) const
{
    glEnable(m_target);
    glBindTexture(m_target, m_name);
    // A size of 0 is replaced by 1 to avoid dividing by zero.
    const float width = m_textureWidth > 0 ? m_textureWidth : 1.0f;
    const float height = m_textureHeight > 0 ? m_textureHeight : 1.0f;
    const float left = source[0] / width;
    const float top = source[1] / height;
    const float right = source[2] / width;
    const float bottom = source[3] / height;
    glBegin(GL_QUADS);
    glTexCoord2f(left, top);
    glVertex2f(destination[0], destination[1]);
    glTexCoord2f(left, bottom);
    glVertex2f(destination[0], destination[3]);
    glTexCoord2f(right, bottom);
    glVertex2f(destination[2], destination[3]);
    glTexCoord2f(right, top);
    glVertex2f(destination[2], destination[1]);
    glEnd();
    // Texturing is left off for the target whatever its state before the call, while the binding
    // remains.
    glDisable(m_target);
}

} // namespace Vosk
