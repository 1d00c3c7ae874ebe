// The pixel formats the OpenGL driver offers, as DescribePixelFormat shows them (after the test switches of
// tessel/um/OpenGLDriver.h). Every format draws through the one EGL configuration; they differ in what they
// promise about buffers.
#pragma once

#include <windows.h>

#include <tessel/um/OpenGLDriver.h>

#include <optional>
#include <vector>

namespace tessel::opengl
{

// The driver's own formats: 1 double-buffered with swap-copy, 2 single-buffered.
inline constexpr int kDoubleBufferedFormat = 1;
inline constexpr int kSingleBufferedFormat = 2;

um::OpenGLDriverSettings DriverSettings();

// The highest format index (the count that DescribePixelFormat answers).
int FormatCount();
std::optional<PIXELFORMATDESCRIPTOR> DescribeFormat(int index);

// Whether a window of this format swaps by exchange: only a swap shows its drawing, and the back buffer then
// holds the frame presented before.
bool SwapsByExchange(int index);
// Whether a window of this format shows what is drawn without a swap that keeps the back buffer (single
// buffered, swapping without a stated method, or composited): its front buffer is the window, so the driver
// presents the drawing when the context leaves the window.
bool PresentsOnRelease(int index);

// The formats matching WGL_ARB_pixel_format integer attributes (pairs ending in 0); nullopt for an attribute
// the driver does not know.
std::optional<std::vector<int>> MatchFormats(const int* attributes);

} // namespace tessel::opengl
