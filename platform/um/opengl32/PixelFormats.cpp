// gdi32's pixel-format calls for OpenGL windows: ChoosePixelFormat, DescribePixelFormat, SetPixelFormat and
// GetPixelFormat. The format set on a window is kept with the window's drawable (Drawables.h).
#include "PixelFormats.h"

#include "Drawables.h"
#include "EglDisplay.h"

#include <LastError.h>

#include <GL/wglext.h>

#include <mutex>

namespace tessel::opengl
{
namespace
{

// The order fixes the format numbers, which are positions counted from 1: format 1 is
// double-buffered and swaps by copying, format 2 is single-buffered.
constexpr DWORD kOwnFlags[] = {
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY,
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL,
};
constexpr int kOwnCount = static_cast<int>(std::size(kOwnFlags));

// Guards settings. Readers take a copy through DriverSettings and SetOpenGLDriverSettings replaces
// the whole value, so neither holds the lock while doing other work.
std::mutex settingsMutex;
um::OpenGLDriverSettings settings;

// Only the flags differ between formats. The shifts place the channels as 0xAARRGGBB, and the
// depth and stencil sizes come from the EGL configuration, so they are 0 when EGL could not start.
PIXELFORMATDESCRIPTOR Describe(DWORD flags)
{
    const EglDisplay& egl = EglDisplay::Get();
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd.nVersion = 1;
    pfd.dwFlags = flags;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cRedBits = 8;
    pfd.cRedShift = 16;
    pfd.cGreenBits = 8;
    pfd.cGreenShift = 8;
    pfd.cBlueBits = 8;
    pfd.cBlueShift = 0;
    pfd.cAlphaBits = 8;
    pfd.cAlphaShift = 24;
    pfd.cDepthBits = static_cast<BYTE>(egl.depthBits);
    pfd.cStencilBits = static_cast<BYTE>(egl.stencilBits);
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}

// Whether a described format meets one WGL_ARB_pixel_format attribute; nullopt for an unknown attribute.
std::optional<bool> Meets(const PIXELFORMATDESCRIPTOR& pfd, int attribute, int value)
{
    const DWORD flags = pfd.dwFlags;
    // A nonzero value requires the bit and zero requires its absence: asking for stereo with 0 is
    // met by a format without PFD_STEREO.
    const auto flag = [&](DWORD bit) { return ((flags & bit) != 0) == (value != 0); };
    switch (attribute)
    {
    case WGL_DRAW_TO_WINDOW_ARB:
        return flag(PFD_DRAW_TO_WINDOW);
    case WGL_DRAW_TO_BITMAP_ARB:
        return flag(PFD_DRAW_TO_BITMAP);
    case WGL_SUPPORT_OPENGL_ARB:
        return flag(PFD_SUPPORT_OPENGL);
    case WGL_SUPPORT_GDI_ARB:
        return flag(PFD_SUPPORT_GDI);
    case WGL_DOUBLE_BUFFER_ARB:
        return flag(PFD_DOUBLEBUFFER);
    case WGL_STEREO_ARB:
        return flag(PFD_STEREO);
    case WGL_PIXEL_TYPE_ARB:
        return value == WGL_TYPE_RGBA_ARB;
    case WGL_ACCELERATION_ARB:
        return value ==
               ((flags & PFD_GENERIC_FORMAT) != 0 ? WGL_NO_ACCELERATION_ARB : WGL_FULL_ACCELERATION_ARB);
    case WGL_SWAP_METHOD_ARB:
        // Copy is tested first, so a format carrying both swap flags counts as copying.
        return value == ((flags & PFD_SWAP_COPY)       ? WGL_SWAP_COPY_ARB
                         : (flags & PFD_SWAP_EXCHANGE) ? WGL_SWAP_EXCHANGE_ARB
                                                       : WGL_SWAP_UNDEFINED_ARB);
    case WGL_COLOR_BITS_ARB:
        // Sizes are minimums: a request for 24 colour bits is met by 32. The channel sizes below
        // compare with the 8 bits that Describe gives each channel.
        return pfd.cColorBits >= value;
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB:
        return 8 >= value;
    case WGL_DEPTH_BITS_ARB:
        return pfd.cDepthBits >= value;
    case WGL_STENCIL_BITS_ARB:
        return pfd.cStencilBits >= value;
    default:
        return std::nullopt;
    }
}

} // namespace

// Returns a copy, which stays consistent while the caller works on it. Two calls in a row may see
// different settings.
um::OpenGLDriverSettings DriverSettings()
{
    std::lock_guard lock(settingsMutex);
    return settings;
}

int FormatCount()
{
    // This is the highest index, not the number of usable formats. The map is ordered by index, so
    // its last key is the largest: one extra format at 14 gives 14, though 3 to 13 have no
    // description.
    const um::OpenGLDriverSettings current = DriverSettings();
    return current.extraFormats.empty() ? kOwnCount
                                        : std::max(kOwnCount, current.extraFormats.rbegin()->first);
}

std::optional<PIXELFORMATDESCRIPTOR> DescribeFormat(int index)
{
    const um::OpenGLDriverSettings current = DriverSettings();
    DWORD flags = 0;
    // Extra formats are looked up first, so one at index 1 or 2 replaces the driver's own. Their
    // flags skip addFlags and removeFlags; for the own formats removal comes last and wins over an
    // added flag.
    if (const auto extra = current.extraFormats.find(index); extra != current.extraFormats.end())
    {
        flags = extra->second;
    }
    else if (index >= 1 && index <= kOwnCount)
    {
        flags = (kOwnFlags[index - 1] | current.addFlags) & ~current.removeFlags;
    }
    else
    {
        return std::nullopt;
    }
    // Applied after the flags are settled, to own and extra formats alike. Single-buffered ones
    // are left as they are.
    if (current.exchangeSwapOnly && (flags & PFD_DOUBLEBUFFER) != 0)
    {
        flags = (flags & ~static_cast<DWORD>(PFD_SWAP_COPY)) | PFD_SWAP_EXCHANGE;
    }
    return Describe(flags);
}

bool SwapsByExchange(int index)
{
    const auto pfd = DescribeFormat(index);
    return pfd &&
           (pfd->dwFlags & (PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE)) == (PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE);
}

// True for single-buffered formats, for double-buffered ones that promise neither copy nor
// exchange, and for those with the composition flag. Plain double-buffered copying gives false,
// and so does an index without a description.
bool PresentsOnRelease(int index)
{
    const auto pfd = DescribeFormat(index);
    // A composited window's swap hands the buffer to the compositor and keeps nothing.
    return pfd && !SwapsByExchange(index) &&
           (pfd->dwFlags & (PFD_DOUBLEBUFFER | PFD_SWAP_COPY | PFD_SUPPORT_COMPOSITION)) !=
               (PFD_DOUBLEBUFFER | PFD_SWAP_COPY);
}

// Attributes are pairs of name and value ended by a zero name; a null list matches each described
// format. An empty result means that nothing fits, while nullopt means that an attribute was not
// known.
std::optional<std::vector<int>> MatchFormats(const int* attributes)
{
    std::vector<int> matches;
    const int count = FormatCount();
    for (int index = 1; index <= count; ++index)
    {
        const auto pfd = DescribeFormat(index);
        if (!pfd)
        {
            continue;
        }
        bool all = true;
        for (const int* pair = attributes; pair != nullptr && pair[0] != 0; pair += 2)
        {
            const std::optional<bool> met = Meets(*pfd, pair[0], pair[1]);
            if (!met)
            {
                return std::nullopt;
            }
            // The loop goes on after a mismatch so that an unknown attribute further along is
            // still found.
            all = all && *met;
        }
        if (all)
        {
            matches.push_back(index);
        }
    }
    return matches;
}

} // namespace tessel::opengl

