// Kernel-mode declarations of the Windows stand-in: only what this package calls.
#pragma once

#include <basetsd.h>
#include <guiddef.h>
#include <ntdef.h>
#include <ntstatus.h>

#define NTAPI
#define DECLSPEC_NORETURN [[noreturn]]
#define UNREFERENCED_PARAMETER(P) ((void)(P))

#ifdef __cplusplus
extern "C" {
#endif

// Stops the system. In the stand-in it reports the stop code and its four parameters and ends the process.
DECLSPEC_NORETURN VOID NTAPI KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR BugCheckParameter1,
                                          ULONG_PTR BugCheckParameter2, ULONG_PTR BugCheckParameter3,
                                          ULONG_PTR BugCheckParameter4);

#ifdef __cplusplus
}
#endif
