/*
 * Draws rectangles, lines, polygons, bitmaps and text with fixed-function OpenGL, through one
 * rendering context made current on the device context of whichever target is being drawn. The
 * constructor finds a pixel format and creates the context, InitRenderContextInfo gives that
 * format to each target, and RenderStart and RenderFinish bracket the drawing. Between them
 * m_active names the target; while it is null, the drawing methods issue no OpenGL calls. Shapes
 * drawn with keep are recorded in display lists and bitmaps become textures, both held in caches
 * that are purged as the outermost frame ends.
 */
#include "render/GLRenderer.h"

#include "app/FrameworkApp.h"
#include "app/SkinDescriptors.h"
#include "app/StringTable.h"
#include "foundation/Exception.h"
#include "render/GLGlyphRenderer.h"
#include "render/GLViewportCopy.h"

#include <GL/glu.h>
#include <GL/wglext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vosk
{

namespace
{

constexpr std::string_view Source = "Renderer\\OpenGL\\GLRenderer";
constexpr std::string_view Constructor = "Vosk::LGLRenderer::LGLRenderer";
// The longest text of the extension-lookup box.
constexpr std::int32_t ExtensionMessageLength = 180;

using String = StringT<wchar_t, char>;

// The text stays empty without an application or a string table, so callers can join the result to
// other text unchecked.
String FrameworkString(const wchar_t* key)
{
    String text;
    if (const LFrameworkApp* application = LFrameworkApp::GetInstance())
    {
        if (const ConstRCPtr<LStringTable>& table = application->GetFrameworkStringTable())
        {
            table->GetString(key, text);
        }
    }
    return text;
}

void SetColor(const Color& color)
{
    glColor4f(color.red, color.green, color.blue, color.alpha);
}

// The rectangle snapped to whole pixels, its corners clockwise from the top-left; closed repeats the first.
void RectVertices(const LongRect& rect, bool closed)
{
    DoubleRect r{static_cast<double>(rect.x), static_cast<double>(rect.y), static_cast<double>(rect.width),
                 static_cast<double>(rect.height)};
    r.SnapToPixels();
    glVertex2d(r.x, r.y);
    glVertex2d(r.x + r.width, r.y);
    glVertex2d(r.x + r.width, r.y + r.height);
    glVertex2d(r.x, r.y + r.height);
    // Quads close themselves, but a line strip ends at its last vertex and needs the first corner
    // again.
    if (closed)
    {
        glVertex2d(r.x, r.y);
    }
}

// The texture, untinted, on the quad {x, y, width, height}: s runs from left to right across it, t from
// top at its upper edge to bottom at its lower edge.
void TexturedQuad(GLuint texture, double x, double y, double width, double height, double left, double top,
                  double right, double bottom)
{
    // Texturing stays enabled and the texture bound on return, so callers that go on to untextured
    // drawing must disable it. The white colour matters because the texture environment multiplies
    // each texel by the current colour.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2d(left, top);
    glVertex2d(x, y);
    glTexCoord2d(left, bottom);
    glVertex2d(x, y + height);
    glTexCoord2d(right, bottom);
    glVertex2d(x + width, y + height);
    glTexCoord2d(right, top);
    glVertex2d(x + width, y);
    glEnd();
}

// Where tiles of `size` laid from `start` over `length` meet the visible span [from, to): the position of
// the first tile that reaches it (on the tiles' own grid) and the end of what is drawn.
struct TileSpan
{
    std::int64_t first;
    double end;
};

// The size must be above zero. With start 10, length 100, size 20 and a visible span of 55 to 90,
// the floor of 45 / 20 is 2, so first is 10 + 2 * 20 = 50 and end is min(110, 90) = 90: tiles go
// at 50 and 70. A span that begins at or before start leaves first at start.
TileSpan VisibleTiles(std::int64_t start, std::int64_t length, std::int64_t size, double from, double to)
{
    std::int64_t first = start;
    if (from > static_cast<double>(start))
    {
        first += static_cast<std::int64_t>(
                     std::floor((from - static_cast<double>(start)) / static_cast<double>(size))) *
                 size;
    }
    return TileSpan{first, std::min(static_cast<double>(start + length), to)};
}

// Ends the list being compiled, if any, and calls it once so that what it holds is drawn now.
void EndCompiling(const RCPtr<LGLDisplayList>& compiling)
{
    // Null means the drawing already went straight to OpenGL, because nothing was to be kept or no
    // list could be opened.
    if (compiling)
    {
        compiling->EndList();
        compiling->Call(0, 1);
    }
}

// The flags are a wish: ChoosePixelFormat returns the nearest match, and PFD_SWAP_COPY is a mere
// hint. SetUpContext therefore reads back what the chosen format really offers.
PIXELFORMATDESCRIPTOR RequestedFormat(bool doubleBuffered)
{
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY |
                     (doubleBuffered ? static_cast<DWORD>(PFD_DOUBLEBUFFER) : 0);
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    return format;
}

// The hidden 1 x 1 window whose device context tries the first pixel format, so that the program's own
// windows keep theirs free for a better one.
class ProbeWindow
{
public:
    ProbeWindow()
        : m_window(CreateWindowExW(0, L"STATIC", L"", WS_POPUPWINDOW, 0, 0, 1, 1, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr)),
          m_dc(m_window != nullptr ? GetDC(m_window) : nullptr)
    {
    }
    // A copy would release the device context and destroy the window a second time.
    ProbeWindow(const ProbeWindow&) = delete;
    ProbeWindow& operator=(const ProbeWindow&) = delete;
    ~ProbeWindow()
    {
        if (m_window != nullptr)
        {
            ReleaseDC(m_window, m_dc);
            DestroyWindow(m_window);
        }
    }

    HWND Get() const { return m_window; }
    // The trailing underscore keeps the Windows function GetDC visible inside the class; a member
    // of the same name would hide it from the constructor's initialiser.
    HDC GetDC_() const { return m_dc; }

private:
    // Must stay declared before m_dc, whose initialiser reads it: members are initialised in the
    // order of declaration.
    HWND m_window;
    HDC m_dc;
};

} // namespace

// Loads the caption and the driver hint before SetUpContext, because its failure boxes show them.
// The purge clock starts now, so the first purge waits a full interval.
LGLRenderer::LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window)
    : m_fontRenderer(fontRenderer), m_window(window), m_lastPurgeTime(Now())
{
    m_caption = FrameworkString(L"GL_ERROR_CAPTION");
    m_updateDriverHint = FrameworkString(L"GL_ERROR_UPDATE_DRIVER");
    try
    {
        SetUpContext();
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so a context already
        // created has to be released here before the exception goes on.
        wglMakeCurrent(nullptr, nullptr);
        if (m_renderingContext != nullptr)
        {
            wglDeleteContext(m_renderingContext);
        }
        throw;
    }
}

