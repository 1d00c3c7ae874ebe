// The device's list of open control clients. Create and Close change it at PASSIVE_LEVEL while the
// event, removal and busy checks walk it at up to DISPATCH_LEVEL: every change and every walk holds the
// device's in-stack queued client-list lock, and nothing done under it blocks.
#pragma once

#include "DeviceContext.h"

class ControlClientListLock
{
public:
    explicit ControlClientListLock(DeviceContext* device)
    {
        KeAcquireInStackQueuedSpinLock(&device->ControlClientLock, &handle_);
    }
    ~ControlClientListLock() { KeReleaseInStackQueuedSpinLock(&handle_); }
    ControlClientListLock(const ControlClientListLock&) = delete;
    ControlClientListLock& operator=(const ControlClientListLock&) = delete;

private:
    KLOCK_QUEUE_HANDLE handle_;
};
