/*
 * Moves MIDI data over USB bulk or interrupt pipes with IRPs and URBs that this class allocates
 * and frees itself. Input transfers circulate: StartMidiReads sends them, OnReadComplete hands the
 * data to the callback and sends the same IRP again, until an error or StopReads ends the cycle.
 * Output packets collect in m_pending until the buffer is full or FlushMidiOut submits it, and
 * OnWriteComplete ends that transfer. Both directions share a small table of pipe states, whose
 * counters drive each pipe's IdleEvent. StopMidiPipes has to run before destruction, since the
 * destructor frees only m_pending.
 */
#include "usb/UsbMidiTransfers.h"

#include "engine/QueuedSpinLock.h"

#include <new>

#include "PoolTags.h"

namespace
{
constexpr USHORT BulkUrbLength = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
// Negative values are relative times in 100 ns units: 5,000,000 x 100 ns = 0.5 s.
constexpr LONGLONG FlushTimeout = -5000000LL;       // 0.5 s, relative
constexpr LONGLONG OutputIdleTimeout = -10000000LL; // 1 s, relative
constexpr ULONG MidiPacketBytes = 4;

// Statuses after which a read is not sent again: the pipe or the device is going away.
bool IsTerminalReadStatus(NTSTATUS status)
{
    return status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL || status == STATUS_ACCESS_VIOLATION ||
           status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_INVALID_PARAMETER ||
           status == STATUS_NO_SUCH_DEVICE;
}

bool IsMidiInputPipe(const UsbPipe* pipe)
{
    return pipe != nullptr && pipe->Format.IsMidi && !pipe->IsOutput() && pipe->IsBulkOrInterrupt();
}

// Fills the next stack location, the one the lower driver will see. It must run before
// IoCallDriver and, for a reused read, after IoReuseIrp, which clears the stack locations.
void SetUrbRequest(PIRP irp, PURB urb)
{
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = urb;
}
} // namespace

// One MIDI read or output transfer (tag "TrOb"): its IRP, 128-byte URB ("Urb ") and buffer of the
// pipe's packet size ("Data").
struct MidiTransfer
{
    // Lets the static completion routine get back to its object.
    UsbMidiTransfers* Owner;
    // Null while an output transfer is being filled; FlushMidiOut sets it just before sending.
    MidiPipeState* State;
    UsbPipe* Pipe;
    PIRP Irp;
    PURB Urb;
    PUCHAR Buffer;
    ULONG Capacity;
    // Bytes of Buffer used so far by output packets; reads leave it at 0.
    ULONG Fill;
    // Output: the completion and a waiting flush each hold one; the last one frees the transfer.
    volatile LONG References;
    // A notification event, signalled once by OnWriteComplete and waited for by a flush at
    // PASSIVE_LEVEL.
    KEVENT Done;
    // Read: errors since the last success, and whether the IRP is down the stack (under the state
    // lock), so that the stop cancels only an IRP that is on its way or pending.
    ULONG ConsecutiveErrors;
    bool InBus;
};

UsbMidiTransfers::UsbMidiTransfers(UsbTransport* transport)
    : m_transport(transport), m_device(transport->Device()), m_inputRoutine(nullptr), m_inputContext(nullptr),
      m_pipesStarted(false), m_pending(nullptr), m_pipes{}, m_stateLock(0)
{
    KeInitializeSpinLock(&m_stateLock);
}

UsbMidiTransfers::~UsbMidiTransfers()
{
    if (m_pending != nullptr)
    {
        FreeTransfer(m_pending);
        m_pending = nullptr;
    }
}

void UsbMidiTransfers::SetMidiInputCallback(void (*routine)(PVOID, PVOID, ULONG), PVOID context)
{
    // Stored before the routine, because OnReadComplete tests only the routine before it calls
    // with this context.
    m_inputContext = context;
    m_inputRoutine = routine;
}

// Looks for the pipe's entry first and remembers the first free slot on the way, so one pipe never
// gets two entries. With create set, a missing entry is zeroed and claimed under the same lock.
// Null means the pipe is unknown or, when creating, that all MaxMidiPipes slots are taken.
MidiPipeState* UsbMidiTransfers::FindPipeState(UsbPipe* pipe, bool create)
{
    QueuedSpinLockGuard hold(&m_stateLock);
    MidiPipeState* free = nullptr;
    for (MidiPipeState& state : m_pipes)
    {
        if (state.Pipe == pipe)
        {
            return &state;
        }
        if (state.Pipe == nullptr && free == nullptr)
        {
            free = &state;
        }
    }
    if (!create || free == nullptr)
    {
        return nullptr;
    }
    RtlZeroMemory(free, sizeof(*free));
    free->Pipe = pipe;
    return free;
}