LGLRenderer::~LGLRenderer()
{
    wglMakeCurrent(nullptr, nullptr);
    if (m_renderingContext != nullptr)
    {
        wglDeleteContext(m_renderingContext);
    }
}

// Shows the translated message with the driver hint, then raises a runtime_error for the given
// site. Callers release the window's device context first, as control does not come back to them.
void LGLRenderer::FailSetUp(const wchar_t* key, std::string_view function, int line) const
{
    const String text = FrameworkString(key) + m_updateDriverHint;
    MessageBoxW(nullptr, text.GetChars(), m_caption.GetChars(), MB_ICONEXCLAMATION);
    ThrowError<std::runtime_error>(RaiseSite{function, Source, line});
}

// Works in two stages. A first context is made on the probe window, which leaves m_window's format
// unset. If that format does not keep the back buffer through a swap, the driver's extended
// chooser is asked for one that does, and only then is a format set on m_window. The chooser can
// be looked up only while some context is current, so the first stage cannot be skipped.
void LGLRenderer::SetUpContext()
{
    // m_doubleBuffered goes in as the wish and is overwritten below with what the format has.
    const PIXELFORMATDESCRIPTOR requested = RequestedFormat(m_doubleBuffered);
    HDC windowDC = GetDC(m_window);
    m_pixelFormat = ChoosePixelFormat(windowDC, &requested);
    if (m_pixelFormat == 0)
    {
        ReleaseDC(m_window, windowDC);
        FailSetUp(L"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", Constructor, 144);
    }
    const ProbeWindow probe;
    if (probe.Get() == nullptr)
    {
        ReleaseDC(m_window, windowDC);
        ThrowError<std::runtime_error>(RaiseSite{Constructor, Source, 150});
    }
    if (!SetPixelFormat(probe.GetDC_(), m_pixelFormat, &requested))
    {
        ReleaseDC(m_window, windowDC);
        FailSetUp(L"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", Constructor, 161);
    }
    // A rendering context can be made current on other device contexts of the same pixel format.
    // That is why the index is kept in m_pixelFormat and set on every target later.
    m_renderingContext = wglCreateContext(probe.GetDC_());
    if (m_renderingContext == nullptr)
    {
        ReleaseDC(m_window, windowDC);
        FailSetUp(L"GL_ERROR_MESSAGE_CREATE_CONTEXT", Constructor, 171);
    }
    DescribePixelFormat(probe.GetDC_(), m_pixelFormat, sizeof(PIXELFORMATDESCRIPTOR),
                        &m_pixelFormatDescription);
    const DWORD flags = m_pixelFormatDescription.dwFlags;
    m_doubleBuffered = (flags & PFD_DOUBLEBUFFER) != 0;
    // A format that supports desktop composition does not count as copying, even when it carries
    // the copy flag. Unless a better format is found below, frames are then presented through
    // PresentKeepingFrame.
    m_swapCopies = (flags & PFD_SWAP_COPY) != 0 && (flags & PFD_SUPPORT_COMPOSITION) == 0;
    // wglGetProcAddress finds extension functions only with a context current, and both
    // HasExtension and the lookup below depend on it.
    wglMakeCurrent(probe.GetDC_(), m_renderingContext);

    // A format that does not keep the back buffer through a swap: ask the driver for one that does.
    if (!(m_doubleBuffered && m_swapCopies) && m_window != nullptr &&
        HasExtension(windowDC, "WGL_ARB_pixel_format"))
    {
        const auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
            reinterpret_cast<void (*)()>(wglGetProcAddress("wglChoosePixelFormatARB")));
        if (choose != nullptr)
        {
            // Names and values alternate, and a zero in the place of a name ends the list.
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
            int formats[64] = {};
            UINT found = 0;
            // The call can succeed with no match at all, so the count is tested too. Of up to 64
            // formats returned, the first is the one tried.
            if (choose(windowDC, attributes, nullptr, 64, formats, &found) && found > 0)
            {
                PIXELFORMATDESCRIPTOR described{};
                DescribePixelFormat(windowDC, formats[0], sizeof(PIXELFORMATDESCRIPTOR), &described);
                // One driver describes its accelerated format 14 as generic; it is not.
                if (described.dwFlags == 0x8465 && formats[0] == 14)
                {
                    // The two values differ in bit 0x40 alone, which is PFD_GENERIC_FORMAT, so the
                    // format now passes the test below.
                    described.dwFlags = 0x8425;
                }
                if ((described.dwFlags & PFD_GENERIC_FORMAT) == 0)
                {
                    // Windows lets a window's pixel format be set once, so this is done only after
                    // the format has been checked.
                    if (!SetPixelFormat(windowDC, formats[0], &described))
                    {
                        ReleaseDC(m_window, windowDC);
                        FailSetUp(L"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", Constructor, 247);
                    }
                    if (HGLRC better = wglCreateContext(windowDC))
                    {
                        // The old context is released before it is deleted. Context, description,
                        // flags and index then change together, since InitRenderContextInfo must
                        // give its windows the format this context was made with.
                        wglMakeCurrent(nullptr, nullptr);
                        wglDeleteContext(m_renderingContext);
                        m_renderingContext = better;
                        m_pixelFormatDescription = described;
                        m_doubleBuffered = (described.dwFlags & PFD_DOUBLEBUFFER) != 0;
                        m_swapCopies = (described.dwFlags & PFD_SWAP_COPY) != 0;
                        m_pixelFormat = formats[0];
                    }
                }
            }
        }
    }
    // Setup leaves no context current; RenderStart makes it current on a target. The probe window
    // is destroyed on return, after nothing uses its device context any more.
    wglMakeCurrent(nullptr, nullptr);
    ReleaseDC(m_window, windowDC);
}

