// OpenGL on headless windows: pixel formats, contexts shared across windows, and frames read back from the
// window's image after a swap: clears, scissored fills, textures uploaded as BGRA, display lists and polygons
// tessellated by GLU, all exact. The test switches of the driver reach the paths for other formats.
#include <windows.h>
#include <GL/wglext.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <tessel/um/Desktop.h>
#include <tessel/um/OpenGLDriver.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

// Opaque colours as 0xAARRGGBB words, the form in which ReadPixel's results are compared. Alpha
// counts in the comparison, so drawing and clearing must use alpha 1 to match.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// What a frame-drawing program asks for: a double-buffered RGBA window format that swaps by copying.
PIXELFORMATDESCRIPTOR Requested()
{
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    return pfd;
}

// Gives each test a fresh 64 x 48 window and its device context, but no pixel format and no OpenGL
// context. A test can therefore change the driver settings or set formats by hand first, and then
// call MakeCurrent when it wants to draw.
class OpenGLTest : public testing::Test
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"OpenGLTestWindow";
        wc.hInstance = GetModuleHandleW(nullptr);
        // The result is not checked: the class stays registered for the process, so when a later
        // test in the same run registers it again the call fails and the first registration
        // serves.
        RegisterClassW(&wc);
        window_ = NewWindow();
        dc_ = GetDC(window_);
    }

    void TearDown() override
    {
        // The context is released before it is deleted, and the device contexts go before their
        // windows. context_ is still null in tests that create no context or keep theirs in a
        // local variable.
        wglMakeCurrent(nullptr, nullptr);
        if (context_ != nullptr)
        {
            wglDeleteContext(context_);
        }
        // The settings belong to the whole process, so they are put back to the defaults here;
        // otherwise one test's switches would reach the next test.
        tessel::um::SetOpenGLDriverSettings({});
        for (auto [window, dc] : dcs_)
        {
            ReleaseDC(window, dc);
        }
        ReleaseDC(window_, dc_);
        for (HWND window : windows_)
        {
            DestroyWindow(window);
        }
    }

    // Records the window in windows_, which TearDown destroys. The fixture's own window_ comes
    // from here too, so it needs no separate DestroyWindow.
    HWND NewWindow(int width = kWidth, int height = kHeight)
    {
        HWND window = CreateWindowExW(0, L"OpenGLTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(window, nullptr);
        windows_.push_back(window);
        return window;
    }

    // Pairs the device context with its window, because ReleaseDC needs both. dc_ is not in this
    // list and is released on its own.
    HDC DcOf(HWND window)
    {
        HDC dc = GetDC(window);
        dcs_.emplace_back(window, dc);
        return dc;
    }

    // Sets the format on the window, creates the context there, makes it current and sets up a pixel-exact
    // 2-D projection with the origin at the top left.
    void MakeCurrent()
    {
        const PIXELFORMATDESCRIPTOR pfd = Requested();
        const int format = ChoosePixelFormat(dc_, &pfd);
        ASSERT_NE(format, 0);
        // The format has to be on the window before wglCreateContext, which refuses a window
        // without one.
        ASSERT_TRUE(SetPixelFormat(dc_, format, &pfd));
        context_ = wglCreateContext(dc_);
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(wglMakeCurrent(dc_, context_));
        SetUpProjection(kWidth, kHeight);
    }

    static void SetUpProjection(int width, int height)
    {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is given as height and top as 0, so y grows downwards and one unit is one pixel:
        // the vertex (10, 20) lies 10 pixels from the left edge and 20 from the top.
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Dithering could change colour values slightly, and the tests compare pixels for
        // equality.
        glDisable(GL_DITHER);
        // Clears to opaque black, which reads back as kBlack, so the pixels a test does not draw
        // have a known value.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Draws with the current colour and modelview matrix. Whole-number edges fall between pixel
    // centres, so exactly w x h pixels are filled: x = 5 with w = 7 covers columns 5 to 11.
    static void FillRect(float x, float y, float w, float h)
    {
        glBegin(GL_QUADS);
        glVertex2f(x, y);
        glVertex2f(x + w, y);
        glVertex2f(x + w, y + h);
        glVertex2f(x, y + h);
        glEnd();
    }

    // Expects every pixel of the window to be `inside` within [x, x+w) x [y, y+h) and `outside` elsewhere.
    void ExpectRect(HWND window, int x, int y, int w, int h, uint32_t inside, uint32_t outside,
                    int width = kWidth, int height = kHeight)
    {
        // With w or h of 0 no pixel counts as inside, so ExpectRect(window, 0, 0, 0, 0, ...)
        // checks that the whole window has the outside colour. The first wrong pixel ends the
        // check and its position is printed.
        for (int py = 0; py < height; ++py)
        {
            for (int px = 0; px < width; ++px)
            {
                const bool in = px >= x && px < x + w && py >= y && py < y + h;
                ASSERT_EQ(tessel::um::ReadPixel(window, px, py), in ? inside : outside) << px << "," << py;
            }
        }
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    std::vector<HWND> windows_;
    std::vector<std::pair<HWND, HDC>> dcs_;
};

TEST_F(OpenGLTest, PixelFormatIsChosenDescribedAndSetOnce)
{
    const PIXELFORMATDESCRIPTOR requested = Requested();
    const int format = ChoosePixelFormat(dc_, &requested);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR described{};
    const int count = DescribePixelFormat(dc_, format, sizeof(described), &described);
    EXPECT_GE(count, format);
    // Without a descriptor to fill, the call only reports the highest format index, so a size of 0
    // is accepted.
    EXPECT_EQ(DescribePixelFormat(dc_, format, 0, nullptr), count);
    // Checks that each requested flag is present; further flags would not fail this line.
    EXPECT_EQ(described.dwFlags & requested.dwFlags, requested.dwFlags);
    EXPECT_EQ(described.dwFlags & (PFD_GENERIC_FORMAT | PFD_SUPPORT_COMPOSITION), 0u);
    EXPECT_EQ(described.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ(described.cColorBits, 32);

    EXPECT_EQ(GetPixelFormat(dc_), 0);
    ASSERT_TRUE(SetPixelFormat(dc_, format, &requested));
    EXPECT_TRUE(SetPixelFormat(dc_, format, &requested)) << "the same format again";
    PIXELFORMATDESCRIPTOR single = requested;
    // Without the double-buffer flag the choice falls on the single-buffered format, which gives a
    // second valid index to try on a window that already has one.
    single.dwFlags &= ~PFD_DOUBLEBUFFER;
    const int other = ChoosePixelFormat(dc_, &single);
    ASSERT_NE(other, format);
    EXPECT_FALSE(SetPixelFormat(dc_, other, &single));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
    // The refused call must leave the first format in place.
    EXPECT_EQ(GetPixelFormat(dc_), format);

    // Refused calls answer zero or null with an error, never more.
    EXPECT_EQ(ChoosePixelFormat(dc_, nullptr), 0);
    // Format indices run from 1 to count, so count + 1 and 0 are the nearest values outside on
    // either side.
    EXPECT_EQ(DescribePixelFormat(dc_, count + 1, sizeof(described), &described), 0);
    EXPECT_EQ(DescribePixelFormat(dc_, 0, sizeof(described), &described), 0);
    EXPECT_FALSE(SetPixelFormat(dc_, count + 1, &requested));
    HDC bare = DcOf(NewWindow());
    EXPECT_EQ(wglCreateContext(bare), nullptr) << "no format on that window";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
    // A handle that wglCreateContext did not return must be refused by both calls.
    EXPECT_FALSE(wglDeleteContext(reinterpret_cast<HGLRC>(0x1234)));
    EXPECT_FALSE(wglMakeCurrent(dc_, reinterpret_cast<HGLRC>(0x1234)));
}

TEST_F(OpenGLTest, OneContextIsMadeCurrentOnEveryWindowOfItsFormat)
{
    MakeCurrent();
    EXPECT_EQ(wglGetCurrentContext(), context_);
    EXPECT_EQ(wglGetCurrentDC(), dc_);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);

    HWND second = NewWindow(32, 16);
    HDC secondDc = DcOf(second);
    const PIXELFORMATDESCRIPTOR pfd = Requested();
    // The context was created on the first window. The second window has to carry the same format
    // before it accepts that context.
    ASSERT_TRUE(SetPixelFormat(secondDc, ChoosePixelFormat(secondDc, &pfd), &pfd));
    ASSERT_TRUE(wglMakeCurrent(secondDc, context_));
    // The viewport and projection belong to the context and still describe 64 x 48, so they are
    // set again for the 32 x 16 window.
    SetUpProjection(32, 16);
    glColor4f(0, 0, 1, 1);
    FillRect(0, 0, 32, 16);
    ASSERT_TRUE(wglSwapLayerBuffers(secondDc, WGL_SWAP_MAIN_PLANE));
    ExpectRect(second, 0, 0, 32, 16, kBlue, kBlue, 32, 16);

    // A window with another format, or none, refuses the context.
    HDC bare = DcOf(NewWindow());
    EXPECT_FALSE(wglMakeCurrent(bare, context_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "a failed call leaves nothing current";
    EXPECT_FALSE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE)) << "nothing current to swap";

    // While current here, another thread cannot take it.
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    // Starts as TRUE so that the expectation below holds only if the call in the thread really
    // returned FALSE.
    BOOL taken = TRUE;
    DWORD error = 0;
    // The last error is kept per thread, so it is read inside the lambda, straight after the call.
    // The join comes before both values are examined.
    std::thread(
        [&]
        {
            taken = wglMakeCurrent(secondDc, context_);
            error = GetLastError();
        })
        .join();
    EXPECT_FALSE(taken);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BUSY));
}

