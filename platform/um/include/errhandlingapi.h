// The calling thread's last-error value.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    DWORD WINAPI GetLastError(void);
    VOID WINAPI SetLastError(DWORD dwErrCode);

#ifdef __cplusplus
}
#endif
