/*
 * Moves MIDI between kernel streaming pins and the engine's endpoints, with one stream object per
 * pin, reachable through the pin's Context and owned by its object bag. A clone of the leading
 * edge pointer keeps a frame in use, and deleting the clone lets the frame go. For rendering,
 * Process hands each event to the endpoint and OnWriteDone later deletes a clone; for capture,
 * Process queues empty frames as clones, which OnMidiInput or Deliver fills. Endpoints are opened
 * on the step from stop to acquire and closed on stop. Where both locks are needed, m_PinLock is
 * taken before m_CloneLock.
 */
#include "midi/MidiPinStreams.h"

#include <new>

#include "KsMediaHeaders.h"

#include "midi/MidiFilter.h"
#include "engine/QueuedSpinLock.h"
#include "PoolTags.h"
#include "streams/PerfCounterTime.h"

namespace
{

// Caps the frames one capture Process call turns into clones, and with them the time spent under
// the pin lock.
constexpr ULONG CloneBatch = 128;
constexpr ULONG VistaVersion = 0x06000000;

// A pin without a connection format, or with any subformat other than DirectMusic, counts as
// MusicFormat.
MidiDataMode ModeOf(PKSPIN pin)
{
    return pin->ConnectionFormat != nullptr &&
                   IsEqualGUID(pin->ConnectionFormat->SubFormat, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC)
               ? MidiDataMode::DirectMusic
               : MidiDataMode::MusicFormat;
}

// Called by the object bag, and by Create when the bag refuses the item. The object was built with
// placement new, so the destructor is called by hand, and the tag has to match the one used for
// the allocation.
void FreeStream(PVOID item)
{
    auto* stream = static_cast<MidiPinStream*>(item);
    stream->~MidiPinStream();
    ExFreePoolWithTag(stream, TagObject);
}

LONGLONG Now100ns()
{
    return static_cast<LONGLONG>(PerfCounterNow100ns());
}

} // namespace

// ---- MidiPinStream ----

MidiPinStream::MidiPinStream(PKSPIN pin, MidiFilterContext* filter, MidiDeviceHost* host, ULONG port)
    : m_Pin(pin), m_Filter(filter), m_Host(host), m_Engine(host->MidiEngine()), m_State(KSSTATE_STOP),
      m_PinLock(0), m_CloneLock(0), m_Mode(ModeOf(pin)), m_Port(port)
{
    KeInitializeSpinLock(&m_PinLock);
    KeInitializeSpinLock(&m_CloneLock);
}

template <class Stream>
NTSTATUS MidiPinStream::Create(PKSPIN pin, MidiFilterContext* filter, MidiDeviceHost* host, ULONG port)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(Stream), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(memory, sizeof(Stream));
    // Kept as a MidiPinStream pointer because FreeStream and DeliveryWorkItem cast the untyped
    // pointer back to exactly that type.
    MidiPinStream* stream = new (memory) Stream(pin, filter, host, port);
    const NTSTATUS status = KsAddItemToObjectBag(pin->Bag, stream, FreeStream);
    if (!NT_SUCCESS(status))
    {
        // The bag did not take the object, so it is still owned here. The pin's Context is set
        // only after success and never points at this freed stream.
        FreeStream(stream);
        return status;
    }
    pin->Context = stream;
    return STATUS_SUCCESS;
}

// Deletes the first clone until the list is empty. Capture passes true so that unfilled frames go
// back with no bytes in them; rendering passes false and leaves the length its client set.
void MidiPinStream::FlushClones(bool zeroDataUsed)
{
    const bool deviceGone = !m_Host->IsMidiDeviceUsable();
    QueuedSpinLockGuard guard(&m_CloneLock);
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_Pin))
    {
        if (deviceGone)
        {
            // The status has to be set while the clone still exists, since deleting it may
            // complete the frame.
            KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
        }
        if (zeroDataUsed)
        {
            clone->StreamHeader->DataUsed = 0;
        }
        KsStreamPointerDelete(clone);
    }
}

// ---- MidiRenderStream ----

