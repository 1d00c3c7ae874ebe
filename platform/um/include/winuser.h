// User interface: window classes and windows, messages and queues, painting, input, the clipboard, system
// parameters, string resources and message boxes (user32).
#pragma once

#include <windef.h>

// The four arguments are the first four fields of MSG. DispatchMessageW passes them on, so a
// procedure that needs the time or the pointer position asks GetMessageTime or GetMessagePos.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Returning FALSE ends the enumeration early; returning TRUE moves on to the next window.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// When code is negative the hook must not act on the call but hand it to CallNextHookEx and return
// that result.
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
DECLARE_HANDLE(HHOOK);

// Carries a 16-bit number in a pointer argument. The upper bits are zero, which is how the callee
// tells a number from a string address: 32512 becomes the pointer value 0x7F00, which must never
// be read through.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// Same packing for atoms, so the ATOM returned by RegisterClassW can stand in for a class name.
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// MAKELONG gives a signed LONG, so the DWORD cast must come before the widening. With h = 0x8000
// and l = 0 the result is 0x80000000; without the cast a 64-bit build would sign-extend it to
// 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
// Made on demand while the window has an invalid area and no other messages wait. A handler that
// neither calls BeginPaint nor validates the area gets the message again without end.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Makes GetMessageW return 0 and so ends the loop. It belongs to the thread's queue and is not
// dispatched to a window procedure.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
// DefWindowProcW derives WM_MOVE and WM_SIZE from this message, so a procedure that handles it
// without passing it on no longer receives those two.
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_DISPLAYCHANGE 0x007E
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// The ICON_ values are the wParam of the two icon messages above, not messages themselves.
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2
// Arrives before WM_CREATE, and returning FALSE makes CreateWindowExW fail. Its partner
// WM_NCDESTROY comes after WM_DESTROY and is the place to drop data tied to the window.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
// The FIRST and LAST names bound a range for the filters of GetMessageW and PeekMessageW. They
// share values with real messages (0x0100 is also WM_KEYDOWN), so a switch can't have a case for
// both.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_UNICHAR 0x0109
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_ENTERIDLE 0x0121
// This range holds the client-area mouse messages only; the WM_NC ones at 0x00A0 to 0x00A9 need a
// filter of their own.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// The position in lParam is in screen coordinates, unlike that of the button and move messages, so
// it needs ScreenToClient before being compared with client positions.
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
#define WM_PARENTNOTIFY 0x0210
#define WM_SIZING 0x0214
#define WM_CAPTURECHANGED 0x0215
#define WM_MOVING 0x0216
#define WM_POWERBROADCAST 0x0218
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_MOUSELEAVE 0x02A3
// Asks the clipboard owner for data it promised earlier by calling SetClipboardData with a null
// handle. The owner answers with SetClipboardData alone, without opening the clipboard first.
#define WM_RENDERFORMAT 0x0305
#define WM_RENDERALLFORMATS 0x0306
#define WM_DESTROYCLIPBOARD 0x0307
#define WM_CLIPBOARDUPDATE 0x031D
// Numbers from here to 0x7FFF are private to a window class, so their meaning depends on the
// receiving window. WM_APP starts the range for the application, which ends at 0xBFFF.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// Too large for a 32-bit signed long, so this constant is unsigned while the styles below are
// signed; mixed comparisons with a LONG style need care.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits at once: WS_BORDER | WS_DLGFRAME is 0x00C00000. To test for a caption compare (style &
// WS_CAPTION) with WS_CAPTION, since a plain nonzero test also matches a window with just a
// border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. Controls inside a dialog
// read the bits as group and tab stop, windows with a caption as the two boxes.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_CHILDWINDOW WS_CHILD
// Adds up to 0x00CF0000. WS_OVERLAPPED itself is zero, so it can't be tested for with a mask.
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The cast turns the bit pattern into the lowest int. It works as X or nWidth of overlapped
// windows; for popup and child windows the system takes it as zero.
#define CW_USEDEFAULT ((int)0x80000000)

// Negative indexes reach the system's own fields of a window, while indexes from 0 up address the
// cbWndExtra bytes asked for at registration.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
// The older names are the same indexes. A procedure address or user pointer still has to go
// through the LongPtr functions, because the LONG ones carry only 32 bits.
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA

