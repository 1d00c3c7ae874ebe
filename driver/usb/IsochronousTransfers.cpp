/*
 * Keeps a ring of isochronous USB transfers in flight and moves audio between them and the
 * engine's callbacks. One primary pipe sets the pace: its transfers start up with silence, then
 * the other pipes join slot by slot, and from there each completion is processed, advances the
 * schedule and sends the slot out again. Frame counts of received packets size the output. The
 * schedule lock guards sizes, history and start frames; the cancel lock guards which transfer and
 * IRP a slot holds. A stop lowers the running flag, cancels, waits until the pipes are idle and
 * only then frees.
 */
#include "usb/IsochronousTransfers.h"

#include "engine/QueuedSpinLock.h"

#include "PoolTags.h"

namespace
{

// Status values compared by value: the names our USB headers give them differ from the ones the
// isochronous schedule speaks of.
constexpr USBD_STATUS ScheduleMissed = static_cast<USBD_STATUS>(0xC0000A00); // not accessed in its frame
constexpr USBD_STATUS UrbBusy = static_cast<USBD_STATUS>(0xC0010000);        // the URB was taken back
// The USBD code as an NTSTATUS, so that IsTerminal can switch on it beside the ordinary status
// codes.
constexpr NTSTATUS DeviceGone = static_cast<NTSTATUS>(USBD_STATUS_DEVICE_GONE);

constexpr LONGLONG StopWaitTimeout = -50000000LL; // 5 s, relative

// Statuses after which a transfer is not resubmitted.
bool IsTerminal(NTSTATUS status, bool deviceGoneIsTerminal)
{
    switch (status)
    {
    case STATUS_CANCELLED:
    case STATUS_UNSUCCESSFUL:
    case STATUS_ACCESS_VIOLATION:
    case STATUS_DEVICE_NOT_CONNECTED:
    case STATUS_NO_SUCH_DEVICE:
        return true;
    case DeviceGone:
        // Primary completions pass true. Secondary ones pass false and end through the running
        // flag instead, which ProcessPackets has cleared for a device that left.
        return deviceGoneIsTerminal;
    default:
        // ScheduleMissed from a single input packet ends up here, so the slot goes on after it.
        return false;
    }
}

ULONG UrbBytes(ULONG packets)
{
    return static_cast<ULONG>(GET_ISO_URB_SIZE(packets));
}
} // namespace

// m_scheduleLock covers the sizer, history, lateness and slot records, m_cancelLock the hand-over
// of transfers and IRPs between completions and a stop. They are separate because the cancel lock
// stays held while IoCancelIrp runs completion routines, and those take the schedule lock.
IsochronousTransfers::IsochronousTransfers(UsbTransport* transport)
    : m_transport(transport), m_device(transport->Device()), m_scheduleLock(), m_cancelLock()
{
    KeInitializeSpinLock(&m_scheduleLock);
    KeInitializeSpinLock(&m_cancelLock);
}

ULONGLONG IsochronousTransfers::FramesTransferred() const
{
    // Exchanging 0 for 0 changes nothing but reads all 64 bits at once; a plain load could be torn
    // on a 32-bit processor while a completion adds to the count.
    return static_cast<ULONGLONG>(
        InterlockedCompareExchange64(const_cast<volatile LONG64*>(&m_completedFrames), 0, 0));
}

LONG IsochronousTransfers::GetCallbackDelay() const
{
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_callbackDelay), 0, 0);
}

void IsochronousTransfers::SetCallbackDelay(LONG delay)
{
    InterlockedExchange(&m_callbackDelay, delay);
}

ULONG IsochronousTransfers::MeasuredRate()
{
    // Completions update the sizer under this lock, so the caller must not hold it already.
    QueuedSpinLockGuard hold(&m_scheduleLock);
    return m_sizer.MeasuredRate();
}

// ---- Start ----

void IsochronousTransfers::CollectPipes()
{
    m_pipeCount = 0;
    m_primary = nullptr;
    m_hasInput = false;
    m_hasOutput = false;
    StreamPipe* lastInput = nullptr;
    StreamPipe* lastOutput = nullptr;
    UsbPipe* pipe = nullptr;
    ULONG index = 0;
    while (m_transport->NextPipe(&pipe, &index))
    {
        const bool hasFormat =
            pipe->Format.HasFormat && pipe->Buffers[0] != nullptr && !pipe->IsBulkOrInterrupt();
        // Feedback pipes get the pipe request too although they are not streamed, and so do pipes
        // beyond MaxStreamPipes, since the request comes before the test of the count.
        if (hasFormat || pipe->Format.IsFeedback)
        {
            m_transport->PipeRequest(pipe->Info.PipeHandle, true);
        }
        if (!hasFormat || m_pipeCount == MaxStreamPipes)
        {
            continue;
        }
        StreamPipe& stream = m_pipes[m_pipeCount++];
        // Clears the slots and the counters of outstanding, completed and nested transfers left by
        // an earlier stream. It has to come before the event below is initialised.
        RtlZeroMemory(&stream, sizeof(stream));
        stream.Pipe = pipe;
        stream.Output = pipe->IsOutput();
        stream.BytesPerSampleFrame = pipe->Format.Channels * pipe->Format.SubslotSize;
        stream.BufferBytes = FramesPerTransferBuffer * pipe->BytesPerFrame;
        const ULONG pipesOfDirection =
            stream.Output ? m_transport->AudioOutputPipeCount() : m_transport->AudioInputPipeCount();
        // With several pipes in one direction, first channels 0, 2 and 4 give pairs 0, 1 and 2; a
        // lone pipe is pair 0 wherever its channels begin.
        stream.ChannelPair = pipesOfDirection > 1 ? pipe->FirstChannel / 2 : 0;
        KeInitializeEvent(&stream.Idle, NotificationEvent, FALSE);
        if (stream.Output)
        {
            for (ULONG b = 0; b < TransferBuffersPerPipe; ++b)
            {
                // Start-up rounds send these buffers before the engine has delivered anything, so
                // they must hold silence.
                RtlZeroMemory(pipe->Buffers[b], stream.BufferBytes);
            }
            m_hasOutput = true;
            lastOutput = &stream;
        }
        else
        {
            m_hasInput = true;
            lastInput = &stream;
        }
    }
    // An input pipe is preferred because its packet sizes feed the history that sizes the output.
    // The last one found wins; without input the last output pipe sets the pace.
    m_primary = lastInput != nullptr ? lastInput : lastOutput;
    if (m_primary != nullptr)
    {
        m_primary->Primary = true;
    }
}

