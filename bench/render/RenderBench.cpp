// One frame of a busy panel drawn into a 1024 x 768 window through each renderer back end: 200 filled
// rectangles, 50 images and 20 lines of text, presented into the window's image. Reports frames per second,
// for the graphics libraries themselves and for the framework's GDI+ and OpenGL renderers over them.
#include "render/GDIRenderer.h"
#include "render/GLRenderer.h"

#include <windows.h>

#include <gdiplus.h>

#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace
{

// The scene is fixed by these constants and by position formulas repeated in each drawing loop, so
// a change to one loop must be made in all three or the frame rates no longer compare. The setup
// before each loop is outside the timing, while everything inside it, presentation included,
// counts towards a frame.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kRectangles = 200;
constexpr int kImages = 50;
constexpr int kTextLines = 20;
constexpr int kImageSize = 32;
constexpr int kGlyphsPerLine = 40;
constexpr const WCHAR* kLine = L"Input 1 gain +12.0 dB  phantom power on  ";

// Multiplies modulo 2^32 and keeps the upper 24 bits as red, green and blue under a full alpha
// byte, so neighbouring indices get unlike colours. Index 0 gives opaque black, 1 gives 0xFF9E3779
// and 2 gives 0xFF3C6EF3.
uint32_t ColourOf(int i)
{
    return 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
}

// Owns a visible window and its device context for one benchmark run. The popup style has no
// frame, so the client area is the full kWidth by kHeight.
class BenchWindow
{
public:
    BenchWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"RenderBenchWindow";
        wc.hInstance = GetModuleHandleW(nullptr);
        // The class is never unregistered, so for a second window in the same process this call
        // fails and the creation below uses the class already there.
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"RenderBenchWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        dc = GetDC(window);
    }
    ~BenchWindow()
    {
        // The context belongs to the window, so it is given back before the window is destroyed.
        ReleaseDC(window, dc);
        DestroyWindow(window);
    }
    HWND window = nullptr;
    HDC dc = nullptr;
};

