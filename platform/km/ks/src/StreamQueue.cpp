/*
 * Turns the stream headers of an IRP into frames with locked, system-mapped buffers and moves
 * stream pointers over them. Add queues a request, Advance carries the leading edge or a clone
 * from frame to frame, and Attach and Detach keep the reference counts that decide when a frame is
 * finished. CollectDone moves a request whose frames are all finished from requests_ to done_, and
 * FinishDone then completes it. One recursive lock covers this state, so public methods can call
 * each other and cancel callbacks can call back in. Code that may have finished a frame has to be
 * followed by FinishDone, or the IRP stays uncompleted.
 */
#include "StreamQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessel::ks
{

namespace
{
constexpr ULONG kStreamTag = 0x7274534B /* "KStr" */; // "KStr"

// Locks a client buffer for the frame; a buffer that fails the probe leaves the MDL freed.
NTSTATUS LockClientBuffer(PVOID address, ULONG length, LOCK_OPERATION operation, PMDL* mdlOut)
{
    PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Volatile, so that the value written in the exception handler is the one read after the
    // block.
    volatile NTSTATUS status = STATUS_SUCCESS;
    __try
    {
        // Reports a bad address by raising an exception, not by a return value. It must run in the
        // context of the process that owns the buffer.
        MmProbeAndLockPages(mdl, UserMode, operation);
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        status = GetExceptionCode();
    }
    if (!NT_SUCCESS(status))
    {
        IoFreeMdl(mdl);
        return status;
    }
    *mdlOut = mdl;
    return STATUS_SUCCESS;
}

// Pages must be unlocked before their MDL is freed; unlocking also removes the system mapping made
// for the frame.
void UnlockClientBuffer(PMDL mdl)
{
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

// Does not free the pool copy of the headers: Add frees it on failure, and Finish hands it to the
// IRP. Frames without data have no MDL.
void ReleaseRequest(StreamRequest* request)
{
    for (Frame& frame : request->frames)
    {
        if (frame.mdl != nullptr)
            UnlockClientBuffer(frame.mdl);
    }
    delete request;
}
} // namespace

// Steps back from the embedded record to the structure around it, so the record must be one that
// lies inside a StreamPointer.
StreamPointer* StreamPointer::FromRecord(PKSSTREAM_POINTER record)
{
    return reinterpret_cast<StreamPointer*>(reinterpret_cast<char*>(record) -
                                            offsetof(StreamPointer, record));
}

// Offset points into leading_ itself, at the half that matches the data direction, so the queue
// must stay at one address.
StreamQueue::StreamQueue(PKSPIN pin, bool dataFlowIn) : pin_(pin), dataFlowIn_(dataFlowIn)
{
    leading_.queue = this;
    leading_.record.Pin = pin;
    leading_.record.Offset = dataFlowIn ? &leading_.record.OffsetIn : &leading_.record.OffsetOut;
}

StreamQueue::~StreamQueue()
{
    Flush();
}

// On failure the IRP is neither marked pending nor queued, and the caller still has to complete
// it. After STATUS_PENDING it may already have been completed, so the caller must not touch it
// again.
NTSTATUS StreamQueue::Add(PIRP irp, bool write, bool* wasStarved)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    PVOID userHeaders = irp->UserBuffer;
    if (length < sizeof(KSSTREAM_HEADER) || userHeaders == nullptr)
        return STATUS_INVALID_BUFFER_SIZE;

    auto* request = new (std::nothrow) StreamRequest;
    if (request == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    request->irp = irp;
    request->userHeaders = userHeaders;
    request->headers = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, length, kStreamTag));
    if (request->headers == nullptr)
    {
        delete request;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(request->headers, userHeaders, length);
    request->headerBytes = length;

    // Every header names its own size; together they fill the buffer exactly.
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG at = 0; at < length;)
    {
        auto* header = reinterpret_cast<PKSSTREAM_HEADER>(request->headers + at);
        // The remaining length is tested first, since Size may be read only when a whole header is
        // left. The minimum size also keeps the loop moving, as a Size of 0 would never advance
        // it, and the multiple of 8 keeps the next header aligned. Two headers of 64 bytes in 128
        // put at on 0, 64 and 128, where the loop ends.
        if (length - at < sizeof(KSSTREAM_HEADER) || header->Size < sizeof(KSSTREAM_HEADER) ||
            header->Size > length - at || header->Size % 8 != 0)
        {
            status = STATUS_INVALID_BUFFER_SIZE;
            break;
        }
        Frame frame;
        frame.request = request;
        frame.header = header;
        frame.size = write ? header->DataUsed : header->FrameExtent;
        if (write && header->DataUsed > header->FrameExtent)
        {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        // One entry per header, in header order, because Finish restores the pointers by index.
        request->userData.push_back(header->Data);
        if (frame.size != 0)
        {
            if (header->Data == nullptr)
            {
                status = STATUS_INVALID_PARAMETER;
                break;
            }
            // A write's buffer is only read by the driver, a read's buffer is filled by it. When
            // locking fails the frame is not yet in the vector, so ReleaseRequest unlocks just the
            // earlier ones.
            status =
                LockClientBuffer(header->Data, frame.size, write ? IoReadAccess : IoWriteAccess, &frame.mdl);
            if (!NT_SUCCESS(status))
                break;
            frame.data = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(frame.mdl, NormalPagePriority));
            header->Data = frame.data;
        }
        // A read starts with nothing used; Advance adds the bytes as they are produced.
        if (!write)
            header->DataUsed = 0;
        request->frames.push_back(frame);
        at += header->Size;
    }
    if (NT_SUCCESS(status) && request->frames.empty())
        status = STATUS_INVALID_BUFFER_SIZE;
    if (!NT_SUCCESS(status))
    {
        // The headers have not been given to the IRP yet, so they are freed here.
        ExFreePoolWithTag(request->headers, kStreamTag);
        ReleaseRequest(request);
        return status;
    }
    // Frames point into the vector: it does not change size from here on.
    for (Frame& frame : request->frames)
        frame.request = request;
    request->framesLeft = request->frames.size();

    Guard guard(lock_);
    // Must happen before the request is queued, because it can be completed as soon as the lock is
    // released.
    IoMarkIrpPending(irp);
    // CancelRequest gets only the device and the IRP, and finds the queue through this slot.
    irp->Tail.Overlay.DriverContext[0] = this;
    requests_.push_back(request);
    *wasStarved = leading_.frame == nullptr;
    // An idle leading edge is put on the first frame still to be passed. One that already stands
    // on a frame reaches the new ones through FrameAfter.
    if (leading_.frame == nullptr)
        Attach(leading_, FirstUnpassedFrame(), false);

    IoSetCancelRoutine(irp, CancelRequest);
    // If the second call returns null, cancellation has already claimed the routine; CancelRequest
    // will then run and do the work once it gets the lock.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr)
        Cancel(irp); // cancelled before the routine was set: nobody else will call it
    FinishDone(guard);
    return STATUS_PENDING;
}

