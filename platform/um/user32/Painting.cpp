// Painting: update regions (kept as their bounding rectangle, as BeginPaint reports it), WM_PAINT and
// WM_ERASEBKGND, device contexts of windows (one for the life of a CS_OWNDC window), the window image behind
// them, and the few gdi32 calls that work on them: device capabilities and solid fills.
#include "Desktop.h"
#include "Display.h"

#include "LastError.h"

#include <tessel/um/WindowSurface.h>

#include <algorithm>

using namespace tessel::user32;
using tessel::um::Fail;

namespace tessel::user32
{

// Invalidation only records state on a window: a rectangle, an erase flag and a woken queue. When
// WM_PAINT is handled, BeginPaint moves that state into a PAINTSTRUCT and a clipped device
// context, fills write pixels, and EndPaint presents them and drops the context. The Desktop's
// mutex guards windows, device contexts and brushes, and is released before a message is sent,
// because handlers call back into these functions. Each image has its own mutex, which
// WindowSurfaceLock takes after the Desktop's, so code holding a surface must not then take the
// Desktop's.
void InvalidateLocked(Desktop& desktop, Window& window, const RECT* rect, bool erase, bool children)
{
    const RECT client{0, 0, Width(window.clientRect), Height(window.clientRect)};
    const RECT area = rect != nullptr ? Intersection(*rect, client) : client;
    if (Empty(area))
        return;
    // One bounding box is kept, so {0,0,10,10} joined with {90,90,100,100} makes all of
    // {0,0,100,100} due for painting.
    window.update = window.hasUpdate ? Union(window.update, area) : area;
    window.hasUpdate = true;
    // An erase once asked for survives later invalidations without one; painting, erasing or
    // validating clears it.
    window.eraseOnPaint = window.eraseOnPaint || erase;
    if (window.threadId != GetCurrentThreadId())
        ++window.foreignInvalidations;
    // No WM_PAINT is posted here; the wake lets the window's thread notice the pending update.
    if (window.queue)
        WakeQueue(*window.queue);
    if (!children)
        return;
    for (HWND handle : window.children)
    {
        auto child = desktop.Find(handle);
        if (!child || (child->style & WS_VISIBLE) == 0)
            continue;
        RECT inChild = area;
        // A child's clientRect is relative to this client area. With the child at (40,30),
        // {10,10,60,60} becomes {-30,-20,20,30}, which the recursive call clips to {0,0,20,30}.
        OffsetRect(&inChild, -child->clientRect.left, -child->clientRect.top);
        InvalidateLocked(desktop, *child, &inChild, erase, children || (child->style & WS_CLIPCHILDREN) == 0);
    }
}

COLORREF SystemColor(int index)
{
    switch (index)
    {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_HIGHLIGHT:
        return RGB(0, 120, 215);
    case COLOR_SCROLLBAR:
        return RGB(200, 200, 200);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_BACKGROUND:
    default:
        return RGB(0, 0, 0);
    }
}

// COLORREF keeps red in the low byte, while the image wants it above green and blue, with full
// alpha: RGB(0,120,215), stored as 0x00D77800, becomes 0xFF0078D7.
uint32_t ToArgb(COLORREF color)
{
    return 0xFF000000u | static_cast<uint32_t>(GetRValue(color)) << 16 |
           static_cast<uint32_t>(GetGValue(color)) << 8 | GetBValue(color);
}

// The colour of a brush handle: a solid brush, or a system colour index plus one as window classes give them.
bool BrushColor(const Desktop& desktop, HBRUSH brush, COLORREF* color)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // Small values are decoded here and never reach the brush table: 16 stands for index 15,
    // COLOR_BTNFACE.
    if (value >= 1 && value <= 31)
    {
        *color = SystemColor(static_cast<int>(value - 1));
        return true;
    }
    auto it = desktop.brushes.find(value);
    if (it == desktop.brushes.end())
        return false;
    *color = it->second;
    return true;
}

} // namespace tessel::user32

