// The handlers of DevicePropertySet: device facts, rate, buffer size, clock and the model's values.
#include "control/ControlCaller.h"
#include "engine/QueuedSpinLock.h"
#include "control/ControlHandlers.h"
#include "control/ControlRequests.h"

namespace
{

// Copies at most capacity - 1 characters and always ends the target: with capacity 4, "ABCDE"
// becomes "ABC" and a zero. A null name gives an empty string. The capacity must be at least 1, as
// the end mark is written in every case.
void CopyNarrowName(CHAR* target, ULONG capacity, const CHAR* name)
{
    ULONG i = 0;
    for (; name != nullptr && name[i] != 0 && i + 1 < capacity; ++i)
    {
        target[i] = name[i];
    }
    target[i] = 0;
}

// Index of rate in the configuration's list, or the count when it is not listed.
ULONG RateIndexOf(const DeviceConfigRecord& config, ULONG rate)
{
    // In a list of 44100, 48000 and 96000, the rate 48000 gives 1 and the unlisted 50000 gives 3,
    // the count. Callers must compare the result with SampleRateCount before they index with it.
    ULONG index = 0;
    while (index < config.SampleRateCount && config.SampleRates[index] != rate)
    {
        ++index;
    }
    return index;
}

// The follow-up is a set of bits, so one call may mark the buffer size as changed, raise the
// device change, do both or do neither.
void PerformFollowUp(DeviceContext* device, ULONG followUp)
{
    if ((followUp & AsioFollowUp::MarkBufferSizeChanged) != 0)
    {
        ControlClientDevice(device).MarkBufferSizeChanged();
    }
    if ((followUp & AsioFollowUp::RaiseDeviceChange) != 0)
    {
        device->RaisePrivateEvent(DevicePropertySetGuid);
    }
}

// The rate is in effect: every open client's channel records it.
ULONG TellEveryChannel(DeviceContext* device, ULONG rate)
{
    // The channels' answers are joined and handed back rather than acted on here, so the caller
    // performs them once, after the client list's lock is released.
    ULONG followUp = AsioFollowUp::None;
    QueuedSpinLockGuard lock(&device->ControlClientLock);
    for (ControlClientNode* node = device->ControlClients; node != nullptr; node = node->Next)
    {
        followUp |= ClientOf(node)->Channel.OnSampleRateRequest(rate);
    }
    return followUp;
}

// Serves both directions. The record arrives with its window filled in even for a read, so the
// bounds are checked before the model sees it either way.
NTSTATUS MatrixWindowRequest(Caller& caller, PVOID data, bool set)
{
    auto* window = static_cast<MatrixWindowRecord*>(data);
    if (!IsMatrixWindowInBounds(*window, MatrixWindowSize))
    {
        return STATUS_INVALID_PARAMETER;
    }
    return set ? caller.Model->SetMatrixWindow(window) : caller.Model->GetMatrixWindow(window);
}

NTSTATUS MeterTableRequest(Caller& caller, PVOID data, bool tableA)
{
    auto* peaks = static_cast<ULONG*>(data);
    return tableA ? caller.Model->ReadMeterTableA(peaks) : caller.Model->ReadMeterTableB(peaks);
}

} // namespace

NTSTATUS GetDeviceInfo(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    DeviceConfigRecord config;
    caller.Model->GetCurrentConfig(&config);
    auto* info = static_cast<DeviceInfoRecord*>(data);
    // Cleared first, so that the tail of the name and the tags of absent channels read as zero
    // instead of what the buffer held before.
    RtlZeroMemory(info, sizeof(*info));
    info->InputChannelCount = config.InputChannelCount;
    info->OutputChannelCount = config.PlaybackChannelCount;
    info->ProductId = caller.Model->GetProductId();
    info->InfoWord3 = 1;
    info->InfoValueA = caller.Model->GetInfoValueA();
    CopyNarrowName(info->ProductName, sizeof(info->ProductName), caller.Model->GetProductNameA());
    // Tags stop at the smaller of the channel count and MaxChannelTags, while the count reported
    // above is not cut. A configuration without a tag list leaves the tags zero.
    for (ULONG i = 0; config.InputGroupTags != nullptr && i < config.InputChannelCount && i < MaxChannelTags;
         ++i)
    {
        info->InputGroupTags[i] = config.InputGroupTags[i];
    }
    for (ULONG i = 0;
         config.OutputGroupTags != nullptr && i < config.PlaybackChannelCount && i < MaxChannelTags; ++i)
    {
        info->OutputGroupTags[i] = config.OutputGroupTags[i];
    }
    info->InfoValueB = caller.Model->GetInfoValueB();
    return STATUS_SUCCESS;
}

