/*
 * Resolves a request to its client, device, model and router, and gives the property handlers
 * their shared readers. FindCaller runs before the handler's work. It fills in whatever exists and
 * fails only for what the needs mask asks, so a handler may use untested only what it asked for.
 */
#include "control/ControlCaller.h"

NTSTATUS FindCaller(PIRP irp, ULONG needs, Caller* caller)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (filter == nullptr || filter->Context == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    caller->Client = static_cast<ControlClientContext*>(filter->Context);
    caller->Device = caller->Client->Device;
    caller->Model = caller->Device != nullptr ? caller->Device->Model() : nullptr;
    caller->Router = caller->Device != nullptr ? caller->Device->Router() : nullptr;
    caller->Caller32 = IoIs32bitProcess(irp) != FALSE;
    if (((needs & Needs::Context) != 0 && caller->Device == nullptr) ||
        ((needs & Needs::Model) != 0 && caller->Model == nullptr) ||
        ((needs & Needs::Open) != 0 && !IsOpen(*caller)) ||
        ((needs & Needs::Router) != 0 && caller->Router == nullptr))
    {
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

bool IsOpen(const Caller& caller)
{
    return caller.Device != nullptr && caller.Device->IsStarted();
}

ULONG ValueLength(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

ULONG RequestIndex(PKSIDENTIFIER request)
{
    return reinterpret_cast<IndexedPropertyRequest*>(request)->Index;
}

ULONG ValueOf(PVOID data)
{
    ULONG value;
    RtlCopyMemory(&value, data, sizeof(value));
    return value;
}

void CopyWideName(char16_t* target, const WCHAR* name)
{
    // A name of 32 or more characters fills the target without a terminator.
    for (ULONG i = 0; name != nullptr && i < 32 && name[i] != 0; ++i)
    {
        target[i] = static_cast<char16_t>(name[i]);
    }
}

ULONG ReadConsistentConfig(DeviceModel* model, DeviceConfigRecord* config)
{
    for (;;)
    {
        model->GetCurrentConfig(config);
        ULONG configId = 0;
        const ULONG rateIndex = model->GetSampleRateIndex(&configId);
        // A differing id means the configuration changed between the two reads, so the index might
        // belong to another rate table; both are read again.
        if (configId == config->ConfigId)
        {
            return rateIndex;
        }
    }
}
