// Events, mutexes and waits: the kernel's names for the core dispatcher.
#include <core/Dispatcher.h>
#include <km/verifier.h>
#include <wdm.h>

#include <cstddef>
#include <cstdio>

namespace core = tessel::core;

// Header() and the calls below cast kernel objects to core objects without converting them, so
// sizes and offsets must agree. A field moved on one side only would make the dispatcher read or
// write the wrong memory.
static_assert(sizeof(DISPATCHER_HEADER) == sizeof(core::DispatcherHeader) &&
                  offsetof(DISPATCHER_HEADER, SignalState) == offsetof(core::DispatcherHeader, signalState) &&
                  offsetof(DISPATCHER_HEADER, WaitListHead) == offsetof(core::DispatcherHeader, waitList),
              "DISPATCHER_HEADER is the core dispatcher header");
static_assert(sizeof(KEVENT) == sizeof(core::EventBody) && sizeof(KEVENT) == 24, "KEVENT layout");
// The owner is compared by offset too, because callers can read OwnerThread straight from the
// KMUTEX while the core writes it.
static_assert(sizeof(KMUTEX) == sizeof(core::MutexBody) &&
                  offsetof(KMUTEX, OwnerThread) == offsetof(core::MutexBody, owner),
              "KMUTEX layout");
static_assert(sizeof(KWAIT_BLOCK) == 48, "KWAIT_BLOCK layout");

namespace
{

constexpr ULONG kIrqlNotLessOrEqual = 0x0A;
constexpr ULONG kThreadNotMutexOwner = 0x11;
constexpr ULONG kMaximumWaitObjectsExceeded = 0x0C;

// Works for whatever kind of object is waited on, provided that its dispatcher header is its first
// member.
core::DispatcherHeader* Header(PVOID object)
{
    return static_cast<core::DispatcherHeader*>(object);
}

// Null waits without limit, zero only tests, a negative value is a span from now and a positive
// one an absolute system time. So -150,000 means 15 ms from now.
core::Deadline ToDeadline(PLARGE_INTEGER timeout)
{
    if (timeout == nullptr)
        return core::Deadline::Infinite();
    const LONGLONG value = timeout->QuadPart;
    if (value == 0)
        return core::Deadline::Poll();
    if (value < 0)
        return core::Deadline::After(-value);
    // Deadlines count in interrupt time, so an absolute system time has to be converted first.
    return core::Deadline::At(core::Clock::Get().SystemTimeToInterruptTime(value));
}

// A blocking wait needs PASSIVE_LEVEL; a zero time-out may test up to DISPATCH_LEVEL.
void CheckWaitIrql(core::Deadline deadline, const char* function)
{
    const KIRQL irql = KeGetCurrentIrql();
    // At DISPATCH_LEVEL (2) a zero time-out passes, while a null or non-zero one stops, even if
    // the object is already signalled.
    const KIRQL allowed = deadline.poll ? DISPATCH_LEVEL : PASSIVE_LEVEL;
    if (irql <= allowed)
        return;
    char message[200];
    std::snprintf(message, sizeof message, "%s: %s wait at IRQL %u (allowed up to %u)", function,
                  deadline.poll ? "zero-timeout" : "blocking", static_cast<unsigned>(irql),
                  static_cast<unsigned>(allowed));
    KmVerifierStop(kIrqlNotLessOrEqual, message, irql, allowed, 0, 0);
}

} // namespace

