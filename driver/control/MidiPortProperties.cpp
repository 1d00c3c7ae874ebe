// The handlers of MidiPortPropertySet: the private MIDI ports of the control client's MIDI port client.
#include "control/ControlCaller.h"
#include "control/ControlHandlers.h"
#include "control/ControlRequests.h"

namespace
{

// Finds the index-th private port by counting negative ids in list order. With ids {0, -1, -2},
// index 0 gives position 1 and index 1 gives position 2; index 2 runs off the end and fails. It
// must count as the port client does, or a name would belong to another port than the one opened
// under that index.
NTSTATUS PortNameRequest(Caller& caller, PKSIDENTIFIER request, PVOID data, bool input)
{
    const ULONG index = RequestIndex(request);
    MidiConfigRecord config;
    caller.Model->GetCurrentMidiConfig(&config);
    // A client's input port is one it writes to: a private port of the output list.
    const ULONG count = input ? config.OutputPortCount : config.InputPortCount;
    const LONG* ids = input ? config.OutputPortIds : config.InputPortIds;
    const WCHAR* const* names = input ? config.OutputPortNames : config.InputPortNames;
    ULONG seen = 0;
    // Without an id list no port can be told to be private, so the request fails as for an index
    // past the end.
    for (ULONG i = 0; ids != nullptr && i < count; ++i)
    {
        if (ids[i] >= 0)
        {
            continue;
        }
        // The count moves on for each private port passed, whether it matches or not; public ports
        // never reach this line.
        if (seen++ == index)
        {
            auto* info = static_cast<ChannelInfoRecord*>(data);
            // Cleared first, so the bytes that the name does not fill reach the caller as zeros.
            RtlZeroMemory(info, sizeof(*info));
            CopyWideName(info->Name, names != nullptr ? names[i] : nullptr);
            // The negative id travels in an unsigned field: -1 is seen as 0xFFFFFFFF.
            info->Group = static_cast<ULONG>(ids[i]);
            return STATUS_SUCCESS;
        }
    }
    return STATUS_UNSUCCESSFUL;
}

} // namespace

ULONG GetInputPortCount(Caller& caller)
{
    return caller.Client->Midi.InputPortCount();
}

ULONG GetOutputPortCount(Caller& caller)
{
    return caller.Client->Midi.OutputPortCount();
}

NTSTATUS SetDataEvent(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    // Starts at zero because a 32-bit caller supplies only four bytes; the upper half must not
    // hold stack contents.
    ULONGLONG raw = 0;
    RtlCopyMemory(&raw, data, caller.Caller32 ? sizeof(ULONG) : sizeof(ULONGLONG));
    return caller.Client->Midi.SetDataEvent(WidenUserHandle(raw, caller.Caller32));
}

NTSTATUS SetReleaseDataEvent(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    caller.Client->Midi.ReleaseDataEvent();
    return STATUS_SUCCESS;
}

NTSTATUS SetOpenInputPort(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return caller.Client->Midi.OpenInputPort(ValueOf(data));
}

NTSTATUS SetOpenOutputPort(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return caller.Client->Midi.OpenOutputPort(ValueOf(data));
}

// Succeeds for any index: closing a port that is not open is no error to the caller.
NTSTATUS SetCloseInputPort(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    caller.Client->Midi.CloseInputPort(ValueOf(data));
    return STATUS_SUCCESS;
}

NTSTATUS SetCloseOutputPort(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    caller.Client->Midi.CloseOutputPort(ValueOf(data));
    return STATUS_SUCCESS;
}

NTSTATUS SetCloseAllPorts(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    caller.Client->Midi.CloseAllPorts();
    return STATUS_SUCCESS;
}

// Despite the name this is the mask of open input ports; the one below holds the output ports. Bit
// i stands for private port i in both.
ULONG GetOpenPortsHigh(Caller& caller)
{
    return caller.Client->Midi.OpenInputPorts();
}

ULONG GetOpenPortsLow(Caller& caller)
{
    return caller.Client->Midi.OpenOutputPorts();
}

ULONG GetPendingPorts(Caller& caller)
{
    return caller.Client->Midi.PendingPorts();
}

// Port, buffer address and length follow the identifier in the request itself, while data receives
// only the answer. The MIDI bytes go straight to the caller's buffer.
NTSTATUS GetRead(Caller& caller, PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const auto* read = reinterpret_cast<const MidiPortRecords::MidiReadRequest*>(request);
    MidiPortRead result;
    const NTSTATUS status = caller.Client->Midi.Read(
        irp, read->Port, WidenUserAddress(read->Buffer, caller.Caller32), read->Length, &result);
    // On STATUS_PENDING neither data nor the IRP may be touched here: the read belongs to the
    // port, which may already have completed it, and result has not been filled in.
    if (status == STATUS_SUCCESS)
    {
        auto* answer = static_cast<MidiPortRecords::MidiReadResult*>(data);
        *answer = {result.TimeStamp, result.ByteCount, result.Complete ? 1u : 0u};
    }
    return status;
}

NTSTATUS SetWrite(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    MidiPortRecords::MidiWriteRecord write;
    // The data must hold at least one full record. Its buffer address comes from the caller's
    // process and is widened for 32-bit callers before use.
    RtlCopyMemory(&write, data, sizeof(write));
    return caller.Client->Midi.Write(write.Port, WidenUserAddress(write.Buffer, caller.Caller32),
                                     write.Length);
}

NTSTATUS GetInputPortName(Caller& caller, PIRP, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(caller, request, data, true);
}

NTSTATUS GetOutputPortName(Caller& caller, PIRP, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(caller, request, data, false);
}
