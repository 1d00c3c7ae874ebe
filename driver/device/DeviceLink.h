// What the model, the USB device controller and the transport need of their device: the device
// objects of its stack, its remove lock and its Plug and Play state. The DeviceContext embeds one.
#pragma once

#include <wdm.h>

#include "device/DevicePnpState.h"
#include "PoolTags.h"

struct DeviceLink
{
    PDEVICE_OBJECT PhysicalDeviceObject{};
    PDEVICE_OBJECT FunctionalDeviceObject{};
    PDEVICE_OBJECT NextDeviceObject{};
    IO_REMOVE_LOCK RemoveLock{};
    DevicePnpStateRecord PnpState{};

    // One acquisition per queued work item, armed timer and request down the stack.
    bool AcquireRemoveLock(PVOID tag = nullptr)
    {
        return NT_SUCCESS(
            IoAcquireRemoveLockEx(&RemoveLock, tag, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK)));
    }
    void ReleaseRemoveLock(PVOID tag = nullptr)
    {
        IoReleaseRemoveLockEx(&RemoveLock, tag, sizeof(IO_REMOVE_LOCK));
    }

    // Only a started device lets timers, work items and property handlers do their work.
    bool IsStartedState() const { return PnpState.Current() == DevicePnpState::Started; }

    // Sets up the remove lock: tag 'UToK', no maximum locked time, at most 1000 outstanding.
    void InitializeRemoveLock()
    {
        IoInitializeRemoveLockEx(&RemoveLock, TagRemoveLock, 0, 1000, sizeof(IO_REMOVE_LOCK));
    }
};