// Class indexes are for the ClassLong functions only. The numbers overlap the window ones: -8 is
// the menu name here but the parent or owner above, and -20 is the class extra size here but the
// extended style there.
#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCLP_HICONSM (-34)
#define GCL_HCURSOR GCLP_HCURSOR
#define GCL_HBRBACKGROUND GCLP_HBRBACKGROUND

// Most of these bits hold something back, so flags of 0 move, size, reorder and activate. After a
// style change, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED = 0x0027 recomputes the
// frame and leaves the place alone.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400

// These are markers, not windows, and the call decides their meaning: 0 is the top of the order
// for SetWindowPos but the desktop, as HWND_DESKTOP, for MapWindowPoints.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_MESSAGE ((HWND)-3)
#define HWND_DESKTOP ((HWND)0)
#define HWND_BROADCAST ((HWND)0xffff)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// The wParam of WM_SIZE. The numbers differ from the SW_ ones: minimized is 1 here but 2 in
// SW_SHOWMINIMIZED.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define MA_ACTIVATE 1
#define MA_NOACTIVATE 3

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// Hit-test codes (WM_NCHITTEST).
#define HTERROR (-2)
// Sends the hit test on to windows beneath that belong to the same thread; windows of other
// threads are not reached this way.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
// Codes 10 to 17 are the sizing edges and corners. Returning one from WM_NCHITTEST lets
// DefWindowProcW start sizing, even where a window draws its own frame.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18

// The system uses the low four bits of the WM_SYSCOMMAND wParam, so mask with 0xFFF0 before
// comparing: 0xF012 & 0xFFF0 gives 0xF010, SC_MOVE.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

// Several bits come with an opposite, such as INVALIDATE and VALIDATE or ERASE and NOERASE.
// Without UPDATENOW or ERASENOW the painting waits until the message loop gets to it.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

#define MSGF_DIALOGBOX 0

// Hooks: the computer-based-training hook tells of windows being created.
#define WH_CBT 5
#define HCBT_CREATEWND 3

#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// Input.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// These flags fit the high word of a key message's lParam, not the whole value: bit 31, set on
// release, shows up as 0x8000 in HIWORD(lParam).
#define KF_EXTENDED 0x0100
#define KF_DLGMODE 0x0800
#define KF_MENUMODE 0x1000
#define KF_ALTDOWN 0x2000
#define KF_REPEAT 0x4000
#define KF_UP 0x8000

#define WHEEL_DELTA 120
// The short cast restores the sign that HIWORD drops. A wParam of 0xFF880008 gives -120, one notch
// back, and its low word 0x0008 says Control is held. Fine wheels send less than WHEEL_DELTA, so
// remainders must be added up.
#define GET_WHEEL_DELTA_WPARAM(wParam) ((short)HIWORD(wParam))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
// Key messages report this side-neutral code. The left and right codes from 0xA0 on are for
// GetKeyState and GetAsyncKeyState. Letters and digits have no names here, as their codes equal
// the ASCII characters 'A' to 'Z' and '0' to '9'.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// Which character an OEM key types depends on the keyboard layout, so text should come from
// WM_CHAR rather than from these codes.
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_PROCESSKEY 0xE5
#define VK_PACKET 0xE7

// Resources: cursors and icons of the system.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK

// Message boxes.
#define MB_OK 0x00000000L
// The low digit is a number, not a set of bits, so pick one button set, one icon and one default.
// MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 is 0x134.
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// Results of MessageBoxW start at 1, because 0 means the box could not be shown.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Clipboard formats.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_UNICODETEXT 13
#define CF_LOCALE 16
// The system does not free handles stored under the private formats; the owner does so on
// WM_DESTROYCLIPBOARD.
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF

// System metrics and parameters.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CXDLGFRAME SM_CXFIXEDFRAME
#define SM_CYDLGFRAME SM_CYFIXEDFRAME
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CXSIZEFRAME 32
#define SM_CYSIZEFRAME 33
#define SM_CXFRAME SM_CXSIZEFRAME
#define SM_CYFRAME SM_CYSIZEFRAME
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXDRAG 68
#define SM_CYDRAG 69
// The origin may be negative when a monitor lies left of or above the primary one, so a negative
// coordinate is not an error.
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_CXPADDEDBORDER 92