// Gives the slot back only when nothing refers to it any more: completion routines hold a pointer
// to the state, so a slot with a transfer still counted stays claimed.
void UsbMidiTransfers::ReleasePipeState(MidiPipeState* state)
{
    QueuedSpinLockGuard hold(&m_stateLock);
    if (state->Outstanding == 0 && state->OutputsInFlight == 0 && state->Reads[0] == nullptr &&
        state->Reads[1] == nullptr)
    {
        state->Pipe = nullptr;
    }
}

// When the transport lists several MIDI output pipes, the last one in its order carries the
// output. Null when there is none.
UsbPipe* UsbMidiTransfers::LastMidiOutputPipe()
{
    UsbPipe* last = nullptr;
    UsbPipe* pipe = nullptr;
    ULONG index = 0;
    while (m_transport->NextPipe(&pipe, &index))
    {
        if (pipe->Format.IsMidi && pipe->IsOutput() && pipe->IsBulkOrInterrupt())
        {
            last = pipe;
        }
    }
    return last;
}

// Builds a transfer without an IRP; the caller adds one with AllocateIrp. The buffer holds exactly
// one packet of the pipe's maximum size.
MidiTransfer* UsbMidiTransfers::CreateTransfer(UsbPipe* pipe)
{
    auto* transfer = static_cast<MidiTransfer*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiTransfer), TagTransferObject));
    if (transfer == nullptr)
    {
        return nullptr;
    }
    // FreeTransfer tells by null pointers what was allocated, so the zeroing has to come before
    // any step that can fail.
    RtlZeroMemory(transfer, sizeof(*transfer));
    transfer->Owner = this;
    transfer->Pipe = pipe;
    transfer->Capacity = pipe->Info.MaximumPacketSize;
    KeInitializeEvent(&transfer->Done, NotificationEvent, FALSE);
    transfer->Buffer =
        static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, transfer->Capacity, TagTransferData));
    transfer->Urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, BulkUrbLength, TagUrb));
    if (transfer->Buffer == nullptr || transfer->Urb == nullptr)
    {
        FreeTransfer(transfer);
        return nullptr;
    }
    RtlZeroMemory(transfer->Urb, BulkUrbLength);
    return transfer;
}

PIRP UsbMidiTransfers::AllocateIrp()
{
    return IoAllocateIrp(static_cast<CCHAR>(m_device->NextDeviceObject->StackSize + 1), FALSE);
}

// Accepts a partly built transfer. The IRP must not be in the hands of a lower driver at this
// point.
void UsbMidiTransfers::FreeTransfer(MidiTransfer* transfer)
{
    if (transfer->Irp != nullptr)
    {
        IoFreeIrp(transfer->Irp);
    }
    if (transfer->Urb != nullptr)
    {
        ExFreePoolWithTag(transfer->Urb, TagUrb);
    }
    if (transfer->Buffer != nullptr)
    {
        ExFreePoolWithTag(transfer->Buffer, TagTransferData);
    }
    ExFreePoolWithTag(transfer, TagTransferObject);
}

void UsbMidiTransfers::ReleaseTransfer(MidiTransfer* transfer)
{
    if (InterlockedDecrement(&transfer->References) == 0)
    {
        FreeTransfer(transfer);
    }
}

// ---- Reads ----

