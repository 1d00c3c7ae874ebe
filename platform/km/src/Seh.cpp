// The structured exception handling shim: a per-thread stack of __try frames and the raise.
#include <wdm.h>

#include <cstdio>
#include <cstdlib>

namespace tessel::seh
{
namespace
{
constexpr ULONG kKmodeExceptionNotHandled = 0x1E;
// Top of this thread's frame stack, linked through outer; null when the thread is in no __try
// body.
thread_local Frame* innermost = nullptr;
} // namespace

Frame::Frame() : outer(innermost), code(STATUS_SUCCESS), linked(true)
{
    innermost = this;
}

Frame::~Frame()
{
    // Raise has already taken a caught frame off the stack, so only a frame left without a raise
    // removes itself here.
    if (linked)
    {
        innermost = outer;
    }
}

// Returns only when the handler is to run; every other verdict raises again or aborts.
void Frame::Filter(int verdict)
{
    if (verdict == EXCEPTION_EXECUTE_HANDLER)
    {
        return;
    }
    if (verdict == EXCEPTION_CONTINUE_SEARCH)
    {
        Raise(code);
    }
    std::fprintf(stderr, "*** EXCEPTION_CONTINUE_EXECUTION is not supported (status 0x%08X)\n",
                 static_cast<unsigned>(code));
    std::fflush(stderr);
    std::abort();
}

void Raise(NTSTATUS code)
{
    Frame* target = innermost;
    if (target == nullptr)
    {
        KeBugCheckEx(kKmodeExceptionNotHandled, static_cast<ULONG>(code), 0, 0, 0);
    }
    // The frame comes off before the jump, so a raise from its own filter or handler reaches the
    // next frame out instead of looping.
    innermost = target->outer;
    target->linked = false;
    target->code = code;
    siglongjmp(target->jump, 1);
}

} // namespace tessel::seh

extern "C" VOID NTAPI ExRaiseStatus(NTSTATUS Status)
{
    tessel::seh::Raise(Status);
}
