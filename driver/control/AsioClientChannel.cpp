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

AsioClientChannel::AsioClientChannel(AsioChannelDevice* device) : m_device(device)
{
    KeInitializeMutex(&m_setupMutex, 0);
    KeInitializeSpinLock(&m_periodLock);
    KeInitializeSpinLock(&m_waitLock);
    m_waitQueue.Flink = m_waitQueue.Blink = &m_waitQueue;
    m_config.ConfigId = NoConfiguration;
}

// ---- Buffer size ----

ULONG AsioClientChannel::NegotiateWith(ULONG frames, const DeviceConfigRecord& record, ULONG rateIndex,
                                       ULONG granularity)
{
    ULONG limitOfHalf = 0;
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        // A running stream keeps its size.
        if (m_nodeExists && m_running && m_negotiatedSize != 0)
        {
            return m_negotiatedSize;
        }
        limitOfHalf = m_nodeExists ? m_framesPerHalf : 0;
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
    if (!m_device->IsOpen())
    {
        return 0;
    }
    DeviceConfigRecord record;
    ULONG rateIndex = 0;
    ULONG granularity = 0;
    if (!m_device->ReadRateConfig(&record, &rateIndex, &granularity))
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
    ULONG frames = m_negotiatedSize;
    if (m_config.SafetyFrames != 0)
    {
        while (frames > m_config.SafetyFrames)
        {
            periods *= 2;
            frames /= 2;
        }
    }
    m_periodsPerHalf = periods;
    m_inputPeriodIndex = periods - 1;
}

ULONG AsioClientChannel::FramesPerPeriodLocked() const
{
    return m_periodsPerHalf != 0 ? m_framesPerHalf / m_periodsPerHalf : 0;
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
        QueuedSpinLockGuard lock(&m_periodLock);
        if (frames == m_negotiatedSize || !setUpBegun)
        {
            return followUp;
        }
    }
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        m_negotiatedSize = frames;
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
        m_device->MarkBufferSizeChanged();
    }
    if ((followUp & AsioFollowUp::RaiseDeviceChange) != 0)
    {
        m_device->RaiseDeviceChange();
    }
    return status;
}

ULONG AsioClientChannel::ReportedBufferSize()
{
    ULONG negotiated;
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        negotiated = m_negotiatedSize;
    }
    return HasOwnerFile() && negotiated != 0 ? negotiated : CurrentAsioBufferSize.Get();
}

