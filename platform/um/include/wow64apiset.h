// The WOW64 query (kernel32): whether a process is a 32-bit program running on 64-bit Windows.
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process);

#ifdef __cplusplus
}
#endif