NTSTATUS GetVersion(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    auto* version = static_cast<VersionRecord*>(data);
    RtlZeroMemory(version, sizeof(*version));
    for (ULONG i = 0; i < 4; ++i)
    {
        version->DriverVersion[i] = DriverVersion[i];
    }
    caller.Model->GetFirmwareVersion(version->FirmwareVersion);
    return STATUS_SUCCESS;
}

NTSTATUS SetClientMode(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    caller.Client->Channel.SetClientMode();
    return STATUS_SUCCESS;
}

ULONG GetSampleRate(Caller& caller)
{
    return caller.Model->GetSampleRate();
}

// Checks the rate against the router's list, tells the caller's channel, asks the router for the
// rate and then waits for the rate the device really runs. Success means that this last rate is
// the one asked for. The private event is raised on failure as well, so that clients look at the
// rate again.
NTSTATUS SetSampleRate(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    const ULONG rate = ValueOf(data);
    DeviceConfigRecord config;
    caller.Router->GetConfig(&config);
    // The router takes the rate as an index into this configuration's list, so the index and the
    // configuration id passed on below must come from the same record.
    const ULONG rateIndex = RateIndexOf(config, rate);
    if (rateIndex >= config.SampleRateCount)
    {
        caller.Device->RaisePrivateEvent(DevicePropertySetGuid);
        return STATUS_UNSUCCESSFUL;
    }
    // The caller's own channel hears of the request before the router is asked. The other clients'
    // channels hear only of the rate that the device ends up with.
    PerformFollowUp(caller.Device, caller.Client->Channel.OnSampleRateRequest(rate));
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (caller.Model->IsSampleRateSupported(rate))
    {
        // While the router is active it keeps the rate in effect and answers that one.
        ULONG configId = config.ConfigId;
        if (caller.Router->RequestSampleRate(&configId, rateIndex) == rate)
        {
            // The engine takes the rate before the device has it: a rate the device refuses is refused here,
            // and every client hears of the rate the device still runs.
            const ULONG running = caller.Model->AwaitSampleRate();
            // Zero means that no running rate is known: no channel is told, and the request fails
            // below because zero is not the rate asked for.
            if (running != 0)
            {
                PerformFollowUp(caller.Device, TellEveryChannel(caller.Device, running));
            }
            // If 96000 was asked for and the device still runs 48000, every channel has been told
            // 48000 and the request fails.
            status = running == rate ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
        }
    }
    caller.Device->RaisePrivateEvent(DevicePropertySetGuid);
    return status;
}

ULONG GetBufferSize(Caller& caller)
{
    return caller.Client->Channel.ReportedBufferSize();
}

NTSTATUS SetBufferSize(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return caller.Client->Channel.SetBufferSize(ValueOf(data));
}