// Entered with the system's cancel spin lock held, which is released before the queue's own lock
// is taken. The request is either waiting in awaitingCancel_, already finished, or still queued
// and has to be cancelled.
VOID StreamQueue::CancelRequest(PDEVICE_OBJECT, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* queue = static_cast<StreamQueue*>(irp->Tail.Overlay.DriverContext[0]);
    Guard guard(queue->lock_);
    // A request that finished while this routine was on its way is completed here.
    auto& waiting = queue->awaitingCancel_;
    auto it = std::find_if(waiting.begin(), waiting.end(), [irp](StreamRequest* r) { return r->irp == irp; });
    if (it != waiting.end())
    {
        StreamRequest* request = *it;
        waiting.erase(it);
        // Completion can call into other drivers, so it is done after the lock is dropped.
        guard.unlock();
        Finish(request);
        return;
    }
    queue->Cancel(irp);
    queue->FinishDone(guard);
}

// Called with the lock held. It takes the request away from the leading edge and marks its frames
// as passed, but a clone's reference still delays completion. An IRP no longer in requests_ is
// ignored.
void StreamQueue::Cancel(PIRP irp)
{
    auto it =
        std::find_if(requests_.begin(), requests_.end(), [irp](StreamRequest* r) { return r->irp == irp; });
    if (it == requests_.end())
        return;
    StreamRequest* request = *it;
    // Tells FinishDone that it need not wait for the cancel routine.
    request->cancelSeen = true;
    request->status = STATUS_CANCELLED;
    if (leading_.frame != nullptr && leading_.frame->request == request)
    {
        // Searched while the request is still in requests_, since FrameAfter looks it up there to
        // find its successor.
        Frame* next = nullptr;
        for (Frame* f = leading_.frame; f != nullptr && f->request == request; f = FrameAfter(f))
            next = FrameAfter(f);
        Detach(leading_);
        Attach(leading_, next, false);
    }
    for (Frame& frame : request->frames)
    {
        // Frames passed earlier are skipped, as Advance has already dealt with them.
        if (!frame.passed)
        {
            frame.passed = true;
            CollectDone(&frame);
        }
    }
    // Clones on a cancelled frame are told so; without a callback they keep the frame until deleted.
    std::vector<StreamPointer*> toNotify;
    // The clones are gathered first because a callback may delete its clone, which would change
    // clones_ during the walk.
    for (StreamPointer* clone : clones_)
    {
        if (clone->frame != nullptr && clone->frame->request == request && clone->cancelCallback != nullptr)
            toNotify.push_back(clone);
    }
    for (StreamPointer* clone : toNotify)
        clone->cancelCallback(&clone->record);
}