NTSTATUS IsochronousTransfers::StartTransfers(const UsbStreamCallbacks& callbacks, ULONG holdBack)
{
    // A start that arrives while another start or stop is under way is turned away and changes
    // nothing.
    if (m_changing)
    {
        return STATUS_DEVICE_NOT_READY;
    }
    m_changing = true;
    const NTSTATUS status = Start(callbacks, holdBack);
    m_changing = false;
    return status;
}

NTSTATUS IsochronousTransfers::StopTransfers()
{
    if (m_changing)
    {
        // A stop inside a start or stop (a wait of the outer one ran it): the outer one decides.
        m_transport->ClearTransfersRunning();
        return STATUS_DEVICE_NOT_READY;
    }
    m_changing = true;
    const NTSTATUS status = Stop();
    m_changing = false;
    return status;
}

NTSTATUS IsochronousTransfers::Start(const UsbStreamCallbacks& callbacks, ULONG holdBack)
{
    if (m_active)
    {
        Stop();
    }
    m_callbacks = callbacks;
    NTSTATUS status = m_transport->SelectStreamingInterfaces(true);
    // Set before the status is looked at: Stop does nothing for an inactive stream, and a failed
    // selection still has to be undone by it.
    m_active = true;
    if (!NT_SUCCESS(status))
    {
        Stop();
        return status;
    }
    CollectPipes();
    if (m_primary == nullptr)
    {
        // Without a streamable pipe the start succeeds with nothing in flight. The stream still
        // counts as active, so a later stop deselects the interfaces.
        return STATUS_SUCCESS;
    }

    m_packetsPerFrame = m_transport->PacketsPerFrame();
    m_packetsPerBuffer = m_transport->PacketsPerTransferBuffer();
    // Output packets never exceed what the output pipe (or, for input alone, the input pipe) carries.
    StreamPipe* sizing = m_primary;
    for (ULONG i = 0; i < m_pipeCount; ++i)
    {
        if (m_pipes[i].Output)
        {
            sizing = &m_pipes[i];
        }
    }
    // A 294-byte packet of 6-byte sample frames carries 49. The test for zero keeps a format
    // without a frame size from dividing by zero.
    const ULONG maxPacketFrames = sizing->BytesPerSampleFrame != 0
                                      ? sizing->Pipe->Info.MaximumPacketSize / sizing->BytesPerSampleFrame
                                      : 0;

    const LONG delay = GetCallbackDelay();
    // The delay fixes the depth of the ring for the whole stream, and the hold-back how many
    // silent rounds each slot makes first. A delay of 3 gives 10 transfers, and a hold-back of 25
    // then gives 3 rounds.
    m_transfersInFlight = TransfersInFlight(delay);
    m_startupRounds = StartupRounds(m_transfersInFlight, holdBack);
    ULONG frame = 0;
    if (!NT_SUCCESS(m_transport->GetCurrentFrame(&frame)))
    {
        frame = 0;
    }
    // The first transfer starts 8 frames ahead, which leaves time to build and submit the ring
    // before its frame comes up.
    ULONG runningStart = frame + 8;
    {
        QueuedSpinLockGuard hold(&m_scheduleLock);
        m_sizer.Start(m_transport->NominalRate(), m_transport->IsHighSpeed(), maxPacketFrames);
        m_history.Reset();
        m_lateness.Start();
        // -1 means undecided: the first start-up completion measures its lateness and replaces it.
        m_startOffset = -1;
        m_deliveryKnown = false;
        m_totalInFlight = 0;
        m_streamStartFrame = runningStart;
        RtlZeroMemory(m_slots, sizeof(m_slots));
    }
    InterlockedExchange64(&m_completedFrames, 0);

    ULONG created = 0;
    status = STATUS_SUCCESS;
    for (ULONG slot = 0; slot < m_transfersInFlight; ++slot)
    {
        SlotSnapshot snapshot;
        {
            QueuedSpinLockGuard hold(&m_scheduleLock);
            SlotRecord& record = m_slots[slot];
            // Slots follow each other without a gap. With one frame per slot and the current frame
            // at 100, they start at 108, 109, 110 and so on, and m_totalInFlight ends as the
            // length of the ring in frames.
            record.NextStartFrame = runningStart;
            record.PacketCount = m_sizer.SizeSlot(false, m_history, record.Sizes, &record.Total);
            m_totalInFlight += record.PacketCount / m_packetsPerFrame;
            runningStart += record.PacketCount / m_packetsPerFrame;
        }
        TakeSnapshot(slot, &snapshot);
        // Only the primary pipe gets transfers here; the others join when a slot's start-up
        // counter reaches its last round.
        IsoTransfer* transfer = CreateTransfer(*m_primary, slot, snapshot.NextStartFrame, m_startupRounds);
        if (transfer == nullptr)
        {
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        m_primary->Slots[slot] = transfer;
        Prepare(transfer, snapshot);
        ++created;
    }

    InterlockedExchange(&m_errorFlags, 0);
    // The flag has to be up before the first submission, because a completion that finds it down
    // retires its transfer.
    m_transport->SetTransfersRunning();
    NTSTATUS submitted = STATUS_SUCCESS;
    for (ULONG slot = 0; slot < created && IsRunning(); ++slot)
    {
        submitted = Submit(m_primary->Slots[slot], OnPrimaryComplete, true);
    }
    if (NT_SUCCESS(status))
    {
        status = submitted;
    }
    // Submit reports success once the call was made, so a stream that broke down in a completion
    // during the loop shows only in the flag.
    if (NT_SUCCESS(status) && !IsRunning())
    {
        status = STATUS_UNSUCCESSFUL;
    }
    if (!NT_SUCCESS(status))
    {
        // Nobody stops a stream whose start failed: take back what was started.
        Stop();
    }
    return status;
}

// ---- Transfers ----

IsoTransfer* IsochronousTransfers::CreateTransfer(StreamPipe& pipe, ULONG slot, ULONG startFrame,
                                                  ULONG startupCounter)
{
    // Received data needs a buffer of its own in each slot; a slot without one makes the creation
    // fail.
    if (!pipe.Output && pipe.Pipe->Buffers[slot] == nullptr)
    {
        return nullptr;
    }
    auto* transfer = static_cast<IsoTransfer*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(IsoTransfer), TagTransferObject));
    if (transfer == nullptr)
    {
        return nullptr;
    }
    RtlZeroMemory(transfer, sizeof(IsoTransfer));
    transfer->Irp = IoAllocateIrp(static_cast<CCHAR>(m_device->NextDeviceObject->StackSize + 1), FALSE);
    // Sized for the largest transfer of the stream, so that the primary can prepare the same URB
    // again with any packet count up to that.
    transfer->Urb =
        static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, UrbBytes(m_packetsPerBuffer), TagUrb));
    if (transfer->Irp == nullptr || transfer->Urb == nullptr)
    {
        // The object was zeroed above, so FreeTransfer can tell which of the two allocations
        // succeeded.
        FreeTransfer(transfer);
        return nullptr;
    }
    transfer->Slot = slot;
    transfer->StartFrame = startFrame;
    transfer->Pipe = &pipe;
    transfer->StartupCounter = startupCounter;
    transfer->Owner = this;
    return transfer;
}