TEST_F(OpenGLTest, ClearAndScissoredFillReadBackExactly)
{
    MakeCurrent();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor box counts rows from the bottom: this is the window rectangle x 10..17, y 20..25.
    glEnable(GL_SCISSOR_TEST);
    // With a height of 48 the lower edge is 48 - 26 = 22, so the box holds rows 22 to 27 from the
    // bottom. Counted from the top these are 47 - 27 = 20 to 47 - 22 = 25.
    glScissor(10, kHeight - 26, 8, 6);
    glColor4f(0, 1, 0, 1);
    // The quad covers the whole window, so the scissor box alone limits what turns green.
    FillRect(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));
    ExpectRect(window_, 10, 20, 8, 6, kGreen, kRed);

    // The swap copies: the back buffer still holds the frame, so drawing on goes over it.
    glColor4f(0, 0, 1, 1);
    FillRect(0, 0, 4, 4);
    ASSERT_TRUE(SwapBuffers(dc_));
    // The three pixels tell the frames apart: (12, 22) is green from the first frame, (3, 3) is
    // the last pixel of the new 4 x 4 square, and (4, 4) just outside it keeps the red clear.
    EXPECT_EQ(tessel::um::ReadPixel(window_, 12, 22), kGreen);
    EXPECT_EQ(tessel::um::ReadPixel(window_, 3, 3), kBlue);
    EXPECT_EQ(tessel::um::ReadPixel(window_, 4, 4), kRed);
}

