// The model's part of a device start: what the driver's start and the device test rig both run.
#pragma once

#include <wdm.h>

#include "model/DeviceModel.h"

// Loads the port settings and opens the hardware; a failure closes the hardware again as a failed start.
inline NTSTATUS StartModel(DeviceModel& model)
{
    NTSTATUS status = model.LoadPortSettings(0);
    if (NT_SUCCESS(status))
    {
        status = model.Open();
    }
    if (!NT_SUCCESS(status))
    {
        model.CloseHardware(CloseReason::FailedStart);
    }
    return status;
}