MidiRenderStream::~MidiRenderStream()
{
    // Covers a stream that is freed with its endpoint still open. A stop clears the member, so the
    // endpoint is not closed twice.
    if (m_Endpoint != nullptr)
    {
        m_Engine->CloseOutputEndpoint(m_Endpoint);
    }
}

bool MidiRenderStream::IsStreamActive()
{
    return m_Endpoint != nullptr && m_Endpoint->IsRunning();
}

// Transitions without a branch, such as pause to acquire, only record the state. Acquire opens an
// endpoint only when coming from stop, so stepping down from pause keeps the existing one.
NTSTATUS MidiRenderStream::SetDeviceState(KSSTATE to, KSSTATE from)
{
    InterlockedExchange(&m_State, to);
    if (to == KSSTATE_STOP)
    {
        if (m_Endpoint != nullptr)
        {
            // Closing drops what the writer still has queued and completes its frames.
            MidiOutputEndpoint* endpoint = m_Endpoint;
            // Cleared before the close, so that later calls and the destructor find no endpoint.
            m_Endpoint = nullptr;
            m_Engine->CloseOutputEndpoint(endpoint);
        }
        // Runs after the close and removes the clones that the close did not complete.
        FlushClones(false);
    }
    else if (to == KSSTATE_ACQUIRE && from == KSSTATE_STOP)
    {
        m_Endpoint = m_Engine->OpenOutputEndpoint(this, m_Port);
        if (m_Endpoint == nullptr)
        {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    else if (to == KSSTATE_PAUSE && from == KSSTATE_RUN && m_Endpoint != nullptr)
    {
        m_Engine->StopOutputEndpoint(m_Endpoint);
    }
    return STATUS_SUCCESS;
}

// Each event gets a clone of its own: a frame with three referenced events is held by three clones
// and is free only when the last is deleted. The clone is made before Write, so it is already
// there when OnWriteDone comes. If cloning fails, the event is skipped.
void MidiRenderStream::HandOver(PKSSTREAM_POINTER leading, LONGLONG time, const UCHAR* bytes, ULONG count)
{
    PKSSTREAM_POINTER clone;
    if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
    {
        return;
    }
    // 1: the engine keeps referencing the bytes until OnWriteDone, and the clone keeps the frame.
    if (m_Endpoint->Write(time, bytes, count) != S_FALSE)
    {
        // With any result other than S_FALSE, a failure included, the clone is deleted here
        // instead of in OnWriteDone.
        QueuedSpinLockGuard guard(&m_CloneLock);
        KsStreamPointerDelete(clone);
    }
}

NTSTATUS MidiRenderStream::Process()
{
    QueuedSpinLockGuard guard(&m_PinLock);
    if (!m_Host->IsMidiDeviceUsable())
    {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (!IsRunning() || m_Endpoint == nullptr)
    {
        return STATUS_PENDING;
    }
    const LONGLONG now = Now100ns();
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(m_Pin, KSSTREAM_POINTER_STATE_LOCKED);
    while (leading != nullptr)
    {
        const PKSSTREAM_HEADER header = leading->StreamHeader;
        const UCHAR* frame = static_cast<const UCHAR*>(header->Data);
        // A frame without a data pointer is treated as empty and simply passed over.
        const ULONG frameBytes = frame != nullptr ? header->DataUsed : 0;
        // A presentation time of 0 is taken as not set, and the events are timed from now.
        const LONGLONG start = header->PresentationTime.Time != 0 ? header->PresentationTime.Time : now;
        // MusicFormat events share this time from one to the next through the pointer, while
        // DirectMusic events are each given the frame's start.
        LONGLONG runningTime = start;
        MidiFrameEvent event;
        for (ULONG offset = 0; offset < frameBytes; offset = event.NextOffset)
        {
            const bool read = m_Mode == MidiDataMode::MusicFormat
                                  ? ReadMusicFormatEvent(frame, frameBytes, offset, &runningTime, &event)
                                  : ReadDirectMusicEvent(frame, frameBytes, offset, start, &event);
            if (!read)
            {
                break; // a header that cannot be read ends the frame
            }
            if (event.ByteCount > 0)
            {
                HandOver(leading, event.Time, event.Bytes, event.ByteCount);
            }
        }
        // The leading edge can move on at once, because the clones keep the frame for events still
        // referenced.
        const NTSTATUS status = KsStreamPointerAdvance(leading);
        if (status == STATUS_DEVICE_NOT_READY)
        {
            // No further frame is queued. FALSE unlocks the pointer without ejecting the frame.
            KsStreamPointerUnlock(leading, FALSE);
            break;
        }
        if (!NT_SUCCESS(status))
        {
            return status;
        }
    }
    return STATUS_PENDING;
}

void MidiRenderStream::OnWriteDone(MidiOutputEndpoint*, const UCHAR*)
{
    OnMidiFrameConsumed();
}

// The finished buffer is not looked up: each call deletes the first clone in the list, so calls
// and clones are matched by number. Finding none is fine, as after a flush.
void MidiRenderStream::OnMidiFrameConsumed()
{
    QueuedSpinLockGuard guard(&m_CloneLock);
    if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_Pin))
    {
        KsStreamPointerDelete(clone);
    }
}

void MidiRenderStream::OnConfigurationChanged(MidiOutputEndpoint* endpoint, LONG configId)
{
    endpoint->SetGeneration(configId);
}

// ---- MidiCaptureStream ----

MidiCaptureStream::MidiCaptureStream(PKSPIN pin, MidiFilterContext* filter, MidiDeviceHost* host, ULONG port)
    : MidiPinStream(pin, filter, host, port), m_Endpoint(nullptr), m_MaxEventBytes(0), m_MaxEventsPerRound(0),
      m_BeforeVista(host->MidiOsVersion() < VistaVersion), m_RunStart(0), m_Delivering(0)
{
    if (m_Mode == MidiDataMode::MusicFormat)
    {
        // Deliver reads up to this many bytes into a 256-byte buffer on its stack, so the limit
        // may not grow without that buffer.
        m_MaxEventBytes = m_BeforeVista ? 4 : 256;
        // Limits one Deliver round. With 20 events waiting and enough clones, the rounds take 8, 8
        // and 4, each further one through a new work item.
        m_MaxEventsPerRound = 8;
    }
    else
    {
        m_MaxEventBytes = 44;
        m_MaxEventsPerRound = 1;
    }
}

MidiCaptureStream::~MidiCaptureStream()
{
    if (m_Endpoint != nullptr)
    {
        m_Engine->CloseInputEndpoint(m_Endpoint);
    }
}

bool MidiCaptureStream::IsStreamActive()
{
    return m_Endpoint != nullptr && m_Endpoint->IsRunning();
}

NTSTATUS MidiCaptureStream::SetDeviceState(KSSTATE to, KSSTATE from)
{
    InterlockedExchange(&m_State, to);
    if (to == KSSTATE_STOP)
    {
        FlushClones(true);
        if (m_Endpoint != nullptr)
        {
            MidiInputEndpoint* endpoint = m_Endpoint;
            m_Endpoint = nullptr;
            m_Engine->CloseInputEndpoint(endpoint);
        }
    }
    else if (to == KSSTATE_ACQUIRE && from == KSSTATE_STOP)
    {
        m_Endpoint = m_Engine->OpenInputEndpoint(this, m_Port);
        if (m_Endpoint == nullptr)
        {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    else if (to == KSSTATE_PAUSE && from == KSSTATE_RUN && m_Endpoint != nullptr)
    {
        m_Engine->SetInputEndpointRunning(m_Endpoint, false);
        // The endpoint is stopped first, then the waiting frames go back empty.
        FlushClones(true);
    }
    else if (to == KSSTATE_RUN && m_Endpoint != nullptr)
    {
        // Set before the endpoint runs, so that the first event is not measured from an earlier
        // run's start.
        m_RunStart = Now100ns();
        m_Engine->SetInputEndpointRunning(m_Endpoint, true);
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiCaptureStream::Process()
{
    {
        // The guard's block ends before Deliver is called below, since Deliver takes the same spin
        // lock and would otherwise wait for itself.
        QueuedSpinLockGuard guard(&m_PinLock);
        if (!m_Host->IsMidiDeviceUsable())
        {
            return STATUS_DEVICE_NOT_CONNECTED;
        }
        if (!IsRunning() || m_Endpoint == nullptr)
        {
            return STATUS_PENDING;
        }
        // Queued frames wait as empty clones for events.
        PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(m_Pin, KSSTREAM_POINTER_STATE_LOCKED);
        for (ULONG taken = 0; leading != nullptr && taken < CloneBatch; ++taken)
        {
            PKSSTREAM_POINTER clone;
            {
                QueuedSpinLockGuard clones(&m_CloneLock);
                if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
                {
                    KsStreamPointerUnlock(leading, FALSE);
                    break;
                }
                // Done under the clone lock, so OnMidiInput cannot fill the new clone first and
                // then have its length wiped.
                clone->StreamHeader->DataUsed = 0;
            }
            const NTSTATUS status = KsStreamPointerAdvance(leading);
            if (!NT_SUCCESS(status))
            {
                if (status == STATUS_DEVICE_NOT_READY)
                {
                    KsStreamPointerUnlock(leading, FALSE);
                }
                break;
            }
        }
    }
    // Events that came while no frame was queued are still in the endpoint and can now be placed.
    // Above passive level the delivery is left to a work item.
    if (m_Endpoint->HasReadableData())
    {
        if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        {
            Deliver();
        }
        else
        {
            QueueDelivery();
        }
    }
    return STATUS_PENDING;
}

// Callers hold m_CloneLock and must not touch the clone afterwards, because it is deleted here
// once the header is complete.
void MidiCaptureStream::FillClone(PKSSTREAM_POINTER clone, LONGLONG timeStamp, const UCHAR* bytes,
                                  ULONG count, bool isShort)
{
    const PKSSTREAM_HEADER header = clone->StreamHeader;
    auto* frame = static_cast<UCHAR*>(header->Data);
    ULONG dataUsed;
    if (m_Mode == MidiDataMode::MusicFormat)
    {
        // Turns 100 ns units into whole milliseconds since the run began: 25000 units give 2. An
        // event stamped before the start gets 0. DirectMusic frames carry the full time stamp in
        // the header instead.
        const LONGLONG delta = timeStamp > m_RunStart ? (timeStamp - m_RunStart) / 10000 : 0;
        dataUsed = FillMusicFormatFrame(frame, header->FrameExtent, static_cast<ULONG>(delta), bytes, count,
                                        isShort, m_BeforeVista);
        header->OptionsFlags = 0; // no reference clock
    }
    else
    {
        dataUsed = FillDirectMusicFrame(frame, header->FrameExtent, bytes, count, isShort);
        header->PresentationTime.Time = timeStamp;
        header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
    }
    header->PresentationTime.Numerator = 1;
    header->PresentationTime.Denominator = 1;
    header->Duration = 0;
    header->DataUsed = dataUsed;
    KsStreamPointerDelete(clone);
}

void MidiCaptureStream::Deliver()
{
    // Only the caller that raises the counter from 0 to 1 delivers; others back out. While it is
    // above 0, OnMidiInput also refuses direct input, so new bytes do not overtake buffered ones.
    if (InterlockedIncrement(&m_Delivering) != 1)
    {
        InterlockedDecrement(&m_Delivering);
        return;
    }
    bool more = false;
    {
        QueuedSpinLockGuard guard(&m_PinLock);
        if (IsRunning() && m_Endpoint != nullptr)
        {
            UCHAR buffer[256];
            for (ULONG delivered = 0; delivered < m_MaxEventsPerRound && m_Endpoint->HasReadableData();
                 ++delivered)
            {
                QueuedSpinLockGuard clones(&m_CloneLock);
                // A clone is found before Read, so no event is taken from the endpoint without a
                // frame to hold it.
                PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_Pin);
                if (clone == nullptr)
                {
                    break;
                }
                LONGLONG timeStamp;
                bool isShort;
                const LONG count = m_Endpoint->Read(&timeStamp, buffer, m_MaxEventBytes, &isShort);
                if (count <= 0)
                {
                    break;
                }
                FillClone(clone, timeStamp, buffer, static_cast<ULONG>(count), isShort);
            }
            QueuedSpinLockGuard clones(&m_CloneLock);
            // Another round needs both an event and a clone. Asking for one without a clone would
            // requeue work that can do nothing.
            more = m_Endpoint->HasReadableData() && KsPinGetFirstCloneStreamPointer(m_Pin) != nullptr;
        }
    }
    // Lowered before more work is queued, so that the new round is not turned away by this one.
    InterlockedDecrement(&m_Delivering);
    if (more)
    {
        QueueDelivery();
    }
}

namespace
{

// Carries the pin and not the stream, because the stream may be freed before the work item runs.
struct DeliveryWork
{
    PIO_WORKITEM Item;
    PKSPIN Pin;
    MidiDeviceHost* Host;
};

} // namespace

void MidiCaptureStream::QueueDelivery()
{
    // The remove lock is held from here until the work item has finished. Each failure path below
    // gives it back.
    if (!m_Host->AcquireMidiRemoveLock())
    {
        return;
    }
    auto* work = static_cast<DeliveryWork*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(DeliveryWork), TagMidiCaptureWork));
    PIO_WORKITEM item = work != nullptr ? IoAllocateWorkItem(m_Host->MidiFunctionalDevice()) : nullptr;
    // Also true when the first allocation failed, as no work item is requested then.
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagMidiCaptureWork);
        }
        m_Host->ReleaseMidiRemoveLock();
        return;
    }
    work->Item = item;
    work->Pin = m_Pin;
    work->Host = m_Host;
    IoQueueWorkItem(item, DeliveryWorkItem, DelayedWorkQueue, work);
}

