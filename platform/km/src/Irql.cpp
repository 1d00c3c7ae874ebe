// IRQL per thread, spin locks and the verifier's stops.
#include <core/Dispatcher.h>
#include <km/verifier.h>
#include <wdm.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{

constexpr ULONG kIrqlNotGreaterOrEqual = 0x09;
constexpr ULONG kIrqlNotLessOrEqual = 0x0A;
constexpr ULONG kSpinLockAlreadyOwned = 0x0F;
constexpr ULONG kSpinLockNotOwned = 0x10;

// Every thread begins at PASSIVE_LEVEL and changes nothing but its own copy. Raising it holds no
// other thread back, so exclusion between threads rests on the lock word alone.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;

// The identity stored in a held lock's word. It has to be non-zero, because 0 in the word means
// the lock is free.
ULONG_PTR Self()
{
    return reinterpret_cast<ULONG_PTR>(tessel::core::CurrentThread());
}

// Gives atomic access to the caller's plain ULONG_PTR, so KSPIN_LOCK keeps its layout. The word
// must be suitably aligned, and threads that share a lock must reach it through this view.
std::atomic_ref<ULONG_PTR> LockWord(PKSPIN_LOCK lock)
{
    return std::atomic_ref<ULONG_PTR>(*lock);
}

// Guards the services that take or drop a lock without touching the IRQL: they rely on the caller
// having raised it already. The function name ends up in the stop message.
void RequireDispatchLevel(PKSPIN_LOCK lock, const char* function)
{
    if (currentIrql < DISPATCH_LEVEL)
    {
        char message[160];
        std::snprintf(message, sizeof message, "%s called at IRQL %u, below DISPATCH_LEVEL", function,
                      static_cast<unsigned>(currentIrql));
        KmVerifierStop(kIrqlNotGreaterOrEqual, message, reinterpret_cast<ULONG_PTR>(lock), currentIrql,
                       DISPATCH_LEVEL, 0);
    }
}