namespace
{

// The caller holds the Desktop's mutex. What remains must still be a rectangle: from {0,0,100,50},
// validating {0,0,100,20} leaves {0,20,100,50}, but {0,0,50,20} covers no full edge and changes
// nothing, so some valid area may be painted again.
void Validate(Window& window, const RECT* rect)
{
    if (!window.hasUpdate)
        return;
    if (rect == nullptr)
    {
        window.hasUpdate = false;
        window.eraseOnPaint = false;
        return;
    }
    RECT& u = window.update;
    const RECT& v = *rect;
    const bool coversX = v.left <= u.left && v.right >= u.right;
    const bool coversY = v.top <= u.top && v.bottom >= u.bottom;
    // The bounding rectangle shrinks only where a validated band covers it edge to edge.
    if (coversX && coversY)
        window.hasUpdate = false;
    else if (coversX && v.top <= u.top && v.bottom > u.top)
        u.top = v.bottom;
    else if (coversX && v.bottom >= u.bottom && v.top < u.bottom)
        u.bottom = v.top;
    else if (coversY && v.left <= u.left && v.right > u.left)
        u.left = v.right;
    else if (coversY && v.right >= u.right && v.left < u.right)
        u.right = v.left;
    if (window.hasUpdate && Empty(u))
        window.hasUpdate = false;
    // With nothing left to paint, a leftover erase request would otherwise attach itself to the
    // next invalidation.
    if (!window.hasUpdate)
        window.eraseOnPaint = false;
}

// The caller holds the Desktop's mutex. Handles count upward, so a released one is not handed out
// again for another context.
HDC NewDeviceContext(Desktop& desktop, HWND window, const RECT& clip, bool own, bool paint)
{
    desktop.nextDeviceContext += 4;
    desktop.deviceContexts[desktop.nextDeviceContext] = DeviceContext{window, own, paint, false, clip};
    return reinterpret_cast<HDC>(desktop.nextDeviceContext);
}

// Sends WM_PAINT directly, parent before children. State is read under the lock and the message
// sent after it, since BeginPaint in the handler takes the same lock.
void PaintNow(HWND hwnd, bool children)
{
    Desktop& desktop = Desktop::Get();
    std::shared_ptr<Window> window;
    std::vector<HWND> kids;
    bool paint = false;
    {
        std::lock_guard lock(desktop.mutex);
        window = desktop.Find(hwnd);
        if (!window)
            return;
        paint = window->hasUpdate && (window->style & WS_VISIBLE);
        // Copied because a handler may create or destroy children while the loop below runs; one
        // destroyed meanwhile is no longer found by its own call and is skipped.
        if (children)
            kids = window->children;
    }
    if (paint)
        Send(hwnd, WM_PAINT, 0, 0, INFINITE_TIMEOUT, nullptr);
    for (HWND child : kids)
        PaintNow(child, true);
}

} // namespace

extern "C" BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    if (hWnd == nullptr)
    {
        // A null window means every top-level window, whole client area and children included; the
        // caller's rectangle is ignored.
        for (HWND top : desktop.topLevel)
        {
            if (auto window = desktop.Find(top))
                InvalidateLocked(desktop, *window, nullptr, bErase != FALSE, true);
        }
        return TRUE;
    }
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    InvalidateLocked(desktop, *window, lpRect, bErase != FALSE, (window->style & WS_CLIPCHILDREN) == 0);
    return TRUE;
}

extern "C" BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    Validate(*window, lpRect);
    return TRUE;
}

extern "C" BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase)
{
    Desktop& desktop = Desktop::Get();
    bool erase = false;
    BOOL result;
    {
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        if (lpRect != nullptr)
            *lpRect = window->hasUpdate ? window->update : RECT{};
        result = window->hasUpdate ? TRUE : FALSE;
        // The flag is cleared before the message goes out, so a following BeginPaint does not
        // erase a second time. The update rectangle itself stays pending.
        erase = bErase && window->hasUpdate && window->eraseOnPaint;
        if (erase)
            window->eraseOnPaint = false;
    }
    if (erase)
    {
        HDC dc = GetDC(hWnd);
        SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hWnd, dc);
    }
    return result;
}

