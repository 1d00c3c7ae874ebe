#include "control/AsioClientChannel.h"

#include "control/ControlRequests.h"
#include "device/KernelMutexHold.h"
#include "engine/QueuedSpinLock.h"

namespace
{

constexpr KPRIORITY HalfEventIncrement = 8;
constexpr ULONG NoConfiguration = 0xFFFFFFFF;
// A router notification that asks for a restart at the next BufferDone of half 1.
constexpr ULONG RestartRequest = 0x100;

PVOID Offset(PVOID base, ULONG bytes)
{
    return base == nullptr ? nullptr : static_cast<PUCHAR>(base) + bytes;
}

} // namespace

AsioClientChannel::AsioClientChannel(AsioChannelDevice* device) : device_(device)
{
    KeInitializeMutex(&setupMutex_, 0);
    KeInitializeSpinLock(&periodLock_);
    KeInitializeSpinLock(&waitLock_);
    waitQueue_.Flink = waitQueue_.Blink = &waitQueue_;
    config_.ConfigId = NoConfiguration;
}

// ---- Buffer size ----

ULONG AsioClientChannel::NegotiateWith(ULONG frames, const DeviceConfigRecord& record, ULONG rateIndex,
                                       ULONG granularity)
{
    ULONG limitOfHalf = 0;
    {
        QueuedSpinLockGuard lock(&periodLock_);
        // A running stream keeps its size.
        if (nodeExists_ && running_ && negotiatedSize_ != 0)
        {
            return negotiatedSize_;
        }
        limitOfHalf = nodeExists_ ? framesPerHalf_ : 0;
    }
    const ULONG minimum = record.MinClientBufferFrames != nullptr && rateIndex < record.SampleRateCount
                              ? record.MinClientBufferFrames[rateIndex]
                              : 0;
    ULONG maximum = record.MaxClientBufferFrames;
    // With both tables mapped the size cannot outgrow the host's halves.
    if (limitOfHalf != 0 && maximum > limitOfHalf)
    {
        maximum = limitOfHalf;
    }
    if (frames <= minimum)
    {
        return minimum;
    }
    if (frames >= maximum)
    {
        return maximum;
    }
    // Candidates m, m + g, m + 2g, ... (m, 2m, 4m, ... without a granularity) up to the maximum, which
    // is a candidate itself; the nearer neighbour wins, a tie goes to the larger.
    ULONG below = minimum;
    ULONG candidate = minimum;
    for (;;)
    {
        ULONG next = granularity != 0 ? candidate + granularity : (candidate != 0 ? candidate * 2 : 1);
        if (next <= candidate || next > maximum)
        {
            next = maximum;
        }
        if (next == frames)
        {
            return frames;
        }
        if (next > frames)
        {
            return frames - below < next - frames ? below : next;
        }
        below = next;
        candidate = next;
    }
}

ULONG AsioClientChannel::Negotiate(ULONG frames)
{
    if (!device_->IsOpen())
    {
        return 0;
    }
    DeviceConfigRecord record;
    ULONG rateIndex = 0;
    ULONG granularity = 0;
    if (!device_->ReadRateConfig(&record, &rateIndex, &granularity))
    {
        return 0;
    }
    return NegotiateWith(frames, record, rateIndex, granularity);
}

ULONG AsioClientChannel::NegotiateBufferSize(ULONG frames)
{
    return Negotiate(frames);
}

void AsioClientChannel::RecomputePeriodsLocked()
{
    ULONG periods = 1;
    ULONG frames = negotiatedSize_;
    if (config_.SafetyFrames != 0)
    {
        while (frames > config_.SafetyFrames)
        {
            periods *= 2;
            frames /= 2;
        }
    }
    periodsPerHalf_ = periods;
    inputPeriodIndex_ = periods - 1;
}

ULONG AsioClientChannel::FramesPerPeriodLocked() const
{
    return periodsPerHalf_ != 0 ? framesPerHalf_ / periodsPerHalf_ : 0;
}