void MidiCaptureStream::DeliveryWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<DeliveryWork*>(context);
    // The pin may have closed since the work was queued.
    if (work->Host->IsMidiPinRegistered(work->Pin))
    {
        static_cast<MidiCaptureStream*>(static_cast<MidiPinStream*>(work->Pin->Context))->Deliver();
    }
    // Copied out because work is freed before the remove lock is released, and that release must
    // come last.
    MidiDeviceHost* host = work->Host;
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagMidiCaptureWork);
    host->ReleaseMidiRemoveLock();
}

// Fills a waiting clone directly and returns 0. It returns 1 when the event was not taken: wrong
// endpoint, empty or too long, a delivery under way, or no clone queued.
LONG MidiCaptureStream::OnMidiInput(MidiInputEndpoint* endpoint, LONGLONG timeStamp, const UCHAR* bytes,
                                    ULONG count, bool isShort)
{
    if (endpoint != m_Endpoint || count == 0 || count > m_MaxEventBytes || m_Delivering != 0)
    {
        return 1;
    }
    QueuedSpinLockGuard guard(&m_CloneLock);
    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_Pin);
    if (clone == nullptr)
    {
        return 1;
    }
    FillClone(clone, timeStamp, bytes, count, isShort);
    return 0;
}

void MidiCaptureStream::OnDataAvailable(MidiInputEndpoint*)
{
    bool clonesQueued;
    {
        QueuedSpinLockGuard guard(&m_CloneLock);
        clonesQueued = KsPinGetFirstCloneStreamPointer(m_Pin) != nullptr;
    }
    // Without a clone nothing is queued; Process checks the endpoint again once it has taken new
    // frames.
    if (clonesQueued)
    {
        QueueDelivery();
    }
}

void MidiCaptureStream::OnConfigurationChanged(MidiInputEndpoint* endpoint, LONG configId)
{
    endpoint->SetGeneration(configId);
}

// The template's body is in this source file, so both stream types are instantiated here for
// callers elsewhere to link against.
template NTSTATUS MidiPinStream::Create<MidiRenderStream>(PKSPIN, MidiFilterContext*, MidiDeviceHost*, ULONG);
template NTSTATUS MidiPinStream::Create<MidiCaptureStream>(PKSPIN, MidiFilterContext*, MidiDeviceHost*,
                                                           ULONG);
