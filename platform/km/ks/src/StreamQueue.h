// A pin's frame queue: the frames of the read and write requests a client sends, the leading-edge stream
// pointer that walks them, and the clones that hold frames after the leading edge has passed. A request
// completes when every frame of it has been passed by the leading edge and no stream pointer is left on it.
#pragma once

#include <wdm.h>

#include <ks.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

namespace tessel::ks
{

class StreamQueue;
struct StreamRequest;

struct Frame
{
    StreamRequest* request = nullptr;
    PKSSTREAM_HEADER header = nullptr; // the class driver's copy of the client's header
    PUCHAR data = nullptr;             // system address of the frame's buffer
    ULONG size = 0;                    // DataUsed of a write, FrameExtent of a read
    ULONG offset = 0;                  // bytes the leading edge has moved over
    PMDL mdl = nullptr;
    int references = 0;  // stream pointers on the frame
    bool passed = false; // the leading edge has moved past it (or it was cancelled)
};

struct StreamRequest
{
    PIRP irp = nullptr;
    PVOID userHeaders = nullptr;
    std::vector<PVOID> userData; // the clients' Data pointers, restored at completion
    PUCHAR headers = nullptr;    // pool copy of the headers, handed back at completion
    ULONG headerBytes = 0;
    std::vector<Frame> frames;
    size_t framesLeft = 0;
    NTSTATUS status = STATUS_SUCCESS;
    bool cancelSeen = false; // the cancel routine has run (or cancelling was handled without it)
};

struct StreamPointer
{
    StreamQueue* queue = nullptr;
    Frame* frame = nullptr;
    bool locked = false;
    bool clone = false;
    PFNKSSTREAMPOINTER cancelCallback = nullptr;
    KSSTREAM_POINTER record{}; // last: a clone's context bytes follow it

    static StreamPointer* FromRecord(PKSSTREAM_POINTER record);
};

class StreamQueue
{
public:
    StreamQueue(PKSPIN pin, bool dataFlowIn);
    StreamQueue(const StreamQueue&) = delete;
    StreamQueue& operator=(const StreamQueue&) = delete;
    ~StreamQueue();

    // Takes a read or write request: copies its headers, locks its buffers and queues its frames. Marks the
    // IRP pending. Returns true when the leading edge had no frame before (the pin was starved).
    NTSTATUS Add(PIRP irp, bool write, bool* wasStarved);
    // The cancel routine of queued requests.
    static VOID CancelRequest(PDEVICE_OBJECT device, PIRP irp);
    // Completes every queued frame and deletes every clone (at stop and close).
    void Flush();

    bool LeadingEdgeHasFrame();
    uint64_t Progress();

    PKSSTREAM_POINTER LeadingEdge(KSSTREAM_POINTER_STATE state);
    PKSSTREAM_POINTER FirstClone();
    PKSSTREAM_POINTER NextClone(StreamPointer& pointer);
    NTSTATUS Lock(StreamPointer& pointer);
    void Unlock(StreamPointer& pointer, bool eject);
    NTSTATUS Clone(StreamPointer& pointer, PFNKSSTREAMPOINTER cancel, ULONG contextSize,
                   PKSSTREAM_POINTER* clone);
    NTSTATUS Advance(StreamPointer& pointer, ULONG inUsed, ULONG outUsed, bool eject);
    void Delete(StreamPointer& pointer);
    void SetStatus(StreamPointer& pointer, NTSTATUS status);

private:
    using Guard = std::unique_lock<std::recursive_mutex>;
    void Cancel(PIRP irp);
    Frame* FirstUnpassedFrame();
    Frame* FrameAfter(Frame* frame);
    void Attach(StreamPointer& pointer, Frame* frame, bool lock);
    void Detach(StreamPointer& pointer);
    void Fill(StreamPointer& pointer);
    void CollectDone(Frame* frame);
    // Completes the requests collected as done; called without the lock.
    void FinishDone(Guard& guard);
    static void Finish(StreamRequest* request);

    PKSPIN pin_;
    const bool dataFlowIn_;
    std::recursive_mutex lock_;
    std::deque<StreamRequest*> requests_;
    StreamPointer leading_;
    std::list<StreamPointer*> clones_;
    std::vector<StreamRequest*> done_;
    std::vector<StreamRequest*> awaitingCancel_;
    uint64_t progress_ = 0;
};

} // namespace tessel::ks
