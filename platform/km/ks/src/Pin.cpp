// Pins: state changes, processing, streaming requests and the stream-pointer services.
#include "Objects.h"

namespace tessel::ks
{

namespace
{
StreamPointer& PointerOf(PKSSTREAM_POINTER pointer)
{
    return *StreamPointer::FromRecord(pointer);
}
} // namespace

// The queue needs the data direction while members are still being initialized, before the body
// fills in the record. The lambda therefore finds the pin descriptor from the filter itself
// instead of going through Descriptor().
Pin::Pin(Filter& filter, ULONG pinId, const KSPIN_CONNECT& connect)
    : Object(KsObjectTypePin, &filter), filter_(filter),
      queue_(&slot_.record,
             [&filter, pinId]
             {
                 const KSFILTER_DESCRIPTOR& d = filter.Descriptor();
                 // Descriptors may be larger than the standard structure, so the array is walked
                 // in bytes. A size of 0 means the standard one: pin 2 then starts at 2 *
                 // sizeof(KSPIN_DESCRIPTOR_EX).
                 const size_t stride =
                     d.PinDescriptorSize != 0 ? d.PinDescriptorSize : sizeof(KSPIN_DESCRIPTOR_EX);
                 const auto* pin = reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
                     reinterpret_cast<const char*>(d.PinDescriptors) + stride * pinId);
                 return pin->PinDescriptor.DataFlow == KSPIN_DATAFLOW_IN;
             }())
{
    // FromRecord reads this back pointer, so it must be set before the record reaches the
    // minidriver.
    BindSlot(slot_, this);
    const KSFILTER_DESCRIPTOR& d = filter.Descriptor();
    const size_t stride = d.PinDescriptorSize != 0 ? d.PinDescriptorSize : sizeof(KSPIN_DESCRIPTOR_EX);
    KSPIN& record = slot_.record;
    record.Descriptor = reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
        reinterpret_cast<const char*>(d.PinDescriptors) + stride * pinId);
    record.Bag = Bag().Handle();
    record.Id = pinId;
    record.Communication = record.Descriptor->PinDescriptor.Communication;
    record.ConnectionIsExternal = TRUE;
    record.ConnectionInterface = connect.Interface;
    record.ConnectionMedium = connect.Medium;
    record.ConnectionPriority = connect.Priority;
    record.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
    record.DataFlow = record.Descriptor->PinDescriptor.DataFlow;
    record.DeviceState = KSSTATE_STOP;
    record.ClientState = KSSTATE_STOP;
    record.ResetState = KSRESET_END;
    KeInitializeDpc(&processingDpc_, ProcessingDpc, this);
    // The count of 1 is the pin's own hold on the ticket; each queued work item adds another.
    ticket_ = new AsyncTicket{{}, this, 1};
}

// Cuts off deferred processing before the members go away. Taking the ticket lock waits for a work
// item that is already processing, because the item holds that lock throughout.
Pin::~Pin()
{
    queue_.Flush();
    {
        // A processing work item still queued finds the pin gone.
        std::lock_guard guard(ticket_->lock);
        ticket_->pin = nullptr;
    }
    ticket_->Release();
    // A DPC carries a bare pointer to the pin rather than a ticket, so any still queued must
    // finish first. Pins that never queued one skip the wait.
    if (dpcUsed_)
        KeFlushQueuedDpcs();
    // Emptied here rather than left to the base class, whose bag is destroyed only after the pin's
    // own members, including the public record.
    Bag().FreeAll();
}

AutomationTables Pin::TablesFor(const KSIDENTIFIER*, ULONG) const
{
    AutomationTables tables;
    tables.Add(slot_.record.Descriptor->AutomationTable);
    tables.Add(&PinBuiltinAutomation);
    return tables;
}

NTSTATUS Pin::DeviceControl(PIRP irp)
{
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode)
    {
    case IOCTL_KS_WRITE_STREAM:
        return StreamRequest(irp, true);
    case IOCTL_KS_READ_STREAM:
        return StreamRequest(irp, false);
    default:
        return AutomationRequest(irp, *this);
    }
}