// Registers the client's one removal event. The reference taken here is held until
// SetReleaseRemovalEvent drops it.
NTSTATUS SetRemovalEvent(Caller& caller, PIRP irp, PKSIDENTIFIER, PVOID data)
{
    ControlClientContext* client = caller.Client;
    if (client->RemovalEventHandle != 0 || client->RemovalEvent != nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // The property's least length is a 32-bit caller's; a 64-bit caller's handle needs 8 bytes.
    HANDLE handle;
    const NTSTATUS read = ReadUserHandle(data, ValueLength(irp), caller.Caller32, &handle);
    if (!NT_SUCCESS(read))
    {
        return read;
    }
    // The handle stays recorded even when it cannot be referenced, so that a second registration is
    // refused until the client releases the first.
    client->RemovalEventHandle = reinterpret_cast<ULONG_PTR>(handle);
    client->RemovalEventFile = IoGetCurrentIrpStackLocation(irp)->FileObject;
    PVOID object = nullptr;
    // The UserMode access check makes the handle subject to the caller's own rights. The handle is
    // looked up in the current process, so this must run in the context of the requesting client.
    const NTSTATUS status =
        ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
    if (NT_SUCCESS(status))
    {
        client->RemovalEvent = static_cast<PKEVENT>(object);
        if (caller.Device != nullptr && client->Node != nullptr)
        {
            // The node is on the device's client list, which is walked under this lock, so its
            // copy of the pointer changes under the lock too.
            QueuedSpinLockGuard lock(&caller.Device->ControlClientLock);
            client->Node->RemovalEvent = client->RemovalEvent;
        }
    }
    return status;
}

// Undoes SetRemovalEvent and succeeds even when nothing is registered. The node loses its pointer
// before the reference is dropped, so the client list never shows an event that this client no
// longer holds. Clearing the handle is what allows a new registration.
NTSTATUS SetReleaseRemovalEvent(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    ControlClientContext* client = caller.Client;
    if (client->Device != nullptr && client->Node != nullptr)
    {
        QueuedSpinLockGuard lock(&client->Device->ControlClientLock);
        client->Node->RemovalEvent = nullptr;
    }
    if (client->RemovalEvent != nullptr)
    {
        ObDereferenceObject(client->RemovalEvent);
    }
    client->RemovalEvent = nullptr;
    client->RemovalEventHandle = 0;
    client->RemovalEventFile = nullptr;
    return STATUS_SUCCESS;
}

ULONG GetStreamingState(Caller& caller)
{
    return caller.Router->IsActive() ? 1 : 0;
}

ULONG GetClockLockState(Caller& caller)
{
    const ULONG state = caller.Model->UpdateClockState();
    // States other than 1 and 2 are folded into 0, so a model state of 3 is answered as 0.
    return state == 1 || state == 2 ? state : 0;
}

NTSTATUS SetMonitorSetting(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    caller.Model->SetMonitor(ValueOf(data));
    return STATUS_SUCCESS;
}

NTSTATUS GetClockSource(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    ULONG source[3];
    caller.Model->GetClockSource(source);
    // The model fills three ULONGs, so ClockSourceRecord must not grow beyond twelve bytes without
    // a larger array here.
    RtlCopyMemory(data, source, sizeof(ClockSourceRecord));
    return STATUS_SUCCESS;
}

// The first word of the model's answer is the group that the wanted record has to name; only then
// does its selection reach the model.
NTSTATUS SetClockSource(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    ClockSourceRecord wanted;
    RtlCopyMemory(&wanted, data, sizeof(wanted));
    ULONG current[3];
    caller.Model->GetClockSource(current);
    // A record of another group changes nothing.
    if (wanted.Group != current[0])
    {
        return STATUS_SUCCESS;
    }
    return caller.Model->SelectClockSource(wanted.Selected);
}

NTSTATUS GetClockSourceEntry(Caller& caller, PIRP, PKSIDENTIFIER request, PVOID data)
{
    // The index comes with the property request, not in the data buffer, which only receives the
    // entry.
    return caller.Model->GetClockSourceEntry(RequestIndex(request), static_cast<UCHAR*>(data));
}

// Reports the rate list's size, the index the rate is locked to and the index to show as current.
// The configuration and the running rate's index are read together, so that the index belongs to
// this list.
NTSTATUS GetSampleRateState(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    auto* state = static_cast<SampleRateStateRecord*>(data);
    DeviceConfigRecord config;
    const ULONG rateIndex = ReadConsistentConfig(caller.Model, &config);
    if (config.SampleRateCount == 0)
    {
        *state = {0, 0, 0, 0xFFFFFFFF};
        return STATUS_SUCCESS;
    }
    state->ConfigurationId = config.ConfigId;
    state->RateCount = config.SampleRateCount;
    // 0xFFFFFFFF stands for no lock. It remains when the router is idle and the list has one rate,
    // or when the clock supports none or several of the rates.
    state->LockedIndex = 0xFFFFFFFF;
    if (caller.Router->IsActive())
    {
        // While the router is active, the rate in use is the locked one, whatever the clock would
        // allow.
        state->LockedIndex = rateIndex;
    }
    else if (config.SampleRateCount > 1)
    {
        // A clock that allows exactly one rate locks it.
        ULONG supported = 0;
        ULONG only = 0;
        for (ULONG i = 0; i < config.SampleRateCount; ++i)
        {
            if (caller.Model->IsSampleRateSupported(config.SampleRates[i]))
            {
                ++supported;
                // Holds the last supported index, which is meaningful only when exactly one was
                // found: if only 48000 of 44100, 48000 and 96000 is supported, the count is 1 and
                // the locked index is 1.
                only = i;
            }
        }
        if (supported == 1)
        {
            state->LockedIndex = only;
        }
    }
    const ULONG asked = CurrentSampleRate.Get();
    const ULONG wanted = RateIndexOf(config, asked);
    // The rate last asked for wins over the running one if it is listed and supported now. With
    // 96000 asked for at index 2 while index 1 runs, the answer is 2, or 1 once the clock no
    // longer supports 96000.
    state->CurrentIndex =
        wanted < config.SampleRateCount && caller.Model->IsSampleRateSupported(asked) ? wanted : rateIndex;
    return STATUS_SUCCESS;
}

NTSTATUS GetSampleRateEntry(Caller& caller, PIRP, PKSIDENTIFIER request, PVOID data)
{
    const ULONG index = RequestIndex(request);
    DeviceConfigRecord config;
    caller.Model->GetCurrentConfig(&config);
    if (index >= config.SampleRateCount)
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* entry = static_cast<SampleRateEntryRecord*>(data);
    // The id lets a client match this entry to the rate state it read before, since an index has
    // meaning only within one configuration.
    entry->ConfigurationId = config.ConfigId;
    entry->Index = index;
    entry->RateHz = config.SampleRates[index];
    return STATUS_SUCCESS;
}

NTSTATUS SetModelCommand(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    // The buffer serves twice: its value selects the command, and the model also receives the
    // buffer itself.
    return caller.Model->ExecuteCommand(ValueOf(data), data);
}

ULONG GetModelFlagA(Caller& caller)
{
    // The open check comes first, so a device that is not open answers 0 without the model being
    // asked.
    return IsOpen(caller) && caller.Model->GetFlagA() != 0 ? 1 : 0;
}

ULONG GetModelFlagB(Caller& caller)
{
    return IsOpen(caller) && caller.Model->IsHighSpeed() ? 1 : 0;
}

NTSTATUS GetModelBlock(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return caller.Model->GetModelBlock(static_cast<UCHAR*>(data));
}

ULONG GetModelValue(Caller& caller)
{
    // Zero is the answer for a device that is not open.
    ULONG value = 0;
    if (IsOpen(caller))
    {
        caller.Model->GetModelValue(0, &value);
    }
    return value;
}

NTSTATUS GetMatrixWindow(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return MatrixWindowRequest(caller, data, false);
}

NTSTATUS SetMatrixWindow(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return MatrixWindowRequest(caller, data, true);
}

NTSTATUS GetMeterTableA(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return MeterTableRequest(caller, data, true);
}

NTSTATUS GetMeterTableB(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return MeterTableRequest(caller, data, false);
}

ULONG GetEngineSwitch(Caller& caller)
{
    return caller.Model->GetEngineSwitch() ? 1 : 0;
}

NTSTATUS SetEngineSwitch(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    // Any nonzero value turns the switch on: a 2 reaches the model as true.
    return caller.Model->SetEngineSwitch(ValueOf(data) != 0);
}
