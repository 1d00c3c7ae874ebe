// Memory blocks (kernel32): global blocks, the currency of the clipboard and of COM streams over memory, and
// local blocks that system calls hand out for the caller to free.
#pragma once

#include <windef.h>

typedef HANDLE HLOCAL;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#ifdef __cplusplus
extern "C"
{
#endif

    HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
    HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
    LPVOID WINAPI GlobalLock(HGLOBAL hMem);
    BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
    SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
    HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
    HLOCAL WINAPI LocalFree(HLOCAL hMem);

#ifdef __cplusplus
}
#endif
