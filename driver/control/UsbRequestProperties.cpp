// The handler of UsbRequestPropertySet: class-interface control requests passed through to the device.
#include "control/ControlCaller.h"
#include "control/ControlHandlers.h"
#include "control/ControlRequests.h"

namespace
{

NTSTATUS ClassRequest(Caller& caller, PIRP irp, PKSIDENTIFIER request, PVOID data, bool set)
{
    if (data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    const auto* record = reinterpret_cast<const ClassRequestRecord*>(request);
    // Refused before any USB traffic: a transfer longer than the value buffer would run past it.
    NTSTATUS status = CheckClassRequest(*record, ValueLength(irp));
    if (!NT_SUCCESS(status))
    {
        irp->IoStatus.Information = 0;
        return status;
    }
    const auto* bytes = reinterpret_cast<const UCHAR*>(record);
    ULONG transferred = 0;
    status = set ? caller.Model->SetClassRequest(bytes, data, &transferred)
                 : caller.Model->GetClassRequest(bytes, data, &transferred);
    irp->IoStatus.Information = NT_SUCCESS(status) ? transferred : 0;
    return status;
}

} // namespace

NTSTATUS GetClassRequest(Caller& caller, PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ClassRequest(caller, irp, request, data, false);
}

NTSTATUS SetClassRequest(Caller& caller, PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ClassRequest(caller, irp, request, data, true);
}
