// Interlocked operations, shared by the kernel-mode (<wdm.h>) and user-mode (<windows.h>) headers so that
// a file may include both. Each is a full barrier, as on Windows.
#pragma once

#include <basetsd.h>

#ifndef FORCEINLINE
// Inlined even in unoptimised builds, and static so that including the header in several source
// files causes no duplicate symbols.
#define FORCEINLINE static inline __attribute__((always_inline))
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    // Returns the value after the addition, so a counter at 0 gives 1.
    FORCEINLINE LONG InterlockedIncrement(LONG volatile* Addend)
    {
        return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
    }
    // Returns the new value: of several threads dropping a count, just the one that takes it to 0
    // sees 0.
    FORCEINLINE LONG InterlockedDecrement(LONG volatile* Addend)
    {
        return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
    }
    FORCEINLINE LONG InterlockedExchange(LONG volatile* Target, LONG Value)
    {
        return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
    }
    // Returns the value before the addition, unlike InterlockedIncrement: adding 3 to 5 stores 8
    // and returns 5.
    FORCEINLINE LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value)
    {
        return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
    }
    FORCEINLINE LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand)
    {
        // On a mismatch the builtin writes the value it found into Comparand; on a match Comparand
        // already equals the old value. Returning it therefore gives the old value either way:
        // with 7 stored and 5 expected, 7 stays and 7 comes back.
        __atomic_compare_exchange_n(Destination, &Comparand, Exchange, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return Comparand;
    }
    // Returns the bits as they were before: 0x1 combined with 0x4 stores 0x5 and returns 0x1.
    FORCEINLINE LONG InterlockedOr(LONG volatile* Destination, LONG Value)
    {
        return __atomic_fetch_or(Destination, Value, __ATOMIC_SEQ_CST);
    }
    FORCEINLINE LONG InterlockedAnd(LONG volatile* Destination, LONG Value)
    {
        return __atomic_fetch_and(Destination, Value, __ATOMIC_SEQ_CST);
    }
    // An atomic read that writes nothing: a reader racing the interlocked writers sees a whole value.
    FORCEINLINE LONG ReadAcquire(LONG const volatile* Source)
    {
        // Acquire order only: later accesses cannot move ahead of this load, but it is not a full
        // barrier.
        return __atomic_load_n(Source, __ATOMIC_ACQUIRE);
    }
    FORCEINLINE LONG64 InterlockedIncrement64(LONG64 volatile* Addend)
    {
        return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
    }
    FORCEINLINE LONG64 InterlockedDecrement64(LONG64 volatile* Addend)
    {
        return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
    }
    FORCEINLINE LONG64 InterlockedExchange64(LONG64 volatile* Target, LONG64 Value)
    {
        return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
    }
    FORCEINLINE LONG64 InterlockedExchangeAdd64(LONG64 volatile* Addend, LONG64 Value)
    {
        return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
    }
    FORCEINLINE LONG64 InterlockedCompareExchange64(LONG64 volatile* Destination, LONG64 Exchange,
                                                    LONG64 Comparand)
    {
        __atomic_compare_exchange_n(Destination, &Comparand, Exchange, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return Comparand;
    }
    FORCEINLINE PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value)
    {
        return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
    }
    // The swap took place exactly when the returned pointer equals the Comparand passed in, as
    // when one of several threads fills a null slot.
    FORCEINLINE PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange,
                                                        PVOID Comparand)
    {
        __atomic_compare_exchange_n(Destination, &Comparand, Exchange, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return Comparand;
    }

#ifdef __cplusplus
}
#endif
