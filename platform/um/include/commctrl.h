// The common controls library (comctl32): its initialisation and the progress bar.
#pragma once

#ifndef _WINDOWS_
#error "<commctrl.h> needs <windows.h> included before it, as on Windows"
#endif

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
// The eight flags above combined: 0x01 through 0x80 add up to 0xFF.
#define ICC_WIN95_CLASSES 0x000000FF

typedef struct tagINITCOMMONCONTROLSEX
{
    // The caller sets this to sizeof(INITCOMMONCONTROLSEX) before the call.
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8, "INITCOMMONCONTROLSEX layout");

#define PROGRESS_CLASSW L"msctls_progress32"

// Numbers from WM_USER up have a meaning only within one window class, so these must go to a
// progress bar and nothing else.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
// Takes the two limits as full 32-bit values in wParam and lParam, where PBM_SETRANGE packs both
// into 16-bit halves of lParam.
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBS_SMOOTH 0x01

typedef struct
{
    int iLow;
    int iHigh;
} PBRANGE, *PPBRANGE;

#ifdef __cplusplus
extern "C"
{
#endif

    BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
    // The older form: registers the classes of ICC_WIN95_CLASSES.
    void WINAPI InitCommonControls(void);

#ifdef __cplusplus
}
#endif