ULONG AsioClientChannel::SetBufferSizeLocked(ULONG frames, NTSTATUS* status)
{
    if (Negotiate(frames) != frames)
    {
        *status = STATUS_UNSUCCESSFUL;
        return AsioFollowUp::None;
    }
    *status = STATUS_SUCCESS;
    ULONG followUp = AsioFollowUp::None;
    const bool setUpBegun = HasOwnerFile();
    if (frames != CurrentAsioBufferSize.Get() && !setUpBegun)
    {
        // A client that has not begun its set-up changes the driver-wide size; every client hears of it.
        CurrentAsioBufferSize.Set(frames);
        followUp |= AsioFollowUp::MarkBufferSizeChanged;
    }
    else
    {
        QueuedSpinLockGuard lock(&periodLock_);
        if (frames == negotiatedSize_ || !setUpBegun)
        {
            return followUp;
        }
    }
    {
        QueuedSpinLockGuard lock(&periodLock_);
        negotiatedSize_ = frames;
        RecomputePeriodsLocked();
    }
    return followUp | AsioFollowUp::RaiseDeviceChange;
}

NTSTATUS AsioClientChannel::SetBufferSize(ULONG frames)
{
    NTSTATUS status;
    const ULONG followUp = SetBufferSizeLocked(frames, &status);
    if ((followUp & AsioFollowUp::MarkBufferSizeChanged) != 0)
    {
        device_->MarkBufferSizeChanged();
    }
    if ((followUp & AsioFollowUp::RaiseDeviceChange) != 0)
    {
        device_->RaiseDeviceChange();
    }
    return status;
}

ULONG AsioClientChannel::ReportedBufferSize()
{
    ULONG negotiated;
    {
        QueuedSpinLockGuard lock(&periodLock_);
        negotiated = negotiatedSize_;
    }
    return HasOwnerFile() && negotiated != 0 ? negotiated : CurrentAsioBufferSize.Get();
}

ULONG AsioClientChannel::OnSampleRateRequest(ULONG rate)
{
    CurrentSampleRate.Set(rate);
    ULONG negotiated;
    {
        QueuedSpinLockGuard lock(&periodLock_);
        if (running_)
        {
            return AsioFollowUp::None;
        }
        negotiated = negotiatedSize_;
    }
    // A client that never negotiated has no size to keep.
    if (negotiated == 0 || Negotiate(negotiated) == negotiated)
    {
        return AsioFollowUp::None;
    }
    const ULONG wanted = CurrentAsioBufferSize.Get();
    const ULONG size = Negotiate(wanted) == wanted ? wanted : Negotiate(negotiated);
    NTSTATUS status;
    return SetBufferSizeLocked(size, &status);
}

// ---- Buffers ----

void AsioClientChannel::SetOwnerFile(PFILE_OBJECT file)
{
    InterlockedExchangePointer(&ownerFile_, file);
}

bool AsioClientChannel::HoldsMdls(const Direction& direction) const
{
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        if (direction.Mdls[channel][0] != nullptr || direction.Mdls[channel][1] != nullptr)
        {
            return true;
        }
    }
    return false;
}

