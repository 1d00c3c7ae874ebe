// The stand-in's verifier: checks that stop the system with a clear message, as Driver Verifier
// would. For the stand-in's own kernel services; driver code does not call these.
#pragma once

#include <wdm.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // Prints "*** Verifier: " and the message, then KeBugCheckEx with the code and parameters.
    DECLSPEC_NORETURN VOID KmVerifierStop(ULONG BugCheckCode, PCSTR Message, ULONG_PTR Parameter1,
                                          ULONG_PTR Parameter2, ULONG_PTR Parameter3, ULONG_PTR Parameter4);

    // Stops with IRQL_NOT_LESS_OR_EQUAL (0xA) when the current IRQL is above MaximumIrql; Function
    // names the service in the message (for example "MmFreeContiguousMemory").
    VOID KmAssertIrqlAtMost(KIRQL MaximumIrql, PCSTR Function);
#define KmAssertPassive(Function) KmAssertIrqlAtMost(PASSIVE_LEVEL, Function)

#ifdef __cplusplus
}
#endif