extern "C"
{

    // A synchronization event is reset by the wait it satisfies; a notification event stays
    // signalled until it is reset.
    VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
    {
        core::InitializeEvent(Header(Event), Type == SynchronizationEvent, State != FALSE);
    }

    // Returns the state before the call, so setting an event twice gives 0 and then 1. Increment
    // and Wait have no effect here.
    LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait)
    {
        UNREFERENCED_PARAMETER(Increment);
        UNREFERENCED_PARAMETER(Wait);
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
        return core::SignalObject(Header(Event));
    }

    // Does the same as KeResetEvent, but gives no previous state and does not check the IRQL.
    VOID NTAPI KeClearEvent(PRKEVENT Event)
    {
        core::UnsignalObject(Header(Event));
    }

    LONG NTAPI KeResetEvent(PRKEVENT Event)
    {
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
        return core::UnsignalObject(Header(Event));
    }

    LONG NTAPI KeReadStateEvent(PRKEVENT Event)
    {
        return core::ReadSignalState(Header(Event));
    }

    VOID NTAPI KeInitializeMutex(PRKMUTEX Mutex, ULONG Level)
    {
        UNREFERENCED_PARAMETER(Level);
        core::InitializeMutex(reinterpret_cast<core::MutexBody*>(Mutex));
    }

    // Returns the signal state before the release. A free mutex is at 1 and each acquisition takes
    // one off, so after two acquisitions the releases return -1 and then 0, and the 0 means that
    // the mutex is now free.
    LONG NTAPI KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait)
    {
        UNREFERENCED_PARAMETER(Wait);
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutex");
        int32_t previous = 0;
        // Only the owning thread may release; anything else stops the system, with the mutex and
        // the calling thread as parameters.
        if (core::ReleaseMutex(reinterpret_cast<core::MutexBody*>(Mutex), &previous) !=
            core::MutexRelease::Released)
            KmVerifierStop(kThreadNotMutexOwner, "KeReleaseMutex by a thread that does not own the mutex",
                           reinterpret_cast<ULONG_PTR>(Mutex),
                           reinterpret_cast<ULONG_PTR>(KeGetCurrentThread()), 0, 0);
        return previous;
    }

    NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                         BOOLEAN Alertable, PLARGE_INTEGER Timeout)
    {
        UNREFERENCED_PARAMETER(WaitReason);
        UNREFERENCED_PARAMETER(WaitMode);
        UNREFERENCED_PARAMETER(Alertable);
        // The deadline comes first because the IRQL check depends on whether it is a poll.
        const core::Deadline deadline = ToDeadline(Timeout);
        CheckWaitIrql(deadline, "KeWaitForSingleObject");
        return core::WaitForObject(Header(Object), deadline);
    }

    NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType,
                                            KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                            BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                            PKWAIT_BLOCK WaitBlockArray)
    {
        UNREFERENCED_PARAMETER(WaitReason);
        UNREFERENCED_PARAMETER(WaitMode);
        UNREFERENCED_PARAMETER(Alertable);
        // Without an array from the caller only THREAD_WAIT_OBJECTS (3) objects are allowed, with
        // one up to MAXIMUM_WAIT_OBJECTS (64). Four objects and a null array therefore stop. The
        // array is only tested for null and is not handed to the core.
        if (Count > MAXIMUM_WAIT_OBJECTS || (Count > THREAD_WAIT_OBJECTS && WaitBlockArray == nullptr))
            KmVerifierStop(kMaximumWaitObjectsExceeded,
                           "KeWaitForMultipleObjects: too many objects for the wait blocks", Count,
                           reinterpret_cast<ULONG_PTR>(WaitBlockArray), 0, 0);
        const core::Deadline deadline = ToDeadline(Timeout);
        CheckWaitIrql(deadline, "KeWaitForMultipleObjects");
        // For a wait on any object the result is STATUS_WAIT_0 plus the index of the object that
        // ended it.
        return core::WaitForObjects(reinterpret_cast<core::DispatcherHeader* const*>(Object), Count,
                                    WaitType == WaitAll, deadline);
    }

    NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                          PLARGE_INTEGER Interval)
    {
        UNREFERENCED_PARAMETER(WaitMode);
        UNREFERENCED_PARAMETER(Alertable);
        const core::Deadline deadline = ToDeadline(Interval);
        CheckWaitIrql(deadline, "KeDelayExecutionThread");
        // With no objects to wait for, only the deadline can end the wait. Its time-out status is
        // dropped, because for a delay running out is success. A null Interval would become an
        // infinite deadline.
        core::WaitForObjects(nullptr, 0, false, deadline);
        return STATUS_SUCCESS;
    }

} // extern "C"