// Clones go first, so that their references no longer hold frames; then the leading edge leaves,
// and the remaining frames are marked as passed.
void StreamQueue::Flush()
{
    Guard guard(lock_);
    while (!clones_.empty())
        Delete(*clones_.front());
    Detach(leading_);
    // Walks a copy because CollectDone erases finished requests from requests_. They stay
    // allocated until FinishDone.
    for (StreamRequest* request : std::deque<StreamRequest*>(requests_))
    {
        // A failure set earlier through SetStatus is kept.
        if (request->status == STATUS_SUCCESS)
            request->status = STATUS_CANCELLED;
        for (Frame& frame : request->frames)
        {
            if (!frame.passed)
            {
                frame.passed = true;
                CollectDone(&frame);
            }
        }
    }
    FinishDone(guard);
}

bool StreamQueue::LeadingEdgeHasFrame()
{
    Guard guard(lock_);
    return leading_.frame != nullptr;
}

uint64_t StreamQueue::Progress()
{
    Guard guard(lock_);
    return progress_;
}

Frame* StreamQueue::FirstUnpassedFrame()
{
    for (StreamRequest* request : requests_)
    {
        for (Frame& frame : request->frames)
        {
            if (!frame.passed)
                return &frame;
        }
    }
    return nullptr;
}

// Goes on within the request, then to the first frame of the next one. In a request of three
// frames, index 2 gives 3, which is not below the size, so the next request is tried. Its front
// exists because Add queues no request without frames. Null means the end of the queue, or a
// request no longer in it.
Frame* StreamQueue::FrameAfter(Frame* frame)
{
    StreamRequest* request = frame->request;
    const size_t index = static_cast<size_t>(frame - request->frames.data());
    if (index + 1 < request->frames.size())
        return &request->frames[index + 1];
    auto it = std::find(requests_.begin(), requests_.end(), request);
    if (it == requests_.end() || ++it == requests_.end())
        return nullptr;
    return &(*it)->frames.front();
}

// Takes a reference on the new frame without releasing the old one, so a pointer that stands on a
// frame must go through Detach first.
void StreamQueue::Attach(StreamPointer& pointer, Frame* frame, bool lock)
{
    pointer.frame = frame;
    pointer.locked = false;
    if (frame == nullptr)
    {
        pointer.record.StreamHeader = nullptr;
        pointer.record.OffsetIn = {};
        pointer.record.OffsetOut = {};
        return;
    }
    ++frame->references;
    pointer.record.StreamHeader = frame->header;
    if (lock)
        Fill(pointer);
}

// Clears the pointer before dropping its reference. If the frame was already passed and this was
// its last reference, the request may move to done_, and the caller has to follow up with
// FinishDone.
void StreamQueue::Detach(StreamPointer& pointer)
{
    Frame* frame = pointer.frame;
    pointer.frame = nullptr;
    pointer.locked = false;
    pointer.record.StreamHeader = nullptr;
    pointer.record.OffsetIn = {};
    pointer.record.OffsetOut = {};
    if (frame != nullptr)
    {
        --frame->references;
        CollectDone(frame);
    }
}

// A locked pointer shows the rest of its frame through its offset.
void StreamQueue::Fill(StreamPointer& pointer)
{
    pointer.locked = true;
    Frame* frame = pointer.frame;
    // Only the leading edge resumes where it stopped. With a size of 1000 and an offset of 300 it
    // shows the data from byte 300, a count of 1000 and 700 remaining; a clone filled here starts
    // at 0.
    const ULONG offset = &pointer == &leading_ ? frame->offset : 0;
    KSSTREAM_POINTER_OFFSET value{frame->data == nullptr ? nullptr : frame->data + offset, frame->size,
                                  frame->size - offset};
    pointer.record.OffsetIn = dataFlowIn_ ? value : KSSTREAM_POINTER_OFFSET{};
    pointer.record.OffsetOut = dataFlowIn_ ? KSSTREAM_POINTER_OFFSET{} : value;
}

