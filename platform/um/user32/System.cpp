// System metrics and parameters, message boxes that never wait for a person, and the rectangle helpers.
#include "Desktop.h"
#include "Frame.h"

#include "LastError.h"
#include "Text.h"

#include <tessel/um/Desktop.h>

#include <algorithm>
#include <cstring>

using namespace tessel::user32;
using tessel::um::Fail;

namespace
{

// Answers queries about the one screen, its metrics and system parameters from the shared Desktop
// state, records message boxes instead of showing them, and does rectangle arithmetic for callers.
// What lives on the Desktop is read and written under its mutex, while the icon title font has a
// holder with a mutex of its own. A host sets the font and the message box answer through the
// tessel::um functions and later collects the recorded boxes; the Win32 entry points read what it
// set. The rectangle helpers touch only their arguments and take no lock.
struct IconTitleFont
{
    std::mutex mutex;
    std::wstring face = L"DejaVu Sans"; // a family of the stand-in's Fonts folder
    int points = 9;
};

// A function-local static, so the holder is built on first use, whichever caller comes first, and
// lives until the process ends.
IconTitleFont& TitleFont()
{
    static IconTitleFont font;
    return font;
}

// Picks the button that counts as pressed: the low four bits of the type choose the button set,
// bits 8 to 11 the place within it. MB_YESNOCANCEL | MB_DEFBUTTON2 is 0x103, so set 3 and index 1
// give IDNO.
int DefaultButton(UINT type)
{
    // The rows follow the numeric order of the MB_ button sets, MB_OK (0) to MB_RETRYCANCEL (5); a
    // 0 marks a place the set does not have.
    static constexpr int kButtons[][3] = {
        {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0},
    };
    // Both indices are clamped so that no type can read past the table's six rows and three
    // columns.
    const UINT set = std::min<UINT>(type & 0x0F, 5);
    const UINT index = std::min<UINT>((type & 0x0F00) >> 8, 2);
    const int button = kButtons[set][index];
    // A default place the set lacks falls back to its first button: MB_OK with MB_DEFBUTTON2 still
    // gives IDOK.
    return button != 0 ? button : kButtons[set][0];
}

} // namespace

namespace tessel::um
{

void SetIconTitleFont(const std::wstring& face, int points)
{
    // Face and size change under one lock, so a reader never pairs a new face with an old size.
    std::lock_guard lock(TitleFont().mutex);
    TitleFont().face = face;
    TitleFont().points = points;
}

// 0 means that no answer is set and MessageBoxW goes by the default button. Any other value is
// returned as it stands for every later box until it is changed; it is not checked against the
// box's buttons.
void SetMessageBoxAnswer(int answer)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    desktop.messageBoxAnswer = answer;
}

// Copies and clears the records under one lock, so each box is handed out once and none recorded
// by another thread is lost between the two steps.
std::vector<MessageBoxRecord> TakeMessageBoxes()
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    std::vector<MessageBoxRecord> taken;
    for (const MessageBoxCall& call : desktop.messageBoxes)
        taken.push_back(MessageBoxRecord{call.owner, call.text, call.caption, call.type});
    desktop.messageBoxes.clear();
    return taken;
}

} // namespace tessel::um

// A metric that is not listed yields 0 and sets no last error.
extern "C" int WINAPI GetSystemMetrics(int nIndex)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    switch (nIndex)
    {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
        return desktop.screen.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return desktop.screen.cy;
    // There is one monitor, so the virtual screen starts at 0,0 and has the screen's own size.
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
        return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return 3;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
    case SM_CXPADDEDBORDER:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return kDoubleClickSize;
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CMONITORS:
        return 1;
    default:
        return 0;
    }
}

