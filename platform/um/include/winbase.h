// Local memory (kernel32): blocks that system calls hand out for the caller to free.
#pragma once

#include <windef.h>

typedef HANDLE HLOCAL;

#ifdef __cplusplus
extern "C"
{
#endif

    HLOCAL WINAPI LocalFree(HLOCAL hMem);

#ifdef __cplusplus
}
#endif
