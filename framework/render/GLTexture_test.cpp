// Textures, display lists and tessellated polygons inside a frame of the OpenGL renderer: texture sizes and
// upload parameters, lists that draw only when called, and the bounds of a block.
#include "render/GLTexture.h"

#include "render/GLDisplayList.h"
#include "render/GLRenderer.h"
#include "render/GLTestApplication.h"
#include "render/GdiplusTestWindow.h"

#include <vector>

namespace Vosk
{
namespace
{

constexpr int Width = 64;
constexpr int Height = 48;

// Each test body runs inside an open frame: SetUp starts it and paints the window opaque white,
// the background that later checks expect as 0xFFFFFFFF. The body draws, calls Present to close
// the frame, and only then reads pixels from the window.
class GLResourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        renderer = LRenderer::Create(LRenderer::TypeOpenGL, LongRect{0, 0, Width, Height}, window.handle);
        ASSERT_EQ(
            renderer->InitRenderContextInfo(LongRect{0, 0, Width, Height}, window.handle, false, context), 0);
        renderer->RenderStart(context);
        renderer->PushClip(DoubleRect{0, 0, Width, Height}, DoubleRect{0, 0, Width, Height},
                           ConstRCPtr<LStencil>(), false);
        renderer->FillRect(LongRect{0, 0, Width, Height}, Color(0xFFFFFFFFu), true);
    }
    void TearDown() override
    {
        // A test that has already called Present has cleared the context, so its frame is not
        // finished a second time. TearDown ends the frame for a test that only inspected state.
        if (context)
        {
            Present();
        }
    }

    void Present()
    {
        // Undoes the PushClip of SetUp, and has to come before the frame is finished.
        renderer->PopState();
        renderer->RenderFinish(context);
        context = ConstRCPtr<LRenderContextInfo>();
    }

    std::uint32_t Pixel(int x, int y) const { return window.Pixel(x, y); }

    RCPtr<GLTestApplication> application = GLTestApplication::Create();
    // Declared before the renderer and the context, so both are destroyed while the window they
    // were given still exists.
    GdiplusTestWindow window{Width, Height};
    RCPtr<LRenderer> renderer;
    ConstRCPtr<LRenderContextInfo> context;
};

TEST(GLTexture, SizesArePowersOfTwoUpTo16384)
{
    // 100 lies between 64 and 128 and goes up, while an exact power such as 64 stays. 20000 would
    // need 32768 and is held at LargestSize.
    EXPECT_EQ(LGLTexture::TextureSize(100), 128);
    EXPECT_EQ(LGLTexture::TextureSize(60), 64);
    EXPECT_EQ(LGLTexture::TextureSize(64), 64);
    EXPECT_EQ(LGLTexture::TextureSize(1), 1);
    EXPECT_EQ(LGLTexture::TextureSize(0), 0);
    EXPECT_EQ(LGLTexture::TextureSize(20000), 16384);
}

TEST_F(GLResourceTest, ABitmapFillsTheTopLeftOfItsTexture)
{
    const ConstRCPtr<LBitmap> bitmap = LBitmap::CreateFilledBitmap(LongPoint{100, 60}, Color(0xFFFF0000u));
    const RCPtr<LGLTexture> texture = LGLTexture::CreateFromBitmap(bitmap);
    EXPECT_EQ(texture->GetTextureWidth(), 128.0f);
    EXPECT_EQ(texture->GetTextureHeight(), 64.0f);
    EXPECT_EQ(texture->GetImageWidth(), 100.0f);
    EXPECT_EQ(texture->GetImageHeight(), 60.0f);
    ASSERT_TRUE(glIsTexture(texture->GetName()));
    GLint filter = 0;
    GLint wrap = 0;
    // These calls read the texture bound at the moment, so the check relies on CreateFromBitmap
    // leaving its texture bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(wrap, GL_CLAMP);

    // Image pixels map one to one: the image's (10, 10) to (30, 30) onto the same size on the screen.
    texture->Draw({10, 10, 30, 30}, {5, 5, 25, 25});
    Present();
    // Right and bottom edges are exclusive: a quad from 5 to 25 paints pixels 5 to 24, and pixel
    // 25 keeps the white background.
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(24, 24), 0xFFFF0000u);
    EXPECT_EQ(Pixel(25, 25), 0xFFFFFFFFu);
}

