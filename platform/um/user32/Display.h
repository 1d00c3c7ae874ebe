// A back end that shows top-level windows on a real display (X11) and feeds its input back as window
// messages. Without one (the default, and every test but the display test) windows live only in their images.
#pragma once

#include <windows.h>

#include <string>

namespace tessel::user32
{

class Display
{
public:
    virtual ~Display() = default;
    // Called without the window manager's lock.
    virtual void WindowCreated(HWND window) = 0;
    virtual void WindowChanged(HWND window) = 0; // moved, resized, shown or hidden, retitled
    virtual void WindowDestroyed(HWND window) = 0;
    // Called with the window's image lock held: copy `rect` (image coordinates) of the image to the screen.
    virtual void Present(HWND window, const uint32_t* pixels, int32_t width, int32_t height,
                         const RECT& rect) = 0;
    // Turns pending display events into input; called by the message loop before it looks at its queues.
    virtual void Pump() = 0;
};

// The back end TESSEL_DISPLAY asks for ("x11": the display in DISPLAY), made once when the window manager
// starts; null for headless (unset, anything else, or a display that cannot be used). It must not call back
// into the window manager while it starts.
Display* StartDisplay();

} // namespace tessel::user32
