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

class DevicePnpStateRecord
{
public:
    DevicePnpState Current() const { return current_; }
    DevicePnpState Previous() const { return previous_; }

    // Every transition remembers the state it leaves.
    void Set(DevicePnpState next)
    {
        previous_ = current_;
        current_ = next;
    }

    // Back to the state before the last transition (a cancelled stop).
    void Restore() { current_ = previous_; }

    // Both values at once: Add starts from NotStarted with no history.
    void Reset(DevicePnpState state)
    {
        previous_ = state;
        current_ = state;
    }

private:
    DevicePnpState previous_ = DevicePnpState::NotStarted;
    DevicePnpState current_ = DevicePnpState::NotStarted;
};
