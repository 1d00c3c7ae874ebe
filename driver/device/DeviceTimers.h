// The two timers through which the driver's periodic work runs. Each armed timer holds one
// acquisition of the device's remove lock, and does its work only while the device is started.
#pragma once

#include <wdm.h>

#include "device/DeviceLink.h"

using TimerCallback = void (*)(PVOID argument);

// A periodic timer whose callback runs at PASSIVE_LEVEL in a work item, at most once per tick.
class PeriodTimer
{
public:
    void Initialize(DeviceLink* device, ULONG periodMs, TimerCallback callback, PVOID argument);
    void SetCallback(TimerCallback callback, PVOID argument);
    // A non-zero period replaces the stored one. Returns whether the timer was already queued;
    // false as well when the remove lock cannot be taken (nothing armed).
    bool Arm(ULONG periodMs);
    void Cancel();
    // Cancels, flushes queued DPCs and waits until no work item of this timer is pending; before
    // the memory of the timer goes away.
    void Shutdown();
    bool IsArmed() const { return m_armed; }

private:
    static void OnDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    static void OnWorkItem(PDEVICE_OBJECT, PVOID context);
    void WorkItemDone();

    KTIMER m_timer{};
    KDPC m_dpc{};
    DeviceLink* m_device{};
    ULONG m_periodMs{};
    volatile bool m_armed{};
    TimerCallback m_callback{};
    PVOID m_argument{};
    volatile LONG m_pendingWork{};
    KEVENT m_noPendingWork{};
};

// A periodic timer whose callback runs in its DPC at DISPATCH_LEVEL.
class DpcTimer
{
public:
    void Initialize(DeviceLink* device, TimerCallback callback, PVOID argument);
    // Arms the timer unless it is armed: first due after dueTime (relative, 100-ns units), then every
    // periodMs. Returns false when the remove lock cannot be taken.
    bool Arm(LONGLONG dueTime, ULONG periodMs);
    // Returns whether the timer was still queued; false when not armed.
    bool Cancel();
    // Cancels and flushes queued DPCs; before the memory of the timer goes away.
    void Shutdown();
    // Read by the timer's own DPC while another thread may cancel it.
    bool IsArmed() const { return InterlockedCompareExchange(&m_armed, 0, 0) != 0; }

    // Stamped by the owner when it arms the timer; cleared at every tick (interlocked, as the DPC
    // and a cancel may clear it at once).
    LONGLONG StartTime{};
    LONGLONG Period{};

private:
    static void OnDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

    KTIMER m_timer{};
    KDPC m_dpc{};
    DeviceLink* m_device{};
    mutable volatile LONG m_armed{};
    TimerCallback m_callback{};
    PVOID m_argument{};
};