NTSTATUS AsioClientChannel::MapBuffers(Direction& direction, const BufferTableRecord& table, ULONG stateBit)
{
    if (HoldsMdls(direction))
    {
        return stateBit == StateInputMapped ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
    }
    direction.ChannelMask = 0;
    const ULONG halfBytes = table.HalfBytes;
    const ULONG halfFrames = halfBytes / BytesPerSample;
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        for (ULONG half = 0; half < 2; ++half)
        {
            const PVOID address =
                reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(table.Buffers[channel][half]));
            // A buffer that cannot hold one sample is not mapped.
            if (address == nullptr || halfFrames == 0)
            {
                continue;
            }
            PMDL mdl = LockUserBuffer(address, halfBytes, IoWriteAccess);
            if (mdl == nullptr)
            {
                // Left unmapped; the rest of the table is still mapped.
                continue;
            }
            const PVOID system = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
            if (system == nullptr)
            {
                MmUnlockPages(mdl);
                IoFreeMdl(mdl);
                continue;
            }
            direction.Mdls[channel][half] = mdl;
            direction.Mapped[half][channel] = system;
            direction.ChannelMask |= 1u << channel;
        }
    }
    state_ |= stateBit;

    {
        QueuedSpinLockGuard lock(&periodLock_);
        if (framesPerHalf_ == 0 || halfFrames < framesPerHalf_)
        {
            framesPerHalf_ = halfFrames;
        }
        PVOID(*mirror)[AsioMaxChannels] = stateBit == StateInputMapped ? inputMapped_ : outputMapped_;
        for (ULONG half = 0; half < 2; ++half)
        {
            for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
            {
                mirror[half][channel] = direction.Mapped[half][channel];
            }
        }
    }

    if ((state_ & (StateInputMapped | StateOutputMapped)) == (StateInputMapped | StateOutputMapped) &&
        node_ == nullptr)
    {
        router_ = device_->Router();
        node_ = router_ != nullptr ? router_->CreateClientNode(this) : nullptr;
        if (node_ != nullptr)
        {
            ULONG forced;
            {
                QueuedSpinLockGuard lock(&periodLock_);
                nodeExists_ = true;
                forced = config_.ConfigId + 1;
            }
            // A fresh copy of the router's configuration and a configured node.
            OnConfigurationChanged(node_, forced);
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::MapInputBuffers(const BufferTableRecord& table)
{
    KernelMutexHold hold(&setupMutex_);
    return MapBuffers(input_, table, StateInputMapped);
}

NTSTATUS AsioClientChannel::MapOutputBuffers(const BufferTableRecord& table)
{
    KernelMutexHold hold(&setupMutex_);
    return MapBuffers(output_, table, StateOutputMapped);
}

void AsioClientChannel::ReleaseNode()
{
    if (node_ == nullptr)
    {
        return;
    }
    {
        QueuedSpinLockGuard lock(&periodLock_);
        nodeExists_ = false;
        running_ = false;
    }
    // Detached and unlinked under the router's locks: no period can reach this channel afterwards.
    router_->ReleaseClientNode(node_);
    node_ = nullptr;
}

void AsioClientChannel::UnmapBuffers(Direction& direction, ULONG stateBit)
{
    // The node goes before the buffers it writes into.
    ReleaseNode();
    {
        QueuedSpinLockGuard lock(&periodLock_);
        PVOID(*mirror)[AsioMaxChannels] = stateBit == StateInputMapped ? inputMapped_ : outputMapped_;
        RtlZeroMemory(mirror, sizeof(inputMapped_));
        if ((state_ & ~stateBit & (StateInputMapped | StateOutputMapped)) == 0)
        {
            framesPerHalf_ = 0;
        }
    }
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        for (ULONG half = 0; half < 2; ++half)
        {
            PMDL mdl = direction.Mdls[channel][half];
            if (mdl != nullptr)
            {
                MmUnlockPages(mdl);
                IoFreeMdl(mdl);
            }
            direction.Mdls[channel][half] = nullptr;
            direction.Mapped[half][channel] = nullptr;
        }
    }
    direction.ChannelMask = 0;
    state_ &= ~stateBit;
}

void AsioClientChannel::UnmapInputBuffers()
{
    KernelMutexHold hold(&setupMutex_);
    UnmapBuffers(input_, StateInputMapped);
}

void AsioClientChannel::UnmapOutputBuffers()
{
    KernelMutexHold hold(&setupMutex_);
    UnmapBuffers(output_, StateOutputMapped);
}

// ---- Events ----

NTSTATUS AsioClientChannel::SetEvents(HANDLE half0, HANDLE half1)
{
    KernelMutexHold hold(&setupMutex_);
    if (eventHandles_[0] != 0 || eventHandles_[1] != 0)
    {
        return STATUS_SUCCESS;
    }
    const HANDLE handles[2] = {half0, half1};
    PKEVENT objects[2] = {};
    for (ULONG half = 0; half < 2; ++half)
    {
        eventHandles_[half] = reinterpret_cast<ULONG_PTR>(handles[half]);
        PVOID object = nullptr;
        // An event that cannot be referenced stays null and is never signalled.
        if (NT_SUCCESS(ObReferenceObjectByHandle(handles[half], EVENT_MODIFY_STATE, *ExEventObjectType,
                                                 UserMode, &object, nullptr)))
        {
            objects[half] = static_cast<PKEVENT>(object);
        }
    }
    {
        QueuedSpinLockGuard lock(&periodLock_);
        signalledEvents_[0] = objects[0];
        signalledEvents_[1] = objects[1];
    }
    events_[0] = objects[0];
    events_[1] = objects[1];
    state_ |= StateEventsHeld;
    return STATUS_SUCCESS;
}

void AsioClientChannel::ReleaseEvents()
{
    KernelMutexHold hold(&setupMutex_);
    {
        // The period work signals only under this lock, so the objects may go once it is let go.
        QueuedSpinLockGuard lock(&periodLock_);
        signalledEvents_[0] = nullptr;
        signalledEvents_[1] = nullptr;
    }
    for (ULONG half = 0; half < 2; ++half)
    {
        if (events_[half] != nullptr)
        {
            ObDereferenceObject(events_[half]);
        }
        events_[half] = nullptr;
        eventHandles_[half] = 0;
    }
    state_ &= ~StateEventsHeld;
}

// ---- Streaming ----

void AsioClientChannel::ComputeInputAddressesLocked()
{
    const ULONG offset = inputPeriodIndex_ * FramesPerPeriodLocked() * BytesPerSample;
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        inputAddresses_[channel] = Offset(inputMapped_[inputHalf_][channel], offset);
    }
}

