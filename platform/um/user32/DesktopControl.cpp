// The host's and tests' hold on the windowing stand-in: screen settings, reading window images back (and
// writing them as PNG files), injecting input and running the message loop on the stand-in's clock.
#include "Desktop.h"

#include <tessel/um/Desktop.h>
#include <tessel/um/WindowSurface.h>

#include <core/Clock.h>

#include <png.h>

#include <cstdio>
#include <memory>

using namespace tessel::user32;

namespace tessel::um
{

// Only the stored size changes: the work area is a separate setting and stays as it was, and no
// message tells windows about the new size.
void SetScreenSize(int width, int height)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    desktop.screen = SIZE{width, height};
}

void SetWorkArea(const RECT& area)
{
    // The cast only satisfies the untyped, non-const parameter, since SPI_SETWORKAREA reads the
    // rectangle. The final 0 asks for no change broadcast.
    SystemParametersInfoW(SPI_SETWORKAREA, 0, const_cast<RECT*>(&area), 0);
}

void SetDpi(UINT dpi)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    desktop.dpi = dpi;
}

std::vector<uint32_t> ReadClientImage(HWND window, int* width, int* height)
{
    // The surface object lives until the function returns, so the copy is made under it and the
    // caller gets pixels independent of the window. Without a surface the result is an empty
    // vector and 0 by 0.
    WindowSurfaceLock surface(window);
    std::vector<uint32_t> pixels;
    const int w = surface ? surface->width : 0;
    const int h = surface ? surface->height : 0;
    pixels.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
    {
        // The stride is in bytes and may exceed the width, so rows are located by stride/4 pixels:
        // a stride of 48 steps 12 pixels even when the width is 10. Only the width is copied,
        // leaving the result tightly packed.
        const uint32_t* row = surface->pixels + static_cast<ptrdiff_t>(y) * (surface->stride / 4);
        pixels.insert(pixels.end(), row, row + w);
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return pixels;
}

uint32_t ReadPixel(HWND window, int x, int y)
{
    WindowSurfaceLock surface(window);
    // Outside the image the answer is 0, which differs from opaque black, 0xFF000000.
    if (!surface || x < 0 || y < 0 || x >= surface->width || y >= surface->height)
        return 0;
    return surface->pixels[static_cast<ptrdiff_t>(y) * (surface->stride / 4) + x];
}

uint64_t PresentCount(HWND window)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // Only top-level windows have an image, so a child reports the count of the window that
    // contains it.
    auto top = desktop.Find(desktop.TopLevelOf(window));
    if (!top || !top->image)
        return 0;
    // The image lock is taken while the desktop lock is held; code that nests them the other way
    // round could deadlock with this.
    std::lock_guard imageLock(top->image->mutex);
    return top->image->presents;
}