TEST_F(OpenGLTest, TexturedQuadFromABgraUploadReadsBackExactly)
{
    MakeCurrent();
    // 2 x 2 pixels as 0xAARRGGBB words, which are BGRA bytes in memory: red, green / blue, white.
    const uint32_t texels[] = {kRed, kGreen, kBlue, kWhite};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and a texture with level 0 alone would then be
    // incomplete and not applied. Nearest filtering in both directions also keeps neighbouring
    // texels from blending, so each one becomes a solid block.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, texels);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glEnable(GL_TEXTURE_2D);
    // Modulating multiplies the texel by the current colour; with white the texel comes out
    // unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    // t = 0 is the first row uploaded, drawn at the top.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(8, 8);
    glTexCoord2f(0, 1);
    glVertex2f(8, 28);
    glTexCoord2f(1, 1);
    glVertex2f(28, 28);
    glTexCoord2f(1, 0);
    glVertex2f(28, 8);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    // The quad has been issued already, so deleting the texture does not affect it.
    glDeleteTextures(1, &texture);
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));

    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            uint32_t expected = kBlack;
            if (x >= 8 && x < 28 && y >= 8 && y < 28)
            {
                // The quad is 20 pixels wide and high, so each texel covers 10 x 10 and the split
                // lies at 18. Pixel (20, 9) gives index 0 + 1, green; pixel (9, 20) gives 2 + 0,
                // blue.
                expected = texels[(y < 18 ? 0 : 2) + (x < 18 ? 0 : 1)];
            }
            ASSERT_EQ(tessel::um::ReadPixel(window_, x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(OpenGLTest, DisplayListDrawsOnlyWhenCalled)
{
    MakeCurrent();
    const GLuint list = glGenLists(1);
    ASSERT_NE(list, 0u);
    // GL_COMPILE records the commands without running them. The colour call is recorded as well,
    // so the list brings its own white.
    glNewList(list, GL_COMPILE);
    glColor4f(1, 1, 1, 1);
    FillRect(0, 0, 6, 5);
    glEndList();
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));
    // The empty rectangle makes this a check that the window is still black after the list was
    // compiled.
    ExpectRect(window_, 0, 0, 0, 0, kWhite, kBlack);

    glPushMatrix();
    // The recorded vertices pass through the matrix in force at the call, so the rectangle at (0,
    // 0) lands at (20, 10). Push and pop keep the shift from later drawing.
    glTranslatef(20, 10, 0);
    glCallList(list);
    glPopMatrix();
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));
    ExpectRect(window_, 20, 10, 6, 5, kWhite, kBlack);
    glDeleteLists(list, 1);
    EXPECT_FALSE(glIsList(list));
}

