// Debugging support: assertions, the check that pageable code runs at an IRQL where it may be paged in, and
// debug output. Included by <wdm.h>.
#pragma once

#include <basetsd.h>
#include <ntdef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // A failed assertion. Windows breaks into the kernel debugger; with none attached, and always in the
    // stand-in, it stops with KERNEL_MODE_EXCEPTION_NOT_HANDLED (0x8E) and STATUS_ASSERTION_FAILURE.
    VOID NTAPI RtlAssert(PVOID VoidFailedAssertion, PVOID VoidFileName, ULONG LineNumber,
                         PSTR MutableMessage);

    // Stand-in: pageable code running above APC_LEVEL stops with DRIVER_IRQL_NOT_LESS_OR_EQUAL (0xD1), as it
    // does on Windows once the page it sits in is out; Function names the routine in the message.
    VOID NTAPI KmCheckPagedCode(PCSTR Function);

    // Debug output, to the kernel debugger; the stand-in writes it to the standard error stream.
    ULONG DbgPrint(PCSTR Format, ...) __attribute__((format(printf, 1, 2)));
    ULONG DbgPrintEx(ULONG ComponentId, ULONG Level, PCSTR Format, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#define DPFLTR_ERROR_LEVEL 0
#define DPFLTR_WARNING_LEVEL 1
#define DPFLTR_TRACE_LEVEL 2
#define DPFLTR_INFO_LEVEL 3

#define NT_ASSERT(exp)                                                                                       \
    ((!(exp)) ? (RtlAssert((PVOID) #exp, (PVOID)__FILE__, __LINE__, nullptr), FALSE) : TRUE)
#define NT_ASSERTMSG(msg, exp)                                                                               \
    ((!(exp)) ? (RtlAssert((PVOID) #exp, (PVOID)__FILE__, __LINE__, (PSTR)(msg)), FALSE) : TRUE)

// Every routine that may be paged out begins with it.
#define PAGED_CODE() KmCheckPagedCode(__func__)
