// The screen, the input devices and the window images of the windowing stand-in, as hosts and tests drive
// them. Deliverable code never includes this header.
//
// Windows live in images (see WindowSurface.h) unless the X11 back end (below) shows them on an X display.
// Either way a test reads pixels back, injects input as a person would give it (the system turns it into the
// messages of the window under the pointer or with the focus), and runs the calling thread's message loop on
// the stand-in's clock: under tessel::core::VirtualTimeScope, RunFor steps virtual time from one due timer to
// the next and never sleeps.
#pragma once

#include <windef.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::um
{

// The screen: size, work area (the screen less the task bar) and pixels per inch (96 at start).
void SetScreenSize(int width, int height);
void SetWorkArea(const RECT& area);
void SetDpi(UINT dpi);
// The icon-title font that SystemParametersInfoW reports: "DejaVu Sans", 9 points, at start.
void SetIconTitleFont(const std::wstring& face, int points);

// The back end. Headless unless TESSEL_DISPLAY=x11 chose the X display named by DISPLAY when the window
// manager started, or UseX11Display chose one since: top-level windows, those already there included, then
// appear on that display as X windows of their client area's size and place, and its input comes back as
// injected input. UseX11Display is false when the display cannot be opened or is not a 24-bit true-colour
// screen. UseHeadlessDisplay closes the X windows and the connection (before the X server goes away).
// SyncDisplay returns once the X server has shown everything presented so far and the events it had sent by
// then have become input.
bool UseX11Display(const std::string& name);
void UseHeadlessDisplay();
void SyncDisplay();

// Window images: client coordinates, pixels 0xAARRGGBB. 0 outside the client area or for no window.
uint32_t ReadPixel(HWND window, int x, int y);
std::vector<uint32_t> ReadClientImage(HWND window, int* width, int* height);
// How many times drawing code presented a part of the window's top-level image.
uint64_t PresentCount(HWND window);
// Writes the client image as an RGBA PNG file; false when the window or the file is not there.
bool WriteClientPng(HWND window, const std::string& path);

// Input. The pointer moves in screen coordinates; buttons are VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
void MovePointer(int x, int y);
void PressButton(UINT button, bool down);
void Click(UINT button); // down and up where the pointer is
// Wheel turned by `delta` (WHEEL_DELTA a notch, negative towards the user); horizontal for a tilt wheel.
void TurnWheel(int delta, bool horizontal = false);
// A key as the keyboard sends it (left and right variants keep their side; VK_SHIFT is the left one).
void PressKey(BYTE virtualKey, bool down, bool extended = false);
void TapKey(BYTE virtualKey); // down and up
// Text typed through the input method: each UTF-16 unit as a VK_PACKET key (a surrogate pair as two).
void TypeText(const std::wstring& text);

// The calling thread's message loop. RunUntilIdle retrieves, translates and dispatches every message that is
// there now (sent, posted, input, paint and due timers) and returns how many it dispatched; a WM_QUIT it
// meets is put back with PostQuitMessage and ends the run. RunFor does the same while the clock moves by
// `milliseconds`, stopping at every timer due in between (virtual time: no sleeping; real time: waits).
int RunUntilIdle();
int RunFor(UINT milliseconds);

// Message boxes: each call is recorded; the answer is the one set here, else the box's default button.
struct MessageBoxRecord
{
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};
void SetMessageBoxAnswer(int answer); // 0: the default button
std::vector<MessageBoxRecord> TakeMessageBoxes();

} // namespace tessel::um