void AsioClientChannel::ComputeOutputAddressesLocked()
{
    const ULONG offset = outputPeriodIndex_ * FramesPerPeriodLocked() * BytesPerSample;
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        outputAddresses_[channel] = Offset(outputMapped_[outputHalf_][channel], offset);
    }
}

void AsioClientChannel::HandInputBuffers(PVOID const* addresses)
{
    node_->NextBuffer(addresses, 0);
}

NTSTATUS AsioClientChannel::StartLocked(ULONGLONG position)
{
    if (!device_->IsOpen() || node_ == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // A configuration applied while the node was detached reached only the router: the node takes it
    // now, or the router would detach it again at its first period.
    DeviceConfigRecord current;
    router_->GetConfig(&current);
    OnConfigurationChanged(node_, current.ConfigId);
    PVOID addresses[MAX_CHANNEL_GROUPS];
    {
        QueuedSpinLockGuard lock(&periodLock_);
        for (PKEVENT event : signalledEvents_)
        {
            if (event != nullptr)
            {
                KeClearEvent(event);
            }
        }
        RecomputePeriodsLocked();
        inputHalf_ = 0;
        halfDone_[0] = 0;
        halfDone_[1] = 1;
        // Half 0 goes to the node below.
        halfState_[0] = 0;
        halfState_[1] = 2;
        outputHalf_ = 1;
        outputPeriodIndex_ = 0;
        pendingOutputPeriods_ = 0;
        inputPeriodIndex_ = periodsPerHalf_ - 1;
        startPending_ = true;
        ComputeInputAddressesLocked();
        ComputeOutputAddressesLocked();
        samplePosition_ = position;
        RtlCopyMemory(addresses, inputAddresses_, sizeof(addresses));
    }
    HandInputBuffers(addresses);
    // An attach the router refuses (a period below the minimum) is a failed start.
    if (router_->AttachClient(node_, true) < 0)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // The host waits for halves that only a running device stream gives: a start the device refused (a
    // request it stalled or left unanswered) fails here, and the status asks the host to set up again.
    const NTSTATUS streaming = device_->AwaitDeviceStream();
    if (!NT_SUCCESS(streaming))
    {
        router_->AttachClient(node_, false);
        InterlockedOr(&status_, static_cast<LONG>(AsioStatusFlags::ResetRequest));
        return streaming;
    }
    {
        QueuedSpinLockGuard lock(&periodLock_);
        running_ = true;
    }
    device_->RaiseDeviceChange();
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::Start()
{
    KernelMutexHold hold(&setupMutex_);
    // The host starts afresh; a restart of the stream keeps what the host has still to hear of.
    InterlockedExchange(&status_, 0);
    return StartLocked(0);
}

NTSTATUS AsioClientChannel::StopLocked()
{
    if (!device_->IsOpen() || node_ == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    router_->AttachClient(node_, false);
    {
        QueuedSpinLockGuard lock(&periodLock_);
        running_ = false;
    }
    device_->RaiseDeviceChange();
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::Stop()
{
    KernelMutexHold hold(&setupMutex_);
    return StopLocked();
}

void AsioClientChannel::PushOutputPeriod(ULONG overdue)
{
    const ULONG frames = FramesPerPeriodLocked();
    // Once the device's stream has restarted, the node's output position belongs to the rings before it: the
    // output waits for the channel to follow the restart rather than play at a position that means nothing.
    if (running_ && node_ != nullptr && !restartRequested_)
    {
        LONG position = node_->Position();
        // The period was due when the input completed it; the input received since then is its lag.
        const ULONG lag = overdue * frames + node_->Backlog();
        const HRESULT result =
            router_->WriteOutput(&position, outputAddresses_, frames, SampleFormat, 0, 0, lag);
        node_->SetPosition(position);
        if (result < 0)
        {
            InterlockedOr(&status_, static_cast<LONG>(AsioStatusFlags::OutputFailed));
        }
    }
    if (++outputPeriodIndex_ >= periodsPerHalf_)
    {
        halfDone_[outputHalf_] = 0;
        outputPeriodIndex_ = 0;
        outputHalf_ ^= 1;
    }
    ComputeOutputAddressesLocked();
}

NTSTATUS AsioClientChannel::BufferDone(ULONG half)
{
    KernelMutexHold hold(&setupMutex_);
    if (!device_->IsOpen() || half >= 2 || node_ == nullptr || !IsRunning())
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG clock = device_->UpdateClockState();
    if (clock == 0)
    {
        InterlockedOr(&status_, static_cast<LONG>(AsioStatusFlags::NoClock));
    }
    else if (clock == 2)
    {
        InterlockedOr(&status_, static_cast<LONG>(AsioStatusFlags::ClockOtherRate));
    }
    const LONG snapshot = InterlockedCompareExchange(&status_, 0, 0);

    PVOID addresses[MAX_CHANNEL_GROUPS];
    bool hand = false;
    bool restart = false;
    {
        QueuedSpinLockGuard lock(&periodLock_);
        halfDone_[half] = 1;
        while (halfDone_[outputHalf_] != 0 && pendingOutputPeriods_ != 0)
        {
            PushOutputPeriod(pendingOutputPeriods_ - 1);
            --pendingOutputPeriods_;
        }
        halfState_[half] = 2;
        // A node that holds a whole period waits for the half the host has just released. A half a period
        // completion has handed already (0) is being handed outside the lock: handing it again would give
        // the node the same half twice, and the next period would land in a half the host now owns.
        if (halfState_[inputHalf_] == 2 && node_->Filled() >= node_->BufferFrames())
        {
            halfState_[inputHalf_] = 0;
            RtlCopyMemory(addresses, inputAddresses_, sizeof(addresses));
            hand = true;
        }
        if (restartRequested_ && half == 1)
        {
            restartRequested_ = false;
            restart = true;
        }
    }
    if (hand)
    {
        HandInputBuffers(addresses);
    }
    if (restart)
    {
        // The host's halves go on in turn, so its position goes on too, from the halves it was given: a half
        // signalled but not yet taken (the input has moved on to half 1 meanwhile) goes with the cleared
        // events. The resync the host was told of covers what the restart lost.
        ULONGLONG position;
        {
            QueuedSpinLockGuard lock(&periodLock_);
            const ULONGLONG halves = framesPerHalf_ != 0 ? samplePosition_ / framesPerHalf_ : 0;
            position = (halves > inputHalf_ ? halves - inputHalf_ : 0) * framesPerHalf_;
        }
        StopLocked();
        StartLocked(position);
    }
    return snapshot != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

bool AsioClientChannel::IsRunning()
{
    QueuedSpinLockGuard lock(&periodLock_);
    return running_;
}

ULONG AsioClientChannel::TakeStatusFlags()
{
    return static_cast<ULONG>(InterlockedExchange(&status_, 0));
}

void AsioClientChannel::AddStatusFlags(ULONG flags)
{
    InterlockedOr(&status_, static_cast<LONG>(flags));
}

ULONGLONG AsioClientChannel::SamplePosition()
{
    QueuedSpinLockGuard lock(&periodLock_);
    if (!running_)
    {
        samplePosition_ = 0;
    }
    return samplePosition_;
}

// ---- The router's callbacks ----

VOID AsioClientChannel::OnPeriodComplete(ClientNode* node)
{
    PVOID addresses[MAX_CHANNEL_GROUPS];
    bool hand = false;
    {
        QueuedSpinLockGuard lock(&periodLock_);
        const ULONG frames = FramesPerPeriodLocked();
        ++inputPeriodIndex_;
        samplePosition_ += frames;
        bool switched = false;
        if (inputPeriodIndex_ >= periodsPerHalf_)
        {
            halfState_[inputHalf_] = 1;
            inputPeriodIndex_ = 0;
            inputHalf_ ^= 1;
            switched = true;
        }
        ComputeInputAddressesLocked();
        if (startPending_)
        {
            // Output starts one period after the input's first period.
            const LONG position = node->Position();
            if (position >= 0)
            {
                node->SetPosition(position + static_cast<LONG>(frames));
            }
            startPending_ = false;
        }
        if (halfDone_[inputHalf_] != 0)
        {
            PushOutputPeriod(pendingOutputPeriods_);
        }
        else
        {
            ++pendingOutputPeriods_;
        }
        // Signalled under the lock: ReleaseEvents lets the objects go only after taking it.
        if (switched && signalledEvents_[inputHalf_] != nullptr)
        {
            KeSetEvent(signalledEvents_[inputHalf_], HalfEventIncrement, FALSE);
        }
        if (halfState_[inputHalf_] != 1)
        {
            halfState_[inputHalf_] = 0;
            RtlCopyMemory(addresses, inputAddresses_, sizeof(addresses));
            hand = true;
        }
    }
    if (hand)
    {
        node->NextBuffer(addresses, 0);
    }
}

VOID AsioClientChannel::OnConfigurationChanged(ClientNode* node, ULONG configId)
{
    bool stopped = false;
    {
        QueuedSpinLockGuard lock(&periodLock_);
        if (configId == config_.ConfigId)
        {
            return;
        }
        // The router detaches a node before it reports a new configuration, so a running stream has
        // stopped by now.
        stopped = running_;
        running_ = false;
    }
    DeviceConfigRecord record;
    router_->GetConfig(&record);
    ULONG frames;
    {
        QueuedSpinLockGuard lock(&periodLock_);
        config_ = record;
        RecomputePeriodsLocked();
        frames = FramesPerPeriodLocked();
    }
    if (record.MaxClientBufferFrames >= frames)
    {
        node->Configure(record, frames, BytesPerSample, 0, 0);
    }
    if (stopped)
    {
        device_->RaiseDeviceChange();
    }
}

VOID AsioClientChannel::OnNotify(ClientNode*, ULONG flags)
{
    if ((flags & RestartRequest) != 0)
    {
        {
            QueuedSpinLockGuard lock(&periodLock_);
            restartRequested_ = true;
        }
        // The device's stream broke and started again: samples were lost both ways and the positions start
        // afresh, which the host hears of before the channel follows at its next BufferDone of half 1.
        InterlockedOr(&status_, static_cast<LONG>(AsioStatusFlags::StreamRestarted));
    }
    if ((flags & ~RestartRequest) != 0)
    {
        InterlockedOr(&status_, static_cast<LONG>(flags & ~RestartRequest));
    }
}

// ---- Held waits and close ----

NTSTATUS AsioClientChannel::HoldWait(PIRP irp)
{
    KsAddIrpToCancelableQueue(&waitQueue_, &waitLock_, irp, KsListEntryTail, nullptr);
    return STATUS_PENDING;
}

void AsioClientChannel::CompleteWait()
{
    PIRP irp = KsRemoveIrpFromCancelableQueue(&waitQueue_, &waitLock_, KsListEntryHead, KsAcquireAndRemove);
    if (irp != nullptr)
    {
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 0;
        KsCompletePendingRequest(irp);
    }
}

void AsioClientChannel::Close()
{
    for (;;)
    {
        PIRP irp =
            KsRemoveIrpFromCancelableQueue(&waitQueue_, &waitLock_, KsListEntryHead, KsAcquireAndRemove);
        if (irp == nullptr)
        {
            break;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 0;
        KsCompletePendingRequest(irp);
    }
    {
        KernelMutexHold hold(&setupMutex_);
        StopLocked();
    }
    device_->RaiseDeviceChange();
    UnmapInputBuffers();
    UnmapOutputBuffers();
    ReleaseEvents();
    SetOwnerFile(nullptr);
    InterlockedExchange(&clientMode_, 0);
}
