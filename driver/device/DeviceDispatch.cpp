/*
 * Connects the driver to kernel streaming. InitializeDriver records the components, fills one
 * descriptor, registers it and then chains the unload routine. From then on kernel streaming calls
 * the routines in the dispatch table, where KsDeviceAdd creates the device's context and most of
 * the later routines only forward to the context found through the device. The Plug and Play state
 * and the hardware work belong to that context; what is kept here is driver-wide and written only
 * while loading and unloading.
 */
#include "device/DeviceDispatch.h"

#include "device/DeviceContext.h"
#include "DriverTrace.h"

namespace
{
// Kept as a pointer and handed to each context that is created, so the structure must outlive
// every device.
const DriverComponents* Components;
PDRIVER_UNLOAD SavedUnload;

_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS KsDeviceAdd(PKSDEVICE device)
{
    PAGED_CODE();
    DeviceContext* context = nullptr;
    const NTSTATUS status = DeviceContext::Create(device, Components, &context);
    if (!NT_SUCCESS(status))
    {
        DriverTrace(DPFLTR_ERROR_LEVEL, "adding the device failed: 0x%08X", static_cast<unsigned>(status));
    }
    return status;
}

NTSTATUS KsDeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    PAGED_CODE();
    DeviceContext* context = DeviceContext::FromDevice(device);
    // A device without a context fails its start here instead of dereferencing null.
    const NTSTATUS status = context != nullptr ? context->Start() : STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status))
    {
        DriverTrace(DPFLTR_ERROR_LEVEL, "starting the device failed: 0x%08X", static_cast<unsigned>(status));
    }
    return status;
}

// Fills the post-start slot of the table: Start has already done the work by then.
NTSTATUS KsDeviceReturnSuccess(PKSDEVICE)
{
    return STATUS_SUCCESS;
}

_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS KsDeviceQueryStop(PKSDEVICE device, PIRP)
{
    PAGED_CODE();
    // Leaving Started is what pauses the device: timer callbacks are skipped while the state is
    // StopPending.
    DeviceContext::FromDevice(device)->QueryStop();
    return STATUS_SUCCESS;
}

_IRQL_requires_(PASSIVE_LEVEL) void KsDeviceCancelStop(PKSDEVICE device, PIRP)
{
    PAGED_CODE();
    DeviceContext::FromDevice(device)->CancelStop();
}

_IRQL_requires_(PASSIVE_LEVEL) void KsDeviceStop(PKSDEVICE device, PIRP)
{
    PAGED_CODE();
    DeviceContext::FromDevice(device)->Stop();
}

_IRQL_requires_(PASSIVE_LEVEL) NTSTATUS KsDeviceQueryRemove(PKSDEVICE device, PIRP)
{
    PAGED_CODE();
    DeviceContext::FromDevice(device)->QueryRemove();
    return STATUS_SUCCESS;
}

_IRQL_requires_(PASSIVE_LEVEL) void KsDeviceCancelRemove(PKSDEVICE device, PIRP)
{
    PAGED_CODE();
    DeviceContext::FromDevice(device)->CancelRemove();
}

// The dispatch signature returns void, so the status of Remove is dropped.
_IRQL_requires_(PASSIVE_LEVEL) void KsDeviceRemove(PKSDEVICE device, PIRP)
{
    PAGED_CODE();
    DeviceContext::FromDevice(device)->Remove();
}

NTSTATUS KsDeviceQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities)
{
    // Tells the Plug and Play manager that the device may be pulled without first being stopped by
    // the user.
    capabilities->SurpriseRemovalOK = TRUE;
    return STATUS_SUCCESS;
}

_IRQL_requires_(PASSIVE_LEVEL) void KsDeviceSurpriseRemoval(PKSDEVICE device, PIRP)
{
    PAGED_CODE();
    DeviceContext::FromDevice(device)->SurpriseRemoval();
}

NTSTATUS KsDeviceQueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE, SYSTEM_POWER_STATE,
                            SYSTEM_POWER_STATE, POWER_ACTION)
{
    return STATUS_SUCCESS;
}

// No PAGED_CODE here, unlike the Plug and Play routines: a power change may arrive at
// DISPATCH_LEVEL.
void KsDeviceSetPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    DeviceContext::FromDevice(device)->SetPower(to, from);
}

// Kernel streaming identifies the entries by position, so their order must not change. The final
// null leaves interface queries unhandled.
const KSDEVICE_DISPATCH DeviceDispatch = {
    KsDeviceAdd,
    KsDeviceStart,
    KsDeviceReturnSuccess,
    KsDeviceQueryStop,
    KsDeviceCancelStop,
    KsDeviceStop,
    KsDeviceQueryRemove,
    KsDeviceCancelRemove,
    KsDeviceRemove,
    KsDeviceQueryCapabilities,
    KsDeviceSurpriseRemoval,
    KsDeviceQueryPower,
    KsDeviceSetPower,
    nullptr,
};

KSDEVICE_DESCRIPTOR DeviceDescriptor;

_IRQL_requires_(PASSIVE_LEVEL) void DriverUnloadHook(PDRIVER_OBJECT driverObject)
{
    PAGED_CODE();
    PDRIVER_UNLOAD unload = SavedUnload;
    SavedUnload = nullptr;
    if (unload != nullptr)
    {
        unload(driverObject);
    }
}
} // namespace

NTSTATUS InitializeDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath,
                          const DriverComponents* components)
{
    PAGED_CODE();
    NT_ASSERT(components != nullptr && components->CreateStreamingParts != nullptr);
    Components = components;
    DeviceDescriptor.Dispatch = &DeviceDispatch;
    DeviceDescriptor.FilterDescriptorsCount = components->StaticFilterCount;
    DeviceDescriptor.FilterDescriptors = components->StaticFilters;
    DeviceDescriptor.Version = KSDEVICE_DESCRIPTOR_VERSION;
    // KsInitializeDriver installs its own unload routine, so the hook goes in afterwards; set
    // earlier, it would be overwritten. When registration fails, nothing is hooked.
    const NTSTATUS status = KsInitializeDriver(driverObject, registryPath, &DeviceDescriptor);
    if (NT_SUCCESS(status))
    {
        SavedUnload = driverObject->DriverUnload;
        driverObject->DriverUnload = DriverUnloadHook;
    }
    return status;
}