// Needs a current context. The driver's list separates names by spaces, so a name that is empty or
// contains a space cannot be one entry and is refused at once.
bool LGLRenderer::HasExtension(HDC dc, const char* name) const
{
    if (name == nullptr || *name == 0 || std::strchr(name, ' ') != nullptr)
    {
        return false;
    }
    const auto getExtensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetExtensionsStringARB")));
    if (getExtensions == nullptr)
    {
        // Read before any other call can replace the thread's last error.
        const DWORD error = GetLastError();
        wchar_t* systemText = nullptr;
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, error, 0x400,
                       reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);
        const String format = FrameworkString(L"GL_ERROR_MESSAGE_GET_PROC_ADDRESS") + m_updateDriverHint;
        // FormatMessageW leaves the pointer null when it has no text for the error, and the empty
        // string takes its place.
        String text = String::Format(format.GetChars(), static_cast<int>(error),
                                     systemText != nullptr ? systemText : L"");
        text = text.Left(ExtensionMessageLength);
        MessageBoxW(nullptr, text.GetChars(), m_caption.GetChars(), MB_OK);
        if (systemText != nullptr)
        {
            // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, and LocalFree is
            // its counterpart.
            LocalFree(systemText);
        }
        // A failed lookup does not stop the setup: the caller skips the better format and keeps
        // the first context.
        return false;
    }
    const char* extensions = getExtensions(dc);
    if (extensions == nullptr)
    {
        return false;
    }
    const std::size_t length = std::strlen(name);
    // Only a whole entry counts. Searching for WGL_ARB_pixel_format also hits the start of
    // WGL_ARB_pixel_format_float, where the next character is an underscore, so the search resumes
    // one character further on. At the very start of the list the preceding character is not read.
    for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + 1, name))
    {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == 0;
        if (starts && ends)
        {
            return true;
        }
    }
    return false;
}

HRESULT LGLRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight,
                                    std::int32_t& ascent, std::int32_t& descent) const
{
    // Without a font renderer the three outputs are left as the caller had them.
    if (!m_fontRenderer)
    {
        return VOSK_E_FAIL;
    }
    return m_fontRenderer->GetFontMetrics(font, lineHeight, ascent, descent);
}

FloatRect LGLRenderer::MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font) const
{
    if (!m_fontRenderer)
    {
        return FloatRect{0, 0, 0, 0};
    }
    return m_fontRenderer->MeasureText(text, font);
}

