// Debugger output of the process.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // Hands a NUL-terminated text to the process's debugger (narrow text in the system code page, UTF-8
    // here; wide text in UTF-16 units). A null text writes nothing.
    VOID WINAPI OutputDebugStringA(LPCSTR lpOutputString);
    VOID WINAPI OutputDebugStringW(LPCWSTR lpOutputString);

#ifdef __cplusplus
}
#endif
