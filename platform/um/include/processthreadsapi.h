// Processes and threads.
#pragma once

#include <minwinbase.h>
#include <synchapi.h>
#include <windef.h>

#define CREATE_SUSPENDED 0x00000004
#define CREATE_NO_WINDOW 0x08000000
// A thread or process can also exit with 259 itself, so reading this code does not prove that it
// still runs; a wait on the handle does tell.
#define STILL_ACTIVE 259L

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
// GetThreadPriority's failure value, the largest int, far outside the -15 to 15 range of the
// priorities above.
#define THREAD_PRIORITY_ERROR_RETURN (0x7fffffff)

// The return value becomes the thread's exit code, which GetExitCodeThread reads. WINAPI is part
// of the type: a function with another calling convention must not be cast to it.
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// wShowWindow counts only when this bit is set in dwFlags.
#define STARTF_USESHOWWINDOW 0x00000001

typedef struct _STARTUPINFOA
{
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _STARTUPINFOW
{
    // The caller sets this to sizeof(STARTUPINFOW) before CreateProcessW and zeroes the fields it
    // does not use, so that no stray values are read.
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// Filled in when CreateProcess succeeds. Both handles then belong to the caller and each needs its
// own CloseHandle, even if only the process is waited for; closing them does not end the process.
typedef struct _PROCESS_INFORMATION
{
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#ifdef __cplusplus
extern "C"
{
#endif

    // With CREATE_SUSPENDED the thread waits for ResumeThread, which leaves time to set its
    // priority first. lpParameter reaches the start routine as a bare pointer, so what it points
    // to must live as long as the thread uses it.
    HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                               LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                               DWORD dwCreationFlags, LPDWORD lpThreadId);
    DWORD WINAPI ResumeThread(HANDLE hThread);
    // A pseudo handle that means whichever thread uses it, so handing it to another thread does
    // not identify this one. It needs no CloseHandle.
    HANDLE WINAPI GetCurrentThread(void);
    DWORD WINAPI GetCurrentThreadId(void);
    DWORD WINAPI GetThreadId(HANDLE Thread);
    BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
    int WINAPI GetThreadPriority(HANDLE hThread);
    // The sense is inverted: TRUE turns the priority boost off.
    BOOL WINAPI SetThreadPriorityBoost(HANDLE hThread, BOOL bDisablePriorityBoost);
    BOOL WINAPI GetThreadPriorityBoost(HANDLE hThread, PBOOL pDisablePriorityBoost);
    BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

    HANDLE WINAPI GetCurrentProcess(void);
    DWORD WINAPI GetCurrentProcessId(void);
    BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                               LPSECURITY_ATTRIBUTES lpProcessAttributes,
                               LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                               DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                               LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
    // lpCommandLine is not const because the call may write to the text, so it must be a writable
    // buffer and not a string literal.
    BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                               LPSECURITY_ATTRIBUTES lpProcessAttributes,
                               LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                               DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                               LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
    BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
    // Ends the process with the given code. A parent on the stand-in receives all 32 bits of it.
    DECLSPEC_NORETURN VOID WINAPI ExitProcess(UINT uExitCode);
    DWORD WINAPI GetProcessId(HANDLE Process);
    HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
    BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
    BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);

#ifdef __cplusplus
}
#endif
