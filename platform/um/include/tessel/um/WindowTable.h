// The table of top-level windows that FindWindow, ShowWindow and SetForegroundWindow work on. The user32
// stand-in registers the windows it creates here; tests register stand-ins for the windows of other programs.
#pragma once

#include <windef.h>

#include <optional>
#include <string>

namespace tessel::um
{

struct WindowState
{
    std::wstring className;
    std::wstring title;
    bool visible = false;
    int lastShowCommand = -1; // the last ShowWindow command, -1 before the first
};

// Adds a top-level window (hidden) and returns its handle.
HWND RegisterWindow(const std::wstring& className, const std::wstring& title);
void UnregisterWindow(HWND window);
std::optional<WindowState> WindowStateOf(HWND window);
// The window SetForegroundWindow last brought forward, or null.
HWND ForegroundWindow();

} // namespace tessel::um