namespace tessel::um
{

void SetOpenGLDriverSettings(const OpenGLDriverSettings& replacement)
{
    std::lock_guard lock(opengl::settingsMutex);
    opengl::settings = replacement;
}

} // namespace tessel::um

using namespace tessel::opengl;
using tessel::um::Fail;

extern "C"
{

    int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd)
    {
        if (hdc == nullptr)
        {
            return Fail(ERROR_INVALID_HANDLE, 0);
        }
        if (ppfd == nullptr)
        {
            return Fail(ERROR_INVALID_PARAMETER, 0);
        }
        if (ppfd->iPixelType != PFD_TYPE_RGBA || !EglDisplay::Get() ||
            DriverSettings().refuseChoosePixelFormat)
        {
            return Fail(ERROR_INVALID_PIXEL_FORMAT, 0);
        }
        // Only the buffering flags decide; colour, depth and the other fields are not compared. A
        // caller that does not care gets the double-buffered format.
        const bool wantsSingle = (ppfd->dwFlags & (PFD_DOUBLEBUFFER | PFD_DOUBLEBUFFER_DONTCARE)) == 0;
        return wantsSingle ? kSingleBufferedFormat : kDoubleBufferedFormat;
    }

    int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes, LPPIXELFORMATDESCRIPTOR ppfd)
    {
        if (hdc == nullptr)
        {
            return Fail(ERROR_INVALID_HANDLE, 0);
        }
        if (!EglDisplay::Get())
        {
            return Fail(ERROR_INVALID_PIXEL_FORMAT, 0);
        }
        // A null descriptor asks for the highest index alone, so the format number and size are
        // not checked.
        if (ppfd == nullptr)
        {
            return FormatCount();
        }
        const auto pfd = DescribeFormat(iPixelFormat);
        // The whole structure is written below, so a smaller buffer is refused and left untouched.
        if (!pfd || nBytes < sizeof(PIXELFORMATDESCRIPTOR))
        {
            return Fail(ERROR_INVALID_PARAMETER, 0);
        }
        *ppfd = *pfd;
        return FormatCount();
    }

    int WINAPI GetPixelFormat(HDC hdc)
    {
        const int format = Drawables::Get().FormatOf(WindowFromDC(hdc));
        return format != 0 ? format : Fail(ERROR_INVALID_PIXEL_FORMAT, 0);
    }

    // The descriptor is ignored: the index alone says which format is meant.
    BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*)
    {
        HWND window = WindowFromDC(hdc);
        if (window == nullptr)
        {
            return Fail(ERROR_INVALID_HANDLE, FALSE);
        }
        // An index in a gap between extra formats has no description and is refused like one out
        // of range.
        if (!DescribeFormat(format) || !EglDisplay::Get() ||
            DriverSettings().refusedFormats.count(format) != 0)
        {
            return Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE);
        }
        // A window's format is set once; setting the same one again is harmless.
        return Drawables::Get().SetFormat(window, format) ? TRUE : Fail(ERROR_INVALID_PIXEL_FORMAT, FALSE);
    }

} // extern "C"
