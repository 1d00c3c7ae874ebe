// The handlers of AsioStreamPropertySet: the ASIO client channel's set-up and streaming requests, and
// the channel, clock and latency facts an ASIO host asks for.
#include "control/ControlCaller.h"
#include "control/ControlHandlers.h"
#include "control/ControlRequests.h"

namespace
{

// The request that began or changed the channel's set-up owns it.
void RecordOwnerFile(PIRP irp, AsioClientChannel& channel)
{
    // The file object of the current stack location is the open handle this very request came in
    // on.
    channel.SetOwnerFile(IoGetCurrentIrpStackLocation(irp)->FileObject);
}

// Shared body of SetInputBuffers and SetOutputBuffers. The length and the caller's bitness go to
// ReadBufferTable together, so the channel gets one BufferTableRecord whether the host is 32-bit
// or 64-bit.
NTSTATUS MapBuffers(Caller& caller, PIRP irp, PVOID data, bool input)
{
    BufferTableRecord table;
    const NTSTATUS status = ReadBufferTable(data, ValueLength(irp), caller.Caller32, &table);
    // A table that cannot be read ends here, before the channel is touched, so neither owner nor
    // mappings change.
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    AsioClientChannel& channel = caller.Client->Channel;
    // The owner is recorded before the mapping is tried, so it is recorded even when the channel
    // then refuses the table.
    RecordOwnerFile(irp, channel);
    return input ? channel.MapInputBuffers(table) : channel.MapOutputBuffers(table);
}

NTSTATUS ChannelInfoRequest(Caller& caller, PKSIDENTIFIER request, PVOID data, bool input)
{
    const ULONG index = RequestIndex(request);
    DeviceConfigRecord config;
    caller.Model->GetCurrentConfig(&config);
    const ULONG count = input ? config.InputChannelCount : config.PlaybackChannelCount;
    const ULONG* tags = input ? config.InputGroupTags : config.OutputGroupTags;
    const WCHAR* const* names = input ? config.InputChannelNames : config.OutputChannelNames;
    // This bounds every later read of tags and names: with 8 channels, index 7 is the last one
    // accepted and 8 is refused.
    if (index >= count)
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* info = static_cast<ChannelInfoRecord*>(data);
    // The zeroing has to come before the name: CopyWideName writes no terminator, and writes
    // nothing at all for a null name.
    RtlZeroMemory(info, sizeof(*info));
    // The group index counts the places up to the channel where the group tag changes.
    ULONG group = 0;
    // With tags {5, 5, 9, 9}, index 3 sees one change, at i = 2, and gets group 1. Index 0 never
    // enters the loop and is group 0, as is every channel when there are no tags. A tag that comes
    // back later counts as a new group: {5, 9, 5} gives index 2 group 2.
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
    // Both divisions below need a frequency other than zero.
    if (perSecond == 0)
    {
        return 0;
    }
    // Whole seconds and the remainder are scaled apart. At 10,000,000 ticks per second, 25,000,000
    // ticks give 2,000,000,000 + 500,000,000 ns. Multiplying all ticks by 1,000,000,000 first
    // would pass 64 bits after about 31 minutes at that frequency.
    return ticks / perSecond * 1000000000ULL + ticks % perSecond * 1000000000ULL / perSecond;
}

} // namespace

NTSTATUS GetClockSources(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    auto* list = static_cast<ClockSourceList*>(data);
    // Entries the model does not fill reach the caller as zero.
    RtlZeroMemory(list, sizeof(*list));
    caller.Model->GetClockSources(list);
    return STATUS_SUCCESS;
}

NTSTATUS SetClockSources(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    const auto* list = static_cast<const ClockSourceList*>(data);
    // Only the Index of the first entry is used; the rest of the caller's list is ignored. The
    // model's status is the answer.
    return caller.Model->SelectClockSource(static_cast<ULONG>(list->Entries[0].Index));
}

ULONG GetRunning(Caller& caller)
{
    return caller.Client->Channel.IsRunning() ? 1 : 0;
}

