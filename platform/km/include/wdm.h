// Kernel-mode declarations of the Windows stand-in: only what this package calls.
#pragma once

#define _WDMDDK_

#include <basetsd.h>
#include <driverannotations.h>
#include <guiddef.h>
#include <ntdef.h>
#include <ntstatus.h>

#define NTAPI
#define DECLSPEC_NORETURN [[noreturn]]
#define UNREFERENCED_PARAMETER(P) ((void)(P))

#ifdef __cplusplus
extern "C"
{
#endif

    // Stops the system. In the stand-in it reports the stop code and its four parameters and ends the
    // process.
    DECLSPEC_NORETURN VOID NTAPI KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR BugCheckParameter1,
                                              ULONG_PTR BugCheckParameter2, ULONG_PTR BugCheckParameter3,
                                              ULONG_PTR BugCheckParameter4);

#ifdef __cplusplus
}
#endif

// The kernel's service groups, one header each.
#if __has_include(<km/ke.h>)
#include <km/ke.h> // IRQL, spin locks, interlocked, dispatcher objects, waits, DPCs, timers, clock
#endif
#if __has_include(<km/debug.h>)
#include <km/debug.h> // assertions, PAGED_CODE, debug output
#endif
#if __has_include(<km/ex.h>)
#include <km/ex.h> // pool
#endif
#if __has_include(<km/rtl.h>)
#include <km/rtl.h> // strings, memory, registry helpers
#endif
#if __has_include(<km/ob.h>)
#include <km/ob.h> // object references
#endif
#if __has_include(<km/io.h>)
#include <km/io.h> // I/O manager, IRPs, MDLs, work items, remove locks
#endif
#if __has_include(<km/pnp.h>)
#include <km/pnp.h> // device interfaces
#endif
#if __has_include(<km/zw.h>)
#include <km/zw.h> // registry keys
#endif
#if __has_include(<km/seh.h>)
#include <km/seh.h> // structured exception handling for -fno-exceptions code
#endif
#if __has_include(<km/iowork.h>)
#include <km/iowork.h> // work items, remove locks
#endif