TEST_F(OpenGLTest, TessellatedConcavePolygonFillsExactlyItsInside)
{
    MakeCurrent();
    // An L: the square 10..40 x 10..40 less its top-right quarter 25..40 x 10..25.
    GLdouble points[][3] = {{10, 10, 0}, {25, 10, 0}, {25, 25, 0}, {40, 25, 0}, {40, 40, 0}, {10, 40, 0}};
    GLUtesselator* tessellator = gluNewTess();
    ASSERT_NE(tessellator, nullptr);
    // The polygon lies in the z = 0 plane; giving its normal spares GLU from working one out of
    // the vertices.
    gluTessNormal(tessellator, 0, 0, 1);
    // GLU hands its triangles straight to OpenGL: the begin callback receives the primitive type,
    // and the vertex callback the data pointer given with each vertex. This needs a current
    // context while the polygon is being ended.
    gluTessCallback(tessellator, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&glBegin));
    gluTessCallback(tessellator, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(&glVertex3dv));
    gluTessCallback(tessellator, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&glEnd));
    glColor4f(0, 1, 0, 1);
    gluTessBeginPolygon(tessellator, nullptr);
    gluTessBeginContour(tessellator);
    for (auto& point : points)
    {
        // The point is passed twice, as the coordinates to tessellate and as the data handed to
        // glVertex3dv. GLU may hold these pointers until the polygon ends, so the array must live
        // that long. The outline does not cross itself, so no combine callback is needed to make
        // new vertices.
        gluTessVertex(tessellator, point, point);
    }
    gluTessEndContour(tessellator);
    gluTessEndPolygon(tessellator);
    gluDeleteTess(tessellator);
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));

    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            const bool square = x >= 10 && x < 40 && y >= 10 && y < 40;
            // Only the sides towards the middle are tested here, as the square already bounds the
            // others: (30, 15) is in the notch and black, (30, 30) is green.
            const bool notch = x >= 25 && y < 25;
            ASSERT_EQ(tessel::um::ReadPixel(window_, x, y), square && !notch ? kGreen : kBlack)
                << x << "," << y;
        }
    }
}

TEST_F(OpenGLTest, ContextFollowsItsWindowThroughAResize)
{
    MakeCurrent();
    // The context is released before the resize, so making it current again is the point where the
    // window's new size has to be taken up.
    wglMakeCurrent(nullptr, nullptr);
    ASSERT_TRUE(MoveWindow(window_, 0, 0, 100, 70, FALSE));
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    SetUpProjection(100, 70);
    glColor4f(1, 0, 0, 1);
    // The square reaches from (90, 60) to (99, 69), wholly outside the old 64 x 48 area, so a
    // buffer of the old size could not show it.
    FillRect(90, 60, 10, 10);
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));
    ExpectRect(window_, 90, 60, 10, 10, kRed, kBlack, 100, 70);
}