// Touches neither the caller nor the buffer; user mode sees this status as ERROR_GEN_FAILURE.
NTSTATUS UnsupportedRequest(Caller&, PIRP, PKSIDENTIFIER, PVOID)
{
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS SetInputBuffers(Caller& caller, PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MapBuffers(caller, irp, data, true);
}

NTSTATUS SetOutputBuffers(Caller& caller, PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MapBuffers(caller, irp, data, false);
}

NTSTATUS SetBufferEvents(Caller& caller, PIRP irp, PKSIDENTIFIER, PVOID data)
{
    HANDLE events[2];
    const NTSTATUS status = ReadBufferEvents(data, ValueLength(irp), caller.Caller32, events);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // As with the buffers, the owner changes only once the handles have been read, and before the
    // channel takes them.
    RecordOwnerFile(irp, caller.Client->Channel);
    return caller.Client->Channel.SetEvents(events[0], events[1]);
}

NTSTATUS SetReleaseBufferEvents(Caller& caller, PIRP irp, PKSIDENTIFIER, PVOID)
{
    // Releasing the events records the owner too, while the two buffer releases below leave it
    // alone.
    RecordOwnerFile(irp, caller.Client->Channel);
    caller.Client->Channel.ReleaseEvents();
    return STATUS_SUCCESS;
}

NTSTATUS SetReleaseInputBuffers(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    caller.Client->Channel.UnmapInputBuffers();
    return STATUS_SUCCESS;
}

NTSTATUS SetReleaseOutputBuffers(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    caller.Client->Channel.UnmapOutputBuffers();
    return STATUS_SUCCESS;
}

NTSTATUS SetBufferDone(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    return caller.Client->Channel.BufferDone(ValueOf(data));
}

NTSTATUS SetStart(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    return caller.Client->Channel.Start();
}

NTSTATUS SetStop(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    return caller.Client->Channel.Stop();
}

ULONG GetStatusFlags(Caller& caller)
{
    return caller.Client->Channel.TakeStatusFlags();
}

NTSTATUS GetWaitEvent(Caller& caller, PIRP irp, PKSIDENTIFIER, PVOID)
{
    // Device is used without a null test, so this property must be registered with Needs::Context.
    if (caller.Device->PnpState() != DevicePnpState::Started)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // The channel gets the IRP itself, which lets a later SetCompleteWait, a separate request, end
    // this one.
    return caller.Client->Channel.HoldWait(irp);
}

NTSTATUS SetCompleteWait(Caller& caller, PIRP, PKSIDENTIFIER, PVOID)
{
    caller.Client->Channel.CompleteWait();
    return STATUS_SUCCESS;
}

NTSTATUS GetSamplePosition(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    auto* position = static_cast<SamplePositionRecord*>(data);
    // The time first, then the position it belongs to.
    position->SystemTimeNs = SystemTimeNanoseconds();
    position->SamplePosition = caller.Client->Channel.SamplePosition();
    return STATUS_SUCCESS;
}

NTSTATUS GetInputChannelInfo(Caller& caller, PIRP, PKSIDENTIFIER request, PVOID data)
{
    return ChannelInfoRequest(caller, request, data, true);
}

NTSTATUS GetOutputChannelInfo(Caller& caller, PIRP, PKSIDENTIFIER request, PVOID data)
{
    return ChannelInfoRequest(caller, request, data, false);
}

NTSTATUS SetCheckSampleRate(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    // The status is the whole answer; the value buffer is only read.
    return caller.Model->IsSampleRateSupported(ValueOf(data)) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetLatencies(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    // FindCaller leaves Model null without failing unless Needs::Model was asked for, so null can
    // arrive here. The caller's buffer then stays as it came.
    if (caller.Model == nullptr)
    {
        // Without a device there is nothing to report, and that is no failure.
        return STATUS_SUCCESS;
    }
    auto* latencies = static_cast<LatenciesRecord*>(data);
    caller.Model->GetLatencies(CurrentSampleRate.Get(), caller.Client->Channel.ReportedBufferSize(),
                               &latencies->InputFrames, &latencies->OutputFrames);
    return STATUS_SUCCESS;
}

NTSTATUS GetBufferSizeRange(Caller& caller, PIRP, PKSIDENTIFIER, PVOID data)
{
    auto* range = static_cast<BufferSizeRangeRecord*>(data);
    *range = {};
    DeviceConfigRecord config;
    // The index and the configuration must belong together, since the index picks an entry of that
    // configuration's per-rate table.
    const ULONG rateIndex = ReadConsistentConfig(caller.Model, &config);
    // Without rates, or with an index past the table, the range stays all zeros and the request
    // still succeeds.
    if (config.SampleRateCount != 0 && rateIndex < config.SampleRateCount)
    {
        // The minimum depends on the rate, while the maximum is one value for all rates. The
        // preferred size is simply the driver-wide size now set.
        range->Minimum =
            config.MinClientBufferFrames != nullptr ? config.MinClientBufferFrames[rateIndex] : 0;
        range->Maximum = config.MaxClientBufferFrames;
        range->Preferred = CurrentAsioBufferSize.Get();
        range->Granularity = caller.Model->GetBufferGranularity(rateIndex);
    }
    return STATUS_SUCCESS;
}
