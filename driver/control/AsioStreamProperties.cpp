// The handlers of AsioStreamPropertySet: the ASIO client channel's set-up and streaming requests, and
// the channel, clock and latency facts an ASIO host asks for.
#include "ControlCaller.h"
#include "ControlHandlers.h"
#include "ControlRequests.h"

namespace
{

// The request that began or changed the channel's set-up owns it.
void RecordOwnerFile(PIRP irp, AsioClientChannel& channel)
{
    channel.SetOwnerFile(IoGetCurrentIrpStackLocation(irp)->FileObject);
}

NTSTATUS MapBuffers(PIRP irp, PVOID data, bool input)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    BufferTableRecord table;
    status = ReadBufferTable(data, ValueLength(irp), caller.Caller32, &table);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    AsioClientChannel& channel = caller.Client->Channel;
    RecordOwnerFile(irp, channel);
    return input ? channel.MapInputBuffers(table) : channel.MapOutputBuffers(table);
}

NTSTATUS UnmapBuffers(PIRP irp, bool input)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (NT_SUCCESS(status))
    {
        input ? caller.Client->Channel.UnmapInputBuffers() : caller.Client->Channel.UnmapOutputBuffers();
    }
    return status;
}

NTSTATUS ChannelInfoRequest(PIRP irp, PKSIDENTIFIER request, PVOID data, bool input)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Model, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    const ULONG index = RequestIndex(request);
    DeviceConfigRecord config;
    caller.Model->GetCurrentConfig(&config);
    const ULONG count = input ? config.InputChannelCount : config.PlaybackChannelCount;
    const ULONG* tags = input ? config.InputGroupTags : config.OutputGroupTags;
    const WCHAR* const* names = input ? config.InputChannelNames : config.OutputChannelNames;
    if (index >= count)
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* info = static_cast<ChannelInfoRecord*>(data);
    RtlZeroMemory(info, sizeof(*info));
    // The group index counts the places up to the channel where the group tag changes.
    ULONG group = 0;
    for (ULONG i = 1; tags != nullptr && i <= index; ++i)
    {
        if (tags[i] != tags[i - 1])
        {
            ++group;
        }
    }
    info->Group = group;
    CopyWideName(info->Name, names != nullptr ? names[index] : nullptr);
    return STATUS_SUCCESS;
}

// Performance-counter time in nanoseconds, without overflowing the product.
ULONGLONG SystemTimeNanoseconds()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    const ULONGLONG ticks = static_cast<ULONGLONG>(counter.QuadPart);
    const ULONGLONG perSecond = static_cast<ULONGLONG>(frequency.QuadPart);
    if (perSecond == 0)
    {
        return 0;
    }
    return ticks / perSecond * 1000000000ULL + ticks % perSecond * 1000000000ULL / perSecond;
}

} // namespace

NTSTATUS GetClockSources(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Model, &caller);
    if (NT_SUCCESS(status))
    {
        auto* list = static_cast<ClockSourceList*>(data);
        RtlZeroMemory(list, sizeof(*list));
        caller.Model->GetClockSources(list);
    }
    return status;
}

NTSTATUS SetClockSources(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Model, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    const auto* list = static_cast<const ClockSourceList*>(data);
    return caller.Model->SelectClockSource(static_cast<ULONG>(list->Entries[0].Index));
}

NTSTATUS GetRunning(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Nothing, &caller);
    if (NT_SUCCESS(status))
    {
        *static_cast<ULONG*>(data) = caller.Client->Channel.IsRunning() ? 1 : 0;
    }
    return status;
}

NTSTATUS UnsupportedRequest(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Nothing, &caller);
    return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
}

NTSTATUS SetInputBuffers(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MapBuffers(irp, data, true);
}

NTSTATUS SetOutputBuffers(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MapBuffers(irp, data, false);
}

NTSTATUS SetBufferEvents(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    HANDLE events[2];
    status = ReadBufferEvents(data, ValueLength(irp), caller.Caller32, events);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    RecordOwnerFile(irp, caller.Client->Channel);
    return caller.Client->Channel.SetEvents(events[0], events[1]);
}

NTSTATUS SetReleaseBufferEvents(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (NT_SUCCESS(status))
    {
        RecordOwnerFile(irp, caller.Client->Channel);
        caller.Client->Channel.ReleaseEvents();
    }
    return status;
}

NTSTATUS SetReleaseInputBuffers(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return UnmapBuffers(irp, true);
}

NTSTATUS SetReleaseOutputBuffers(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return UnmapBuffers(irp, false);
}

NTSTATUS SetBufferDone(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    return NT_SUCCESS(status) ? caller.Client->Channel.BufferDone(ValueOf(data)) : status;
}

NTSTATUS SetStart(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    return NT_SUCCESS(status) ? caller.Client->Channel.Start() : status;
}

NTSTATUS SetStop(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    return NT_SUCCESS(status) ? caller.Client->Channel.Stop() : status;
}

NTSTATUS GetStatusFlags(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (NT_SUCCESS(status))
    {
        *static_cast<ULONG*>(data) = caller.Client->Channel.TakeStatusFlags();
    }
    return status;
}

NTSTATUS GetWaitEvent(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Device->PnpState() != DevicePnpState::Started)
    {
        return STATUS_UNSUCCESSFUL;
    }
    return caller.Client->Channel.HoldWait(irp);
}

NTSTATUS SetCompleteWait(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (NT_SUCCESS(status))
    {
        caller.Client->Channel.CompleteWait();
    }
    return status;
}

NTSTATUS GetSamplePosition(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (NT_SUCCESS(status))
    {
        auto* position = static_cast<SamplePositionRecord*>(data);
        // The time first, then the position it belongs to.
        position->SystemTime = SystemTimeNanoseconds();
        position->Position = caller.Client->Channel.SamplePosition();
    }
    return status;
}

NTSTATUS GetInputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ChannelInfoRequest(irp, request, data, true);
}

NTSTATUS GetOutputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ChannelInfoRequest(irp, request, data, false);
}

NTSTATUS SetCheckSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Model, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    return caller.Model->IsSampleRateSupported(ValueOf(data)) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetLatencies(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Nothing, &caller);
    if (!NT_SUCCESS(status) || caller.Model == nullptr)
    {
        // Without a device there is nothing to report, and that is no failure.
        return status;
    }
    auto* latencies = static_cast<LatenciesRecord*>(data);
    caller.Model->GetLatencies(CurrentSampleRate, caller.Client->Channel.ReportedBufferSize(),
                               &latencies->Input, &latencies->Output);
    return STATUS_SUCCESS;
}

NTSTATUS GetBufferSizeRange(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    const NTSTATUS status = FindCaller(irp, Needs::Open, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    auto* range = static_cast<BufferSizeRangeRecord*>(data);
    *range = {};
    DeviceConfigRecord config;
    const ULONG rateIndex = ReadConsistentConfig(caller.Model, &config);
    if (config.SampleRateCount != 0 && rateIndex < config.SampleRateCount)
    {
        range->Minimum =
            config.MinClientBufferFrames != nullptr ? config.MinClientBufferFrames[rateIndex] : 0;
        range->Maximum = config.MaxClientBufferFrames;
        range->Preferred = CurrentAsioBufferSize;
        range->Granularity = caller.Model->GetBufferGranularity(rateIndex);
    }
    return STATUS_SUCCESS;
}
