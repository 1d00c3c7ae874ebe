// comctl32's initialisation: the stand-in's window classes need none, so a well-formed request succeeds.
#include "LastError.h"

#include <windows.h>

#include <commctrl.h>
#include <winerror.h>

extern "C" BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce)
{
    if (picce == nullptr || picce->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return tessel::um::Fail(ERROR_INVALID_PARAMETER, FALSE);
    return TRUE;
}

extern "C" void WINAPI InitCommonControls(void)
{
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
}
