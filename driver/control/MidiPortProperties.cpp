// The handlers of MidiPortPropertySet: the private MIDI ports of the MIDI port client.
#include "ControlCaller.h"
#include "ControlHandlers.h"

namespace
{

NTSTATUS PortNameRequest(PIRP irp, PKSIDENTIFIER request, PVOID data, bool input)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Model, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    const ULONG index = RequestIndex(request);
    MidiConfigRecord config;
    caller.Model->GetCurrentMidiConfig(&config);
    // A client's input port is one it writes to: a private port of the output list.
    const ULONG count = input ? config.OutputPortCount : config.InputPortCount;
    const LONG* ids = input ? config.OutputPortIds : config.InputPortIds;
    const WCHAR* const* names = input ? config.OutputPortNames : config.InputPortNames;
    ULONG seen = 0;
    for (ULONG i = 0; ids != nullptr && i < count; ++i)
    {
        if (ids[i] >= 0)
        {
            continue;
        }
        if (seen++ == index)
        {
            auto* info = static_cast<ChannelInfoRecord*>(data);
            RtlZeroMemory(info, sizeof(*info));
            CopyWideName(info->Name, names != nullptr ? names[i] : nullptr);
            info->Group = static_cast<ULONG>(ids[i]);
            return STATUS_SUCCESS;
        }
    }
    return STATUS_UNSUCCESSFUL;
}

} // namespace

NTSTATUS GetInputPortName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(irp, request, data, true);
}

NTSTATUS GetOutputPortName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(irp, request, data, false);
}
