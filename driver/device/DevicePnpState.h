// The device's Plug and Play state, kept with the state it came from.
#pragma once

#include <wdm.h>

enum class DevicePnpState : ULONG
{
    NotStarted = 0,
    Started = 1,
    StopPending = 2,
    RemovePending = 3,
    SurpriseRemovePending = 4,
    Stopped = 5,
    SurpriseRemoved = 6,
    Removed = 7,
    PoweredDown = 8,
};

// Timers, work items and client requests read the state on other processors and at raised IRQL
// while the Plug and Play dispatch changes it, so both values live in one LONG (current in the low
// half, previous in the high half) that is only read and written with interlocked operations: a
// reader never sees a torn pair and every transition is a single atomic step.
class DevicePnpStateRecord
{
public:
    DevicePnpState Current() const { return CurrentOf(Load()); }
    DevicePnpState Previous() const { return PreviousOf(Load()); }

    // Every transition remembers the state it leaves.
    void Set(DevicePnpState next)
    {
        Update([next](LONG packed) { return Pack(CurrentOf(packed), next); });
    }

    // Back to the state before the last transition (a cancelled stop).
    void Restore()
    {
        Update([](LONG packed) { return Pack(PreviousOf(packed), PreviousOf(packed)); });
    }

    // Both values at once: Add starts from NotStarted with no history.
    void Reset(DevicePnpState state) { InterlockedExchange(&m_packed, Pack(state, state)); }

private:
    static constexpr ULONG CurrentMask = 0xFFFF;
    static constexpr ULONG PreviousShift = 16;

    static LONG Pack(DevicePnpState previous, DevicePnpState current)
    {
        return static_cast<LONG>((static_cast<ULONG>(previous) << PreviousShift) |
                                 static_cast<ULONG>(current));
    }
    static DevicePnpState CurrentOf(LONG packed)
    {
        return static_cast<DevicePnpState>(static_cast<ULONG>(packed) & CurrentMask);
    }
    static DevicePnpState PreviousOf(LONG packed)
    {
        return static_cast<DevicePnpState>(static_cast<ULONG>(packed) >> PreviousShift);
    }

    LONG Load() const { return InterlockedCompareExchange(&m_packed, 0, 0); }

    template <class Transition> void Update(Transition transition)
    {
        LONG seen = Load();
        for (;;)
        {
            const LONG found = InterlockedCompareExchange(&m_packed, transition(seen), seen);
            if (found == seen)
            {
                return;
            }
            seen = found;
        }
    }

    mutable LONG volatile m_packed = 0; // NotStarted, previous NotStarted
};
