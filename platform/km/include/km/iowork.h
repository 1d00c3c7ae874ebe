// Work items and remove locks. Included by <wdm.h>.
#pragma once

#include <basetsd.h>
#include <ntdef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    struct _DEVICE_OBJECT;

    // ---- Work items ----

    typedef struct _IO_WORKITEM IO_WORKITEM, *PIO_WORKITEM;
    typedef VOID IO_WORKITEM_ROUTINE(struct _DEVICE_OBJECT* DeviceObject, PVOID Context);
    typedef IO_WORKITEM_ROUTINE* PIO_WORKITEM_ROUTINE;

    typedef enum _WORK_QUEUE_TYPE
    {
        CriticalWorkQueue,
        DelayedWorkQueue,
        HyperCriticalWorkQueue,
        MaximumWorkQueue
    } WORK_QUEUE_TYPE;

    // NULL when no memory is left.
    PIO_WORKITEM NTAPI IoAllocateWorkItem(struct _DEVICE_OBJECT* DeviceObject);
    VOID NTAPI IoFreeWorkItem(PIO_WORKITEM IoWorkItem);
    // Work items run one at a time in the order they were queued, at PASSIVE_LEVEL, on the worker
    // thread (in virtual time: on the driving thread). The routine may free its work item. Queueing a
    // work item that is already queued stops the system.
    VOID NTAPI IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine,
                               WORK_QUEUE_TYPE QueueType, PVOID Context);

    // ---- Remove locks ----

    typedef struct _IO_REMOVE_LOCK_COMMON_BLOCK
    {
        BOOLEAN Removed;
        BOOLEAN Reserved[3];
        volatile LONG IoCount;
        KEVENT RemoveEvent;
    } IO_REMOVE_LOCK_COMMON_BLOCK;

    typedef struct _IO_REMOVE_LOCK
    {
        IO_REMOVE_LOCK_COMMON_BLOCK Common;
    } IO_REMOVE_LOCK, *PIO_REMOVE_LOCK;

    VOID NTAPI IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes,
                                        ULONG HighWatermark, ULONG RemlockSize);
    // STATUS_DELETE_PENDING once IoReleaseRemoveLockAndWaitEx has begun.
    NTSTATUS NTAPI IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR File, ULONG Line,
                                         ULONG RemlockSize);
    VOID NTAPI IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize);
    // Releases the caller's acquisition and waits until every other one is released. PASSIVE_LEVEL.
    VOID NTAPI IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize);

#define IoInitializeRemoveLock(Lock, Tag, Maxmin, HighWater)                                                 \
    IoInitializeRemoveLockEx(Lock, Tag, Maxmin, HighWater, sizeof(IO_REMOVE_LOCK))
#define IoAcquireRemoveLock(RemoveLock, Tag)                                                                 \
    IoAcquireRemoveLockEx(RemoveLock, Tag, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLock(RemoveLock, Tag) IoReleaseRemoveLockEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLockAndWait(RemoveLock, Tag)                                                          \
    IoReleaseRemoveLockAndWaitEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))

#ifdef __cplusplus
}
#endif
