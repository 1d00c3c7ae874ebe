// Scoped in-stack queued spin lock: every lock of the MIDI byte streams is one of these.
#pragma once

#include <wdm.h>

class MidiLockGuard
{
public:
    explicit MidiLockGuard(KSPIN_LOCK* lock) { KeAcquireInStackQueuedSpinLock(lock, &m_Handle); }
    ~MidiLockGuard() { KeReleaseInStackQueuedSpinLock(&m_Handle); }
    MidiLockGuard(const MidiLockGuard&) = delete;
    MidiLockGuard& operator=(const MidiLockGuard&) = delete;

private:
    KLOCK_QUEUE_HANDLE m_Handle;
};