// Keeps GDI+ started for the length of a scope. Declare it before whatever uses GDI+: locals are
// destroyed in reverse order, so the shutdown then comes last.
class GdiplusSession
{
public:
    GdiplusSession()
    {
        GdiplusStartupInput input;
        GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession() { GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

// Builds a checker of 4-pixel blocks in opaque blue and half-transparent white, so drawing it
// needs blending. Pixel (4, 0) has 4 ^ 0 = 4 and is blue; (4, 4) has 4 ^ 4 = 0 and is white. The
// caller disposes of the image.
GpBitmap* NewImage()
{
    GpBitmap* image = nullptr;
    // With no pixel memory passed in, GDI+ allocates its own and the stride of 0 is not used.
    GdipCreateBitmapFromScan0(kImageSize, kImageSize, 0, PixelFormat32bppARGB, nullptr, &image);
    for (int y = 0; y < kImageSize; ++y)
    {
        for (int x = 0; x < kImageSize; ++x)
        {
            GdipBitmapSetPixel(image, x, y, ((x ^ y) & 4) != 0 ? 0xFF3060C0 : 0x80FFFFFF);
        }
    }
    return image;
}

void BM_GdiplusFrame(benchmark::State& state)
{
    GdiplusSession gdiplus;
    BenchWindow window;
    GpBitmap* image = NewImage();
    GpFontFamily* family = nullptr;
    GdipGetGenericFontFamilySansSerif(&family);
    GpFont* font = nullptr;
    GdipCreateFont(family, 9.0f, FontStyleRegular, UnitPoint, &font);
    GpSolidFill* ink = nullptr;
    GdipCreateSolidFill(0xFF000000, &ink);
    std::array<GpSolidFill*, 16> fills{};
    for (size_t i = 0; i < fills.size(); ++i)
    {
        GdipCreateSolidFill(ColourOf(static_cast<int>(i)), &fills[i]);
    }
    // A cached bitmap is made for the format of a particular graphics object, and none exists
    // until the first frame. It is therefore built once inside the loop and serves the later
    // frames too.
    GpCachedBitmap* cached = nullptr;

    for (auto _ : state)
    {
        GpGraphics* graphics = nullptr;
        // The graphics object is made and deleted per frame, so its cost is part of the measured
        // frame.
        GdipCreateFromHWND(window.window, &graphics);
        GdipSetSmoothingMode(graphics, SmoothingModeHighSpeed);
        GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor);
        GdipSetPixelOffsetMode(graphics, PixelOffsetModeHighSpeed);
        if (cached == nullptr)
        {
            GdipCreateCachedBitmap(image, graphics, &cached);
        }
        for (int i = 0; i < kRectangles; ++i)
        {
            // The modulus leaves room for the 60 by 40 size, so no rectangle is clipped: x is at
            // most 963 and 963 + 60 = 1023. Rectangle 30 lands at 1110 % 964 = 146 and 1590 % 728
            // = 134.
            GdipFillRectangleI(graphics, fills[i % fills.size()], (i * 37) % (kWidth - 60),
                               (i * 53) % (kHeight - 40), 60, 40);
        }
        for (int i = 0; i < kImages; ++i)
        {
            GdipDrawCachedBitmap(graphics, cached, (i * 97) % (kWidth - kImageSize),
                                 (i * 61) % (kHeight - kImageSize));
        }
        for (int i = 0; i < kTextLines; ++i)
        {
            // A layout rectangle of zero width and height sets only the origin, so the text is
            // neither wrapped nor clipped. The last line starts at 10 + 19 * 36 = 694, still
            // inside the window.
            const RectF at{10, 10.0f + i * 36.0f, 0, 0};
            GdipDrawString(graphics, kLine, -1, font, &at, nullptr, ink);
        }
        GdipDeleteGraphics(graphics);
    }
    // A rate counter is divided by the elapsed time, which turns the frame count into frames per
    // second.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    // These are flat-API handles without destructors, so they are freed by hand, and before the
    // session object shuts GDI+ down at the end of the function.
    GdipDeleteCachedBitmap(cached);
    for (GpSolidFill* fill : fills)
    {
        GdipDeleteBrush(fill);
    }
    GdipDeleteBrush(ink);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
    GdipDisposeImage(image);
}
// Wall time is used because waits for the display and work done outside this thread do not show in
// its CPU time.
BENCHMARK(BM_GdiplusFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame through one of the framework's renderers.
void RendererFrames(benchmark::State& state, const Vosk::RCPtr<Vosk::LRenderer>& renderer, HWND window)
{
    Vosk::ConstRCPtr<Vosk::LRenderContextInfo> context;
    renderer->InitRenderContextInfo(Vosk::LongRect{0, 0, kWidth, kHeight}, window, false, context);
    // The image is filled with a single colour, unlike the checker used where the libraries are
    // driven directly.
    const Vosk::ConstRCPtr<Vosk::LBitmap> image =
        Vosk::LBitmap::CreateFilledBitmap(Vosk::LongPoint{kImageSize, kImageSize}, Vosk::Color(0x803060C0u));
    const Vosk::ConstRCPtr<Vosk::LFont> font = Vosk::LFont::GetFont(L"DejaVu Sans", 9.0f, 0);
    const Vosk::StringT<wchar_t, char> line(kLine);
    // The context is held through a pointer to const, yet each frame has to rewrite its dirty
    // region. The reference stays good only while the context object lives.
    auto& dirty = const_cast<Vosk::LRenderContextInfo&>(*context).dirtyRegion;

    for (auto _ : state)
    {
        // Marking the whole window again makes each frame a full redraw, whatever region the one
        // before it left behind.
        dirty.Clear();
        dirty.AddRect(0, 0, kWidth, kHeight);
        renderer->RenderStart(context);
        for (int i = 0; i < kRectangles; ++i)
        {
            // The same 16 colours and the same positions as in the direct GDI+ frame.
            renderer->FillRect(Vosk::LongRect{(i * 37) % (kWidth - 60), (i * 53) % (kHeight - 40), 60, 40},
                               Vosk::Color(ColourOf(i % 16)), true);
        }
        for (int i = 0; i < kImages; ++i)
        {
            renderer->DrawBitmap(image,
                                 Vosk::LongRect{(i * 97) % (kWidth - kImageSize),
                                                (i * 61) % (kHeight - kImageSize), kImageSize, kImageSize},
                                 0);
        }
        for (int i = 0; i < kTextLines; ++i)
        {
            renderer->DrawText(line, font, Vosk::LongPoint{10, 10 + i * 36}, Vosk::Color(0xFF000000u));
        }
        renderer->RenderFinish(context);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Back buffers, cached bitmaps and the dirty-rectangle present.
void BM_GdiRendererFrame(benchmark::State& state)
{
    // The session comes first so that it outlives the window and the renderer reference, which is
    // a temporary gone once the call below ends.
    GdiplusSession gdiplus;
    BenchWindow window;
    RendererFrames(state, Vosk::LGDIRenderer::Create(), window.window);
}
BENCHMARK(BM_GdiRendererFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cached textures, the FreeType glyph cache and the swap (GDI+ only decodes the image).
void BM_GLRendererFrame(benchmark::State& state)
{
    GdiplusSession gdiplus;
    BenchWindow window;
    RendererFrames(state,
                   Vosk::LRenderer::Create(Vosk::LRenderer::TypeOpenGL, Vosk::LongRect{0, 0, kWidth, kHeight},
                                           window.window),
                   window.window);
}
BENCHMARK(BM_GLRendererFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Glyphs come from an alpha atlas of one line, one textured quad each, as a glyph cache draws them.
GLuint GlyphAtlas(std::vector<float>& advances)
{
    // Glyph cells are 12 texels apart, so the last of the 40 starts at 39 * 12 = 468 and its 8
    // texels end at 476, within the 512.
    constexpr int atlasWidth = 512;
    constexpr int atlasHeight = 16;
    std::vector<uint8_t> coverage(atlasWidth * atlasHeight);
    for (size_t i = 0; i < coverage.size(); ++i)
    {
        // The coverage is a made-up byte pattern, not letter shapes; the drawing cost does not
        // depend on legible text.
        coverage[i] = static_cast<uint8_t>((i * 7) & 0xFF);
    }
    // An advance of 7 under quads 8 wide makes neighbouring glyphs overlap by one pixel.
    advances.assign(kGlyphsPerLine, 7.0f);
    GLuint texture = 0;
    // Needs a current OpenGL context. The caller owns the returned texture, which is still bound
    // on return.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete without this setting.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlasWidth, atlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 coverage.data());
    return texture;
}

// Emits the corners from top left down and round to top right, and so must run between
// glBegin(GL_QUADS) and glEnd. Each texture coordinate precedes its vertex because glVertex takes
// the coordinate current at that moment.
void Quad(float x, float y, float w, float h, float s0, float t0, float s1, float t1)
{
    glTexCoord2f(s0, t0);
    glVertex2f(x, y);
    glTexCoord2f(s0, t1);
    glVertex2f(x, y + h);
    glTexCoord2f(s1, t1);
    glVertex2f(x + w, y + h);
    glTexCoord2f(s1, t0);
    glVertex2f(x + w, y);
}

void BM_OpenGLFrame(benchmark::State& state)
{
    BenchWindow window;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    // The pixel format must be set before the context is created, and a window accepts it only
    // once, so each run starts with a new window.
    SetPixelFormat(window.dc, ChoosePixelFormat(window.dc, &pfd), &pfd);
    HGLRC context = wglCreateContext(window.dc);
    if (context == nullptr || !wglMakeCurrent(window.dc, context))
    {
        state.SkipWithError("no OpenGL context");
        return;
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is kHeight and top is 0, which makes y grow downwards as in GDI and lets the same
    // positions serve here.
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    std::vector<uint32_t> pixels(kImageSize * kImageSize);
    for (int y = 0; y < kImageSize; ++y)
    {
        for (int x = 0; x < kImageSize; ++x)
        {
            pixels[y * kImageSize + x] = ((x ^ y) & 4) != 0 ? 0xFF3060C0 : 0x80FFFFFF;
        }
    }
    GLuint image = 0;
    glGenTextures(1, &image);
    glBindTexture(GL_TEXTURE_2D, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // On a little-endian machine 0xFF3060C0 lies in memory as C0 60 30 FF, which is the blue,
    // green, red, alpha order named here.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kImageSize, kImageSize, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                 pixels.data());
    std::vector<float> advances;
    const GLuint atlas = GlyphAtlas(advances);

    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        // Textures cannot be switched between glBegin and glEnd, so the frame is three batches:
        // plain rectangles, images, then glyphs. Texturing is off for the first, or the last bound
        // texture would tint the rectangles.
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        for (int i = 0; i < kRectangles; ++i)
        {
            const uint32_t c = ColourOf(i % 16);
            glColor4ub(static_cast<GLubyte>(c >> 16), static_cast<GLubyte>(c >> 8), static_cast<GLubyte>(c),
                       255);
            Quad(static_cast<float>((i * 37) % (kWidth - 60)), static_cast<float>((i * 53) % (kHeight - 40)),
                 60, 40, 0, 0, 1, 1);
        }
        glEnd();
        glEnable(GL_TEXTURE_2D);
        // The texture is multiplied by the current colour, so white leaves the image as it is.
        glColor4f(1, 1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, image);
        glBegin(GL_QUADS);
        for (int i = 0; i < kImages; ++i)
        {
            Quad(static_cast<float>((i * 97) % (kWidth - kImageSize)),
                 static_cast<float>((i * 61) % (kHeight - kImageSize)), kImageSize, kImageSize, 0, 0, 1, 1);
        }
        glEnd();
        // The atlas holds only alpha, so the black comes from here and the coverage becomes the
        // blend weight.
        glColor4f(0, 0, 0, 1);
        glBindTexture(GL_TEXTURE_2D, atlas);
        glBegin(GL_QUADS);
        for (int line = 0; line < kTextLines; ++line)
        {
            float x = 10;
            for (int g = 0; g < kGlyphsPerLine; ++g)
            {
                // Glyph 1 starts at 12 / 512. Each 8 by 14 quad samples 8 by 14 texels, so nothing
                // is scaled.
                const float s = static_cast<float>(g * 12) / 512.0f;
                Quad(x, 10.0f + line * 36.0f, 8, 14, s, 0, s + 8.0f / 512.0f, 14.0f / 16.0f);
                x += advances[g];
            }
        }
        glEnd();
        wglSwapLayerBuffers(window.dc, WGL_SWAP_MAIN_PLANE);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    // Textures are deleted while their context is still current, since the call acts on the
    // current context.
    glDeleteTextures(1, &image);
    glDeleteTextures(1, &atlas);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}
BENCHMARK(BM_OpenGLFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