ULONG AsioClientChannel::OnSampleRateRequest(ULONG rate)
{
    CurrentSampleRate.Set(rate);
    ULONG negotiated;
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        if (m_running)
        {
            return AsioFollowUp::None;
        }
        negotiated = m_negotiatedSize;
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
    InterlockedExchangePointer(&m_ownerFile, file);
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
    m_state |= stateBit;

    {
        QueuedSpinLockGuard lock(&m_periodLock);
        if (m_framesPerHalf == 0 || halfFrames < m_framesPerHalf)
        {
            m_framesPerHalf = halfFrames;
        }
        PVOID(*mirror)[AsioMaxChannels] = stateBit == StateInputMapped ? m_inputMapped : m_outputMapped;
        for (ULONG half = 0; half < 2; ++half)
        {
            for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
            {
                mirror[half][channel] = direction.Mapped[half][channel];
            }
        }
    }

    if ((m_state & (StateInputMapped | StateOutputMapped)) == (StateInputMapped | StateOutputMapped) &&
        m_node == nullptr)
    {
        m_router = m_device->Router();
        m_node = m_router != nullptr ? m_router->CreateClientNode(this) : nullptr;
        if (m_node != nullptr)
        {
            ULONG forced;
            {
                QueuedSpinLockGuard lock(&m_periodLock);
                m_nodeExists = true;
                forced = m_config.ConfigId + 1;
            }
            // A fresh copy of the router's configuration and a configured node.
            OnConfigurationChanged(m_node, forced);
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::MapInputBuffers(const BufferTableRecord& table)
{
    KernelMutexHold hold(&m_setupMutex);
    return MapBuffers(m_input, table, StateInputMapped);
}

NTSTATUS AsioClientChannel::MapOutputBuffers(const BufferTableRecord& table)
{
    KernelMutexHold hold(&m_setupMutex);
    return MapBuffers(m_output, table, StateOutputMapped);
}

void AsioClientChannel::ReleaseNode()
{
    if (m_node == nullptr)
    {
        return;
    }
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        m_nodeExists = false;
        m_running = false;
    }
    // Detached and unlinked under the router's locks: no period can reach this channel afterwards.
    m_router->ReleaseClientNode(m_node);
    m_node = nullptr;
}

void AsioClientChannel::UnmapBuffers(Direction& direction, ULONG stateBit)
{
    // The node goes before the buffers it writes into.
    ReleaseNode();
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        PVOID(*mirror)[AsioMaxChannels] = stateBit == StateInputMapped ? m_inputMapped : m_outputMapped;
        RtlZeroMemory(mirror, sizeof(m_inputMapped));
        if ((m_state & ~stateBit & (StateInputMapped | StateOutputMapped)) == 0)
        {
            m_framesPerHalf = 0;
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
    m_state &= ~stateBit;
}

void AsioClientChannel::UnmapInputBuffers()
{
    KernelMutexHold hold(&m_setupMutex);
    UnmapBuffers(m_input, StateInputMapped);
}

void AsioClientChannel::UnmapOutputBuffers()
{
    KernelMutexHold hold(&m_setupMutex);
    UnmapBuffers(m_output, StateOutputMapped);
}

// ---- Events ----

NTSTATUS AsioClientChannel::SetEvents(HANDLE half0, HANDLE half1)
{
    KernelMutexHold hold(&m_setupMutex);
    if (m_eventHandles[0] != 0 || m_eventHandles[1] != 0)
    {
        return STATUS_SUCCESS;
    }
    const HANDLE handles[2] = {half0, half1};
    PKEVENT objects[2] = {};
    for (ULONG half = 0; half < 2; ++half)
    {
        m_eventHandles[half] = reinterpret_cast<ULONG_PTR>(handles[half]);
        PVOID object = nullptr;
        // An event that cannot be referenced stays null and is never signalled.
        if (NT_SUCCESS(ObReferenceObjectByHandle(handles[half], EVENT_MODIFY_STATE, *ExEventObjectType,
                                                 UserMode, &object, nullptr)))
        {
            objects[half] = static_cast<PKEVENT>(object);
        }
    }
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        m_signalledEvents[0] = objects[0];
        m_signalledEvents[1] = objects[1];
    }
    m_events[0] = objects[0];
    m_events[1] = objects[1];
    m_state |= StateEventsHeld;
    return STATUS_SUCCESS;
}

void AsioClientChannel::ReleaseEvents()
{
    KernelMutexHold hold(&m_setupMutex);
    {
        // The period work signals only under this lock, so the objects may go once it is let go.
        QueuedSpinLockGuard lock(&m_periodLock);
        m_signalledEvents[0] = nullptr;
        m_signalledEvents[1] = nullptr;
    }
    for (ULONG half = 0; half < 2; ++half)
    {
        if (m_events[half] != nullptr)
        {
            ObDereferenceObject(m_events[half]);
        }
        m_events[half] = nullptr;
        m_eventHandles[half] = 0;
    }
    m_state &= ~StateEventsHeld;
}

// ---- Streaming ----

void AsioClientChannel::ComputeInputAddressesLocked()
{
    const ULONG offset = m_inputPeriodIndex * FramesPerPeriodLocked() * BytesPerSample;
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        m_inputAddresses[channel] = Offset(m_inputMapped[m_inputHalf][channel], offset);
    }
}

void AsioClientChannel::ComputeOutputAddressesLocked()
{
    const ULONG offset = m_outputPeriodIndex * FramesPerPeriodLocked() * BytesPerSample;
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        m_outputAddresses[channel] = Offset(m_outputMapped[m_outputHalf][channel], offset);
    }
}

void AsioClientChannel::HandInputBuffers(PVOID const* addresses)
{
    m_node->NextBuffer(addresses, 0);
}

NTSTATUS AsioClientChannel::StartLocked(ULONGLONG position)
{
    if (!m_device->IsOpen() || m_node == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // A configuration applied while the node was detached reached only the router: the node takes it
    // now, or the router would detach it again at its first period.
    DeviceConfigRecord current;
    m_router->GetConfig(&current);
    OnConfigurationChanged(m_node, current.ConfigId);
    PVOID addresses[MAX_CHANNEL_GROUPS];
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        for (PKEVENT event : m_signalledEvents)
        {
            if (event != nullptr)
            {
                KeClearEvent(event);
            }
        }
        RecomputePeriodsLocked();
        m_inputHalf = 0;
        m_halfDone[0] = 0;
        m_halfDone[1] = 1;
        // Half 0 goes to the node below.
        m_halfState[0] = 0;
        m_halfState[1] = 2;
        m_outputHalf = 1;
        m_outputPeriodIndex = 0;
        m_pendingOutputPeriods = 0;
        m_inputPeriodIndex = m_periodsPerHalf - 1;
        m_startPending = true;
        ComputeInputAddressesLocked();
        ComputeOutputAddressesLocked();
        m_samplePosition = position;
        RtlCopyMemory(addresses, m_inputAddresses, sizeof(addresses));
    }
    HandInputBuffers(addresses);
    // An attach the router refuses (a period below the minimum) is a failed start.
    if (m_router->AttachClient(m_node, true) < 0)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // The host waits for halves that only a running device stream gives: a start the device refused (a
    // request it stalled or left unanswered) fails here, and the status asks the host to set up again.
    const NTSTATUS streaming = m_device->AwaitDeviceStream();
    if (!NT_SUCCESS(streaming))
    {
        m_router->AttachClient(m_node, false);
        InterlockedOr(&m_status, static_cast<LONG>(AsioStatusFlags::ResetRequest));
        return streaming;
    }
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        m_running = true;
    }
    m_device->RaiseDeviceChange();
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::Start()
{
    KernelMutexHold hold(&m_setupMutex);
    // The host starts afresh; a restart of the stream keeps what the host has still to hear of.
    InterlockedExchange(&m_status, 0);
    return StartLocked(0);
}