void IsochronousTransfers::FreeTransfer(IsoTransfer* transfer)
{
    // Null for a primary transfer that Retire has been through, as it frees the IRP itself.
    if (transfer->Irp != nullptr)
    {
        IoFreeIrp(transfer->Irp);
    }
    if (transfer->Urb != nullptr)
    {
        ExFreePoolWithTag(transfer->Urb, TagUrb);
    }
    ExFreePoolWithTag(transfer, TagTransferObject);
}

void IsochronousTransfers::Prepare(IsoTransfer* transfer, const SlotSnapshot& slot)
{
    StreamPipe& pipe = *transfer->Pipe;
    // Held to the count the URB was allocated for; a larger one would write packet entries past
    // its end.
    const ULONG packets = slot.PacketCount < m_packetsPerBuffer ? slot.PacketCount : m_packetsPerBuffer;
    PURB urb = transfer->Urb;
    RtlZeroMemory(urb, UrbBytes(packets));
    auto& iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(UrbBytes(packets));
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe.Pipe->Info.PipeHandle;
    iso.NumberOfPackets = packets;
    PVOID buffer = pipe.Pipe->Buffers[transfer->Slot];
    if (pipe.Output)
    {
        ULONG offset = 0;
        for (ULONG i = 0; i < packets; ++i)
        {
            // Output packets lie end to end: 44 and 45 sample frames of 6 bytes give offsets 0 and
            // 264 and a total of 534 bytes.
            iso.IsoPacket[i].Offset = offset;
            iso.IsoPacket[i].Length = slot.Sizes[i] * pipe.BytesPerSampleFrame;
            offset += iso.IsoPacket[i].Length;
        }
        iso.TransferBufferLength = offset;
        iso.TransferFlags = USBD_TRANSFER_DIRECTION_OUT;
        if (transfer->StartupCounter == 0)
        {
            // The engine gets the address of the buffer pointer and may leave another buffer or
            // null there. The previous slot's start and total let it relate this frame to the one
            // before. No lock is held during the call.
            m_callbacks.OutputFrame(m_callbacks.Context, transfer->StartFrame, slot.Total, pipe.ChannelPair,
                                    &buffer, 0, slot.PreviousSlotStartFrame, slot.PreviousSlotTotal);
            if (buffer == nullptr)
            {
                // The engine had nothing for this frame: the slot's own buffer goes out as silence.
                buffer = pipe.Pipe->Buffers[transfer->Slot];
                RtlZeroMemory(buffer, offset);
            }
        }
        else
        {
            // In a start-up round the engine is not asked, and the slot's own buffer goes out as
            // silence.
            RtlZeroMemory(buffer, pipe.BufferBytes);
        }
    }
    else
    {
        const ULONG maxPacket = pipe.Pipe->Info.MaximumPacketSize;
        for (ULONG i = 0; i < packets; ++i)
        {
            // What the device will send is not known yet, so each packet gets room for the
            // maximum: with 392 bytes the offsets are 0, 392 and 784. ProcessInput closes the gaps
            // these leave.
            iso.IsoPacket[i].Offset = i * maxPacket;
        }
        iso.TransferBufferLength = packets * maxPacket;
        iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    }
    // Holds whichever buffer was chosen above; the completion hands this same pointer back through
    // OutputBufferDone.
    iso.TransferBuffer = buffer;
    // Only the primary may leave the choice of frame to the USB stack. A secondary has to run in
    // the frames of its slot, so it names its start frame in every case.
    if (pipe.Primary && transfer->StartFrame == AsapStartFrame)
    {
        iso.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    }
    else
    {
        iso.StartFrame = transfer->StartFrame;
    }
}

