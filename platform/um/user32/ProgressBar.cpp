// comctl32's progress bar ("msctls_progress32"): a range (0 to 100 at first), a position and a step (10),
// drawn as a bar in the highlight colour on the dialog colour, left to right.
#include "Desktop.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

namespace tessel::user32
{

namespace
{

// Keeps a small state block per window and repaints from it. ProgressProc allocates the block at
// WM_NCCREATE, stores its pointer in the window's extra bytes and frees it at WM_NCDESTROY, so the
// window class must reserve room for a pointer there. Messages that move the bar go through
// SetPosition, which keeps the position within the range and invalidates the window; WM_PAINT then
// draws from the stored values.
struct Progress
{
    int low = 0;
    int high = 100;
    int position = 0;
    int step = 10;
};

Progress* StateOf(HWND hwnd)
{
    return reinterpret_cast<Progress*>(GetWindowLongPtrW(hwnd, 0));
}

LRESULT SetPosition(HWND hwnd, Progress& progress, int position)
{
    const int previous = progress.position;
    // std::clamp needs its bounds in order, so a reversed range such as 50 to 10 collapses to its
    // low end, 50.
    progress.position = std::clamp(position, progress.low, std::max(progress.low, progress.high));
    if (progress.position != previous)
        InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
}

} // namespace

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Progress* progress = StateOf(hwnd);
    switch (message)
    {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new Progress));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        delete progress;
        // Cleared so that a later message finds null and goes to DefWindowProcW instead of freed
        // memory.
        SetWindowLongPtrW(hwnd, 0, 0);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers everything
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        // Also keeps the division below from a zero range; only the background is drawn then.
        if (progress != nullptr && progress->high > progress->low)
        {
            RECT bar = client;
            // Multiplied in 64 bits, since width times position can exceed an int with 32-bit
            // ranges. Position 30 of 0 to 100 in 200 pixels gives 60.
            bar.right = client.left + static_cast<LONG>(static_cast<long long>(Width(client)) *
                                                        (progress->position - progress->low) /
                                                        (progress->high - progress->low));
            FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        break;
    }
    if (progress == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message)
    {
    case PBM_SETRANGE:
    case PBM_SETRANGE32:
    {
        // Built before the range is overwritten; it holds only the low 16 bits of each limit.
        const LRESULT previous =
            MAKELONG(static_cast<WORD>(progress->low), static_cast<WORD>(progress->high));
        if (message == PBM_SETRANGE)
        {
            progress->low = LOWORD(lParam);
            progress->high = HIWORD(lParam);
        }
        else
        {
            progress->low = static_cast<int>(wParam);
            progress->high = static_cast<int>(lParam);
        }
        SetPosition(hwnd, *progress, progress->position);
        // Needed even if the position did not change: 50 fills half of 0 to 100 but a quarter of 0
        // to 200.
        InvalidateRect(hwnd, nullptr, FALSE);
        return previous;
    }
    case PBM_SETPOS:
        return SetPosition(hwnd, *progress, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return SetPosition(hwnd, *progress, progress->position + static_cast<int>(wParam));
    case PBM_SETSTEP:
        return std::exchange(progress->step, static_cast<int>(wParam));
    case PBM_STEPIT:
    {
        // Past the end the bar starts over from the beginning.
        int next = progress->position + progress->step;
        // From 95 a step of 10 gives 105, which wraps to 5; from 3 a step of -10 gives -7, which
        // wraps to 93. Landing exactly on a limit stays there, and SetPosition clamps what a step
        // larger than the range leaves over.
        if (next > progress->high)
            next = progress->low + (next - progress->high);
        else if (next < progress->low)
            next = progress->high - (progress->low - next);
        return SetPosition(hwnd, *progress, next);
    }
    case PBM_GETPOS:
        return progress->position;
    case PBM_GETRANGE:
        // The structure is optional; the return value carries one limit either way, chosen by
        // wParam.
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam))
            *range = PBRANGE{progress->low, progress->high};
        return wParam ? progress->low : progress->high;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace tessel::user32