extern "C" BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN, UINT flags)
{
    Desktop& desktop = Desktop::Get();
    std::vector<HWND> targets;
    {
        std::lock_guard lock(desktop.mutex);
        if (hWnd == nullptr)
            targets = desktop.topLevel;
        else if (!desktop.Find(hWnd))
            return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        else
            targets.push_back(hWnd);
        for (HWND target : targets)
        {
            auto window = desktop.Find(target);
            if (!window)
                continue;
            // RDW_ALLCHILDREN wins over RDW_NOCHILDREN; with neither, children are included unless
            // the window has WS_CLIPCHILDREN.
            const bool children = (flags & RDW_ALLCHILDREN) != 0 ||
                                  ((flags & RDW_NOCHILDREN) == 0 && (window->style & WS_CLIPCHILDREN) == 0);
            // A rectangle is in one window's client coordinates, so it means nothing when the
            // targets are all top-level windows.
            const RECT* rect = hWnd != nullptr ? lprcUpdate : nullptr;
            if (flags & RDW_INVALIDATE)
                InvalidateLocked(desktop, *window, rect, (flags & RDW_ERASE) != 0, children);
            if (flags & RDW_VALIDATE)
                Validate(*window, rect);
            if (flags & RDW_NOERASE)
                window->eraseOnPaint = false;
        }
    }
    // Handlers run only now, after the lock is gone. RDW_UPDATENOW takes precedence over
    // RDW_ERASENOW, as BeginPaint sends any pending erase itself.
    if (flags & RDW_UPDATENOW)
    {
        for (HWND target : targets)
            PaintNow(target, (flags & RDW_NOCHILDREN) == 0);
    }
    else if (flags & RDW_ERASENOW)
    {
        for (HWND target : targets)
        {
            RECT ignored;
            // Called for its side effect, the WM_ERASEBKGND it sends when an erase is pending.
            GetUpdateRect(target, &ignored, TRUE);
        }
    }
    return TRUE;
}

extern "C" BOOL WINAPI UpdateWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    PaintNow(hWnd, false);
    return TRUE;
}

extern "C" HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    if (lpPaint == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, HDC{nullptr});
    Desktop& desktop = Desktop::Get();
    HDC dc;
    bool erase;
    {
        std::lock_guard lock(desktop.mutex);
        auto window = desktop.Find(hWnd);
        if (!window)
            return Fail(ERROR_INVALID_WINDOW_HANDLE, HDC{nullptr});
        *lpPaint = PAINTSTRUCT{};
        lpPaint->rcPaint = window->hasUpdate ? window->update : RECT{};
        erase = window->hasUpdate && window->eraseOnPaint;
        // Cleared before any drawing, so an invalidation made during the paint is kept and leads
        // to another WM_PAINT.
        window->hasUpdate = false;
        window->eraseOnPaint = false;
        // The clip is the update rectangle, so fills outside it are dropped; without a pending
        // update it is empty and nothing is filled.
        dc = NewDeviceContext(desktop, hWnd, lpPaint->rcPaint, false, true);
    }
    lpPaint->hdc = dc;
    // fErase tells the program that the background is still its job: TRUE when the handler
    // returned 0, FALSE when it erased or no erase was due.
    lpPaint->fErase = erase ? !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

extern "C" BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    if (lpPaint == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    {
        // Presents the whole update rectangle, which also shows pixels written straight into the
        // surface. The inner scope releases the image before the Desktop's mutex is taken below;
        // the opposite order could deadlock with a thread constructing a WindowSurfaceLock.
        tessel::um::WindowSurfaceLock surface(hWnd);
        if (surface && !Empty(lpPaint->rcPaint))
            surface.Present(lpPaint->rcPaint);
    }
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    desktop.deviceContexts.erase(reinterpret_cast<uintptr_t>(lpPaint->hdc));
    return TRUE;
}