extern "C" BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT)
{
    Desktop& desktop = Desktop::Get();
    switch (uiAction)
    {
    case SPI_GETWORKAREA:
    {
        if (pvParam == nullptr)
            return Fail(ERROR_INVALID_PARAMETER, FALSE);
        std::lock_guard lock(desktop.mutex);
        *static_cast<RECT*>(pvParam) = desktop.workArea;
        return TRUE;
    }
    case SPI_SETWORKAREA:
    {
        std::lock_guard lock(desktop.mutex);
        // A null rectangle resets the work area to the whole screen.
        desktop.workArea = pvParam != nullptr ? *static_cast<const RECT*>(pvParam)
                                              : RECT{0, 0, desktop.screen.cx, desktop.screen.cy};
        return TRUE;
    }
    case SPI_GETICONTITLELOGFONT:
    {
        // The caller states the structure's size in uiParam; a different size is refused before
        // anything is written.
        if (pvParam == nullptr || uiParam != sizeof(LOGFONTW))
            return Fail(ERROR_INVALID_PARAMETER, FALSE);
        // The DPI is copied out and the desktop's lock released before the font's mutex is taken,
        // so the two are never held together and need no order between them.
        UINT dpi;
        {
            std::lock_guard lock(desktop.mutex);
            dpi = desktop.dpi;
        }
        auto* font = static_cast<LOGFONTW*>(pvParam);
        *font = LOGFONTW{};
        std::lock_guard lock(TitleFont().mutex);
        // A negative height asks for the character height in pixels, points * dpi / 72, with 36
        // added to round to the nearest. 9 points at 96 dpi give (864 + 36) / 72 = 12, stored as
        // -12.
        font->lfHeight = -static_cast<LONG>((TitleFont().points * static_cast<int>(dpi) + 36) / 72);
        font->lfWeight = FW_NORMAL;
        font->lfCharSet = DEFAULT_CHARSET;
        tessel::um::CopyTruncated(TitleFont().face, font->lfFaceName, LF_FACESIZE);
        return TRUE;
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
}

extern "C" int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    // No one answers a message box here: it is recorded for the host, and the host's answer (else the default
    // button) is the result.
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    // Null strings are replaced here, as the record keeps text and not pointers: no text becomes
    // an empty one, no caption becomes "Error".
    desktop.messageBoxes.push_back(MessageBoxCall{hWnd, lpText != nullptr ? lpText : L"",
                                                  lpCaption != nullptr ? lpCaption : L"Error", uType});
    return desktop.messageBoxAnswer != 0 ? desktop.messageBoxAnswer : DefaultButton(uType);
}

extern "C" BOOL WINAPI MessageBeep(UINT)
{
    return TRUE;
}

extern "C" BOOL WINAPI EndDialog(HWND hDlg, INT_PTR)
{
    // Ends a modal window: its owner is enabled again and the window hidden; the loop that runs it reads its
    // own result (the framework's modal loops keep theirs).
    HWND owner = GetWindow(hDlg, GW_OWNER);
    if (!IsWindow(hDlg))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (owner != nullptr)
        EnableWindow(owner, TRUE);
    ShowWindow(hDlg, SW_HIDE);
    return TRUE;
}

extern "C" BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom)
{
    if (lprc == nullptr)
        return FALSE;
    *lprc = RECT{xLeft, yTop, xRight, yBottom};
    return TRUE;
}

extern "C" BOOL WINAPI SetRectEmpty(LPRECT lprc)
{
    if (lprc == nullptr)
        return FALSE;
    *lprc = RECT{};
    return TRUE;
}

// A null rectangle counts as empty.
extern "C" BOOL WINAPI IsRectEmpty(const RECT* lprc)
{
    return lprc == nullptr || Empty(*lprc);
}

extern "C" BOOL WINAPI EqualRect(const RECT* a, const RECT* b)
{
    return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
           a->bottom == b->bottom;
}

// Left and top edges are inside, right and bottom ones outside, so adjacent rectangles share no
// point: 0,0,10,10 holds 9,9 but not 10,10.
extern "C" BOOL WINAPI PtInRect(const RECT* lprc, POINT pt)
{
    return lprc != nullptr && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top &&
           pt.y < lprc->bottom;
}

extern "C" BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy)
{
    if (lprc == nullptr)
        return FALSE;
    lprc->left += dx;
    lprc->right += dx;
    lprc->top += dy;
    lprc->bottom += dy;
    return TRUE;
}

// Negative amounts shrink the rectangle, with no stop at zero: 0 to 4 shrunk by 3 becomes 3 to 1,
// which is inverted.
extern "C" BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy)
{
    if (lprc == nullptr)
        return FALSE;
    lprc->left -= dx;
    lprc->right += dx;
    lprc->top -= dy;
    lprc->bottom += dy;
    return TRUE;
}

// The destination is written even when the rectangles do not meet; FALSE then tells that what it
// holds is empty.
extern "C" BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* a, const RECT* b)
{
    if (lprcDst == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    *lprcDst = Intersection(*a, *b);
    return !Empty(*lprcDst);
}

extern "C" BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* a, const RECT* b)
{
    if (lprcDst == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    *lprcDst = Union(*a, *b);
    return !Empty(*lprcDst);
}