#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_SETWORKAREA 0x002F
#define SPI_GETWORKAREA 0x0030
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002

// Since index 0 is a real colour and a null brush means none, hbrBackground takes the index plus
// one: (HBRUSH)(COLOR_WINDOW + 1) is 6.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18

#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002

typedef struct tagWNDCLASSW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagWNDCLASSEXW
{
    // Must be set to sizeof(WNDCLASSEXW) before the struct is passed in; WNDCLASSW has no such
    // field.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagMSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

// The fields run in the reverse order of the CreateWindowExW parameters, so cy comes before cx and
// y before x. Filling this by position in the usual order would swap them.
typedef struct tagCREATESTRUCTW
{
    // Holds the lpParam of CreateWindowExW. A procedure can take an object pointer from here in
    // WM_NCCREATE and keep it under GWLP_USERDATA for later messages.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagPAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagWINDOWPLACEMENT
{
    // Set to sizeof(WINDOWPLACEMENT) before both the get and the set call.
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

// Reached through lParam. In WM_WINDOWPOSCHANGING the receiver may edit the fields to change the
// outcome; in WM_WINDOWPOSCHANGED the move is already done.
typedef struct tagWINDOWPOS
{
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagMINMAXINFO
{
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

typedef struct tagCBT_CREATEWNDW
{
    struct tagCREATESTRUCTW* lpcs;
    HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

// For WM_COPYDATA, which must be sent and not posted: the receiver may read lpData only until it
// returns, so it copies what it wants to keep.
typedef struct tagCOPYDATASTRUCT
{
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

#ifdef __cplusplus
extern "C"
{
#endif

    // Classes and windows.
    ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
    ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass);
    BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
    BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
    BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx);
    int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
    DWORD WINAPI GetClassLongW(HWND hWnd, int nIndex);
    DWORD WINAPI SetClassLongW(HWND hWnd, int nIndex, LONG dwNewLong);
    ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex);
    ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

    // Runs the window procedure with WM_NCCREATE and WM_CREATE before it returns, so the procedure
    // can't rely on the caller having stored the handle. For a WS_CHILD window hMenu carries the
    // control's identifier.
    HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                                int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                HINSTANCE hInstance, LPVOID lpParam);
#define CreateWindowW(lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent, hMenu,          \
                      hInstance, lpParam)                                                                    \
    CreateWindowExW(0L, lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent, hMenu,        \
                    hInstance, lpParam)
    BOOL WINAPI DestroyWindow(HWND hWnd);
    BOOL WINAPI IsWindow(HWND hWnd);
    BOOL WINAPI IsWindowVisible(HWND hWnd);
    BOOL WINAPI IsWindowEnabled(HWND hWnd);
    BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
    BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
    BOOL WINAPI IsIconic(HWND hWnd);
    BOOL WINAPI IsZoomed(HWND hWnd);
    HWND WINAPI GetParent(HWND hWnd);
    HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent);
    HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
    HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
    HWND WINAPI GetTopWindow(HWND hWnd);
    HWND WINAPI GetDesktopWindow(void);
    DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
    BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
    BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
    HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
    HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);

    LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
    LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
    LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
    // Returns the previous value, which may itself be 0. To tell that from failure, clear the last
    // error first and check it afterwards.
    LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
    int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
    int WINAPI GetWindowTextLengthW(HWND hWnd);
    BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
    int WINAPI GetDlgCtrlID(HWND hWnd);
    HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);

    // Geometry and placement.
    BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
    BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
    BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
    BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
    // A RECT can be converted as two points with cPoints = 2. A null window stands for the screen.
    int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
    BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
    BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
    BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
    BOOL WINAPI BringWindowToTop(HWND hWnd);
    HWND WINAPI GetLastActivePopup(HWND hWnd);
    BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
    BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);
    BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
    HWND WINAPI WindowFromPoint(POINT Point);
    HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);

    // Rectangles.
    BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
    BOOL WINAPI SetRectEmpty(LPRECT lprc);
    BOOL WINAPI IsRectEmpty(const RECT* lprc);
    BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);
    // The right and bottom edges lie outside: a rectangle from 0 to 10 holds 9 but not 10.
    BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
    BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
    BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
    BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
    BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);

    // Window procedures and messages.
    LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    // Use this to call a replaced procedure, since the value from GetWindowLongPtrW may be a
    // special handle rather than a callable address.
    LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                       UINT uTimeout, PDWORD_PTR lpdwResult);
    BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
    void WINAPI PostQuitMessage(int nExitCode);
    // Despite the BOOL type this can return -1 on an error, so a loop that tests only for nonzero
    // would go on with an unfilled MSG.
    BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
    BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
    BOOL WINAPI TranslateMessage(const MSG* lpMsg);
    LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
    BOOL WINAPI WaitMessage(void);
    BOOL WINAPI InSendMessage(void);
    BOOL WINAPI ReplyMessage(LRESULT lResult);
    DWORD WINAPI GetQueueStatus(UINT flags);
    LONG WINAPI GetMessageTime(void);
    DWORD WINAPI GetMessagePos(void);
    UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);
    BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);

    HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
    BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
    LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

    UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
    BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

    // Painting.
    HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
    BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
    BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
    BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
    BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
    BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
    BOOL WINAPI UpdateWindow(HWND hWnd);
    HDC WINAPI GetDC(HWND hWnd);
    HDC WINAPI GetWindowDC(HWND hWnd);
    int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
    HWND WINAPI WindowFromDC(HDC hDC);
    int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
    HBRUSH WINAPI GetSysColorBrush(int nIndex);
    DWORD WINAPI GetSysColor(int nIndex);

    // Keyboard and mouse.
    SHORT WINAPI GetKeyState(int nVirtKey);
    SHORT WINAPI GetAsyncKeyState(int vKey);
    BOOL WINAPI GetKeyboardState(PBYTE lpKeyState);
    HWND WINAPI SetFocus(HWND hWnd);
    HWND WINAPI GetFocus(void);
    HWND WINAPI SetActiveWindow(HWND hWnd);
    HWND WINAPI GetActiveWindow(void);
    HWND WINAPI GetForegroundWindow(void);
    BOOL WINAPI SetForegroundWindow(HWND hWnd);
    HWND WINAPI SetCapture(HWND hWnd);
    HWND WINAPI GetCapture(void);
    BOOL WINAPI ReleaseCapture(void);
    UINT WINAPI GetDoubleClickTime(void);
    HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
    HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
    HCURSOR WINAPI SetCursor(HCURSOR hCursor);
    HCURSOR WINAPI GetCursor(void);
    int WINAPI ShowCursor(BOOL bShow);
    BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
    BOOL WINAPI SetCursorPos(int X, int Y);
    BOOL WINAPI DestroyCursor(HCURSOR hCursor);
    BOOL WINAPI DestroyIcon(HICON hIcon);

    // The clipboard.
    BOOL WINAPI OpenClipboard(HWND hWndNewOwner);
    BOOL WINAPI CloseClipboard(void);
    BOOL WINAPI EmptyClipboard(void);
    // On success the system owns hMem and the caller must not free it; on failure the caller still
    // does. Handles from GetClipboardData stay with the clipboard too.
    HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem);
    HANDLE WINAPI GetClipboardData(UINT uFormat);
    BOOL WINAPI IsClipboardFormatAvailable(UINT format);
    UINT WINAPI EnumClipboardFormats(UINT format);
    int WINAPI CountClipboardFormats(void);
    HWND WINAPI GetClipboardOwner(void);
    HWND WINAPI GetOpenClipboardWindow(void);
    DWORD WINAPI GetClipboardSequenceNumber(void);
    UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat);

    // The system.
    int WINAPI GetSystemMetrics(int nIndex);
    BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
    int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
    BOOL WINAPI MessageBeep(UINT uType);

    // With cchBufferMax of 0, lpBuffer is taken as the address of a pointer that receives the
    // read-only resource text, which need not end in a zero.
    int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

#ifdef __cplusplus
}
#endif