NTSTATUS IsochronousTransfers::Submit(IsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine, bool counted)
{
    StreamPipe& pipe = *transfer->Pipe;
    // Outstanding counts transfers, not submissions: the primary's resubmissions pass false and
    // keep the count of their first one until Retire.
    if (counted)
    {
        InterlockedIncrement(&pipe.Outstanding);
    }
    PIRP irp = transfer->Irp;
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = transfer->Urb;
    IoSetCompletionRoutine(irp, routine, transfer, TRUE, TRUE, TRUE);
    // Keeps the device from being removed while the transfer is out. The completion routine
    // releases it with the same tag, so it must be taken before the call below.
    if (!m_device->AcquireRemoveLock(transfer))
    {
        // The transfer never went out, so no completion will take the count back or wake a stop
        // that waits for it.
        if (counted && InterlockedDecrement(&pipe.Outstanding) == 0)
        {
            KeSetEvent(&pipe.Idle, IO_NO_INCREMENT, FALSE);
        }
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The transfer may complete, and a secondary one be freed, before IofCallDriver returns.
    volatile LONG* nesting = &pipe.Nesting[transfer->Slot];
    // Above zero while this call is on the stack. A completion that finds it so ran inside its own
    // submission, which ProcessPackets treats as a broken schedule once the start-up is over. The
    // counter belongs to the pipe and so outlives the transfer.
    InterlockedIncrement(nesting);
    IoCallDriver(m_device->NextDeviceObject, irp);
    InterlockedDecrement(nesting);
    // A failure of the call reaches the completion routine, which deals with it.
    return STATUS_SUCCESS;
}

// ---- Schedule ----

void IsochronousTransfers::TakeSnapshot(ULONG slot, SlotSnapshot* snapshot)
{
    // Copies the slot under the lock so that Prepare can fill the URB and call the engine without
    // holding it.
    QueuedSpinLockGuard hold(&m_scheduleLock);
    const SlotRecord& record = m_slots[slot];
    // The slots form a ring, so the one before slot 0 is the last in use.
    const SlotRecord& previous = m_slots[slot == 0 ? m_transfersInFlight - 1 : slot - 1];
    snapshot->NextStartFrame = record.NextStartFrame;
    snapshot->PacketCount = record.PacketCount;
    RtlCopyMemory(snapshot->Sizes, record.Sizes, sizeof(record.Sizes));
    snapshot->Total = record.Total;
    snapshot->PreviousSlotStartFrame = previous.NextStartFrame;
    snapshot->PreviousSlotTotal = previous.Total;
}

void IsochronousTransfers::AdvanceSchedule(IsoTransfer* transfer, SlotSnapshot* snapshot)
{
    const ULONG slot = transfer->Slot;
    {
        QueuedSpinLockGuard hold(&m_scheduleLock);
        SlotRecord& record = m_slots[slot];
        // Transfers of several pipes share a slot and a round. Each pipe counts its own
        // completions, and whichever gets here first advances the record; the others find Round
        // caught up and just take the result.
        const LONG completions = transfer->Pipe->Completions[slot];
        if (record.Round < completions)
        {
            // The first completion of this round in the slot: everything in flight moves on by one transfer.
            record.Round = completions;
            const auto& iso = transfer->Urb->UrbIsochronousTransfer;
            const ULONG completed = iso.NumberOfPackets / m_packetsPerFrame;
            // While the stream runs the sizes follow the input history; otherwise they come from
            // the sizer's fractional step.
            record.PacketCount = m_sizer.SizeSlot(IsRunning(), m_history, record.Sizes, &record.Total);
            const ULONG oldTotal = m_totalInFlight;
            m_totalInFlight = m_totalInFlight - completed + record.PacketCount / m_packetsPerFrame;
            record.PreviousTotals[0] = record.PreviousTotals[1];
            record.PreviousTotals[1] = record.Total;
            if (m_streamStartFrame == 0)
            {
                m_streamStartFrame = iso.StartFrame;
            }
            // The URB has the frame the transfer really used, which differs after an
            // as-soon-as-possible start or a start-up shift.
            if (transfer->StartFrame != iso.StartFrame)
            {
                transfer->StartFrame = iso.StartFrame;
            }
            // The next transfer follows everything in flight, counted from the start of the one
            // that just completed, hence the total from before the change: start 108 with 10
            // frames in flight gives 118.
            record.NextStartFrame = oldTotal + transfer->StartFrame;
        }
    }
    TakeSnapshot(slot, snapshot);
}

ULONG IsochronousTransfers::SlotOutputTotal(const IsoTransfer* transfer)
{
    // Before the round's advance the completing transfer is the newer of the slot's previous two; after
    // it, the older.
    QueuedSpinLockGuard hold(&m_scheduleLock);
    const SlotRecord& record = m_slots[transfer->Slot];
    const bool advanced = record.Round >= transfer->Pipe->Completions[transfer->Slot];
    // Totals {44, 45} become {45, 48} once the next transfer is sized at 48; the completing one
    // has 45 in either case.
    return record.PreviousTotals[advanced ? 0 : 1];
}

// ---- Completions ----

void IsochronousTransfers::BreakSchedule()
{
    // The callers have let go of the schedule lock by now, so the callback may use calls that take
    // it, such as MeasuredRate.
    if (m_transport->ClearTransfersRunning())
    {
        m_callbacks.TransferFailure(m_callbacks.Context);
    }
}

NTSTATUS IsochronousTransfers::ProcessPackets(IsoTransfer* transfer)
{
    StreamPipe& pipe = *transfer->Pipe;
    auto& iso = transfer->Urb->UrbIsochronousTransfer;
    const NTSTATUS irpStatus = transfer->Irp->IoStatus.Status;
    const ULONG errorFlag = pipe.Output ? StreamErrorOutput : StreamErrorInput;
    // Read once, so that a stop arriving midway does not change the path taken below. A cancelled
    // transfer of a stopped stream then sets no error flag in the next test.
    bool running = IsRunning();

    if (!NT_SUCCESS(irpStatus) && running)
    {
        SetErrorFlag(errorFlag);
    }
    USBD_STATUS urbStatus = iso.Hdr.Status;
    if (irpStatus == STATUS_NO_SUCH_DEVICE || irpStatus == STATUS_DEVICE_NOT_CONNECTED)
    {
        urbStatus = USBD_STATUS_DEVICE_GONE;
    }
    if (urbStatus == USBD_STATUS_DEVICE_GONE)
    {
        // The device left: the stream ends without a restart; Plug and Play removes the device.
        m_transport->ClearTransfersRunning();
        running = false;
    }
    NTSTATUS result = STATUS_SUCCESS;
    if (USBD_ERROR(urbStatus))
    {
        if (urbStatus == UrbBusy)
        {
            // Neither samples nor buffer are reported for a URB that was taken back; the IRP's own
            // status tells the caller whether the slot ends.
            return irpStatus;
        }
        // A failed transfer is a frame lost and its slot goes on; only a device that left ends it. USBD codes
        // share values with NTSTATUS codes (USBD_STATUS_CRC is STATUS_UNSUCCESSFUL's), so no other one is
        // handed on as the transfer's status.
        result = urbStatus == USBD_STATUS_DEVICE_GONE ? DeviceGone : STATUS_SUCCESS;
        SetErrorFlag(errorFlag);
    }

    const ULONG slot = transfer->Slot;
    // After the start-up, a completion inside its own submission or a frame that was never served
    // means the schedule no longer holds. The status returned is a terminal one, so the slot is
    // not sent again. Start-up rounds carry silence and tolerate both.
    if (transfer->StartupCounter == 0 &&
        (InterlockedCompareExchange(&pipe.Nesting[slot], 0, 0) != 0 || urbStatus == ScheduleMissed))
    {
        BreakSchedule();
        return STATUS_UNSUCCESSFUL;
    }

    const ULONG completed = iso.NumberOfPackets / m_packetsPerFrame;
    if (transfer->StartupCounter != 0 && running)
    {
        QueuedSpinLockGuard hold(&m_scheduleLock);
        if (m_startOffset == -1)
        {
            // How late the first start-up completion came decides how far the whole schedule moves on.
            LONG offset = 1;
            ULONG current = 0;
            if (NT_SUCCESS(m_transport->GetCurrentFrame(&current)))
            {
                // A lateness of 1 is on time: start 108, one frame long, seen in frame 109. Seen
                // in frame 113 it is 5, and with 10 transfers in flight the offset becomes 15,
                // which moves the schedule by 14 frames.
                const LONG lateness = static_cast<LONG>(current - iso.StartFrame - completed) + 1;
                if (GetCallbackDelay() == 0)
                {
                    SetCallbackDelay(lateness);
                }
                offset = lateness <= 1 ? 1 : lateness + static_cast<LONG>(m_transfersInFlight);
            }
            m_startOffset = offset - 1;
        }
        iso.StartFrame += static_cast<ULONG>(m_startOffset);
        if (transfer->StartFrame != AsapStartFrame)
        {
            transfer->StartFrame += static_cast<ULONG>(m_startOffset);
        }
    }

    ULONG current = 0;
    // Timing is judged on input pipes, or on output when there is no input.
    if (transfer->StartupCounter == 0 && (!pipe.Output || !m_hasInput) && running &&
        NT_SUCCESS(m_transport->GetCurrentFrame(&current)))
    {
        const LONG lateness = static_cast<LONG>(current - iso.StartFrame - completed) + 1;
        bool tooLate = false;
        bool outOfTurn = false;
        {
            QueuedSpinLockGuard hold(&m_scheduleLock);
            if (pipe.Primary)
            {
                // A transfer that completes after a later one of its pipe puts its samples behind that one's.
                // The frame count stays whole, so the positions hold, but the samples are out of order.
                outOfTurn = m_deliveryKnown && static_cast<LONG>(iso.StartFrame - m_nextDeliveryFrame) < 0;
                if (!outOfTurn)
                {
                    m_nextDeliveryFrame = iso.StartFrame + completed;
                    m_deliveryKnown = true;
                }
            }
            const SlotRecord& record = m_slots[slot];
            const bool advanced = record.Round >= pipe.Completions[slot];
            // If another pipe has advanced the slot, its next start is known; if not, it is worked
            // out the way AdvanceSchedule will do it.
            const ULONG next = advanced ? record.NextStartFrame : m_totalInFlight + iso.StartFrame;
            // The next transfer has to start at least two frames from now: with next at 118, frame
            // 116 is still in time and 117 is too late.
            tooLate = static_cast<LONG>(next - (current + 2)) < 0;
            LONG delay = GetCallbackDelay();
            if (tooLate)
            {
                // The restart has to begin with enough transfers in flight to cover this lateness.
                if (pipe.Primary && lateness > delay)
                {
                    SetCallbackDelay(lateness);
                }
            }
            else if (pipe.Primary)
            {
                // The tracker raises the delay at once and lowers it only after a full window, so
                // a single quick completion does not shrink the margin.
                m_lateness.Observe(lateness, completed, &delay);
                SetCallbackDelay(delay);
            }
            m_startOffset = lateness;
        }
        if (tooLate)
        {
            // Done after the lock is released, because it calls out to the engine.
            BreakSchedule();
            return STATUS_UNSUCCESSFUL;
        }
        if (outOfTurn)
        {
            SetErrorFlag(StreamErrorInput);
        }
    }

    if (!pipe.Output)
    {
        return ProcessInput(transfer, result);
    }

    ULONG frames = pipe.BytesPerSampleFrame != 0 ? iso.TransferBufferLength / pipe.BytesPerSampleFrame : 0;
    if (running && transfer->StartupCounter == 0)
    {
        if (frames == 0)
        {
            SetErrorFlag(StreamErrorOutput);
        }
        // Takes the planned size of the completed transfer in sample frames, which the engine's
        // positions are built on, in place of the figure from the buffer length.
        frames = SlotOutputTotal(transfer);
        if (pipe.Primary)
        {
            // An output-only stream drives the engine from its output completions.
            InterlockedExchangeAdd64(&m_completedFrames, frames);
            m_callbacks.InputFrame(m_callbacks.Context, iso.StartFrame, frames, pipe.ChannelPair, nullptr,
                                   TakeErrorFlags(), frames, GetCallbackDelay());
        }
    }
    // A primary transfer in its start-up never asked the engine for a buffer, so there is none to
    // give back. The counter drops between a completion and the next Prepare, so both ends of a
    // transfer see the same value.
    if (!(pipe.Primary && transfer->StartupCounter != 0))
    {
        m_callbacks.OutputBufferDone(m_callbacks.Context, iso.StartFrame, frames, pipe.ChannelPair,
                                     iso.TransferBuffer);
    }
    return result;
}

NTSTATUS IsochronousTransfers::ProcessInput(IsoTransfer* transfer, NTSTATUS result)
{
    StreamPipe& pipe = *transfer->Pipe;
    auto& iso = transfer->Urb->UrbIsochronousTransfer;
    // Bounds the packet count by the two local arrays.
    const ULONG packetCount = iso.NumberOfPackets < MaxSlotPackets ? iso.NumberOfPackets : MaxSlotPackets;
    InputPacket packets[MaxSlotPackets];
    for (ULONG i = 0; i < packetCount; ++i)
    {
        packets[i] = {iso.IsoPacket[i].Offset, iso.IsoPacket[i].Length, iso.IsoPacket[i].Status};
        if (iso.IsoPacket[i].Status == ScheduleMissed)
        {
            result = static_cast<NTSTATUS>(ScheduleMissed);
        }
    }
    ULONG frames[MaxSlotPackets];
    bool failed = false;
    ULONG bytes = 0;
    ULONG outputFigure = 0;
    {
        // Held across the compaction because the silence for a failed packet is sized by the
        // sizer, which this lock guards.
        QueuedSpinLockGuard hold(&m_scheduleLock);
        bytes = CompactInputPackets(
            static_cast<PUCHAR>(iso.TransferBuffer), pipe.BufferBytes, packets, packetCount,
            pipe.BytesPerSampleFrame, [this] { return m_sizer.SilenceFrames(); }, frames, &failed);
        // Recording begins in the last start-up round, so the history already has entries when the
        // secondaries' first transfers are sized. Other input pipes are left out, as they would
        // enter the same frames twice.
        if (pipe.Primary && m_history.HasRoom(m_packetsPerBuffer) && transfer->StartupCounter < 2)
        {
            for (ULONG i = 0; i < packetCount; ++i)
            {
                m_history.Record(static_cast<SHORT>(frames[i]));
            }
            // Some counts of a failed transfer stand for inserted silence and say nothing about
            // the device's clock, so the rate is left as it was.
            if (!failed)
            {
                m_sizer.UpdateMeasuredRate(m_history);
            }
        }
    }
    if (failed)
    {
        SetErrorFlag(StreamErrorInput);
    }
    const ULONG received = bytes / pipe.BytesPerSampleFrame;
    // What the slot's output sends in the same round, or the received count when there is no
    // output.
    outputFigure = m_hasOutput ? SlotOutputTotal(transfer) : received;
    if (IsRunning() && transfer->StartupCounter == 0)
    {
        if (pipe.Primary)
        {
            // Only the primary adds to the position, otherwise two input pipes would count each
            // frame twice.
            InterlockedExchangeAdd64(&m_completedFrames, received);
        }
        m_callbacks.InputFrame(m_callbacks.Context, iso.StartFrame, received, pipe.ChannelPair,
                               iso.TransferBuffer, TakeErrorFlags(), outputFigure, GetCallbackDelay());
    }
    return result;
}

// Runs in a slot's last start-up round and gives the other pipes a transfer with the primary's
// start frame and sizes. It returns false only when a transfer cannot be created, which makes the
// primary retire; a failed submission just leaves that pipe out of the slot.
bool IsochronousTransfers::JoinSecondaries(ULONG slot, const SlotSnapshot& snapshot)
{
    const LONG completions = m_primary->Completions[slot];
    for (ULONG i = 0; i < m_pipeCount; ++i)
    {
        StreamPipe& pipe = m_pipes[i];
        if (&pipe == m_primary)
        {
            continue;
        }
        IsoTransfer* transfer = CreateTransfer(pipe, slot, snapshot.NextStartFrame, 0);
        if (transfer == nullptr)
        {
            return false;
        }
        // Brings the pipe level with the primary's round. Starting from 0, its completions would
        // seem to belong to rounds long past and never advance the slot.
        InterlockedExchange(&pipe.Completions[slot], completions);
        KIRQL oldIrql;
        const bool locked = AcquireCancelLock(&oldIrql);
        // Entered before the submission, so that a stop can find and cancel the transfer from the
        // moment it is out.
        pipe.Slots[slot] = transfer;
        ReleaseCancelLock(locked, oldIrql);
        Prepare(transfer, snapshot);
        if (!NT_SUCCESS(Submit(transfer, OnSecondaryComplete, true)))
        {
            const bool relocked = AcquireCancelLock(&oldIrql);
            pipe.Slots[slot] = nullptr;
            ReleaseCancelLock(relocked, oldIrql);
            FreeTransfer(transfer);
        }
    }
    return true;
}

bool IsochronousTransfers::AcquireCancelLock(KIRQL* oldIrql)
{
    if (KeGetCurrentIrql() < DISPATCH_LEVEL)
    {
        KeAcquireSpinLock(&m_cancelLock, oldIrql);
        return true;
    }
    *oldIrql = DISPATCH_LEVEL;
    // At DISPATCH_LEVEL the lock's holder may be this very thread, and spinning would then never
    // end. So it is tried first, and the holder is looked at only if that fails.
    if (KeTryToAcquireSpinLockAtDpcLevel(&m_cancelLock))
    {
        return true;
    }
    // A completion run by IoCancelIrp inside the stop goes on without the lock its own thread holds.
    if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&m_cancelHolder), nullptr,
                                          nullptr) == KeGetCurrentThread())
    {
        return false;
    }
    KeAcquireSpinLockAtDpcLevel(&m_cancelLock);
    return true;
}