// Queues the request and starts processing if the pin's flags call for it. Once the queue has
// accepted the IRP it is not touched here again, since processing may already have dealt with it.
NTSTATUS Pin::StreamRequest(PIRP irp, bool write)
{
    // A pin that takes data in is written to; one that gives data out is read from.
    if ((slot_.record.DataFlow == KSPIN_DATAFLOW_IN) != write)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (state_.load() == KSSTATE_STOP)
        return STATUS_INVALID_DEVICE_STATE;
    bool wasStarved = false;
    NTSTATUS status = queue_.Add(irp, write, &wasStarved);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG flags = Descriptor().Flags;
    // By default only an arrival at a starved queue starts processing; later frames are picked up
    // by the loop in ProcessNow. The every-arrival flag drops that condition, and the
    // do-not-initiate flag overrides both.
    if ((flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0 &&
        (wasStarved || (flags & KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL) != 0))
    {
        AttemptProcessing((flags & KSPIN_FLAG_ASYNCHRONOUS_PROCESSING) != 0);
    }
    return STATUS_PENDING;
}

// From stop to run the minidriver sees acquire, pause and run in turn, and the reverse on the way
// down. If it refuses a step, the pin stays in the last state reached and that status is returned.
NTSTATUS Pin::ChangeState(KSSTATE target)
{
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard control(ControlMutex());
        KSPIN& record = slot_.record;
        while (record.DeviceState != target)
        {
            const KSSTATE from = record.DeviceState;
            const KSSTATE to = static_cast<KSSTATE>(from < target ? from + 1 : from - 1);
            if (Dispatch() != nullptr && Dispatch()->SetDeviceState != nullptr)
                status = Dispatch()->SetDeviceState(&record, to, from);
            if (!NT_SUCCESS(status))
                break;
            // Recorded only after the minidriver has accepted the step. The atomic copy serves
            // readers that do not hold the control mutex, such as StreamRequest and CanProcess.
            record.DeviceState = to;
            record.ClientState = to;
            state_.store(to);
            // What the minidriver left queued at stop goes back to the client.
            if (to == KSSTATE_STOP)
                queue_.Flush();
        }
    }
    // Frames that arrived before the pin could process had their attempt turned away by
    // CanProcess, so they are picked up here. This runs after the control mutex is released, so
    // Process is not called under this function's hold on it.
    if (NT_SUCCESS(status) && CanProcess() &&
        (queue_.LeadingEdgeHasFrame() ||
         (Descriptor().Flags & KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING) != 0))
    {
        AttemptProcessing(false);
    }
    return status;
}

bool Pin::CanProcess() const
{
    const KSSTATE state = state_.load();
    if ((Descriptor().Flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) != 0)
        return state == KSSTATE_RUN;
    return state == KSSTATE_PAUSE || state == KSSTATE_RUN;
}

void Pin::AttemptProcessing(bool asynchronous)
{
    if (Dispatch() == nullptr || Dispatch()->Process == nullptr || !CanProcess())
        return;
    if (!asynchronous)
    {
        ProcessNow();
        return;
    }
    // Later: from a DPC for a pin that processes at DISPATCH_LEVEL, else from a work item.
    if (dpcQueued_.exchange(true))
        return;
    if ((Descriptor().Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0)
    {
        // Set before queuing, so that the destructor knows to flush DPCs.
        dpcUsed_ = true;
        KeInsertQueueDpc(&processingDpc_, nullptr, nullptr);
        return;
    }
    PIO_WORKITEM item = IoAllocateWorkItem(OwningDevice().Public()->FunctionalDeviceObject);
    if (item == nullptr)
    {
        // Without this reset every later asynchronous attempt would be taken for a duplicate and
        // dropped.
        dpcQueued_.store(false);
        return;
    }
    struct Work
    {
        PIO_WORKITEM item;
        AsyncTicket* ticket;
    };
    // The work item's hold is taken before queuing, as the item may run, or the pin may go away,
    // before this function returns.
    ticket_->holders.fetch_add(1);
    IoQueueWorkItem(
        item,
        [](PDEVICE_OBJECT, PVOID context)
        {
            auto* work = static_cast<Work*>(context);
            {
                std::lock_guard guard(work->ticket->lock);
                if (Pin* pin = work->ticket->pin)
                {
                    // Cleared before processing, so that a request made during the run can queue a
                    // new work item.
                    pin->dpcQueued_.store(false);
                    pin->AttemptProcessing(false);
                }
            }
            // The guard's scope has ended by now; releasing inside it could delete the mutex while
            // it is still locked.
            work->ticket->Release();
            IoFreeWorkItem(work->item);
            delete work;
        },
        DelayedWorkQueue, new Work{item, ticket_});
}

VOID Pin::ProcessingDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* pin = static_cast<Pin*>(context);
    pin->dpcQueued_.store(false);
    pin->AttemptProcessing(false);
}