NTSTATUS AsioClientChannel::StopLocked()
{
    if (!m_device->IsOpen() || m_node == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    m_router->AttachClient(m_node, false);
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        m_running = false;
    }
    m_device->RaiseDeviceChange();
    return STATUS_SUCCESS;
}

NTSTATUS AsioClientChannel::Stop()
{
    KernelMutexHold hold(&m_setupMutex);
    return StopLocked();
}

void AsioClientChannel::PushOutputPeriod(ULONG overdue)
{
    const ULONG frames = FramesPerPeriodLocked();
    // Once the device's stream has restarted, the node's output position belongs to the rings before it: the
    // output waits for the channel to follow the restart rather than play at a position that means nothing.
    if (m_running && m_node != nullptr && !m_restartRequested)
    {
        LONG position = m_node->Position();
        // The period was due when the input completed it; the input received since then is its lag.
        const ULONG lag = overdue * frames + m_node->Backlog();
        const HRESULT result =
            m_router->WriteOutput(&position, m_outputAddresses, frames, SampleFormat, 0, 0, lag);
        m_node->SetPosition(position);
        if (result < 0)
        {
            InterlockedOr(&m_status, static_cast<LONG>(AsioStatusFlags::OutputFailed));
        }
    }
    if (++m_outputPeriodIndex >= m_periodsPerHalf)
    {
        m_halfDone[m_outputHalf] = 0;
        m_outputPeriodIndex = 0;
        m_outputHalf ^= 1;
    }
    ComputeOutputAddressesLocked();
}

NTSTATUS AsioClientChannel::BufferDone(ULONG half)
{
    KernelMutexHold hold(&m_setupMutex);
    if (!m_device->IsOpen() || half >= 2 || m_node == nullptr || !IsRunning())
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG clock = m_device->UpdateClockState();
    if (clock == 0)
    {
        InterlockedOr(&m_status, static_cast<LONG>(AsioStatusFlags::NoClock));
    }
    else if (clock == 2)
    {
        InterlockedOr(&m_status, static_cast<LONG>(AsioStatusFlags::ClockOtherRate));
    }
    const LONG snapshot = InterlockedCompareExchange(&m_status, 0, 0);

    PVOID addresses[MAX_CHANNEL_GROUPS];
    bool hand = false;
    bool restart = false;
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        m_halfDone[half] = 1;
        while (m_halfDone[m_outputHalf] != 0 && m_pendingOutputPeriods != 0)
        {
            PushOutputPeriod(m_pendingOutputPeriods - 1);
            --m_pendingOutputPeriods;
        }
        m_halfState[half] = 2;
        // A node that holds a whole period waits for the half the host has just released. A half a period
        // completion has handed already (0) is being handed outside the lock: handing it again would give
        // the node the same half twice, and the next period would land in a half the host now owns.
        if (m_halfState[m_inputHalf] == 2 && m_node->Filled() >= m_node->BufferFrames())
        {
            m_halfState[m_inputHalf] = 0;
            RtlCopyMemory(addresses, m_inputAddresses, sizeof(addresses));
            hand = true;
        }
        if (m_restartRequested && half == 1)
        {
            m_restartRequested = false;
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
            QueuedSpinLockGuard lock(&m_periodLock);
            const ULONGLONG halves = m_framesPerHalf != 0 ? m_samplePosition / m_framesPerHalf : 0;
            position = (halves > m_inputHalf ? halves - m_inputHalf : 0) * m_framesPerHalf;
        }
        StopLocked();
        StartLocked(position);
    }
    return snapshot != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

bool AsioClientChannel::IsRunning()
{
    QueuedSpinLockGuard lock(&m_periodLock);
    return m_running;
}