NTSTATUS UsbMidiTransfers::StartMidiReads(UsbPipe* pipe, ULONG count)
{
    if (!IsMidiInputPipe(pipe) || count > MidiReadsPerPipe)
    {
        return STATUS_INVALID_PARAMETER;
    }
    MidiPipeState* state = FindPipeState(pipe, true);
    if (state == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Reads that ended on errors stay in their slots too, so a pipe whose reads have all died
    // still needs StopMidiPipes before it can start again.
    if (state->Reads[0] != nullptr || state->Reads[1] != nullptr)
    {
        return STATUS_INVALID_DEVICE_STATE; // its reads have not been stopped
    }
    m_pipesStarted = true;
    state->Stopping = false;
    state->Outstanding = 1; // a guard while the reads go out
    // Cleared before any read goes out, so that a later StopReads waits for these reads and not on
    // a signal left from an earlier run.
    KeClearEvent(&pipe->IdleEvent);

    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG slot = 0; slot < count; ++slot)
    {
        MidiTransfer* read = CreateTransfer(pipe);
        if (read != nullptr)
        {
            read->Irp = AllocateIrp();
        }
        if (read == nullptr || read->Irp == nullptr)
        {
            if (read != nullptr)
            {
                FreeTransfer(read);
            }
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        read->State = state;
        // Held for as long as the read circulates, with the read as its tag; EndRead releases it
        // with the same tag.
        if (!m_device->AcquireRemoveLock(read))
        {
            FreeTransfer(read);
            status = STATUS_DELETE_PENDING;
            break;
        }
        // Counted before the send, because the completion may run inside IoCallDriver and would
        // otherwise lower the count first.
        InterlockedIncrement(&state->Outstanding);
        {
            // Publishing the read and marking it InBus under one lock means StopReads sees either
            // no read in the slot or one it has to cancel.
            QueuedSpinLockGuard hold(&m_stateLock);
            state->Reads[slot] = read;
            PrepareRead(read);
            read->InBus = true;
        }
        IoCallDriver(m_device->NextDeviceObject, read->Irp);
    }

    // Drops the guard. With two reads sent the count goes from 3 to 2 and their ends bring it to
    // 0. If no read went out, or they have all ended already, it reaches 0 here and the event is
    // set at once.
    if (InterlockedDecrement(&state->Outstanding) == 0)
    {
        KeSetEvent(&pipe->IdleEvent, IO_NO_INCREMENT, FALSE);
    }
    return status;
}

// Resets the IRP and rebuilds the whole URB for each round, since the previous completion left its
// status and received length in them. The full Capacity is requested, and the short-transfer flag
// lets fewer bytes count as success.
void UsbMidiTransfers::PrepareRead(MidiTransfer* read)
{
    IoReuseIrp(read->Irp, STATUS_SUCCESS);
    RtlZeroMemory(read->Urb, BulkUrbLength);
    UsbBuildInterruptOrBulkTransferRequest(read->Urb, BulkUrbLength, read->Pipe->Info.PipeHandle,
                                           read->Buffer, nullptr, read->Capacity,
                                           USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    SetUrbRequest(read->Irp, read->Urb);
    IoSetCompletionRoutine(read->Irp, OnReadComplete, read, TRUE, TRUE, TRUE);
}

NTSTATUS UsbMidiTransfers::OnReadComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* read = static_cast<MidiTransfer*>(context);
    UsbMidiTransfers* self = read->Owner;
    const NTSTATUS status = irp->IoStatus.Status;
    // Only a read that succeeded carries data: a cancelled or failed one may still hold the length
    // it asked for over the bytes of an earlier transfer.
    if (NT_SUCCESS(status) && USBD_SUCCESS(read->Urb->UrbHeader.Status))
    {
        read->ConsecutiveErrors = 0;
        if (self->m_inputRoutine != nullptr)
        {
            // On completion the URB's length field holds the bytes actually received, so 12 for
            // three packets in a 64-byte buffer. The buffer is reused when the read is sent again,
            // so the callback has to take what it needs before it returns.
            self->m_inputRoutine(self->m_inputContext, read->Buffer,
                                 read->Urb->UrbBulkOrInterruptTransfer.TransferBufferLength);
        }
    }
    else
    {
        ++read->ConsecutiveErrors;
    }

    // A read that keeps failing is not sent again: a device answering every read with an error
    // at once would otherwise keep this routine running at DISPATCH_LEVEL.
    bool resubmit = !IsTerminalReadStatus(status) && read->ConsecutiveErrors < MidiReadErrorLimit;
    {
        // The decision and the InBus mark are made under the lock StopReads takes to set Stopping.
        // Either the stop comes first and the read ends here, or the read is marked as sent and
        // the stop cancels it.
        QueuedSpinLockGuard hold(&self->m_stateLock);
        read->InBus = false;
        if (read->State->Stopping)
        {
            resubmit = false;
        }
        if (resubmit)
        {
            self->PrepareRead(read);
            read->InBus = true;
        }
    }
    if (resubmit)
    {
        // The read may complete again, even on another processor, before this call returns, so
        // nothing in it is touched afterwards.
        IoCallDriver(self->m_device->NextDeviceObject, irp);
    }
    else
    {
        self->EndRead(read);
    }
    // Keeps the I/O manager from completing and freeing an IRP that this class owns and may just
    // have sent again.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The read is over; its IRP, URB and buffer stay with it until the stop frees them, so that the
// stop may still cancel the IRP safely.
void UsbMidiTransfers::EndRead(MidiTransfer* read)
{
    // State and pipe are copied first and the remove lock is released before the count drops: once
    // the idle event is set, StopReads may free the read.
    MidiPipeState* state = read->State;
    UsbPipe* pipe = read->Pipe;
    m_device->ReleaseRemoveLock(read);
    if (InterlockedDecrement(&state->Outstanding) == 0)
    {
        KeSetEvent(&pipe->IdleEvent, IO_NO_INCREMENT, FALSE);
    }
}

// Stops the resubmission, cancels what is out, waits for the last EndRead and only then frees the
// reads.
void UsbMidiTransfers::StopReads(MidiPipeState* state)
{
    MidiTransfer* sent[MidiReadsPerPipe] = {};
    {
        QueuedSpinLockGuard hold(&m_stateLock);
        state->Stopping = true;
        for (ULONG slot = 0; slot < MidiReadsPerPipe; ++slot)
        {
            if (state->Reads[slot] != nullptr && state->Reads[slot]->InBus)
            {
                sent[slot] = state->Reads[slot];
            }
        }
    }
    for (MidiTransfer* read : sent)
    {
        if (read != nullptr)
        {
            // Called outside the spin lock, because cancelling can run OnReadComplete on this very
            // thread, and that routine takes the same lock. The IRP is still valid even if it
            // completed meanwhile, since only this method frees it.
            IoCancelIrp(read->Irp);
        }
    }
    KeWaitForSingleObject(&state->Pipe->IdleEvent, Executive, KernelMode, FALSE, nullptr);
    for (MidiTransfer*& read : state->Reads)
    {
        if (read != nullptr)
        {
            FreeTransfer(read);
            read = nullptr;
        }
    }
}

// ---- Output ----

LONG UsbMidiTransfers::QueueMidiOutPacket(const UCHAR packet[4], ULONG cable)
{
    if (m_pending == nullptr)
    {
        UsbPipe* pipe = LastMidiOutputPipe();
        if (pipe == nullptr)
        {
            return STATUS_UNSUCCESSFUL;
        }
        m_pending = CreateTransfer(pipe);
        if (m_pending == nullptr)
        {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    MidiTransfer* transfer = m_pending;
    PUCHAR at = transfer->Buffer + transfer->Fill;
    // The first byte carries the cable in its high half and the code index in its low half: cable
    // 1 with 0x0F gives 0x1F. Higher bits of both are dropped.
    at[0] = static_cast<UCHAR>((cable & 0x0F) << 4 | (packet[0] & 0x0F));
    at[1] = packet[1];
    at[2] = packet[2];
    at[3] = packet[3];
    transfer->Fill += MidiPacketBytes;
    // Sends as soon as another packet would not fit. With 64 bytes, 15 packets leave 64 - 60 = 4
    // and the transfer waits; the 16th leaves 0 and it goes out.
    if (transfer->Capacity - transfer->Fill < MidiPacketBytes)
    {
        const NTSTATUS status = FlushMidiOut();
        return NT_SUCCESS(status) ? 1 : status;
    }
    return 0;
}

NTSTATUS UsbMidiTransfers::FlushMidiOut()
{
    MidiTransfer* transfer = m_pending;
    if (transfer == nullptr || transfer->Fill == 0)
    {
        return STATUS_SUCCESS; // an empty transfer is kept for the next packets
    }
    // Detached before sending, so the next packet starts a new transfer while this one is on its
    // way.
    m_pending = nullptr;
    UsbPipe* pipe = transfer->Pipe;
    transfer->State = FindPipeState(pipe, true);
    transfer->Irp = AllocateIrp();
    if (transfer->State == nullptr || transfer->Irp == nullptr)
    {
        FreeTransfer(transfer); // dropped with its packets
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UsbBuildInterruptOrBulkTransferRequest(transfer->Urb, BulkUrbLength, pipe->Info.PipeHandle,
                                           transfer->Buffer, nullptr, transfer->Fill,
                                           USBD_TRANSFER_DIRECTION_OUT, nullptr);
    SetUrbRequest(transfer->Irp, transfer->Urb);
    IoSetCompletionRoutine(transfer->Irp, OnWriteComplete, transfer, TRUE, TRUE, TRUE);

    // A waiting flush keeps its own reference, so that a time-out may still cancel the IRP after
    // the completion has run.
    const bool wait = KeGetCurrentIrql() == PASSIVE_LEVEL;
    transfer->References = wait ? 2 : 1;
    KeClearEvent(&pipe->IdleEvent);
    // State, references and count are all in place before the send, because the completion may run
    // inside IoCallDriver and free the transfer.
    InterlockedIncrement(&transfer->State->OutputsInFlight);
    NTSTATUS status = IoCallDriver(m_device->NextDeviceObject, transfer->Irp);
    if (!wait)
    {
        return status;
    }
    LARGE_INTEGER timeout;
    timeout.QuadPart = FlushTimeout;
    if (KeWaitForSingleObject(&transfer->Done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
    {
        // Does not wait for the cancelled IRP to come back. Whichever of this flush and
        // OnWriteComplete releases last frees the transfer.
        IoCancelIrp(transfer->Irp);
        status = STATUS_IO_TIMEOUT;
    }
    else
    {
        status = transfer->Irp->IoStatus.Status;
    }
    ReleaseTransfer(transfer);
    return status;
}

NTSTATUS UsbMidiTransfers::OnWriteComplete(PDEVICE_OBJECT, PIRP, PVOID context)
{
    auto* transfer = static_cast<MidiTransfer*>(context);
    // Copied out because the release below may free the transfer, while the count and the event
    // are still needed after it.
    MidiPipeState* state = transfer->State;
    UsbPipe* pipe = transfer->Pipe;
    KeSetEvent(&transfer->Done, IO_NO_INCREMENT, FALSE);
    ReleaseTransfer(transfer);
    if (InterlockedDecrement(&state->OutputsInFlight) == 0)
    {
        KeSetEvent(&pipe->IdleEvent, IO_NO_INCREMENT, FALSE);
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

UsbPipe* UsbMidiTransfers::PendingMidiOutPipe()
{
    return m_pending != nullptr ? m_pending->Pipe : nullptr;
}

ULONG UsbMidiTransfers::MidiOutTransfersInFlight(UsbPipe* pipe)
{
    MidiPipeState* state = FindPipeState(pipe, false);
    return state != nullptr ? static_cast<ULONG>(state->OutputsInFlight) : 0;
}

// ---- Stop ----

void UsbMidiTransfers::WaitForOutputs(MidiPipeState* state)
{
    if (state->OutputsInFlight == 0)
    {
        return;
    }
    LARGE_INTEGER timeout;
    timeout.QuadPart = OutputIdleTimeout;
    PKEVENT idle = &state->Pipe->IdleEvent;
    if (KeWaitForSingleObject(idle, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
    {
        m_transport->PipeRequest(state->Pipe->Info.PipeHandle, false);
        KeWaitForSingleObject(idle, Executive, KernelMode, FALSE, &timeout);
    }
}

// Outputs are drained before the reads are cancelled, and slots are released last, when the
// counters have settled. Calling it again with nothing started finds no claimed slots and does no
// harm.
NTSTATUS UsbMidiTransfers::StopMidiPipes()
{
    // The MIDI tick no longer runs: send what is still being filled, then let the transfer go.
    FlushMidiOut();
    // FlushMidiOut leaves an empty transfer in place, so it is freed here.
    if (m_pending != nullptr)
    {
        FreeTransfer(m_pending);
        m_pending = nullptr;
    }
    for (MidiPipeState& state : m_pipes)
    {
        if (state.Pipe != nullptr && state.Pipe->IsOutput())
        {
            WaitForOutputs(&state);
        }
    }
    for (MidiPipeState& state : m_pipes)
    {
        if (state.Pipe != nullptr && !state.Pipe->IsOutput() && m_pipesStarted)
        {
            StopReads(&state);
        }
    }
    for (MidiPipeState& state : m_pipes)
    {
        if (state.Pipe != nullptr)
        {
            ReleasePipeState(&state);
        }
    }
    m_pipesStarted = false;
    return STATUS_SUCCESS;
}
