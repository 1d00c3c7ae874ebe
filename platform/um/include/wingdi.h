// Graphics device interface (gdi32): device capabilities, solid brushes, the logical font record, and the
// pixel formats of OpenGL windows with the WGL calls (served by opengl32.dll).
#pragma once

#include <windef.h>

// Red lands in the low byte: RGB(1, 2, 3) is 0x00030201. The window images hold 0xAARRGGBB, so red
// and blue change places between the two. The BYTE casts cut each component to 8 bits, which keeps
// a large value from spilling into its neighbour.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
// The WORD cast drops blue before the shift: 0x00030201 becomes 0x0201, then 0x02.
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// GetDeviceCaps indexes.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define LF_FACESIZE 32
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1

typedef struct tagLOGFONTW
{
    // In GDI a negative height is that of the characters and a positive one that of the cell. A
    // 9-point font at 96 pixels per inch is -(9 * 96 / 72) = -12.
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The terminating null counts, which leaves 31 characters for the name.
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

#ifdef __cplusplus
extern "C"
{
#endif

    int WINAPI GetDeviceCaps(HDC hdc, int index);
    HBRUSH WINAPI CreateSolidBrush(COLORREF color);
    BOOL WINAPI DeleteObject(HGDIOBJ ho);

#ifdef __cplusplus
}
#endif

// Pixel formats of OpenGL drawing surfaces (declared here as in the SDK; served by opengl32.dll).
typedef struct tagPIXELFORMATDESCRIPTOR
{
    // Callers fill in sizeof(PIXELFORMATDESCRIPTOR), 40, and version 1, as Windows expects.
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;
// Two WORDs and a DWORD make 8 bytes, the twenty BYTE members 20 and the three masks 12, which
// gives 40 without padding.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR layout");

#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_STEREO 0x00000002
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_DRAW_TO_BITMAP 0x00000008
#define PFD_SUPPORT_GDI 0x00000010
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_GENERIC_FORMAT 0x00000040
#define PFD_NEED_PALETTE 0x00000080
// After an exchange the back buffer holds the former front buffer; after a copy it keeps the frame
// just drawn. Code that redraws only the changed parts depends on which one it gets.
#define PFD_SWAP_EXCHANGE 0x00000200
#define PFD_SWAP_COPY 0x00000400
#define PFD_GENERIC_ACCELERATED 0x00001000
#define PFD_SUPPORT_COMPOSITION 0x00008000
#define PFD_DEPTH_DONTCARE 0x20000000
#define PFD_DOUBLEBUFFER_DONTCARE 0x40000000

#define WGL_SWAP_MAIN_PLANE 0x00000001

// A placeholder signature: the caller casts the pointer to the entry point's real type before
// calling it.
typedef INT_PTR(WINAPI* PROC)();

#ifdef __cplusplus
extern "C"
{
#endif

    // Format indices start at 1, so 0 can mean failure.
    int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd);
    int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes, LPPIXELFORMATDESCRIPTOR ppfd);
    int WINAPI GetPixelFormat(HDC hdc);
    // On Windows a window's pixel format can be set only once, and it must be set before
    // wglCreateContext is called for its DC.
    BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd);
    BOOL WINAPI SwapBuffers(HDC hdc);

    HGLRC WINAPI wglCreateContext(HDC hdc);
    BOOL WINAPI wglDeleteContext(HGLRC hglrc);
    // A null context releases the calling thread's current one.
    BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc);
    HGLRC WINAPI wglGetCurrentContext(void);
    HDC WINAPI wglGetCurrentDC(void);
    BOOL WINAPI wglSwapLayerBuffers(HDC hdc, UINT fuFlags);
    PROC WINAPI wglGetProcAddress(LPCSTR lpszProc);

#ifdef __cplusplus
}
#endif