void IsochronousTransfers::ReleaseCancelLock(bool acquired, KIRQL oldIrql)
{
    // Matches the nested case: the lock belongs to CancelTransfers further up the stack, which
    // releases it itself.
    if (!acquired)
    {
        return;
    }
    if (oldIrql == DISPATCH_LEVEL)
    {
        KeReleaseSpinLockFromDpcLevel(&m_cancelLock);
    }
    else
    {
        KeReleaseSpinLock(&m_cancelLock, oldIrql);
    }
}

void IsochronousTransfers::Retire(IsoTransfer* transfer)
{
    StreamPipe& pipe = *transfer->Pipe;
    KIRQL oldIrql;
    const bool locked = AcquireCancelLock(&oldIrql);
    const LONG remaining = InterlockedDecrement(&pipe.Outstanding);
    PIRP irp = transfer->Irp;
    // Cleared under the cancel lock before the IRP is freed, so CancelTransfers finds either an
    // IRP it can cancel or null. The null also keeps FreeTransfer from freeing it again.
    transfer->Irp = nullptr;
    ReleaseCancelLock(locked, oldIrql);
    // The transfer object and its URB stay in the slot for the stop to free.
    IoFreeIrp(irp);
    if (remaining == 0)
    {
        KeSetEvent(&pipe.Idle, IO_NO_INCREMENT, FALSE);
    }
}