TEST_F(OpenGLTest, FormatsWithoutSwapCopyShowTheirDrawingWhenReleased)
{
    tessel::um::OpenGLDriverSettings settings;
    // Format 1 stays double-buffered but no longer promises a copying swap. ChoosePixelFormat
    // still returns it, because it does not look at the changed flags.
    settings.removeFlags = PFD_SWAP_COPY;
    tessel::um::SetOpenGLDriverSettings(settings);
    PIXELFORMATDESCRIPTOR described{};
    DescribePixelFormat(dc_, 1, sizeof(described), &described);
    EXPECT_EQ(described.dwFlags & PFD_SWAP_COPY, 0u);

    MakeCurrent();
    glColor4f(0, 0, 1, 1);
    FillRect(5, 6, 7, 8);
    glFlush();
    // No swap is called in this test; releasing the context alone has to bring the drawing to the
    // window.
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ExpectRect(window_, 5, 6, 7, 8, kBlue, kBlack);
}

// A driver whose formats swap only by exchange: nothing shows until a swap presents the back buffer, and
// after a swap the back buffer holds the frame presented before.
TEST_F(OpenGLTest, ExchangeSwapFormatsShowOnlyWhatASwapPresentsAndHandBackTheFrameBefore)
{
    tessel::um::OpenGLDriverSettings settings;
    settings.exchangeSwapOnly = true;
    // The extra format asks for copying on purpose: the exchange switch must override it at index
    // 3 just as it does for the driver's own format 1.
    settings.extraFormats[3] = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
    tessel::um::SetOpenGLDriverSettings(settings);
    for (const int format : {1, 3})
    {
        PIXELFORMATDESCRIPTOR described{};
        DescribePixelFormat(dc_, format, sizeof(described), &described);
        EXPECT_EQ(described.dwFlags & (PFD_SWAP_COPY | PFD_SWAP_EXCHANGE),
                  static_cast<DWORD>(PFD_SWAP_EXCHANGE))
            << format;
    }
    PIXELFORMATDESCRIPTOR single{};
    DescribePixelFormat(dc_, 2, sizeof(single), &single);
    EXPECT_EQ(single.dwFlags & PFD_SWAP_EXCHANGE, 0u) << "a single-buffered format has nothing to swap";

    MakeCurrent();
    glColor4f(1, 0, 0, 1);
    FillRect(0, 0, 10, 10);
    glFlush();
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    // Unlike the formats that present on release, this one leaves the window black until a swap.
    ExpectRect(window_, 0, 0, 0, 0, kBlack, kBlack);

    // The red square was drawn before the release and must still be in the back buffer, since
    // nothing is drawn again before this swap.
    ASSERT_TRUE(wglMakeCurrent(dc_, context_));
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));
    ExpectRect(window_, 0, 0, 10, 10, kRed, kBlack);
    glColor4f(0, 1, 0, 1);
    FillRect(30, 30, 5, 5);
    // Drawn over the frame before the red one; then the red frame again, as the buffers changed places.
    ASSERT_TRUE(SwapBuffers(dc_));
    ExpectRect(window_, 30, 30, 5, 5, kGreen, kBlack);
    // Nothing is drawn between the two swaps, so the red frame can only come from the buffer that
    // the previous swap moved to the back.
    ASSERT_TRUE(SwapBuffers(dc_));
    ExpectRect(window_, 0, 0, 10, 10, kRed, kBlack);
}

TEST_F(OpenGLTest, ComposedFormatsShowTheirDrawingWhenReleased)
{
    tessel::um::OpenGLDriverSettings settings;
    // Format 1 keeps its double-buffer and copy flags. The composition flag alone makes
    // PresentsOnRelease answer true for it.
    settings.addFlags = PFD_SUPPORT_COMPOSITION;
    tessel::um::SetOpenGLDriverSettings(settings);
    MakeCurrent();
    glColor4f(0, 1, 0, 1);
    FillRect(1, 2, 3, 4);
    glFlush();
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ExpectRect(window_, 1, 2, 3, 4, kGreen, kBlack);
}