// Gives the new target's window the renderer's pixel format, reads the largest viewport and sets
// the drawing state that the other methods take for granted. Offscreen targets need a window as
// well: a null one has no device context and ends in the failure box.
HRESULT LGLRenderer::InitRenderContextInfo(const LongRect& rect, HWND window, bool offscreen,
                                           ConstRCPtr<LRenderContextInfo>& context)
{
    const RCPtr<LGLRenderContextInfo> created = LGLRenderContextInfo::Create(rect, window, offscreen);
    context = created;
    // SetPixelFormat goes by the index; the description is merely recorded for metafiles, so size
    // and version are enough.
    PIXELFORMATDESCRIPTOR description{};
    description.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    description.nVersion = 1;
    HDC dc = created->GetDeviceContext();
    if (dc == nullptr || !SetPixelFormat(dc, m_pixelFormat, &description))
    {
        FailSetUp(L"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", "Vosk::LGLRenderer::InitRenderContextInfo", 334);
    }
    // The drawing state lives in the context, which every window shares: it is set up once per window
    // context all the same, as a new window may come after a frame changed it.
    HGLRC previousContext = wglGetCurrentContext();
    // Whatever was current is noted and put back at the end, so a target can be created in the
    // middle of another's frame.
    HDC previousDC = wglGetCurrentDC();
    wglMakeCurrent(dc, m_renderingContext);
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    created->SetMaxSurfaceSize(LongPoint{maxViewport[0], maxViewport[1]});
    // Transparent black is what every later glClear writes, both in FillRect without blending and
    // when a surface is scrolled.
    glClearColor(0, 0, 0, 0);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    // Pixel rows are read without padding. The default alignment of 4 would take 4 bytes for each
    // row of an 8-bit image 3 pixels wide and shift every row after the first.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_ALPHA_TEST);
    // Fragments with an alpha of 1/255 or less are dropped before blending. ScrollOffscreenSurface
    // has to lift this for its copy.
    glAlphaFunc(GL_GREATER, 1.0f / 255.0f);
    // Texels are multiplied by the current colour: text is tinted this way, and images need white
    // set first.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The test stays enabled, so clipping is a matter of moving the box with SetScissor. It bounds
    // glClear too.
    glEnable(GL_SCISSOR_TEST);
    DrainGLErrors();
    if (previousContext != nullptr)
    {
        wglMakeCurrent(previousDC, previousContext);
    }
    else
    {
        wglMakeCurrent(nullptr, nullptr);
    }
    return 0;
}

// The base class is told the viewport even outside a frame; OpenGL is touched only during one.
HRESULT LGLRenderer::SetViewport(const LongRect& rect)
{
    LRenderer::SetViewport(rect);
    if (!m_active)
    {
        return 0;
    }
    glViewport(rect.x, rect.y, rect.width, rect.height);
    GLint viewport[4] = {0, 0, 0, 0};
    // OpenGL clamps a viewport to the driver's maximum. Reading it back keeps one unit equal to
    // one pixel even then.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is the height and top is 0, so y grows downward from the upper edge, unlike OpenGL's
    // own direction.
    glOrtho(0, viewport[2], viewport[3], 0, -1, 1);
    // The translations and matrix pushes elsewhere expect the model-view matrix to be the selected
    // one.
    glMatrixMode(GL_MODELVIEW);
    return 0;
}

// Frames can nest: the base class tracks the active context, and RenderFinish returns to the outer
// one. Each call needs its RenderFinish, which pops the matrix pushed here.
HRESULT LGLRenderer::RenderStart(const ConstRCPtr<LRenderContextInfo>& context)
{
    LRenderer::RenderStart(context);
    m_active = GetActiveContextAs<LGLRenderContextInfo>();
    if (!m_active)
    {
        return 0; // not a context of this back end: nothing is drawn into it
    }
    wglMakeCurrent(m_active->GetDeviceContext(), m_renderingContext);
    // Comes before BeginOffscreenFrame, which saves and redraws the pixels under the current
    // viewport.
    SetViewport(m_active->viewport);
    glPushMatrix();
    if (m_active->offscreen)
    {
        m_active->BeginOffscreenFrame();
    }
    return 0;
}

HRESULT LGLRenderer::RenderFinish(const ConstRCPtr<LRenderContextInfo>& context)
{
    // True only if the context being finished is the active one and belongs to this back end;
    // otherwise no matrix was pushed for it and nothing is to be presented.
    const bool drawn = m_active && GetActiveContext() == context.Get();
    bool leaveWindow = false;
    if (drawn)
    {
        DrainGLErrors();
        glPopMatrix();
        if (m_active->offscreen)
        {
            m_active->EndOffscreenFrame();
            glFlush();
        }
        else
        {
            // A single-buffered window has already been drawn to and needs just a flush. With two
            // buffers, a copying swap leaves the back buffer usable for the next frame; other
            // swaps need the frame saved around them.
            if (!m_doubleBuffered)
            {
                glFlush();
            }
            else if (m_swapCopies)
            {
                m_active->Present();
            }
            else
            {
                PresentKeepingFrame();
            }
            DrainGLErrors();
            leaveWindow = true;
        }
    }
    // After the base class ends this frame, the active context is the enclosing frame's, if there
    // is one. Its device context and viewport are then restored so that its drawing can go on.
    LRenderer::RenderFinish(context);
    m_active = GetActiveContextAs<LGLRenderContextInfo>();
    if (m_active)
    {
        wglMakeCurrent(m_active->GetDeviceContext(), m_renderingContext);
        SetViewport(m_active->viewport);
        return 0;
    }
    // The last frame ended. The purge runs while its context is still current: the textures and display lists
    // it releases are deleted only where OpenGL knows their names.
    if (drawn)
    {
        PurgeCachesWhenDue();
    }
    if (leaveWindow)
    {
        wglMakeCurrent(nullptr, nullptr);
    }
    return 0;
}