NTSTATUS IsochronousTransfers::OnPrimaryComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* transfer = static_cast<IsoTransfer*>(context);
    if (irp != transfer->Irp)
    {
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    IsochronousTransfers* self = transfer->Owner;
    StreamPipe& pipe = *transfer->Pipe;
    const ULONG slot = transfer->Slot;
    // Counted before anything else, because ProcessPackets and AdvanceSchedule compare this number
    // with the slot's round.
    InterlockedIncrement(&pipe.Completions[slot]);

    const NTSTATUS status = self->ProcessPackets(transfer);
    bool retire = IsTerminal(status, true) || !self->IsRunning();
    if (!retire)
    {
        SlotSnapshot snapshot;
        // Has to come before the join, since the secondaries take their start frame and sizes from
        // this snapshot.
        self->AdvanceSchedule(transfer, &snapshot);
        if (transfer->StartupCounter != 0)
        {
            if (transfer->StartupCounter == 1 && !self->JoinSecondaries(slot, snapshot))
            {
                retire = true;
            }
            --transfer->StartupCounter;
        }
        if (!retire)
        {
            // Prepare writes this frame into the URB and passes it to the engine, so it must be
            // set first.
            transfer->StartFrame = snapshot.NextStartFrame;
            self->Prepare(transfer, snapshot);
            retire = !NT_SUCCESS(self->Submit(transfer, OnPrimaryComplete, false));
        }
    }
    // Copied while the object is certain to be there: once the last transfer is retired, a waiting
    // stop may finish.
    DeviceLink* device = self->m_device;
    KeSetEvent(&self->m_transport->CompletionEvent, IO_SOUND_INCREMENT, FALSE);
    if (retire)
    {
        self->Retire(transfer);
    }
    // The remove lock of the finished round; a resubmission took its own.
    device->ReleaseRemoveLock(transfer);
    // The IRP is this driver's own and is by now in flight again or freed, so the I/O manager must
    // not touch it further.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS IsochronousTransfers::OnSecondaryComplete(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* transfer = static_cast<IsoTransfer*>(context);
    IsochronousTransfers* self = transfer->Owner;
    StreamPipe& pipe = *transfer->Pipe;
    const ULONG slot = transfer->Slot;
    InterlockedIncrement(&pipe.Completions[slot]);

    const NTSTATUS status = self->ProcessPackets(transfer);
    SlotSnapshot snapshot;
    self->AdvanceSchedule(transfer, &snapshot);
    KIRQL oldIrql;
    bool locked = self->AcquireCancelLock(&oldIrql);
    // Taken out of the slot under the lock before it is freed, so a stop that walks the slots
    // cannot reach a freed transfer.
    pipe.Slots[slot] = nullptr;
    self->ReleaseCancelLock(locked, oldIrql);
    FreeTransfer(transfer);

    if (!IsTerminal(status, false) && self->IsRunning())
    {
        // Secondary transfers are not reused: each round gets a new one with its own IRP and URB,
        // placed by the snapshot taken above.
        IsoTransfer* next = self->CreateTransfer(pipe, slot, snapshot.NextStartFrame, 0);
        if (next != nullptr)
        {
            locked = self->AcquireCancelLock(&oldIrql);
            pipe.Slots[slot] = next;
            self->ReleaseCancelLock(locked, oldIrql);
            self->Prepare(next, snapshot);
            if (!NT_SUCCESS(self->Submit(next, OnSecondaryComplete, true)))
            {
                locked = self->AcquireCancelLock(&oldIrql);
                pipe.Slots[slot] = nullptr;
                self->ReleaseCancelLock(locked, oldIrql);
                FreeTransfer(next);
            }
        }
    }
    DeviceLink* device = self->m_device;
    // The successor was counted before this one is taken off, so the count does not touch zero
    // between two rounds and wake a stop too early.
    if (InterlockedDecrement(&pipe.Outstanding) == 0)
    {
        KeSetEvent(&pipe.Idle, IO_NO_INCREMENT, FALSE);
    }
    // The transfer is already freed; its address serves here only as the tag the lock was taken
    // with.
    device->ReleaseRemoveLock(transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// ---- Stop ----

void IsochronousTransfers::CancelTransfers(bool allPipes)
{
    KIRQL oldIrql;
    KeAcquireSpinLock(&m_cancelLock, &oldIrql);
    // IoCancelIrp can run a completion on this thread while the lock is held. The recorded thread
    // lets AcquireCancelLock recognise that and go on without it.
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&m_cancelHolder), KeGetCurrentThread());
    for (ULONG p = 0; p < m_pipeCount; ++p)
    {
        StreamPipe& pipe = m_pipes[p];
        // The first pass of a stop takes back the primary alone; with the running flag down, the
        // secondaries end as they complete.
        if (!pipe.Primary && !allPipes)
        {
            continue;
        }
        for (ULONG slot = 0; slot < MaxTransfersInFlight; ++slot)
        {
            // Under the lock a transfer in a slot still owns its IRP: a completion clears either first.
            IsoTransfer* transfer = pipe.Slots[slot];
            if (transfer != nullptr && transfer->Irp != nullptr)
            {
                IoCancelIrp(transfer->Irp);
            }
        }
    }
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&m_cancelHolder), nullptr);
    KeReleaseSpinLock(&m_cancelLock, oldIrql);
}

