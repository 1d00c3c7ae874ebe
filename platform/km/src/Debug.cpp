// Assertions, the pageable-code check and debug output.
#include <km/verifier.h>
#include <wdm.h>

#include <cstdarg>
#include <cstdio>

namespace
{

constexpr ULONG kKernelModeExceptionNotHandled = 0x8E;
constexpr ULONG kDriverIrqlNotLessOrEqual = 0xD1;
constexpr NTSTATUS kStatusAssertionFailure = static_cast<NTSTATUS>(0xC0000420);
// The third parameter of 0xD1: the access was an instruction fetch.
constexpr ULONG_PTR kExecuteAccess = 8;

// Shared by DbgPrint and DbgPrintEx, which cannot forward their variable arguments directly. It
// uses up the va_list, and the caller still has to end it. The result is the number of characters
// written, or 0 when the output fails.
ULONG PrintV(PCSTR format, va_list arguments)
{
    const int written = std::vfprintf(stderr, format, arguments);
    std::fflush(stderr);
    return written < 0 ? 0 : static_cast<ULONG>(written);
}

} // namespace

extern "C"
{

    VOID NTAPI RtlAssert(PVOID VoidFailedAssertion, PVOID VoidFileName, ULONG LineNumber, PSTR MutableMessage)
    {
        // A null message drops both the text and its separator: "value == 4" alone, against "the
        // value: value == 4" with a message.
        std::fprintf(stderr, "*** Assertion failed: %s%s%s\n***   Source File: %s, line %u\n",
                     MutableMessage != nullptr ? MutableMessage : "", MutableMessage != nullptr ? ": " : "",
                     static_cast<const char*>(VoidFailedAssertion), static_cast<const char*>(VoidFileName),
                     static_cast<unsigned>(LineNumber));
        std::fflush(stderr);
        // NTSTATUS is signed, so the cast to a 64-bit ULONG_PTR extends the sign: 0xC0000420 is
        // reported as 0xFFFFFFFFC0000420.
        KeBugCheckEx(kKernelModeExceptionNotHandled, static_cast<ULONG_PTR>(kStatusAssertionFailure),
                     reinterpret_cast<ULONG_PTR>(__builtin_return_address(0)), 0, 0);
    }

    VOID NTAPI KmCheckPagedCode(PCSTR Function)
    {
        const KIRQL irql = KeGetCurrentIrql();
        // Page faults can still be served up to APC_LEVEL (1). From DISPATCH_LEVEL (2) on they
        // cannot, so the check stops there even if the page happens to be present.
        if (irql <= APC_LEVEL)
            return;
        char message[160];
        std::snprintf(message, sizeof message, "pageable code (%s) called at IRQL %u", Function,
                      static_cast<unsigned>(irql));
        const auto address = reinterpret_cast<ULONG_PTR>(__builtin_return_address(0));
        // The caller's address is given twice, as the memory referenced and as the instruction
        // that referenced it, because the access in question is the fetch of that code itself.
        KmVerifierStop(kDriverIrqlNotLessOrEqual, message, address, irql, kExecuteAccess, address);
    }

    ULONG DbgPrint(PCSTR Format, ...)
    {
        va_list arguments;
        va_start(arguments, Format);
        const ULONG written = PrintV(Format, arguments);
        va_end(arguments);
        return written;
    }

    // The component and the level are ignored, so messages of every level are printed.
    ULONG DbgPrintEx(ULONG, ULONG, PCSTR Format, ...)
    {
        va_list arguments;
        va_start(arguments, Format);
        const ULONG written = PrintV(Format, arguments);
        va_end(arguments);
        return written;
    }
}