// Lets one caller at a time run the minidriver's Process and repeats it while there is reason to.
// A call that arrives meanwhile, from another thread or from within Process itself, just leaves a
// note in processAgain_ and returns, which prevents both overlap and recursion.
void Pin::ProcessNow()
{
    {
        std::lock_guard guard(processingState_);
        if (processing_)
        {
            processAgain_ = true;
            return;
        }
        processing_ = true;
    }
    const bool dispatchLevel = (Descriptor().Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0;
    for (;;)
    {
        {
            // Cleared before the call, so a request made while Process runs still counts for
            // another pass.
            std::lock_guard guard(processingState_);
            processAgain_ = false;
        }
        // Compared after the call: a Process that consumed nothing would otherwise be called
        // endlessly for the same waiting frame.
        const uint64_t progressBefore = queue_.Progress();
        KIRQL oldIrql = PASSIVE_LEVEL;
        const bool raise = dispatchLevel && KeGetCurrentIrql() < DISPATCH_LEVEL;
        if (raise)
            KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
        NTSTATUS status;
        {
            // Taken for each pass, so a holder of KsPinAcquireProcessingMutex keeps Process out.
            // It is released before the IRQL is lowered.
            std::lock_guard processing(processingMutex_);
            status = Dispatch()->Process(&slot_.record);
        }
        if (raise)
            KeLowerIrql(oldIrql);

        // Again when asked meanwhile, or when the minidriver made progress and more data waits.
        const bool more = status == STATUS_SUCCESS && queue_.Progress() != progressBefore &&
                          queue_.LeadingEdgeHasFrame() && CanProcess();
        // The decision to stop and the clearing of processing_ share one lock hold. Otherwise a
        // request could slip in between, see processing_ still set, leave its note and never be
        // served.
        std::lock_guard guard(processingState_);
        if ((processAgain_ && CanProcess()) || more)
            continue;
        processing_ = false;
        return;
    }
}

} // namespace tessel::ks

using namespace tessel::ks;

extern "C" PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin)
{
    auto* self = Pin::FromRecord(Pin);
    // The parameter Pin hides the class name here, so the type has to be qualified; before :: the
    // name still finds the class.
    tessel::ks::Pin* next = self->ParentFilter().NextPin(self);
    return next == nullptr ? nullptr : next->Public();
}

extern "C" PKSFILTER KsPinGetParentFilter(PKSPIN Pin)
{
    return Pin::FromRecord(Pin)->ParentFilter().Public();
}

extern "C" VOID KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous)
{
    Pin::FromRecord(Pin)->AttemptProcessing(Asynchronous != FALSE);
}

extern "C" VOID KsPinAcquireProcessingMutex(PKSPIN Pin)
{
    // The mutex is not recursive and ProcessNow holds it around Process, so this must not be
    // called from within Process. The thread that acquires it must also release it.
    Pin::FromRecord(Pin)->ProcessingMutex().lock();
}

extern "C" VOID KsPinReleaseProcessingMutex(PKSPIN Pin)
{
    Pin::FromRecord(Pin)->ProcessingMutex().unlock();
}

// No client of this stand-in assigns a master clock to a pin, so there is no clock to hand out.
extern "C" NTSTATUS KsPinGetReferenceClockInterface(PKSPIN, PIKSREFERENCECLOCK* Interface)
{
    *Interface = nullptr;
    return STATUS_UNSUCCESSFUL;
}

extern "C" PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State)
{
    return Pin::FromRecord(Pin)->Queue().LeadingEdge(State);
}

extern "C" PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin)
{
    return Pin::FromRecord(Pin)->Queue().FirstClone();
}

extern "C" PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer)
{
    auto& pointer = PointerOf(StreamPointer);
    return pointer.queue->NextClone(pointer);
}

extern "C" NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer)
{
    auto& pointer = PointerOf(StreamPointer);
    return pointer.queue->Lock(pointer);
}

extern "C" VOID KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject)
{
    auto& pointer = PointerOf(StreamPointer);
    pointer.queue->Unlock(pointer, Eject != FALSE);
}

extern "C" NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                                         ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer)
{
    auto& pointer = PointerOf(StreamPointer);
    return pointer.queue->Clone(pointer, CancelCallback, ContextSize, CloneStreamPointer);
}

extern "C" NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer)
{
    auto& pointer = PointerOf(StreamPointer);
    // Moves on with no byte counts and eject always set, where KsStreamPointerAdvanceOffsets takes
    // all three from its caller.
    return pointer.queue->Advance(pointer, 0, 0, true);
}

extern "C" NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed,
                                                  ULONG OutUsed, BOOLEAN Eject)
{
    auto& pointer = PointerOf(StreamPointer);
    return pointer.queue->Advance(pointer, InUsed, OutUsed, Eject != FALSE);
}

extern "C" VOID KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER StreamPointer, ULONG InUsed,
                                                       ULONG OutUsed, BOOLEAN Eject)
{
    auto& pointer = PointerOf(StreamPointer);
    pointer.queue->Advance(pointer, InUsed, OutUsed, Eject != FALSE);
    // The caller's eject choice has already gone to Advance, so the unlock passes FALSE rather
    // than apply it twice. It runs whatever Advance returned.
    pointer.queue->Unlock(pointer, FALSE);
}

extern "C" VOID KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer)
{
    auto& pointer = PointerOf(StreamPointer);
    pointer.queue->Delete(pointer);
}

extern "C" NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status)
{
    auto& pointer = PointerOf(StreamPointer);
    pointer.queue->SetStatus(pointer, Status);
    return STATUS_SUCCESS;
}
