// The handlers of MidiPortPropertySet: the private MIDI ports of the control client's MIDI port client.
#include "ControlCaller.h"
#include "ControlHandlers.h"
#include "ControlRequests.h"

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

// A 32-bit value answered by the port client of an open device.
template <class Answer> NTSTATUS PortValue(PIRP irp, PVOID data, Answer answer)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (NT_SUCCESS(status))
    {
        *static_cast<ULONG*>(data) = answer(caller.Client->Midi);
    }
    return status;
}

} // namespace

NTSTATUS GetInputPortCount(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return PortValue(irp, data, [](MidiPortClient& ports) { return ports.InputPortCount(); });
}

NTSTATUS GetOutputPortCount(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return PortValue(irp, data, [](MidiPortClient& ports) { return ports.OutputPortCount(); });
}

NTSTATUS SetDataEvent(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    ULONGLONG raw = 0;
    RtlCopyMemory(&raw, data, caller.Caller32 ? sizeof(ULONG) : sizeof(ULONGLONG));
    return caller.Client->Midi.SetDataEvent(WidenUserHandle(raw, caller.Caller32));
}

NTSTATUS SetReleaseDataEvent(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Nothing, &caller);
    if (NT_SUCCESS(status))
    {
        caller.Client->Midi.ReleaseDataEvent();
    }
    return status;
}

NTSTATUS SetOpenInputPort(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    return NT_SUCCESS(status) ? caller.Client->Midi.OpenInputPort(ValueOf(data)) : status;
}

NTSTATUS SetOpenOutputPort(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    return NT_SUCCESS(status) ? caller.Client->Midi.OpenOutputPort(ValueOf(data)) : status;
}

NTSTATUS SetCloseInputPort(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Nothing, &caller);
    if (NT_SUCCESS(status))
    {
        caller.Client->Midi.CloseInputPort(ValueOf(data));
    }
    return status;
}

NTSTATUS SetCloseOutputPort(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Nothing, &caller);
    if (NT_SUCCESS(status))
    {
        caller.Client->Midi.CloseOutputPort(ValueOf(data));
    }
    return status;
}

NTSTATUS SetCloseAllPorts(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Nothing, &caller);
    if (NT_SUCCESS(status))
    {
        caller.Client->Midi.CloseAllPorts();
    }
    return status;
}

NTSTATUS GetOpenPortsHigh(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return PortValue(irp, data, [](MidiPortClient& ports) { return ports.OpenInputPorts(); });
}

NTSTATUS GetOpenPortsLow(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return PortValue(irp, data, [](MidiPortClient& ports) { return ports.OpenOutputPorts(); });
}

NTSTATUS GetPendingPorts(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return PortValue(irp, data, [](MidiPortClient& ports) { return ports.PendingPorts(); });
}

NTSTATUS GetRead(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    const auto* read = reinterpret_cast<const MidiPortRecords::MidiReadRequest*>(request);
    MidiPortRead result;
    status = caller.Client->Midi.Read(irp, read->Port, WidenUserAddress(read->Buffer, caller.Caller32),
                                      read->Length, &result);
    if (status == STATUS_SUCCESS)
    {
        auto* answer = static_cast<MidiPortRecords::MidiReadResult*>(data);
        *answer = {result.TimeStamp, result.ByteCount, result.Complete ? 1u : 0u};
    }
    return status;
}

NTSTATUS SetWrite(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    MidiPortRecords::MidiWriteRecord write;
    RtlCopyMemory(&write, data, sizeof(write));
    return caller.Client->Midi.Write(write.Port, WidenUserAddress(write.Buffer, caller.Caller32),
                                     write.Length);
}

NTSTATUS GetInputPortName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(irp, request, data, true);
}

NTSTATUS GetOutputPortName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(irp, request, data, false);
}
