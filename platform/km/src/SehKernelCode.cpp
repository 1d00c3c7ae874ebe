// Kernel-style code (built without C++ exceptions, as the driver is) that the exception shim's
// tests drive.
#include "SehKernelCode.h"

#include <wdm.h>

namespace
{
// Kept out of line, like RaiseDeep, so that the raise has real call frames to jump across on its
// way to the handler.
[[gnu::noinline]] void RaiseInner(NTSTATUS code)
{
    ExRaiseStatus(code);
}
[[gnu::noinline]] void RaiseDeep(NTSTATUS code)
{
    RaiseInner(code);
}
} // namespace

// Needs no volatile: the handler assigns caught afresh after the jump, so the value from before it
// is never read.
NTSTATUS SehCatch(NTSTATUS code)
{
    NTSTATUS caught;
    __try
    {
        RaiseDeep(code);
        caught = STATUS_SUCCESS;
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        caught = GetExceptionCode();
    }
    return caught;
}

// An access violation stops at the inner handler and gives 1. With another code the inner filter
// raises it again, and the outer handler returns that same code.
NTSTATUS SehFilterPassesOthersOutward(NTSTATUS code)
{
    // Volatile because a local changed between the setjmp and the jump otherwise has no defined
    // value afterwards.
    volatile NTSTATUS caught = STATUS_SUCCESS;
    __try
    {
        __try
        {
            ExRaiseStatus(code);
        }
        __except (GetExceptionCode() == STATUS_ACCESS_VIOLATION ? EXCEPTION_EXECUTE_HANDLER
                                                                : EXCEPTION_CONTINUE_SEARCH)
        {
            // A marker that differs from the codes the tests raise, so the result tells which
            // handler ran.
            caught = 1;
        }
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        caught = GetExceptionCode();
    }
    return caught;
}

NTSTATUS SehRaiseFromHandler()
{
    volatile NTSTATUS caught = STATUS_SUCCESS;
    __try
    {
        __try
        {
            ExRaiseStatus(STATUS_ACCESS_VIOLATION);
        }
        __except (EXCEPTION_EXECUTE_HANDLER)
        {
            // The inner frame is already off the stack while its handler runs, so this second
            // raise goes to the outer handler, which sees the new code.
            ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
        }
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        caught = GetExceptionCode();
    }
    return caught;
}

namespace
{
// The return skips the end of the __try body, so the frame's destructor has to unlink it. A frame
// left behind would be the target of the next raise, although its function has returned.
int ReturnFromInsideTry(int value)
{
    __try
    {
        return value;
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        return -1;
    }
}
} // namespace

NTSTATUS SehLeftFramesDoNotCatch()
{
    volatile NTSTATUS caught = STATUS_SUCCESS;
    __try
    {
        // Frames left normally (also by return) must be off the handler stack.
        if (ReturnFromInsideTry(7) != 7)
        {
            return STATUS_UNSUCCESSFUL;
        }
        ExRaiseStatus(STATUS_DEVICE_NOT_READY);
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        caught = GetExceptionCode();
    }
    return caught;
}

void SehRaiseUnhandled(NTSTATUS code)
{
    // There is no __try here, so without one in a caller the raise ends in the bug check.
    ExRaiseStatus(code);
}

// With 5 steps the body counts to 5, the raise jumps out, and the handler adds 1000 to give 1005.
// A lost body change would give another sum.
int SehVolatileLocalsKeepBodyChanges(int steps)
{
    volatile int done = 0;
    __try
    {
        for (int i = 0; i < steps; ++i)
        {
            done = done + 1;
        }
        RaiseDeep(STATUS_ACCESS_VIOLATION);
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        done = done + 1000;
    }
    return done;
}

// On success the caller owns a locked MDL. After a failed probe *locked is null; when no MDL could
// be allocated it is not written, so look at the status first.
NTSTATUS SehLockUserBuffer(PVOID buffer, ULONG length, LOCK_OPERATION operation, PMDL* locked)
{
    PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status;
    // mdl is set before the __try and not changed inside it, so it still holds its value after the
    // jump.
    __try
    {
        MmProbeAndLockPages(mdl, UserMode, operation);
        status = STATUS_SUCCESS;
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        status = GetExceptionCode();
    }
    if (!NT_SUCCESS(status))
    {
        // The probe failed, so no pages are locked and the MDL is freed without an unlock.
        IoFreeMdl(mdl);
        mdl = nullptr;
    }
    *locked = mdl;
    return status;
}