// Called only from RenderFinish, so an idle program purges nothing. A purge happens at the end of
// the first outermost frame that comes more than PurgeInterval after the last one.
void LGLRenderer::PurgeCachesWhenDue()
{
    const std::uint32_t now = Now();
    if (now - m_lastPurgeTime > PurgeInterval)
    {
        m_lastPurgeTime = now;
        PurgeUnused(m_fillCache);
        PurgeUnused(m_outlineCache);
        PurgeUnused(m_segmentsCache);
        PurgeUnused(m_polylineCache);
        PurgeUnused(m_rectListCache);
        PurgeUnused(m_textureCache);
    }
}

void LGLRenderer::PresentKeepingFrame()
{
    // After such a swap the back buffer holds the frame before or nothing defined, while the next frame draws
    // only its dirty region over it: the frame goes into a texture across the swap and back again.
    CopyViewportToTexture(m_frameTexture);
    m_active->Present();
    DrawTextureOverViewport(m_frameTexture);
}

// Takes a box measured from the viewport's top-left corner and turns it over, because OpenGL
// counts scissor rows from the bottom. In a viewport 100 high, y 10 and height 20 give bottom 100
// - 30 = 70.
void LGLRenderer::SetScissor(double x, double y, double width, double height)
{
    const LRenderContextInfo* context = GetActiveContext();
    if (!m_active || context == nullptr)
    {
        return;
    }
    const std::int32_t viewportWidth = context->viewport.width;
    const std::int32_t viewportHeight = context->viewport.height;
    std::int64_t left = ToLongCoordinate(x);
    std::int64_t bottom = ToLongCoordinate(viewportHeight - (y + height));
    std::int64_t w = ToLongCoordinate(width);
    std::int64_t h = ToLongCoordinate(height);
    // The part beyond the left edge is cut from the width as well: x -5 with width 20 becomes left
    // 0, width 15. The bottom edge is treated alike.
    if (left < 0)
    {
        w += left;
        left = 0;
    }
    if (bottom < 0)
    {
        h += bottom;
        bottom = 0;
    }
    if (w < 1 || h < 1)
    {
        glScissor(viewportWidth, 0, 1, 1); // beyond the right edge: nothing is drawn
        return;
    }
    // Limiting the size before the cast keeps a huge clip from turning into a negative size, which
    // glScissor rejects.
    glScissor(static_cast<GLint>(left), static_cast<GLint>(bottom),
              static_cast<GLsizei>(std::min<std::int64_t>(w, INT32_MAX)),
              static_cast<GLsizei>(std::min<std::int64_t>(h, INT32_MAX)));
}

// The clip is stored relative to the origin, so the origin is added to get viewport coordinates:
// clip x 5 with origin 30 puts the box at 35.
void LGLRenderer::ApplyClip()
{
    const LRenderContextInfo* context = GetActiveContext();
    if (context == nullptr)
    {
        return;
    }
    const RenderState& state = context->current;
    SetScissor(state.clip.x + state.originX, state.clip.y + state.originY, state.clip.width,
               state.clip.height);
}

void LGLRenderer::SetClipRect(const DoubleRect& clip)
{
    LRenderer::SetClipRect(clip);
    ApplyClip();
}

// The matrix follows the origin kept by the base class. The two must move together, since vertices
// go through the matrix while SetScissor's callers add the origin by hand.
void LGLRenderer::TranslateOrigin(const DoublePoint& delta)
{
    LRenderer::TranslateOrigin(delta);
    if (m_active && (delta.x != 0 || delta.y != 0))
    {
        glTranslatef(static_cast<GLfloat>(delta.x), static_cast<GLfloat>(delta.y), 0);
    }
}

void LGLRenderer::DrawText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font,
                           const LongPoint& position, const Color& color)
{
    if (!m_active || !m_fontRenderer || text.IsEmpty())
    {
        return;
    }
    SetColor(color);
    const DoublePoint moved{static_cast<double>(position.x), static_cast<double>(position.y)};
    // The run is rasterised at 0, 0, so the text's position travels through the origin and is
    // taken back afterwards.
    TranslateOrigin(moved);
    m_fontRenderer->RasterizeGlyphRun(text, font, m_fontRenderer->GetGlyphProcessor(), 0, 0,
                                      LGlyphProcessor::RunRasterize);
    TranslateOrigin(DoublePoint{-moved.x, -moved.y});
}