ULONG AsioClientChannel::TakeStatusFlags()
{
    return static_cast<ULONG>(InterlockedExchange(&m_status, 0));
}

void AsioClientChannel::AddStatusFlags(ULONG flags)
{
    InterlockedOr(&m_status, static_cast<LONG>(flags));
}

ULONGLONG AsioClientChannel::SamplePosition()
{
    QueuedSpinLockGuard lock(&m_periodLock);
    if (!m_running)
    {
        m_samplePosition = 0;
    }
    return m_samplePosition;
}

// ---- The router's callbacks ----

VOID AsioClientChannel::OnPeriodComplete(ClientNode* node)
{
    PVOID addresses[MAX_CHANNEL_GROUPS];
    bool hand = false;
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        const ULONG frames = FramesPerPeriodLocked();
        ++m_inputPeriodIndex;
        m_samplePosition += frames;
        bool switched = false;
        if (m_inputPeriodIndex >= m_periodsPerHalf)
        {
            m_halfState[m_inputHalf] = 1;
            m_inputPeriodIndex = 0;
            m_inputHalf ^= 1;
            switched = true;
        }
        ComputeInputAddressesLocked();
        if (m_startPending)
        {
            // Output starts one period after the input's first period.
            const LONG position = node->Position();
            if (position >= 0)
            {
                node->SetPosition(position + static_cast<LONG>(frames));
            }
            m_startPending = false;
        }
        if (m_halfDone[m_inputHalf] != 0)
        {
            PushOutputPeriod(m_pendingOutputPeriods);
        }
        else
        {
            ++m_pendingOutputPeriods;
        }
        // Signalled under the lock: ReleaseEvents lets the objects go only after taking it.
        if (switched && m_signalledEvents[m_inputHalf] != nullptr)
        {
            KeSetEvent(m_signalledEvents[m_inputHalf], HalfEventIncrement, FALSE);
        }
        if (m_halfState[m_inputHalf] != 1)
        {
            m_halfState[m_inputHalf] = 0;
            RtlCopyMemory(addresses, m_inputAddresses, sizeof(addresses));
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
        QueuedSpinLockGuard lock(&m_periodLock);
        if (configId == m_config.ConfigId)
        {
            return;
        }
        // The router detaches a node before it reports a new configuration, so a running stream has
        // stopped by now.
        stopped = m_running;
        m_running = false;
    }
    DeviceConfigRecord record;
    m_router->GetConfig(&record);
    ULONG frames;
    {
        QueuedSpinLockGuard lock(&m_periodLock);
        m_config = record;
        RecomputePeriodsLocked();
        frames = FramesPerPeriodLocked();
    }
    if (record.MaxClientBufferFrames >= frames)
    {
        node->Configure(record, frames, BytesPerSample, 0, 0);
    }
    if (stopped)
    {
        m_device->RaiseDeviceChange();
    }
}

VOID AsioClientChannel::OnNotify(ClientNode*, ULONG flags)
{
    if ((flags & RestartRequest) != 0)
    {
        {
            QueuedSpinLockGuard lock(&m_periodLock);
            m_restartRequested = true;
        }
        // The device's stream broke and started again: samples were lost both ways and the positions start
        // afresh, which the host hears of before the channel follows at its next BufferDone of half 1.
        InterlockedOr(&m_status, static_cast<LONG>(AsioStatusFlags::StreamRestarted));
    }
    if ((flags & ~RestartRequest) != 0)
    {
        InterlockedOr(&m_status, static_cast<LONG>(flags & ~RestartRequest));
    }
}

// ---- Held waits and close ----

NTSTATUS AsioClientChannel::HoldWait(PIRP irp)
{
    KsAddIrpToCancelableQueue(&m_waitQueue, &m_waitLock, irp, KsListEntryTail, nullptr);
    return STATUS_PENDING;
}

void AsioClientChannel::CompleteWait()
{
    PIRP irp = KsRemoveIrpFromCancelableQueue(&m_waitQueue, &m_waitLock, KsListEntryHead, KsAcquireAndRemove);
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
            KsRemoveIrpFromCancelableQueue(&m_waitQueue, &m_waitLock, KsListEntryHead, KsAcquireAndRemove);
        if (irp == nullptr)
        {
            break;
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 0;
        KsCompletePendingRequest(irp);
    }
    {
        KernelMutexHold hold(&m_setupMutex);
        StopLocked();
    }
    m_device->RaiseDeviceChange();
    UnmapInputBuffers();
    UnmapOutputBuffers();
    ReleaseEvents();
    SetOwnerFile(nullptr);
    InterlockedExchange(&m_clientMode, 0);
}