TEST_F(OpenGLTest, SwitchedDriverRefusesFormatsAndContexts)
{
    const PIXELFORMATDESCRIPTOR pfd = Requested();
    tessel::um::OpenGLDriverSettings settings;
    settings.refuseChoosePixelFormat = true;
    // Format 2 exists, so its refusal below comes from this set and not from a bad index.
    settings.refusedFormats = {2};
    settings.refuseCreateContext = true;
    tessel::um::SetOpenGLDriverSettings(settings);
    EXPECT_EQ(ChoosePixelFormat(dc_, &pfd), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));
    EXPECT_FALSE(SetPixelFormat(dc_, 2, &pfd)) << "a refused format";
    ASSERT_TRUE(SetPixelFormat(dc_, 1, &pfd)) << "the others are set";
    EXPECT_EQ(wglCreateContext(dc_), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT));

    tessel::um::SetOpenGLDriverSettings({});
    EXPECT_EQ(ChoosePixelFormat(dc_, &pfd), 1);
    // The window still has format 1 from before the settings were reset, so a context can be
    // created without setting it again. Keeping it in context_ lets TearDown delete it.
    context_ = wglCreateContext(dc_);
    EXPECT_NE(context_, nullptr);
}

TEST_F(OpenGLTest, ExtensionEntryPointsAndTheirSwitches)
{
    // Entry points are given out only while a context is current, so the same name is asked for
    // again after MakeCurrent.
    EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr) << "no context is current";
    MakeCurrent();
    auto getExtensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetExtensionsStringARB")));
    ASSERT_NE(getExtensions, nullptr);
    EXPECT_NE(std::string(getExtensions(dc_)).find("WGL_ARB_pixel_format"), std::string::npos);
    auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglChoosePixelFormatARB")));
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(wglGetProcAddress("wglNoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // What a renderer asks for: a double-buffered RGBA window format that swaps by copying.
    const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB,
                              1,
                              WGL_PIXEL_TYPE_ARB,
                              WGL_TYPE_RGBA_ARB,
                              WGL_DOUBLE_BUFFER_ARB,
                              1,
                              WGL_SWAP_METHOD_ARB,
                              WGL_SWAP_COPY_ARB,
                              0,
                              0};
    // The array has as many entries as the limit of 64 passed to the calls below.
    int formats[64] = {};
    UINT found = 0;
    ASSERT_TRUE(choose(dc_, attributes, nullptr, 64, formats, &found));
    ASSERT_GE(found, 1u);
    PIXELFORMATDESCRIPTOR described{};
    DescribePixelFormat(dc_, formats[0], sizeof(described), &described);
    EXPECT_TRUE(described.dwFlags & PFD_SWAP_COPY);
    // An attribute the driver does not know fails the whole call, whereas a known one that a
    // format does not meet merely drops that format.
    const int unknown[] = {0x7777, 1, 0, 0};
    EXPECT_FALSE(choose(dc_, unknown, nullptr, 64, formats, &found));

    // Switched: a generic composition format at index 14 as the only answer, and withheld entry points.
    tessel::um::OpenGLDriverSettings settings;
    // Raises the highest index to 14 while 3 to 13 stay undefined. The flags of an extra format
    // are reported exactly as given here.
    settings.extraFormats[14] = 0x8465;
    settings.arbFormats = std::vector<int>{14};
    settings.withheldProcs = {"wglGetExtensionsStringARB"};
    tessel::um::SetOpenGLDriverSettings(settings);
    // The pointer obtained before the switch is still used; withholding affects only later lookups
    // by name.
    ASSERT_TRUE(choose(dc_, attributes, nullptr, 64, formats, &found));
    ASSERT_EQ(found, 1u);
    EXPECT_EQ(formats[0], 14);
    // The return value is the highest format index, which is 14 because the extra format is the
    // last one.
    EXPECT_EQ(DescribePixelFormat(dc_, 14, sizeof(described), &described), 14);
    EXPECT_EQ(described.dwFlags, 0x8465u);
    EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // The extra format works on a window of its own.
    HDC other = DcOf(NewWindow());
    ASSERT_TRUE(SetPixelFormat(other, 14, &described));
    HGLRC context = wglCreateContext(other);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(wglMakeCurrent(other, context));
    // The context is current when it is deleted, so the call also has to leave the thread with
    // none. It was never stored in context_, so TearDown does not delete it a second time.
    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

} // namespace