void LGLRenderer::FrameRect(const LongRect& rect, const Color& color, float lineWidth)
{
    if (!m_active)
    {
        return;
    }
    // Untextured, whatever an upload left enabled.
    glDisable(GL_TEXTURE_2D);
    glLineWidth(lineWidth);
    SetColor(color);
    glBegin(GL_LINE_STRIP);
    RectVertices(rect, true);
    glEnd();
}

void LGLRenderer::FillRect(const LongRect& rect, const Color& color, bool blend)
{
    if (!m_active)
    {
        return;
    }
    if (blend)
    {
        SetColor(color);
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        RectVertices(rect, false);
        glEnd();
        return;
    }
    // The scissor box alone bounds the clear: the rectangle, not the clip as well.
    const RenderState& state = GetActiveContext()->current;
    // glClear ignores the matrix, so the origin is added here. It ignores blending too and writes
    // the clear colour, not the colour passed in. ApplyClip then restores the box that later
    // drawing expects.
    SetScissor(rect.x + state.originX, rect.y + state.originY, rect.width, rect.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyClip();
}

// Calls the list cached in the slot, or starts compiling a new one into it for the caller to end.
bool LGLRenderer::CallOrStartCompiling(RCPtr<LGLDisplayList>& slot, RCPtr<LGLDisplayList>& compiling)
{
    // True tells the caller that the shape is already drawn. False means it must issue the drawing
    // itself and then pass compiling to EndCompiling.
    if (slot)
    {
        slot->Call(0, 1);
        return true;
    }
    RCPtr<LGLDisplayList> created = LGLDisplayList::Create(1);
    // If no list can be opened, the slot stays empty and compiling null: the shape is drawn
    // directly and the next call tries again.
    if (created->NewList(0) == 0)
    {
        slot = created;
        compiling = created;
    }
    return false;
}

void LGLRenderer::DrawColorRectList(ColorRectListT<float>& list, const DoublePoint& offset, bool keep)
{
    if (!m_active)
    {
        return;
    }
    // The offset is applied before any list is opened, so it is not recorded and one cached list
    // serves every offset.
    glPushMatrix();
    glTranslatef(static_cast<GLfloat>(offset.x), static_cast<GLfloat>(offset.y), 0);
    RCPtr<LGLDisplayList> compiling;
    if (keep)
    {
        // The flag is read and cleared in one go: Lookup learns that the cached list is out of
        // date, and the next unchanged draw can reuse the new one.
        const bool changed = list.changed != 0;
        list.changed = 0;
        if (CallOrStartCompiling(m_rectListCache.Lookup(list, changed), compiling))
        {
            glPopMatrix();
            return;
        }
    }
    else
    {
        // Drawing without keep also drops a list cached earlier, and leaves the changed flag as it
        // was.
        m_rectListCache.Discard(list);
    }
    FillColorRects(list);
    EndCompiling(compiling);
    glPopMatrix();
}

void LGLRenderer::DrawLine(const FloatPoint& from, const FloatPoint& to, const Color& color, float lineWidth)
{
    if (!m_active)
    {
        return;
    }
    glDisable(GL_TEXTURE_2D);
    glLineWidth(lineWidth);
    SetColor(color);
    glBegin(GL_LINES);
    glVertex2d(from.x, from.y);
    glVertex2d(to.x, to.y);
    glEnd();
}

void LGLRenderer::DrawLineSegments(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                                   const FloatPoint& scale, bool keep)
{
    DrawPolylineKind(points, color, offset, scale, keep, PolylineKind::Segments);
}

void LGLRenderer::DrawPolyline(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                               const FloatPoint& scale, bool keep)
{
    DrawPolylineKind(points, color, offset, scale, keep, PolylineKind::Polyline);
}

void LGLRenderer::DrawPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                              const FloatPoint& scale, bool keep)
{
    DrawPolylineKind(points, color, offset, scale, keep, PolylineKind::Outline);
}

void LGLRenderer::FillPolygon(PolylineT<float>& points, const Color& color, const FloatPoint& offset,
                              const FloatPoint& scale, bool keep)
{
    DrawPolylineKind(points, color, offset, scale, keep, PolylineKind::Fill);
}

