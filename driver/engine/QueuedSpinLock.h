// Scoped in-stack queued spin lock: every lock of the streaming engine is one of these.
#pragma once

#include <ntddk.h>

class QueuedSpinLockGuard
{
public:
    explicit QueuedSpinLockGuard(PKSPIN_LOCK lock) { KeAcquireInStackQueuedSpinLock(lock, &m_Handle); }
    ~QueuedSpinLockGuard() { KeReleaseInStackQueuedSpinLock(&m_Handle); }
    QueuedSpinLockGuard(const QueuedSpinLockGuard&) = delete;
    QueuedSpinLockGuard& operator=(const QueuedSpinLockGuard&) = delete;

private:
    KLOCK_QUEUE_HANDLE m_Handle;
};

// A flag read and written by several processors without a lock.
class InterlockedFlag
{
public:
    bool Get() const { return InterlockedCompareExchange(&m_Value, 0, 0) != 0; }
    VOID Set(bool value) { InterlockedExchange(&m_Value, value ? 1 : 0); }
    // Sets the flag; true when it was set already.
    bool TestAndSet() { return InterlockedExchange(&m_Value, 1) != 0; }

private:
    mutable LONG volatile m_Value = 0;
};

// A 32-bit value read and written by several processors without a lock.
class InterlockedValue
{
public:
    constexpr explicit InterlockedValue(ULONG value = 0) : m_Value(static_cast<LONG>(value)) {}
    ULONG Get() const { return static_cast<ULONG>(InterlockedCompareExchange(&m_Value, 0, 0)); }
    VOID Set(ULONG value) { InterlockedExchange(&m_Value, static_cast<LONG>(value)); }

private:
    mutable LONG volatile m_Value;
};