bool IsochronousTransfers::WaitIdle(StreamPipe& pipe, bool limited)
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = StopWaitTimeout;
    // The count decides, not the event, so a wake-up with transfers still out waits again. With
    // limited set, one wait of 5 s without a signal gives up and returns false; without it the
    // wait has no end.
    while (InterlockedCompareExchange(&pipe.Outstanding, 0, 0) > 0)
    {
        if (KeWaitForSingleObject(&pipe.Idle, Executive, KernelMode, FALSE, limited ? &timeout : nullptr) ==
            STATUS_TIMEOUT)
        {
            return false;
        }
    }
    return true;
}

// Call it only once the primary pipe is idle. Secondary transfers are not dealt with here, as
// their completions free them.
void IsochronousTransfers::FreePrimaryTransfers()
{
    for (ULONG slot = 0; slot < MaxTransfersInFlight; ++slot)
    {
        IsoTransfer* transfer = m_primary->Slots[slot];
        if (transfer != nullptr)
        {
            // A transfer that never went out still holds its IRP.
            FreeTransfer(transfer);
            m_primary->Slots[slot] = nullptr;
        }
    }
}

NTSTATUS IsochronousTransfers::Stop()
{
    // Comes first, even for an inactive stream, so that completions from here on retire their
    // transfers instead of sending them out again.
    m_transport->ClearTransfersRunning();
    if (!m_active)
    {
        return STATUS_SUCCESS;
    }
    bool idle = true;
    if (m_primary != nullptr)
    {
        CancelTransfers(false);
        idle = WaitIdle(*m_primary, true);
    }
    for (ULONG p = 0; p < m_pipeCount && idle; ++p)
    {
        // The primary is passed a second time and returns at once, its count being zero.
        idle = WaitIdle(m_pipes[p], true);
    }
    if (!idle)
    {
        // Completions still use the transfers, their pipes and buffers: take every transfer back and wait
        // for all of them before anything is freed.
        CancelTransfers(true);
        for (ULONG p = 0; p < m_pipeCount; ++p)
        {
            // No time limit here: going on with a transfer still out would free memory the USB
            // stack is using.
            WaitIdle(m_pipes[p], false);
        }
    }
    if (m_primary != nullptr)
    {
        FreePrimaryTransfers();
    }
    // The interfaces are given up only when no transfer is left on their pipes.
    m_transport->SelectStreamingInterfaces(false);
    m_pipeCount = 0;
    m_primary = nullptr;
    m_active = false;
    return STATUS_SUCCESS;
}