bool WriteClientPng(HWND window, const std::string& path)
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels = ReadClientImage(window, &width, &height);
    if (!IsWindow(window) || width == 0 || height == 0)
        return false;
    // Opened only once there is an image to write, so a bad window leaves an existing file
    // untouched. A failure after this point returns false with the file already truncated.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(width) * 4);
    // With no error handlers given, libpng reports errors by jumping back here. The row buffer is
    // built before this point so that the jump skips no destructor.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint32_t argb =
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // PNG wants the bytes as R, G, B, A, so 0x80FF4020 is stored as FF 40 20 80. Shifting
            // makes this independent of the machine's byte order.
            row[static_cast<size_t>(x) * 4 + 0] = static_cast<png_byte>(argb >> 16);
            row[static_cast<size_t>(x) * 4 + 1] = static_cast<png_byte>(argb >> 8);
            row[static_cast<size_t>(x) * 4 + 2] = static_cast<png_byte>(argb);
            row[static_cast<size_t>(x) * 4 + 3] = static_cast<png_byte>(argb >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void MovePointer(int x, int y)
{
    SetCursorPos(x, y);
}

void PressButton(UINT button, bool down)
{
    UINT message;
    switch (button)
    {
    case VK_RBUTTON:
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        break;
    case VK_MBUTTON:
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        break;
    default:
        // Any other value counts as the left button; replacing it also keeps the index into the
        // 256 key states in range.
        button = VK_LBUTTON;
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        break;
    }
    {
        // The key state is updated before the message is injected. The block drops the lock first,
        // because the mutex is not recursive.
        Desktop& desktop = Desktop::Get();
        std::lock_guard lock(desktop.mutex);
        if (down)
            desktop.asyncKeys[button] |= 0x80;
        else
            desktop.asyncKeys[button] &= 0x7F;
    }
    InjectMouseMessage(message, 0, false, 0);
}

void Click(UINT button)
{
    PressButton(button, true);
    PressButton(button, false);
}

void TurnWheel(int delta, bool horizontal)
{
    // Going through WORD stops sign extension: -120 becomes 0xFF88 rather than a value with all
    // the upper bits set.
    InjectMouseMessage(0, static_cast<WPARAM>(static_cast<WORD>(static_cast<SHORT>(delta))), true,
                       horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL);
}

void PressKey(BYTE virtualKey, bool down, bool extended)
{
    // Generic modifiers become a left or right key. The extended flag selects the right Ctrl or
    // Alt, but Shift becomes the left one whatever the flag.
    if (virtualKey == VK_SHIFT)
        virtualKey = VK_LSHIFT;
    else if (virtualKey == VK_CONTROL)
        virtualKey = extended ? VK_RCONTROL : VK_LCONTROL;
    else if (virtualKey == VK_MENU)
        virtualKey = extended ? VK_RMENU : VK_LMENU;
    InjectKeyMessage(virtualKey, down, extended, 0);
}

void TapKey(BYTE virtualKey)
{
    PressKey(virtualKey, true);
    PressKey(virtualKey, false);
}

void TypeText(const std::wstring& text)
{
    // Each UTF-16 unit gets its own down and up, so a character stored as a surrogate pair arrives
    // as two key presses.
    for (WCHAR unit : text)
    {
        InjectKeyMessage(VK_PACKET, true, false, unit);
        InjectKeyMessage(VK_PACKET, false, false, unit);
    }
}

namespace
{

// Gives 0 for a window that is gone. The lock is released on return, so it is not held while a
// message is dispatched.
uint64_t ForeignInvalidations(HWND hwnd)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hwnd);
    return window ? window->foreignInvalidations : 0;
}

} // namespace

int RunUntilIdle()
{
    int dispatched = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
        {
            // The peek has removed the quit message, so it is posted again for an outer loop to
            // find. It is not counted as dispatched.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Read before dispatching, so that an invalidation from another thread during the paint
        // shows up as a changed count.
        const uint64_t foreignBefore = msg.message == WM_PAINT ? ForeignInvalidations(msg.hwnd) : 0;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++dispatched;
        if (msg.message == WM_PAINT)
        {
            // A window that leaves its update region as it was would be painted for ever. What another thread
            // invalidated meanwhile is new, and is painted next.
            RECT stillDirty;
            // The handler may have destroyed the window, hence the check before its update region
            // is queried.
            if (IsWindow(msg.hwnd) && GetUpdateRect(msg.hwnd, &stillDirty, FALSE) &&
                ForeignInvalidations(msg.hwnd) == foreignBefore)
                ValidateRect(msg.hwnd, nullptr);
        }
    }
    return dispatched;
}

int RunFor(UINT milliseconds)
{
    core::Clock& clock = core::Clock::Get();
    const core::Time end = clock.Now() + static_cast<core::Time>(milliseconds) * core::kTimePerMillisecond;
    // Messages already queued run first, since their handlers may set timers that fall within the
    // interval.
    int dispatched = RunUntilIdle();
    if (!clock.IsVirtual())
    {
        while (clock.Now() < end)
        {
            const auto due = clock.NextDue();
            // Sleeps until the next due time or the end, whichever is earlier, then handles what
            // arrived.
            const core::Time until = due && *due < end ? *due : end;
            core::WaitForObjects(nullptr, 0, false, core::Deadline::At(until));
            dispatched += RunUntilIdle();
        }
        return dispatched;
    }
    for (;;)
    {
        const auto due = clock.NextDue();
        // Work due exactly at the end still runs. For 100 ms and a 30 ms timer, the clock stops at
        // 30, 60 and 90, then leaves the loop for 100. The due time is read afresh each round
        // because handlers may add or cancel timers.
        if (!due || *due > end)
            break;
        // An overdue entry must not turn the clock back, so the current time is the lower bound.
        clock.AdvanceTo(std::max(*due, clock.Now()));
        dispatched += RunUntilIdle();
    }
    clock.AdvanceTo(end);
    return dispatched + RunUntilIdle();
}

} // namespace tessel::um
