// Kernel services: IRQL, spin locks, dispatcher objects and waits, the clock, and (from the shared
// <interlocked.h>) the interlocked operations. Included by <wdm.h>.
#pragma once

#include <basetsd.h>
#include <interlocked.h>
#include <ntdef.h>
#include <ntstatus.h>

#ifdef __cplusplus
extern "C"
{
#endif

#ifndef FORCEINLINE
#define FORCEINLINE static inline __attribute__((always_inline))
#endif

    // ---- IRQL ----

    typedef UCHAR KIRQL, *PKIRQL;
#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define HIGH_LEVEL 15

    KIRQL NTAPI KeGetCurrentIrql(VOID);
    // Raising below the current IRQL, or lowering above it, stops the system.
    KIRQL NTAPI KfRaiseIrql(KIRQL NewIrql);
    VOID NTAPI KeLowerIrql(KIRQL NewIrql);
    KIRQL NTAPI KeRaiseIrqlToDpcLevel(VOID);
#define KeRaiseIrql(NewIrql, OldIrql) (*(OldIrql) = KfRaiseIrql(NewIrql))

    typedef struct _KTHREAD *PKTHREAD, *PRKTHREAD;
    PKTHREAD NTAPI KeGetCurrentThread(VOID);

    // ---- Spin locks ----

    typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;

    typedef struct _KSPIN_LOCK_QUEUE
    {
        struct _KSPIN_LOCK_QUEUE* volatile Next;
        PKSPIN_LOCK volatile Lock;
    } KSPIN_LOCK_QUEUE, *PKSPIN_LOCK_QUEUE;

    typedef struct _KLOCK_QUEUE_HANDLE
    {
        KSPIN_LOCK_QUEUE LockQueue;
        KIRQL OldIrql;
    } KLOCK_QUEUE_HANDLE, *PKLOCK_QUEUE_HANDLE;

    // Acquiring a spin lock that the calling thread already holds stops the system; so does releasing
    // one that it does not hold, and the AtDpcLevel forms below DISPATCH_LEVEL.
    VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
    KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock);
#define KeAcquireSpinLock(SpinLock, OldIrql) (*(OldIrql) = KeAcquireSpinLockRaiseToDpc(SpinLock))
    VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
    VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
    VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);
    // FALSE when the lock is held, also when the caller holds it.
    BOOLEAN NTAPI KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
    VOID NTAPI KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
    VOID NTAPI KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle);
    VOID NTAPI KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
    VOID NTAPI KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle);

    // ---- Dispatcher objects ----

    typedef LONG KPRIORITY;

    typedef struct _DISPATCHER_HEADER
    {
        UCHAR Type;
        UCHAR Signalling;
        UCHAR Size;
        UCHAR Reserved1;
        LONG SignalState;
        LIST_ENTRY WaitListHead;
    } DISPATCHER_HEADER;

    typedef enum _EVENT_TYPE
    {
        NotificationEvent,
        SynchronizationEvent
    } EVENT_TYPE;

    typedef struct _KEVENT
    {
        DISPATCHER_HEADER Header;
    } KEVENT, *PKEVENT, *PRKEVENT;

    typedef struct _KMUTANT
    {
        DISPATCHER_HEADER Header;
        LIST_ENTRY MutantListEntry;
        struct _KTHREAD* OwnerThread;
        BOOLEAN Abandoned;
        UCHAR ApcDisable;
    } KMUTANT, *PKMUTANT, *PRKMUTANT, KMUTEX, *PKMUTEX, *PRKMUTEX;

    typedef enum _KWAIT_REASON
    {
        Executive,
        FreePage,
        PageIn,
        PoolAllocation,
        DelayExecution,
        Suspended,
        UserRequest
    } KWAIT_REASON;

    typedef enum _WAIT_TYPE
    {
        WaitAll,
        WaitAny
    } WAIT_TYPE;

    typedef struct _KWAIT_BLOCK
    {
        LIST_ENTRY WaitListEntry;
        UCHAR WaitType;
        volatile UCHAR BlockState;
        USHORT WaitKey;
        LONG SpareLong;
        PVOID Thread;
        PVOID Object;
        PVOID SparePtr;
    } KWAIT_BLOCK, *PKWAIT_BLOCK;