extern "C" HDC WINAPI GetDC(HWND hWnd)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    if (hWnd == nullptr)
        return NewDeviceContext(desktop, nullptr, RECT{0, 0, desktop.screen.cx, desktop.screen.cy}, false,
                                false);
    auto window = desktop.Find(hWnd);
    if (!window)
        return Fail(ERROR_INVALID_WINDOW_HANDLE, HDC{nullptr});
    const RECT client{0, 0, Width(window->clientRect), Height(window->clientRect)};
    if (window->windowClass->style & CS_OWNDC)
    {
        if (window->ownDC == nullptr)
            window->ownDC = NewDeviceContext(desktop, hWnd, client, true, false);
        // The context outlives size changes, so its clip is brought up to date on each GetDC.
        desktop.deviceContexts[reinterpret_cast<uintptr_t>(window->ownDC)].clip = client;
        return window->ownDC;
    }
    return NewDeviceContext(desktop, hWnd, client, false, false);
}

extern "C" HDC WINAPI GetWindowDC(HWND hWnd)
{
    // The frame is not part of the window image; a window DC draws into the client area.
    return GetDC(hWnd);
}

extern "C" int WINAPI ReleaseDC(HWND hWnd, HDC hDC)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto it = desktop.deviceContexts.find(reinterpret_cast<uintptr_t>(hDC));
    // Paint contexts are refused here; EndPaint removes them.
    if (it == desktop.deviceContexts.end() || it->second.window != hWnd || it->second.paint)
        return 0;
    // A CS_OWNDC context stays valid after release, and the call still reports success.
    if (!it->second.own)
        desktop.deviceContexts.erase(it);
    return 1;
}

extern "C" HWND WINAPI WindowFromDC(HDC hDC)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto it = desktop.deviceContexts.find(reinterpret_cast<uintptr_t>(hDC));
    return it == desktop.deviceContexts.end() ? nullptr : it->second.window;
}

extern "C" DWORD WINAPI GetSysColor(int nIndex)
{
    return SystemColor(nIndex);
}

// Nothing is allocated: the index plus one is the handle, which BrushColor turns back into the
// index.
extern "C" HBRUSH WINAPI GetSysColorBrush(int nIndex)
{
    return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(nIndex + 1));
}

extern "C" int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    if (lprc == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, 0);
    Desktop& desktop = Desktop::Get();
    RECT area;
    COLORREF color;
    {
        std::lock_guard lock(desktop.mutex);
        auto dc = desktop.deviceContexts.find(reinterpret_cast<uintptr_t>(hDC));
        if (dc == desktop.deviceContexts.end())
            return Fail(ERROR_INVALID_HANDLE, 0);
        if (!BrushColor(desktop, hbr, &color))
            return Fail(ERROR_INVALID_HANDLE, 0);
        area = Intersection(*lprc, dc->second.clip);
    }
    // Constructed only after the lock above is released, because the constructor takes the
    // Desktop's mutex itself.
    tessel::um::WindowSurfaceLock surface(hDC);
    if (!surface)
        return 1; // the screen DC has no image here
    area = Intersection(area, RECT{0, 0, surface->width, surface->height});
    if (Empty(area))
        return 1;
    const uint32_t argb = ToArgb(color);
    for (LONG y = area.top; y < area.bottom; ++y)
    {
        // The stride is in bytes and spans the whole top-level image, not just this window, hence
        // the division by 4 to step in pixels. Right and bottom edges are exclusive.
        uint32_t* row = surface->pixels + static_cast<ptrdiff_t>(y) * (surface->stride / 4);
        std::fill(row + area.left, row + area.right, argb);
    }
    surface.Present(area);
    return 1;
}