// The lock word holds the owning thread (0 when free), which is what lets the verifier see a
// second acquisition by the holder.
void Acquire(PKSPIN_LOCK lock)
{
    constexpr unsigned kSpinsBeforeSleeping = 64;
    const ULONG_PTR self = Self();
    auto word = LockWord(lock);
    unsigned spins = 0;
    for (;;)
    {
        // Has to be reset on every pass, since a failed exchange overwrites it with the value
        // found in the word.
        ULONG_PTR expected = 0;
        // Acquire ordering pairs with the release store in Release, so the new holder sees what
        // the previous one wrote. The weak form may fail while the lock is free; expected then
        // stays 0, and the loop just tries again.
        if (word.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // A thread's own identity gets into the word through that thread alone, so finding it here
        // proves recursion. Without the stop the thread would wait for itself forever.
        if (expected == self)
            KmVerifierStop(kSpinLockAlreadyOwned, "spin lock acquired again by the thread that holds it",
                           reinterpret_cast<ULONG_PTR>(lock), 0, 0, 0);
        // A holder at DISPATCH_LEVEL cannot be preempted on Windows, but a host thread can: a waiter in a
        // higher scheduling class that only yielded could keep a preempted holder off its processor. After a
        // while it sleeps for a moment.
        if (++spins < kSpinsBeforeSleeping)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

void Release(PKSPIN_LOCK lock)
{
    auto word = LockWord(lock);
    // A relaxed load is enough: if this thread is the holder, it sees its own earlier write.
    // Releasing a free lock stops here too, because 0 does not match the caller.
    if (word.load(std::memory_order_relaxed) != Self())
        KmVerifierStop(kSpinLockNotOwned, "spin lock released by a thread that does not hold it",
                       reinterpret_cast<ULONG_PTR>(lock), word.load(std::memory_order_relaxed), 0, 0);
    // Release ordering publishes the writes made under the lock before another thread can see the
    // word as free.
    word.store(0, std::memory_order_release);
}

} // namespace

extern "C"
{

    // The message is flushed before the bug check ends the run, so it comes out ahead of the STOP
    // text. Callers depend on this not returning: after a failed check their code goes straight
    // on.
    VOID KmVerifierStop(ULONG BugCheckCode, PCSTR Message, ULONG_PTR Parameter1, ULONG_PTR Parameter2,
                        ULONG_PTR Parameter3, ULONG_PTR Parameter4)
    {
        std::fprintf(stderr, "*** Verifier: %s\n", Message);
        std::fflush(stderr);
        KeBugCheckEx(BugCheckCode, Parameter1, Parameter2, Parameter3, Parameter4);
    }

    // The limit is inclusive: with APC_LEVEL as the maximum, IRQL 0 and 1 pass and IRQL 2 stops.
    VOID KmAssertIrqlAtMost(KIRQL MaximumIrql, PCSTR Function)
    {
        if (currentIrql <= MaximumIrql)
            return;
        char message[160];
        std::snprintf(message, sizeof message, "%s called at IRQL %u, above the allowed IRQL %u", Function,
                      static_cast<unsigned>(currentIrql), static_cast<unsigned>(MaximumIrql));
        KmVerifierStop(kIrqlNotLessOrEqual, message, currentIrql, MaximumIrql, 0, 0);
    }

    KIRQL NTAPI KeGetCurrentIrql(VOID)
    {
        return currentIrql;
    }

    // Raising to the current level is allowed, so raises can nest: a second raise to
    // DISPATCH_LEVEL returns DISPATCH_LEVEL, and lowering to that value keeps the outer raise in
    // force.
    KIRQL NTAPI KfRaiseIrql(KIRQL NewIrql)
    {
        const KIRQL old = currentIrql;
        if (NewIrql < old)
            KmVerifierStop(kIrqlNotGreaterOrEqual, "KeRaiseIrql to an IRQL below the current one", old,
                           NewIrql, 0, 0);
        currentIrql = NewIrql;
        return old;
    }

    // Accepts the current level or a lower one. It keeps no record of raises, so the caller must
    // pass back the value its own raise returned.
    VOID NTAPI KeLowerIrql(KIRQL NewIrql)
    {
        if (NewIrql > currentIrql)
            KmVerifierStop(kIrqlNotLessOrEqual, "KeLowerIrql to an IRQL above the current one", currentIrql,
                           NewIrql, 0, 0);
        currentIrql = NewIrql;
    }

    KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID)
    {
        return KfRaiseIrql(DISPATCH_LEVEL);
    }

    PKTHREAD NTAPI KeGetCurrentThread(VOID)
    {
        return reinterpret_cast<PKTHREAD>(tessel::core::CurrentThread());
    }

    VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK SpinLock)
    {
        *SpinLock = 0;
    }

    // Raises before waiting, so the thread spins and then holds the lock at DISPATCH_LEVEL. The
    // returned IRQL belongs in the matching KeReleaseSpinLock.
    KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock)
    {
        const KIRQL old = KfRaiseIrql(DISPATCH_LEVEL);
        Acquire(SpinLock);
        return old;
    }

    VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql)
    {
        // The lock goes first; lowering first would leave it held below DISPATCH_LEVEL for a
        // moment.
        Release(SpinLock);
        KeLowerIrql(NewIrql);
    }

    VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
    {
        RequireDispatchLevel(SpinLock, "KeAcquireSpinLockAtDpcLevel");
        Acquire(SpinLock);
    }

    VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock)
    {
        RequireDispatchLevel(SpinLock, "KeReleaseSpinLockFromDpcLevel");
        Release(SpinLock);
    }

    BOOLEAN NTAPI KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
    {
        RequireDispatchLevel(SpinLock, "KeTryToAcquireSpinLockAtDpcLevel");
        ULONG_PTR expected = 0;
        // The strong form does not fail spuriously, so FALSE means the lock was held. Unlike
        // Acquire, this gives FALSE rather than a stop when the holder is the caller itself.
        return LockWord(SpinLock).compare_exchange_strong(expected, Self(), std::memory_order_acquire)
                   ? TRUE
                   : FALSE;
    }

    // Works on the same lock word as the classic calls, so the two forms exclude each other.
    // Waiters are not queued and get the lock in no set order. The handle carries the lock and the
    // old IRQL to the release, so it must live until then.
    VOID NTAPI KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle)
    {
        LockHandle->LockQueue.Next = nullptr;
        LockHandle->LockQueue.Lock = SpinLock;
        LockHandle->OldIrql = KeAcquireSpinLockRaiseToDpc(SpinLock);
    }

    VOID NTAPI KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle)
    {
        KeReleaseSpinLock(LockHandle->LockQueue.Lock, LockHandle->OldIrql);
    }

    VOID NTAPI KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle)
    {
        LockHandle->LockQueue.Next = nullptr;
        LockHandle->LockQueue.Lock = SpinLock;
        LockHandle->OldIrql = DISPATCH_LEVEL;
        RequireDispatchLevel(SpinLock, "KeAcquireInStackQueuedSpinLockAtDpcLevel");
        Acquire(SpinLock);
    }

    // Leaves the IRQL as it is, which makes it the partner of the AtDpcLevel acquire; a handle
    // from the raising form needs KeReleaseInStackQueuedSpinLock to get its old IRQL back.
    VOID NTAPI KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle)
    {
        RequireDispatchLevel(LockHandle->LockQueue.Lock, "KeReleaseInStackQueuedSpinLockFromDpcLevel");
        Release(LockHandle->LockQueue.Lock);
    }

} // extern "C"
