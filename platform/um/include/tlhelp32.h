// The Tool Help snapshot of the machine's processes (kernel32).
#pragma once

#ifndef _WINDOWS_
#error "<tlhelp32.h> needs <windows.h> included before it, as on Windows"
#endif

#include <windef.h>

#define TH32CS_SNAPPROCESS 0x00000002

typedef struct tagPROCESSENTRY32W
{
    // The caller sets this to sizeof(PROCESSENTRY32W) before Process32FirstW; Windows refuses an
    // entry whose size is not filled in.
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *PPROCESSENTRY32W, *LPPROCESSENTRY32W;

#ifdef __cplusplus
extern "C"
{
#endif

    // On Windows failure is INVALID_HANDLE_VALUE, not null, and the caller closes the snapshot
    // with CloseHandle.
    HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
    BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
    // FALSE ends the walk, so a loop starts with Process32FirstW and tests each call.
    BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);

#ifdef __cplusplus
}
#endif
