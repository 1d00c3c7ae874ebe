// Switches of the OpenGL driver of the stand-in, for tests that reach the other paths of code that chooses
// pixel formats: formats described without swap-copy, with composition or as generic, formats that swap only
// by exchange, further formats, the
// list that wglChoosePixelFormatARB answers, entry points that wglGetProcAddress withholds, and refused pixel
// formats and contexts. Deliverable
// code never includes this header.
#pragma once

#include <windef.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessel::um
{

struct OpenGLDriverSettings
{
    // Flags added to and taken from the description of every format (PFD_SWAP_COPY, PFD_SUPPORT_COMPOSITION,
    // PFD_GENERIC_FORMAT, ...).
    DWORD addFlags = 0;
    DWORD removeFlags = 0;
    // Further formats by index (beyond the driver's own), described like the first format but with exactly
    // these flags; they draw like the first format.
    std::map<int, DWORD> extraFormats;
    // Every double-buffered format swaps by exchange (PFD_SWAP_EXCHANGE in place of PFD_SWAP_COPY), as with a
    // composited driver that offers no copy-on-swap: such a window shows only what a swap presents, and after
    // the swap the back buffer holds the frame presented before.
    bool exchangeSwapOnly = false;
    // The formats wglChoosePixelFormatARB answers whatever is asked; unset: the formats that match.
    std::optional<std::vector<int>> arbFormats;
    // Names wglGetProcAddress answers with null (ERROR_PROC_NOT_FOUND).
    std::set<std::string> withheldProcs;
    // Refusals: ChoosePixelFormat answers 0, SetPixelFormat refuses these format indices, wglCreateContext
    // answers null (each with ERROR_INVALID_PIXEL_FORMAT).
    bool refuseChoosePixelFormat = false;
    std::set<int> refusedFormats;
    bool refuseCreateContext = false;
};

// Replaces the switches; OpenGLDriverSettings{} restores the driver as it is.
void SetOpenGLDriverSettings(const OpenGLDriverSettings& settings);

} // namespace tessel::um
