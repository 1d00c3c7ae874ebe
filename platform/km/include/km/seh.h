// Structured exception handling for kernel code built without C++ exceptions.
//
//   __try
//   {
//       MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
//   }
//   __except (EXCEPTION_EXECUTE_HANDLER)
//   {
//       status = GetExceptionCode();
//   }
//
// ExRaiseStatus (and the services that raise, such as MmProbeAndLockPages) transfers control with
// siglongjmp to the innermost __try of the thread whose filter then runs: EXCEPTION_EXECUTE_HANDLER
// runs its handler, EXCEPTION_CONTINUE_SEARCH passes the exception to the next outer __try. With no
// __try left the process stops (KMODE_EXCEPTION_NOT_HANDLED). Nesting works, also in a handler.
//
// Rules of the shim:
// - The macros exist only in translation units built without C++ exceptions (kernel code); in
//   others (the stand-in's own C++) they would collide with the C++ library's own __try.
// - As after any longjmp, a local that the __try body changes and that is read after an exception
//   (in the handler or later) must be volatile; otherwise its value there is indeterminate (it may
//   sit in a register). GCC's -Wclobbered (in -Wextra) names the locals at risk; it also names one
//   that is set before the __try and again in the handler, which is avoided by setting it in both
//   the body and the handler instead:
//       NTSTATUS status;
//       __try { MmProbeAndLockPages(mdl, UserMode, IoWriteAccess); status = STATUS_SUCCESS; }
//       __except (EXCEPTION_EXECUTE_HANDLER) { status = GetExceptionCode(); }
// - The destructors of objects in the frames left by the jump do not run (kernel code keeps such
//   objects out of the call chains inside __try bodies).
// - EXCEPTION_CONTINUE_EXECUTION cannot resume after the raise and stops the process.
// - __leave is not provided.
#pragma once

#include <basetsd.h>
#include <ntdef.h>
#include <setjmp.h>

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

namespace tessel::seh
{

// One __try on the thread's stack of handlers. Linked when constructed; unlinked when the raise
// picks it, or when the __try statement is left normally.
struct Frame
{
    sigjmp_buf jump;
    Frame* outer;
    NTSTATUS code;
    bool linked;

    Frame();
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Applies the filter's verdict: returns for EXCEPTION_EXECUTE_HANDLER, so that the handler
    // runs; EXCEPTION_CONTINUE_SEARCH raises the code again to the next outer frame.
    void Filter(int verdict);
};

// Jumps to the innermost frame with code (ExRaiseStatus calls it).
[[noreturn]] void Raise(NTSTATUS code);

} // namespace tessel::seh

#if !defined(__cpp_exceptions)
#if __has_include(<bits/exception_defines.h>)
// Take the C++ library's definitions first, so that they are not re-applied over ours later.
#include <bits/exception_defines.h>
#endif
#undef __try
#undef __except

// clang-format off
#define __try                                                                                                \
    if (::tessel::seh::Frame tessel_seh_frame; false)                                                        \
    {                                                                                                        \
    }                                                                                                        \
    else if (sigsetjmp(tessel_seh_frame.jump, 0) == 0)
#define __except(filter) else if (tessel_seh_frame.Filter(filter); true)
#define GetExceptionCode() (tessel_seh_frame.code)
// clang-format on
#endif
