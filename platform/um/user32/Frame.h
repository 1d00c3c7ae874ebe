// The non-client frame a window's styles give it, at 96 pixels per inch: a sizing border of 8 pixels (4 and
// the padded border of 4), a fixed dialog frame of 3, a thin border of 1, a client edge of 2 and a caption
// of 23.
#pragma once

#include <windows.h>

namespace tessel::user32
{

// Thickness of each side (left, top, right, bottom).
inline RECT FrameOf(DWORD style, DWORD exStyle)
{
    LONG side = 0;
    if (style & WS_THICKFRAME)
        side = 8;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        side = 3;
    else if (style & WS_BORDER)
        side = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        side += 2;
    const LONG caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return RECT{side, side + caption, side, side};
}

// Hit test of a point in window coordinates (0, 0 at the window's top-left corner).
inline LRESULT HitTestFrame(DWORD style, DWORD exStyle, LONG width, LONG height, POINT p)
{
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height)
        return HTNOWHERE;
    const RECT frame = FrameOf(style, exStyle);
    if (p.x >= frame.left && p.x < width - frame.right && p.y >= frame.top && p.y < height - frame.bottom)
        return HTCLIENT;
    if (style & WS_THICKFRAME)
    {
        const bool left = p.x < frame.left;
        const bool right = p.x >= width - frame.right;
        const bool top = p.y < frame.left;
        const bool bottom = p.y >= height - frame.bottom;
        if (top)
            return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (bottom)
            return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
    }
    if (p.y < frame.top && (style & WS_CAPTION) == WS_CAPTION && p.y >= frame.left)
        return HTCAPTION;
    return HTBORDER;
}

} // namespace tessel::user32