TEST_F(GLResourceTest, UploadTakesFlagsRowLengthAndAlignmentFromTheRecord)
{
    // 100 pixels of 4 bytes in rows of 402 bytes.
    std::vector<std::uint8_t> pixels(402 * 3, 0xFF);
    // The record only borrows the vector's bytes, since SetData gets false for ownership, so the
    // vector has to outlive the uploads from it.
    GLPixelRecord record;
    record.format = GL_BGRA_EXT;
    record.type = GL_UNSIGNED_BYTE;
    record.SetData(pixels.data(), false);
    record.width = 100;
    record.height = 3;
    record.stride = 402;
    record.pixelSize = 4;
    const RCPtr<LGLTexture> texture = LGLTexture::Create();
    texture->Upload(record, GL_RGBA8, LGLTexture::UploadNearest);
    GLint rowLength = 0;
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(rowLength, 100);
    EXPECT_EQ(alignment, 4) << "the smallest power of two above 402 mod 4";
    GLint minFilter = 0;
    GLint magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
    // 100 columns go up to 128 and 3 rows to 4.
    EXPECT_EQ(texture->GetTextureWidth(), 128.0f);
    EXPECT_EQ(texture->GetTextureHeight(), 4.0f);

    // Repeat wrapping makes the image the texture's size.
    texture->Upload(record, GL_RGBA8, LGLTexture::UploadRepeat);
    // With the image only 100 wide, the unfilled columns from 100 to 128 would show at every
    // repetition, so it is stretched over the full 128 x 4 storage.
    EXPECT_EQ(texture->GetImageWidth(), 128.0f);
    EXPECT_EQ(texture->GetImageHeight(), 4.0f);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    // The record started out borrowing, so ownership here shows that Upload swapped in a new
    // buffer, which the record frees itself.
    EXPECT_TRUE(record.owned) << "rescaled into a buffer of its own";
}

TEST_F(GLResourceTest, DisplayListsDrawWhenCalledAndKeepToTheirBlock)
{
    const RCPtr<LGLDisplayList> list = LGLDisplayList::Create(1);
    EXPECT_EQ(list->Call(0, 1), VOSK_E_FAIL) << "no names yet";
    EXPECT_EQ(list->EndList(), VOSK_E_FAIL);
    ASSERT_EQ(list->NewList(0), 0);
    // Issued between NewList and EndList, this fill goes into the list and leaves the window
    // untouched.
    renderer->FillRect(LongRect{2, 2, 10, 10}, Color(0xFF0000FFu), true);
    ASSERT_EQ(list->EndList(), 0);
    // The block was created with room for one list, so a range of two starting at 0 runs past its
    // end.
    EXPECT_EQ(list->Call(0, 2), VOSK_E_INVALIDARG);
    // The origin in force at the call moves the compiled fill: columns 2 to 11 land on 32 to 41,
    // rows 2 to 11 on 22 to 31.
    renderer->TranslateOrigin(DoublePoint{30, 20});
    EXPECT_EQ(list->Call(0, 1), 0);
    renderer->TranslateOrigin(DoublePoint{-30, -20});
    const GLuint base = list->GetBase();
    Present();
    EXPECT_EQ(Pixel(5, 5), 0xFFFFFFFFu) << "compiled, not drawn";
    EXPECT_EQ(Pixel(32, 22), 0xFF0000FFu);
    EXPECT_EQ(Pixel(41, 31), 0xFF0000FFu);
    EXPECT_EQ(Pixel(42, 32), 0xFFFFFFFFu);
    EXPECT_NE(base, static_cast<GLuint>(-1));
}

TEST_F(GLResourceTest, ConcavePolygonsAreTessellatedIntoTheirInside)
{
    PolylineT<float> l;
    // Flat x, y pairs of an L shape: a square from 10 to 40 with its upper right quarter cut out.
    for (float value : {10.0f, 10.0f, 25.0f, 10.0f, 25.0f, 25.0f, 40.0f, 25.0f, 40.0f, 40.0f, 10.0f, 40.0f})
    {
        l.points.Add(value);
    }
    // Tessellate receives points alone, so the green comes from the current OpenGL colour, with
    // texturing off to keep it unmodified.
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 1, 0, 1);
    CGLPolygon().Tessellate(l);
    Present();
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            // Pixel (30, 20) lies in the notch and must stay white, though a fill of the convex
            // outline would cover it.
            const bool inside = x >= 10 && x < 40 && y >= 10 && y < 40 && !(x >= 25 && y < 25);
            ASSERT_EQ(Pixel(x, y), inside ? 0xFF00FF00u : 0xFFFFFFFFu) << x << "," << y;
        }
    }
}

} // namespace
} // namespace Vosk