extern "C" int WINAPI GetDeviceCaps(HDC hdc, int index)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // Screen contexts from GetDC(nullptr) are in the table too, so they pass; the answers below do
    // not depend on the window.
    if (desktop.deviceContexts.count(reinterpret_cast<uintptr_t>(hdc)) == 0)
        return Fail(ERROR_INVALID_HANDLE, 0);
    switch (index)
    {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return static_cast<int>(desktop.dpi);
    case HORZRES:
        return desktop.screen.cx;
    case VERTRES:
        return desktop.screen.cy;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

extern "C" HBRUSH WINAPI CreateSolidBrush(COLORREF color)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    desktop.nextBrush += 4;
    // Only the three colour bytes are kept; the top byte of a COLORREF is dropped.
    desktop.brushes[desktop.nextBrush] = color & 0x00FFFFFF;
    return reinterpret_cast<HBRUSH>(desktop.nextBrush);
}

extern "C" BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    return desktop.brushes.erase(reinterpret_cast<uintptr_t>(ho)) != 0 ? TRUE : FALSE;
}

namespace tessel::um
{

namespace
{
// Gives null both for an unknown handle and for a screen context.
HWND WindowOfDeviceContext(HDC dc)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto it = desktop.deviceContexts.find(reinterpret_cast<uintptr_t>(dc));
    return it == desktop.deviceContexts.end() ? nullptr : it->second.window;
}
} // namespace

WindowSurfaceLock::WindowSurfaceLock(HDC deviceContext)
    : WindowSurfaceLock(WindowOfDeviceContext(deviceContext))
{
}

// Windows have no pixels of their own: a child draws into its top-level window's image at an
// offset. On failure image_ stays empty, which the destructor and Present check, and the last
// error is set.
WindowSurfaceLock::WindowSurfaceLock(HWND window)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    auto target = desktop.Find(window);
    if (!target)
    {
        SetLastErrorValue(ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    auto top = desktop.Find(desktop.TopLevelOf(window));
    if (!top || !top->image)
    {
        SetLastErrorValue(ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    image_ = top->image;
    // Held until the destructor runs, so other threads wait to draw or present; keep the lock's
    // lifetime short.
    image_->mutex.lock();
    window_ = window;
    const POINT topOrigin = desktop.ClientOriginOnScreen(*top);
    const POINT origin = desktop.ClientOriginOnScreen(*target);
    // With the top-level client area at (100,100) on screen and the child's at (120,150), the
    // origin is (20,50).
    surface_.origin = POINT{origin.x - topOrigin.x, origin.y - topOrigin.y};
    surface_.stride = image_->width * 4;
    // A child that reaches beyond its top-level window is drawn only where it lies inside.
    if (surface_.origin.x >= 0 && surface_.origin.y >= 0 && surface_.origin.x < image_->width &&
        surface_.origin.y < image_->height)
    {
        // Cut at the image's edge: a child 200 wide at x 20 in an image 150 wide gets 130.
        surface_.width = std::min(Width(target->clientRect), image_->width - surface_.origin.x);
        surface_.height = std::min(Height(target->clientRect), image_->height - surface_.origin.y);
        // Points at the window's own top left pixel, so callers index from (0,0). For origin
        // (20,50) in an image 400 wide that is pixel 50 * 400 + 20 = 20020.
        surface_.pixels = image_->pixels.data() + static_cast<ptrdiff_t>(surface_.origin.y) * image_->width +
                          surface_.origin.x;
    }
}

WindowSurfaceLock::~WindowSurfaceLock()
{
    if (image_)
        image_->mutex.unlock();
}

// Takes client coordinates of the locked window, clips them to its visible part and shifts them
// into image coordinates for the display.
void WindowSurfaceLock::Present(const RECT& changed)
{
    if (!image_)
        return;
    RECT area = Intersection(changed, RECT{0, 0, surface_.width, surface_.height});
    if (Empty(area))
        return;
    OffsetRect(&area, surface_.origin.x, surface_.origin.y);
    // Counted even when no display is attached.
    ++image_->presents;
    if (Display* display = Desktop::Get().display)
        display->Present(image_->window, image_->pixels.data(), image_->width, image_->height, area);
}

} // namespace tessel::um