// Counts a frame as finished once it is passed and unreferenced. If the leading edge has passed
// both frames of a request but a clone holds the first, framesLeft stays at 1 until the clone lets
// go. The -1 makes a repeated call return early.
void StreamQueue::CollectDone(Frame* frame)
{
    if (!frame->passed || frame->references != 0)
        return;
    StreamRequest* request = frame->request;
    frame->references = -1; // counted once
    if (--request->framesLeft == 0)
    {
        requests_.erase(std::remove(requests_.begin(), requests_.end(), request), requests_.end());
        done_.push_back(request);
    }
}

// Needs the guard held, releases it while requests complete and returns with it held again. When
// the caller is itself nested in the recursive lock, only one level is released.
void StreamQueue::FinishDone(Guard& guard)
{
    std::vector<StreamRequest*> done;
    for (StreamRequest* request : done_)
    {
        // When a cancel routine has been claimed but has not run yet, it completes the request.
        if (IoSetCancelRoutine(request->irp, nullptr) == nullptr && request->irp->Cancel &&
            !request->cancelSeen)
            awaitingCancel_.push_back(request);
        else
            done.push_back(request);
    }
    done_.clear();
    guard.unlock();
    for (StreamRequest* request : done)
        Finish(request);
    guard.lock();
}

// Order matters: Data pointers are restored before the headers go to the IRP, the status is read
// before the request is deleted, and the pages are unlocked before the IRP completes. After
// IoCompleteRequest the IRP must not be used.
void StreamQueue::Finish(StreamRequest* request)
{
    PIRP irp = request->irp;
    // The updated headers go back to the client at completion, with its own buffer addresses.
    size_t index = 0;
    for (ULONG at = 0; at < request->headerBytes; ++index)
    {
        auto* header = reinterpret_cast<PKSSTREAM_HEADER>(request->headers + at);
        header->Data = request->userData[index];
        at += header->Size;
    }
    irp->AssociatedIrp.SystemBuffer = request->headers;
    irp->Flags |= IRP_BUFFERED_IO | IRP_INPUT_OPERATION | IRP_DEALLOCATE_BUFFER;
    irp->IoStatus.Status = request->status;
    // The byte count makes the I/O manager copy the whole header array back; on failure nothing is
    // reported.
    irp->IoStatus.Information = NT_SUCCESS(request->status) ? request->headerBytes : 0;
    ReleaseRequest(request);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Without a frame, a caller asking for a locked pointer gets null, while others get the record
// with a null StreamHeader.
PKSSTREAM_POINTER StreamQueue::LeadingEdge(KSSTREAM_POINTER_STATE state)
{
    Guard guard(lock_);
    if (leading_.frame == nullptr)
        return state == KSSTREAM_POINTER_STATE_LOCKED ? nullptr : &leading_.record;
    if (state == KSSTREAM_POINTER_STATE_LOCKED)
        Fill(leading_);
    return &leading_.record;
}

PKSSTREAM_POINTER StreamQueue::FirstClone()
{
    Guard guard(lock_);
    return clones_.empty() ? nullptr : &clones_.front()->record;
}

// A caller that deletes clones on its way must fetch the next one first, because a deleted clone's
// record is freed memory.
PKSSTREAM_POINTER StreamQueue::NextClone(StreamPointer& pointer)
{
    Guard guard(lock_);
    auto it = std::find(clones_.begin(), clones_.end(), &pointer);
    if (it == clones_.end() || ++it == clones_.end())
        return nullptr;
    return &(*it)->record;
}

NTSTATUS StreamQueue::Lock(StreamPointer& pointer)
{
    Guard guard(lock_);
    if (pointer.frame == nullptr)
        return STATUS_DEVICE_NOT_READY;
    Fill(pointer);
    return STATUS_SUCCESS;
}

// Ejecting is an Advance by zero bytes that leaves the frame even if data remains. Otherwise the
// pointer stays on its frame.
void StreamQueue::Unlock(StreamPointer& pointer, bool eject)
{
    Guard guard(lock_);
    pointer.locked = false;
    if (eject && pointer.frame != nullptr)
        Advance(pointer, 0, 0, true);
    FinishDone(guard);
}

NTSTATUS StreamQueue::Clone(StreamPointer& pointer, PFNKSSTREAMPOINTER cancel, ULONG contextSize,
                            PKSSTREAM_POINTER* clone)
{
    Guard guard(lock_);
    if (pointer.frame == nullptr)
        return STATUS_DEVICE_NOT_READY;
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(StreamPointer) + contextSize, kStreamTag);
    if (memory == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Clears the context bytes too, so the client finds its context zeroed.
    std::memset(memory, 0, sizeof(StreamPointer) + contextSize);
    auto* copy = new (memory) StreamPointer;
    copy->queue = this;
    copy->clone = true;
    copy->cancelCallback = cancel;
    copy->record.Pin = pin_;
    // The context lies directly behind the structure in the same allocation, so Delete frees both
    // together.
    copy->record.Context = contextSize != 0 ? static_cast<PVOID>(copy + 1) : nullptr;
    copy->record.Offset = dataFlowIn_ ? &copy->record.OffsetIn : &copy->record.OffsetOut;
    // Not locked through Attach, since Fill would set the offsets to the start of the frame; they
    // are copied from the source instead.
    Attach(*copy, pointer.frame, false);
    // The clone sees the frame where its source stands.
    copy->locked = pointer.locked;
    copy->record.OffsetIn = pointer.record.OffsetIn;
    copy->record.OffsetOut = pointer.record.OffsetOut;
    clones_.push_back(copy);
    *clone = &copy->record;
    return STATUS_SUCCESS;
}

// Moves a pointer by the bytes used in the queue's direction and, once nothing remains or on
// eject, to the next frame. With 700 bytes remaining, a count of 800 is cut to 700 and the pointer
// moves on. Without a next frame it is left on none and STATUS_DEVICE_NOT_READY is returned.
NTSTATUS StreamQueue::Advance(StreamPointer& pointer, ULONG inUsed, ULONG outUsed, bool eject)
{
    Guard guard(lock_);
    Frame* frame = pointer.frame;
    if (frame == nullptr)
        return STATUS_DEVICE_NOT_READY;
    const ULONG used = dataFlowIn_ ? inUsed : outUsed;
    PKSSTREAM_POINTER_OFFSET offset = pointer.record.Offset;
    const ULONG step = std::min(used, offset->Remaining);
    offset->Remaining -= step;
    if (offset->Data != nullptr)
        offset->Data += step;
    if (!dataFlowIn_)
        frame->header->DataUsed += step;
    const bool leading = &pointer == &leading_;
    if (leading)
    {
        // Kept in the frame so that a later Fill resumes here. progress_ counts calls, not bytes.
        frame->offset += step;
        ++progress_;
    }
    if (offset->Remaining != 0 && !eject)
        return STATUS_SUCCESS;

    // On to the next frame, which the pointer locks when there is one.
    Frame* next = FrameAfter(frame);
    if (leading)
    {
        // Set before Detach, whose CollectDone counts only passed frames. A clone moving on does
        // not mark its frame.
        frame->passed = true;
        while (next != nullptr && next->passed) // frames of cancelled requests
            next = FrameAfter(next);
    }
    // Comes after the search for the next frame, because it can take the request out of requests_,
    // where FrameAfter looks.
    Detach(pointer);
    NTSTATUS status = STATUS_DEVICE_NOT_READY;
    if (next != nullptr)
    {
        Attach(pointer, next, true);
        status = STATUS_SUCCESS;
    }
    FinishDone(guard);
    return status;
}

// Ignores the leading edge, which is a member of the queue and not a pool allocation. A clone was
// built by placement new, so its destructor is called by hand before the memory is freed.
void StreamQueue::Delete(StreamPointer& pointer)
{
    Guard guard(lock_);
    if (!pointer.clone)
        return;
    clones_.remove(&pointer);
    Detach(pointer);
    pointer.~StreamPointer();
    ExFreePoolWithTag(&pointer, kStreamTag);
    FinishDone(guard);
}

// The status belongs to the whole request, not to one frame: the last value set before completion
// wins, and cancelling overwrites it.
void StreamQueue::SetStatus(StreamPointer& pointer, NTSTATUS status)
{
    Guard guard(lock_);
    if (pointer.frame != nullptr)
        pointer.frame->request->status = status;
}

} // namespace tessel::ks