#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

    VOID NTAPI KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
    // Returns the previous state. Wait is accepted and has no further effect in the stand-in.
    LONG NTAPI KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
    VOID NTAPI KeClearEvent(PRKEVENT Event);
    LONG NTAPI KeResetEvent(PRKEVENT Event);
    LONG NTAPI KeReadStateEvent(PRKEVENT Event);

    VOID NTAPI KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
    // Releasing a mutex that the calling thread does not own stops the system.
    LONG NTAPI KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);

    // Timeout: NULL waits forever; a negative value is relative, in 100-ns units; a positive value is
    // an absolute system time; zero only tests (allowed up to DISPATCH_LEVEL; a blocking wait needs
    // PASSIVE_LEVEL). Returns STATUS_SUCCESS (STATUS_WAIT_0 + index for wait-any) or STATUS_TIMEOUT.
    NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                         BOOLEAN Alertable, PLARGE_INTEGER Timeout);
    NTSTATUS NTAPI KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType,
                                            KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                            BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                            PKWAIT_BLOCK WaitBlockArray);
    NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                          PLARGE_INTEGER Interval);

    // ---- DPCs ----

    typedef ULONG_PTR KAFFINITY;
    struct _KDPC;
    typedef VOID KDEFERRED_ROUTINE(struct _KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                                   PVOID SystemArgument2);
    typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

    typedef struct _KDPC
    {
        UCHAR Type;
        UCHAR Importance;
        volatile USHORT Number;
        SINGLE_LIST_ENTRY DpcListEntry;
        KAFFINITY ProcessorHistory;
        PKDEFERRED_ROUTINE DeferredRoutine;
        PVOID DeferredContext;
        PVOID SystemArgument1;
        PVOID SystemArgument2;
        PVOID volatile DpcData; // non-NULL while the DPC is queued
    } KDPC, *PKDPC, *PRKDPC;

    VOID NTAPI KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
    // FALSE when the DPC is already queued. The routine runs at DISPATCH_LEVEL, never concurrently with
    // itself; two DPC threads ("processors") run DPCs of different objects concurrently in real time.
    // In virtual time DPCs run on the driving thread (see the stand-in's clock).
    BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
    // Returns once every DPC queued before the call has run. PASSIVE_LEVEL.
    VOID NTAPI KeFlushQueuedDpcs(VOID);

    // ---- Timers ----

    typedef enum _TIMER_TYPE
    {
        NotificationTimer,
        SynchronizationTimer
    } TIMER_TYPE;

    typedef struct _KTIMER
    {
        DISPATCHER_HEADER Header;
        ULARGE_INTEGER DueTime; // interrupt time of the next expiry
        ULONGLONG ScheduleId;   // the clock entry that expires it; 0 when not queued
        ULONGLONG Generation;   // identifies the pending expiry
        struct _KDPC* Dpc;
        ULONG Processor;
        LONG Period; // milliseconds; 0 for a one-shot timer
    } KTIMER, *PKTIMER, *PRKTIMER;

    VOID NTAPI KeInitializeTimer(PKTIMER Timer);
    VOID NTAPI KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
    // DueTime: negative relative 100-ns units, or an absolute system time (0 and above; one already past
    // expires at once). Setting a timer makes it not signalled; at expiry it is signalled and its DPC (if
    // any) queued; a periodic timer is then due again Period milliseconds after its previous due time,
    // or after the current time when that has passed (missed periods expire once, not in a burst).
    // Returns TRUE when the timer was still queued (its earlier setting is replaced).
    BOOLEAN NTAPI KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
    BOOLEAN NTAPI KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc);
    // TRUE when the timer was queued. Does not wait for a DPC that is queued or running.
    BOOLEAN NTAPI KeCancelTimer(PKTIMER Timer);
    BOOLEAN NTAPI KeReadStateTimer(PKTIMER Timer);

    // Each request with SetResolution TRUE must be balanced by one with FALSE; the stand-in records
    // them (see <km/standin/TimerResolution.h>). Returns the resolution in effect, in 100-ns units.
    ULONG NTAPI ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution);

    // ---- Clock ----

    // The counter runs at 24 MHz (Frequency receives it when not NULL).
    LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
    ULONGLONG NTAPI KeQueryInterruptTime(VOID);
    VOID NTAPI KeQueryTickCount(PLARGE_INTEGER CurrentCount);
    ULONG NTAPI KeQueryTimeIncrement(VOID);
    VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime);

#ifdef __cplusplus
}
#endif
