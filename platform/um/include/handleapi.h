// Closing kernel object handles.
#pragma once

#include <windef.h>

// All bits are set, so a null test does not detect it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#ifdef __cplusplus
extern "C"
{
#endif

    BOOL WINAPI CloseHandle(HANDLE hObject);

#ifdef __cplusplus
}
#endif
