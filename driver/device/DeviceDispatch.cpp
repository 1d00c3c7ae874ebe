#include "DeviceDispatch.h"

#include "DeviceContext.h"

namespace
{
const DriverComponents* Components;
PDRIVER_UNLOAD SavedUnload;

NTSTATUS KsDeviceAdd(PKSDEVICE device)
{
    DeviceContext* context = nullptr;
    return DeviceContext::Create(device, Components, &context);
}

NTSTATUS KsDeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    DeviceContext* context = DeviceContext::FromDevice(device);
    return context != nullptr ? context->Start() : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS KsDeviceReturnSuccess(PKSDEVICE)
{
    return STATUS_SUCCESS;
}

NTSTATUS KsDeviceQueryStop(PKSDEVICE device, PIRP)
{
    DeviceContext::FromDevice(device)->QueryStop();
    return STATUS_SUCCESS;
}

void KsDeviceCancelStop(PKSDEVICE device, PIRP)
{
    DeviceContext::FromDevice(device)->CancelStop();
}

void KsDeviceStop(PKSDEVICE device, PIRP)
{
    DeviceContext::FromDevice(device)->Stop();
}

NTSTATUS KsDeviceQueryRemove(PKSDEVICE device, PIRP)
{
    DeviceContext::FromDevice(device)->QueryRemove();
    return STATUS_SUCCESS;
}

void KsDeviceCancelRemove(PKSDEVICE device, PIRP)
{
    DeviceContext::FromDevice(device)->CancelRemove();
}

void KsDeviceRemove(PKSDEVICE device, PIRP)
{
    DeviceContext::FromDevice(device)->Remove();
}

NTSTATUS KsDeviceQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities)
{
    capabilities->SurpriseRemovalOK = TRUE;
    return STATUS_SUCCESS;
}

void KsDeviceSurpriseRemoval(PKSDEVICE device, PIRP)
{
    DeviceContext::FromDevice(device)->SurpriseRemoval();
}

NTSTATUS KsDeviceQueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE, SYSTEM_POWER_STATE,
                            SYSTEM_POWER_STATE, POWER_ACTION)
{
    return STATUS_SUCCESS;
}

void KsDeviceSetPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    DeviceContext::FromDevice(device)->SetPower(to, from);
}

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

void DriverUnloadHook(PDRIVER_OBJECT driverObject)
{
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
    Components = components;
    DeviceDescriptor.Dispatch = &DeviceDispatch;
    DeviceDescriptor.FilterDescriptorsCount = components->StaticFilterCount;
    DeviceDescriptor.FilterDescriptors = components->StaticFilters;
    DeviceDescriptor.Version = KSDEVICE_DESCRIPTOR_VERSION;
    DeviceDescriptor.Flags = 0;
    const NTSTATUS status = KsInitializeDriver(driverObject, registryPath, &DeviceDescriptor);
    if (NT_SUCCESS(status))
    {
        SavedUnload = driverObject->DriverUnload;
        driverObject->DriverUnload = DriverUnloadHook;
    }
    return status;
}
