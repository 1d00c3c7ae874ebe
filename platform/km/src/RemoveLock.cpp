// Remove locks: a count of acquisitions with a bias of one, and an event set when it reaches 0.
#include <km/verifier.h>
#include <wdm.h>

// Callers pass their own sizeof with each call, so a change of layout here has to show up at build
// time.
static_assert(sizeof(IO_REMOVE_LOCK) == 32, "IO_REMOVE_LOCK layout");

namespace
{

constexpr ULONG kDriverVerifierDetectedViolation = 0xC4;

// Each entry point calls this before it touches the lock, so a lock of another size stops the run
// before any field is read or written.
void CheckSize(PIO_REMOVE_LOCK lock, ULONG size, const char* function)
{
    if (size != sizeof(IO_REMOVE_LOCK))
    {
        KmVerifierStop(kDriverVerifierDetectedViolation, function, reinterpret_cast<ULONG_PTR>(lock), size,
                       sizeof(IO_REMOVE_LOCK), 0);
    }
}

void Release(PIO_REMOVE_LOCK lock)
{
    // The decremented value itself is tested, not a fresh read, so just one thread sees the count
    // arrive at 0.
    const LONG count = InterlockedDecrement(&lock->Common.IoCount);
    if (count < 0)
        KmVerifierStop(kDriverVerifierDetectedViolation, "remove lock released more often than acquired",
                       reinterpret_cast<ULONG_PTR>(lock), static_cast<ULONG_PTR>(count), 0, 0);
    if (count == 0)
        KeSetEvent(&lock->Common.RemoveEvent, 0, FALSE);
}

} // namespace

extern "C"
{

    VOID NTAPI IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes,
                                        ULONG HighWatermark, ULONG RemlockSize)
    {
        UNREFERENCED_PARAMETER(AllocateTag);
        UNREFERENCED_PARAMETER(MaxLockedMinutes);
        UNREFERENCED_PARAMETER(HighWatermark);
        CheckSize(Lock, RemlockSize, "IoInitializeRemoveLockEx: wrong remove lock size");
        Lock->Common.Removed = FALSE;
        // The bias keeps the count above 0 while the device is in use, so balanced acquires and
        // releases never set the event.
        Lock->Common.IoCount = 1;
        KeInitializeEvent(&Lock->Common.RemoveEvent, SynchronizationEvent, FALSE);
    }

    NTSTATUS NTAPI IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR File, ULONG Line,
                                         ULONG RemlockSize)
    {
        UNREFERENCED_PARAMETER(Tag);
        UNREFERENCED_PARAMETER(File);
        UNREFERENCED_PARAMETER(Line);
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoAcquireRemoveLockEx");
        CheckSize(RemoveLock, RemlockSize, "IoAcquireRemoveLockEx: wrong remove lock size");
        // Count first, then look at Removed. In the other order a remover could finish its wait
        // between the check and the increment, and the caller would go on with a lock already
        // given up.
        InterlockedIncrement(&RemoveLock->Common.IoCount);
        if (__atomic_load_n(&RemoveLock->Common.Removed, __ATOMIC_SEQ_CST))
        {
            // Undoes the increment, so a caller that gets DELETE_PENDING must not release.
            Release(RemoveLock);
            return STATUS_DELETE_PENDING;
        }
        return STATUS_SUCCESS;
    }

    VOID NTAPI IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize)
    {
        UNREFERENCED_PARAMETER(Tag);
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "IoReleaseRemoveLockEx");
        CheckSize(RemoveLock, RemlockSize, "IoReleaseRemoveLockEx: wrong remove lock size");
        Release(RemoveLock);
    }

    VOID NTAPI IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize)
    {
        UNREFERENCED_PARAMETER(Tag);
        KmAssertPassive("IoReleaseRemoveLockAndWaitEx");
        CheckSize(RemoveLock, RemlockSize, "IoReleaseRemoveLockAndWaitEx: wrong remove lock size");
        // Set before the count drops, so later acquirers back out. With two other holders the
        // count goes 4, 3, 2 here, and the last of them sets the event. With none it goes 2, 1, 0,
        // and the wait ends at once.
        __atomic_store_n(&RemoveLock->Common.Removed, TRUE, __ATOMIC_SEQ_CST);
        Release(RemoveLock); // the bias
        Release(RemoveLock); // the caller's acquisition
        KeWaitForSingleObject(&RemoveLock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
    }

} // extern "C"
