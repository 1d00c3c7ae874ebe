/*
 * Keeps one last-error value per thread, starting at zero, behind both the exported Win32
 * functions and the internal accessors.
 */
#include "LastError.h"

#include <errhandlingapi.h>

namespace
{
thread_local DWORD t_lastError = 0;
}

namespace tessel::um
{
void SetLastErrorValue(DWORD error)
{
    t_lastError = error;
}
DWORD GetLastErrorValue()
{
    return t_lastError;
}
} // namespace tessel::um

extern "C" DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}

extern "C" VOID WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}