// The shared path of the four polyline methods; kind selects the cache and the way the points are
// drawn. Position, scale and colour are set before a list is opened or called, so they stay out of
// it and the same list can be drawn elsewhere, at another size or in another colour.
void LGLRenderer::DrawPolylineKind(PolylineT<float>& polyline, const Color& color, const FloatPoint& offset,
                                   const FloatPoint& scale, bool keep, PolylineKind kind)
{
    if (!m_active)
    {
        return;
    }
    glPushMatrix();
    glTranslatef(offset.x, offset.y, 0);
    glScalef(scale.x, scale.y, 1);
    // Untextured in every case, whatever an upload left enabled.
    glDisable(GL_TEXTURE_2D);
    SetColor(color);
    if (kind == PolylineKind::Outline)
    {
        // An outline's width is set outside its list and so applies to cached calls too. Segments
        // and polylines record the width inside theirs, so for them a new width takes effect when
        // the list is rebuilt.
        glLineWidth(polyline.lineWidth);
    }
    // Each kind has a cache of its own, because the same points yield a different list for each.
    PolylineCache& own = kind == PolylineKind::Segments   ? m_segmentsCache
                         : kind == PolylineKind::Polyline ? m_polylineCache
                         : kind == PolylineKind::Outline  ? m_outlineCache
                                                          : m_fillCache;
    // Outline and fill of one polyline go together: a change seen by either, or a draw without keeping, drops
    // the other's list too, as the flag is consumed by whichever runs first.
    PolylineCache* partner = kind == PolylineKind::Outline ? &m_fillCache
                             : kind == PolylineKind::Fill  ? &m_outlineCache
                                                           : nullptr;
    const bool changed = polyline.changed != 0;
    if (partner != nullptr && (changed || !keep))
    {
        partner->Discard(polyline);
    }
    RCPtr<LGLDisplayList> compiling;
    if (keep)
    {
        // Cleared only after the partner's list has been dropped, as no later draw will see this
        // change.
        polyline.changed = 0;
        if (CallOrStartCompiling(own.Lookup(polyline, changed), compiling))
        {
            glPopMatrix();
            return;
        }
    }
    else
    {
        own.Discard(polyline);
    }
    const std::int32_t count = polyline.GetPointCount();
    switch (kind)
    {
    case PolylineKind::Segments:
    case PolylineKind::Polyline:
        glLineWidth(polyline.lineWidth);
        if (count > 0)
        {
            glEnableClientState(GL_VERTEX_ARRAY);
            // Strides 8 and 0 mean the same here: two 4-byte floats per point with no gap. While a
            // list is compiled, glDrawArrays copies the vertices into it, so the list does not
            // refer to the points afterwards.
            glVertexPointer(2, GL_FLOAT, kind == PolylineKind::Polyline ? 8 : 0, polyline.points.GetData());
            glDrawArrays(kind == PolylineKind::Segments ? GL_LINES : GL_LINE_STRIP, 0, count);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        break;
    case PolylineKind::Outline:
        glBegin(GL_LINE_STRIP);
        for (std::int32_t i = 0; i < count; ++i)
        {
            // Coordinates lie flat as x, y pairs: point 3 is elements 6 and 7.
            glVertex2f(polyline.points.GetAt(2 * i), polyline.points.GetAt(2 * i + 1));
        }
        glEnd();
        break;
    case PolylineKind::Fill:
        // OpenGL fills only convex polygons correctly by itself, so the shape is broken up first.
        CGLPolygon().Tessellate(polyline);
        break;
    }
    EndCompiling(compiling);
    glPopMatrix();
}

void LGLRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const LongRect& destination,
                             std::int32_t resizeType)
{
    // Checked before m_active, so a null bitmap throws even outside a frame.
    if (!bitmap)
    {
        throw MakeException<FailedResultException>(RaiseSite{"Vosk::LGLRenderer::DrawBitmap", Source, 1102},
                                                   "VOSKRESULT = 80070057");
    }
    if (!m_active)
    {
        return;
    }
    const LongRect& source = bitmap->GetRect();
    RCPtr<LGLTexture>& slot = m_textureCache.Lookup(bitmap, false);
    // A texture is made when the bitmap has none yet, and again when the cached one has the name
    // -1 or a name OpenGL does not know.
    if (!slot || slot->GetName() == static_cast<GLuint>(-1) || !glIsTexture(slot->GetName()))
    {
        slot = LGLTexture::CreateFromBitmap(bitmap);
    }
    const RCPtr<LGLTexture> texture = slot;
    glColor4f(1, 1, 1, 1);
    std::int32_t mode = resizeType;
    // At equal sizes tiling gives one tile and centring an offset of zero, so a single plain draw
    // does for every mode.
    if (source.width == destination.width && source.height == destination.height)
    {
        mode = ResizeTypeStretch;
    }
    const float sourceCorners[4] = {static_cast<float>(source.x), static_cast<float>(source.y),
                                    static_cast<float>(source.x + source.width),
                                    static_cast<float>(source.y + source.height)};
    const auto drawAt = [&](double x, double y, double width, double height)
    {
        const float corners[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                                  static_cast<float>(y + height)};
        texture->Draw(sourceCorners, corners);
    };
    switch (mode)
    {
    case ResizeTypeStretch:
        drawAt(destination.x, destination.y, destination.width, destination.height);
        break;
    case ResizeTypeTile:
    {
        // A source without extent would divide by zero in VisibleTiles and keep the loops below
        // from advancing.
        if (source.width <= 0 || source.height <= 0)
        {
            break;
        }
        // Only the tiles that reach the clip within the viewport: the scissor box would cut the others whole,
        // and a part of a skin's extreme size would have billions.
        const RenderState& state = GetActiveContext()->current;
        const LongRect& viewport = GetActiveContext()->viewport;
        // Tiles, clip and viewport have to be compared in origin-relative coordinates, so the
        // viewport's edges are shifted: with origin 30 and width 200 it spans -30 to 170.
        const TileSpan columns = VisibleTiles(
            destination.x, destination.width, source.width, std::max(state.clip.x, -state.originX),
            std::min(state.clip.x + state.clip.width, viewport.width - state.originX));
        const TileSpan rows = VisibleTiles(
            destination.y, destination.height, source.height, std::max(state.clip.y, -state.originY),
            std::min(state.clip.y + state.clip.height, viewport.height - state.originY));
        // The 64-bit position cannot overflow when the last step passes the end of a destination
        // near the 32-bit limit.
        for (std::int64_t x = columns.first; static_cast<double>(x) < columns.end; x += source.width)
        {
            for (std::int64_t y = rows.first; static_cast<double>(y) < rows.end; y += source.height)
            {
                drawAt(static_cast<double>(x), static_cast<double>(y), source.width, source.height);
            }
        }
        break;
    }
    case ResizeTypeCenter:
        // Destination x 10 and width 100 with a source 40 wide give 10 + 60 / 2 = 40. A source 140
        // wide gives 10 - 20 = -10 and sticks out on both sides. The 64-bit terms keep extreme
        // sizes from overflowing.
        drawAt(static_cast<double>(std::int64_t{destination.x} +
                                   (std::int64_t{destination.width} - source.width) / 2),
               static_cast<double>(std::int64_t{destination.y} +
                                   (std::int64_t{destination.height} - source.height) / 2),
               source.width, source.height);
        break;
    default:
        throw MakeException<std::logic_error>(RaiseSite{"Vosk::LGLRenderer::DrawBitmap", Source, 1152},
                                              "Invalid ResizeType passed to DrawBitmap!");
    }
}

