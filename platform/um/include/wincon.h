// The console: the standard handles, allocating a console and its screen buffer's size.
#pragma once

#include <windef.h>

// The cast wraps the negative number into an unsigned one: (DWORD)-10 is 0xFFFFFFF6.
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

typedef struct _COORD
{
    SHORT X;
    SHORT Y;
} COORD, *PCOORD;

// As the console uses it, the right and bottom edges belong to the rectangle, so a window from
// Left 0 to Right 79 is 80 columns wide.
typedef struct _SMALL_RECT
{
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
} SMALL_RECT, *PSMALL_RECT;

typedef struct _CONSOLE_SCREEN_BUFFER_INFO
{
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
} CONSOLE_SCREEN_BUFFER_INFO, *PCONSOLE_SCREEN_BUFFER_INFO;
// The members are all 16 bits wide, so no padding arises: 4 + 4 + 2 + 8 + 4 = 22 bytes.
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22, "CONSOLE_SCREEN_BUFFER_INFO layout");

#ifdef __cplusplus
extern "C"
{
#endif

    HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
    BOOL WINAPI AllocConsole(void);
    BOOL WINAPI FreeConsole(void);
    BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                           PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo);
    // Windows refuses a size smaller than the console window, srWindow.
    BOOL WINAPI SetConsoleScreenBufferSize(HANDLE hConsoleOutput, COORD dwSize);

#ifdef __cplusplus
}
#endif