HRESULT LGLRenderer::DrawOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& source,
                                          const LongPoint& destination, const LongRect& sourceRect)
{
    // The cast yields null for a null source as well as for a context of another back end, and
    // both are refused.
    const auto* offscreen = dynamic_cast<const LGLRenderContextInfo*>(source.Get());
    if (offscreen == nullptr || !offscreen->offscreen)
    {
        return VOSK_E_INVALIDARG;
    }
    if (!m_active)
    {
        return VOSK_E_FAIL;
    }
    // An empty viewport counts as 1, so the divisions below stay defined.
    const double W = offscreen->viewport.width > 0 ? offscreen->viewport.width : 1;
    const double H = offscreen->viewport.height > 0 ? offscreen->viewport.height : 1;
    const double w = sourceRect.width;
    const double h = sourceRect.height;
    const double sx = sourceRect.x;
    const double sy = sourceRect.y;
    // The surface's rows run from the bottom, so t is measured upward: with H 100, sy 10 and h 20
    // it goes from 0.9 at the upper edge to 0.7 at the lower.
    TexturedQuad(offscreen->GetSurfaceTexture(), destination.x, destination.y, w, h, sx / W, (H - sy) / H,
                 (sx + w) / W, (H - sy - h) / H);
    glDisable(GL_TEXTURE_2D);
    return 0;
}

// The scroll is an offscreen frame of its own. RenderStart saves the window's pixels, the
// surface's texture is drawn back shifted by the offset onto a cleared viewport, and RenderFinish
// stores the result in that same texture. What moves past the edges is lost.
HRESULT LGLRenderer::ScrollOffscreenSurface(const ConstRCPtr<LRenderContextInfo>& context,
                                            const LongPoint& offset)
{
    const auto* offscreen = dynamic_cast<const LGLRenderContextInfo*>(context.Get());
    if (offscreen == nullptr || !offscreen->offscreen)
    {
        return VOSK_E_INVALIDARG;
    }
    RenderStart(context);
    const LongRect& viewport = offscreen->viewport;
    const DoubleRect whole{static_cast<double>(viewport.x), static_cast<double>(viewport.y),
                           static_cast<double>(viewport.width), static_cast<double>(viewport.height)};
    // Opens the clip to the whole viewport, since the scissor box bounds both the clear and the
    // quad.
    PushClip(whole, whole, ConstRCPtr<LStencil>(), false);
    // What the move uncovers is transparent.
    glClear(GL_COLOR_BUFFER_BIT);
    // The quad replaces what lies beneath, transparent texels included.
    glBlendFunc(GL_ONE, GL_ZERO);
    // With the test on, the faintest texels would be dropped instead of copied.
    glDisable(GL_ALPHA_TEST);
    TexturedQuad(offscreen->GetSurfaceTexture(), offset.x, offset.y, viewport.width, viewport.height, 0, 1, 1,
                 0);
    // The state is put back by hand because it is otherwise set only in InitRenderContextInfo, and
    // all other drawing relies on it.
    glEnable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    PopState();
    RenderFinish(context);
    return 0;
}

} // namespace Vosk
