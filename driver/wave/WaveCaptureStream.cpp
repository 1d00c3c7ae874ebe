// The capture pin's stream: buffers filled from the router's client node on a one-millisecond timer.
#include "wave/WavePinStreams.h"

#include "device/DeviceContext.h"
#include "PoolTags.h"
#include "router/StreamRouter.h"
#include "UlongMath.h"
#include "wave/WaveFilter.h"
#include "engine/QueuedSpinLock.h"

namespace
{

constexpr ULONG CaptureTimerPeriodMs = 1;
constexpr ULONG CaptureBufferMilliseconds = 5;
// Four bytes hold a sample of up to 32 bits, so the scratch suits the widest sample whatever the
// pin's own format is.
constexpr ULONG BytesPerScratchSample = 4;
constexpr ULONG RestartFlag = PERIOD_FLAG_DISCONTINUITY;

} // namespace

// Sizes the scratch for granularity frames of the wider of the device's inputs and the pin's
// format: 64 frames, 8 inputs and a stereo format give 64 * 8 * 4 = 2048 bytes. A failure needs no
// cleanup here, because the destructor frees the scratch and shuts the timer down only once
// m_timerReady is set.
NTSTATUS WaveCaptureStream::Initialize()
{
    DeviceModel* model = m_device->Model();
    ULONG outputs = 0;
    ULONG inputs = 0;
    model->GetChannelCounts(&outputs, &inputs);
    const ULONG channels = inputs > m_format->Format.nChannels ? inputs : m_format->Format.nChannels;
    const ULONG granularity = model->GetMinBufferGranularity();
    m_scratchCapacity = granularity * channels * BytesPerScratchSample;
    m_scratch = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, m_scratchCapacity, TagObject));
    if (m_scratch == nullptr || !m_filter->AddPin(this, true))
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    m_timer.Initialize(m_device->Link(), CaptureTimerPeriodMs, OnTimer, this);
    m_timerReady = true;
    return STATUS_SUCCESS;
}

WaveCaptureStream::~WaveCaptureStream()
{
    if (m_timerReady)
    {
        m_timer.Shutdown();
    }
    if (m_scratch != nullptr)
    {
        ExFreePoolWithTag(m_scratch, TagObject);
    }
}

void WaveCaptureStream::OnTimer(PVOID argument)
{
    KsPinAttemptProcessing(static_cast<WaveCaptureStream*>(argument)->m_pin, FALSE);
}

bool WaveCaptureStream::IsStreamActive()
{
    return m_node != nullptr && m_node->IsAttached();
}

bool WaveCaptureStream::ConfigureNode()
{
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    if (config.SampleRates == nullptr || config.SampleRateCount == 0)
    {
        return false;
    }
    // The last entry of the rate list sets the size: 192000 gives 192000 * 5 / 1000 = 960 frames.
    const ULONG bufferFrames =
        config.SampleRates[config.SampleRateCount - 1] * CaptureBufferMilliseconds / 1000;
    const WAVEFORMATEX& format = m_format->Format;
    // Bits are rounded up to whole bytes, so 20 and 24 bits both give 3.
    return m_node->Configure(config, bufferFrames, (format.wBitsPerSample + 7) / 8, format.nChannels,
                             m_firstChannel) == S_OK;
}

// Always at least one frame. With a 2048-byte scratch and a block of 4 bytes the limit is 512
// frames, so a configured minimum of 256 stands and one of 1024 is cut to 512.
ULONG WaveCaptureStream::MinimumRequest()
{
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    ULONG configId = 0;
    const ULONG rateIndex = m_device->Model()->GetSampleRateIndex(&configId);
    ULONG frames = config.MinClientBufferFrames != nullptr && rateIndex < config.SampleRateCount
                       ? config.MinClientBufferFrames[rateIndex]
                       : m_device->Model()->GetMinBufferGranularity();
    // The scratch holds granularity frames of the widest format.
    frames = Smaller(frames, m_scratchCapacity / m_blockAlign);
    return frames != 0 ? frames : 1;
}

// Callers hold m_pinLock, which keeps Process from queuing new clones meanwhile. The node is
// detached before the frames it was given are handed back, and the reset makes the next request
// start at offset 0 of a new frame.
void WaveCaptureStream::DetachAndFlush(NTSTATUS failure)
{
    if (m_node != nullptr)
    {
        Router()->AttachClient(m_node, false);
    }
    FlushClones(failure);
    QueuedSpinLockGuard lock(&m_cloneLock);
    m_outstanding = BufferKind::None;
    m_writeOffset = 0;
    m_scratchBytes = 0;
}

NTSTATUS WaveCaptureStream::SetDeviceState(KSSTATE to, KSSTATE from)
{
    switch (to)
    {
    case KSSTATE_STOP:
    {
        // The state changes before the lock is taken, so a Process call that waits for m_pinLock
        // then finds a state other than RUN and supplies nothing.
        SetState(to);
        m_timer.Cancel();
        QueuedSpinLockGuard lock(&m_pinLock);
        DetachAndFlush();
        if (m_node != nullptr)
        {
            Router()->DestroyClientNode(m_node);
            m_node = nullptr;
        }
        break;
    }
    case KSSTATE_ACQUIRE:
        // The node exists from here until STOP or Close. A failure returns before SetState and
        // leaves m_node null, so acquiring can be tried again.
        if (from == KSSTATE_STOP)
        {
            if (!IsDeviceUsable())
            {
                return STATUS_DEVICE_NOT_CONNECTED;
            }
            if (Router() == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            m_node = new ClientNode(this);
            if (m_node == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            Router()->AddClientNode(m_node);
            if (!ConfigureNode())
            {
                Router()->DestroyClientNode(m_node);
                m_node = nullptr;
                return STATUS_UNSUCCESSFUL;
            }
        }
        break;
    case KSSTATE_PAUSE:
        // Coming up from ACQUIRE there is nothing to undo. Leaving RUN gives the frames back but
        // keeps the node for the next RUN.
        if (from == KSSTATE_RUN)
        {
            SetState(to);
            m_timer.Cancel();
            QueuedSpinLockGuard lock(&m_pinLock);
            DetachAndFlush();
        }
        break;
    case KSSTATE_RUN:
        SetState(to);
        // The capture pin's flags keep arriving frames from starting processing, so this first
        // tick is what gets Process going.
        m_timer.Arm(CaptureTimerPeriodMs);
        break;
    }
    SetState(to);
    return STATUS_SUCCESS;
}

// Runs under m_pinLock: deals with a failed start or a pending restart, clones the newly queued
// frames, and requests a buffer if none is outstanding. Later requests come from OnPeriodComplete.
NTSTATUS WaveCaptureStream::Process()
{
    QueuedSpinLockGuard pinLock(&m_pinLock);
    if (!IsDeviceUsable())
    {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (State() != KSSTATE_RUN || m_node == nullptr)
    {
        return STATUS_PENDING;
    }
    if (InterlockedExchange(&m_startFailed, 0) != 0)
    {
        // No period will fill the frames: the client hears so and may ask again with its next frames.
        DetachAndFlush(STATUS_DEVICE_NOT_READY);
        InterlockedExchange(&m_restart, 0);
        return STATUS_SUCCESS;
    }
    if (InterlockedExchange(&m_restart, 0) != 0)
    {
        // Streaming restarted or the configuration changed: the period starts over.
        Router()->AttachClient(m_node, false);
        {
            QueuedSpinLockGuard lock(&m_cloneLock);
            // Only the request is forgotten; m_writeOffset and m_scratchBytes stay, so samples
            // already delivered keep their place in the frame.
            m_outstanding = BufferKind::None;
        }
        ConfigureNode();
    }
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(m_pin, KSSTREAM_POINTER_STATE_LOCKED);
    NextBufferChoice choice{};
    bool advanceFailed = false;
    {
        QueuedSpinLockGuard lock(&m_cloneLock);
        // A clone holds its frame after the leading edge has moved on. The clones keep the queue's
        // order, and the first one is always the frame being filled.
        while (leading != nullptr)
        {
            PKSSTREAM_POINTER clone = nullptr;
            if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
            {
                break;
            }
            CountHanded(clone->OffsetOut.Remaining);
            const NTSTATUS status = KsStreamPointerAdvance(leading);
            if (status == STATUS_DEVICE_NOT_READY)
            {
                break; // no further frame queued
            }
            if (!NT_SUCCESS(status))
            {
                advanceFailed = true;
                break;
            }
        }
        // While a buffer is with the node, OnPeriodComplete makes the next request; choosing here
        // as well would hand out the same memory twice.
        if (m_outstanding == BufferKind::None)
        {
            choice = ChooseNextBuffer();
        }
    }
    if (leading != nullptr && !advanceFailed)
    {
        KsStreamPointerUnlock(leading, FALSE);
    }
    // Called without the clone lock, since NextBuffer can report a finished period at once and
    // OnPeriodComplete takes that lock.
    if (choice.Frames != 0)
    {
        SupplyBuffer(choice);
    }
    if (KsPinGetFirstCloneStreamPointer(m_pin) == nullptr && !m_timer.IsArmed())
    {
        // Nothing queued: try again in a millisecond.
        m_timer.Arm(CaptureTimerPeriodMs);
    }
    return STATUS_SUCCESS;
}

// Deleting the clone releases the frame to the client, so the header must be filled in and the
// bytes counted before it. Callers hold m_cloneLock.
void WaveCaptureStream::CompleteFirstClone(PKSSTREAM_POINTER clone, ULONG bytes)
{
    PKSSTREAM_HEADER header = clone->StreamHeader;
    header->DataUsed = bytes;
    header->Duration = 0;
    header->PresentationTime.Numerator = 1;
    header->PresentationTime.Denominator = 1;
    CountCompleted(bytes);
    KsStreamPointerDelete(clone);
}

// Needs m_cloneLock. Leftover scratch bytes go into the first frame before anything new is
// requested, and a request is made only once the scratch is empty, so a new period never
// overwrites samples still waiting there.
WaveCaptureStream::NextBufferChoice WaveCaptureStream::ChooseNextBuffer()
{
    const ULONG minimum = MinimumRequest();
    for (;;)
    {
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_pin);
        if (clone == nullptr)
        {
            // No frame queued: the scratch takes the input, which is dropped unless a frame arrives.
            m_scratchBytes = 0;
            m_outstanding = BufferKind::Scratch;
            m_scratchRequest = minimum * m_blockAlign;
            return {m_scratch, minimum};
        }
        const ULONG frameBytes = clone->OffsetOut.Remaining;
        PUCHAR data = clone->OffsetOut.Data;
        if (m_scratchBytes != 0 && frameBytes > m_writeOffset)
        {
            // Take 256 scratch bytes and frames of 100: the first takes 100 and leaves 156, the
            // second leaves 56, and the third takes those 56 and stays open at offset 56. The rest
            // is moved to the front each time, with overlapping ranges.
            const ULONG copy = Smaller(m_scratchBytes, frameBytes - m_writeOffset);
            RtlCopyMemory(data + m_writeOffset, m_scratch, copy);
            RtlMoveMemory(m_scratch, m_scratch + copy, m_scratchBytes - copy);
            m_scratchBytes -= copy;
            m_writeOffset += copy;
        }
        const ULONG remaining = frameBytes > m_writeOffset ? frameBytes - m_writeOffset : 0;
        // A remainder smaller than one block cannot hold a sample frame. With a block of 4, a
        // 1002-byte frame is completed at 1000 bytes.
        if (remaining < m_blockAlign)
        {
            CompleteFirstClone(clone, m_writeOffset);
            m_writeOffset = 0;
            continue;
        }
        if (remaining / m_blockAlign >= minimum)
        {
            // The node writes straight into the client's frame and is asked for all of it: 1000
            // free bytes at a block of 4 make one request of 250 frames.
            m_outstanding = BufferKind::Direct;
            m_outstandingFrames = remaining / m_blockAlign;
            return {data + m_writeOffset, m_outstandingFrames};
        }
        // A frame shorter than the minimum request is filled through the scratch.
        m_outstanding = BufferKind::Scratch;
        m_scratchRequest = minimum * m_blockAlign;
        return {m_scratch, minimum};
    }
}

// Books the finished request and chooses the next one, under m_cloneLock. A direct buffer only
// moves the write offset, as its samples are already in place; a scratch buffer is copied out by
// ChooseNextBuffer.
WaveCaptureStream::NextBufferChoice WaveCaptureStream::TakeFilledBuffer()
{
    switch (m_outstanding)
    {
    case BufferKind::Direct:
        if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_pin))
        {
            m_writeOffset += m_outstandingFrames * m_blockAlign;
            if (clone->OffsetOut.Remaining - m_writeOffset < m_blockAlign)
            {
                CompleteFirstClone(clone, m_writeOffset);
                m_writeOffset = 0;
            }
        }
        break;
    case BufferKind::Scratch:
        m_scratchBytes = m_scratchRequest;
        break;
    case BufferKind::None:
        // A flush or restart dropped the request. The empty choice has zero frames, which stops
        // the caller from supplying a buffer.
        return {};
    }
    m_outstanding = BufferKind::None;
    return ChooseNextBuffer();
}

// The node joins the router only after it has accepted a buffer, so its first period has somewhere
// to go.
void WaveCaptureStream::SupplyBuffer(const NextBufferChoice& choice)
{
    m_clientBuffer[0] = choice.Buffer;
    if (m_node->NextBuffer(m_clientBuffer, choice.Frames) == S_OK && !m_node->IsAttached())
    {
        Router()->AttachClient(m_node, true);
    }
}

VOID WaveCaptureStream::OnPeriodComplete(ClientNode*)
{
    // NextBuffer may complete a period at once from the node's ring and report it from inside; the outer
    // call takes those over, so the clone lock is never taken twice.
    if (InterlockedIncrement(&m_completions) > 1)
    {
        return;
    }
    // One nested report raises the count to 2; the decrement leaves 1 and the loop runs again for
    // it, then ends at 0.
    do
    {
        NextBufferChoice choice;
        {
            QueuedSpinLockGuard lock(&m_cloneLock);
            choice = TakeFilledBuffer();
        }
        if (choice.Frames != 0)
        {
            SupplyBuffer(choice);
        }
    } while (InterlockedDecrement(&m_completions) > 0);
    // TRUE queues the processing. This callback can run inside Process, which still holds
    // m_pinLock.
    KsPinAttemptProcessing(m_pin, TRUE);
}

// Only marks the change; Process detaches and reconfigures the node under m_pinLock.
VOID WaveCaptureStream::OnConfigurationChanged(ClientNode*, ULONG)
{
    InterlockedExchange(&m_restart, 1);
    KsPinAttemptProcessing(m_pin, TRUE);
}

// Start failures and restarts become flags that Process consumes with an exchange, so several
// reports before its next run count as one. The remaining bits collect in m_notifications.
VOID WaveCaptureStream::OnNotify(ClientNode*, ULONG flags)
{
    if ((flags & CLIENT_NOTIFY_START_FAILED) != 0)
    {
        InterlockedExchange(&m_startFailed, 1);
        flags &= ~CLIENT_NOTIFY_START_FAILED;
        KsPinAttemptProcessing(m_pin, TRUE);
    }
    if ((flags & RestartFlag) != 0)
    {
        InterlockedExchange(&m_restart, 1);
        flags &= ~RestartFlag;
    }
    InterlockedOr(&m_notifications, static_cast<LONG>(flags));
}

// The node is already gone if the pin went through STOP, hence the check. The scratch stays until
// the destructor.
void WaveCaptureStream::Close()
{
    m_timer.Cancel();
    if (m_node != nullptr)
    {
        Router()->DestroyClientNode(m_node);
        m_node = nullptr;
    }
    m_filter->RemovePin(this, true);
    InterlockedDecrement(&m_filter->StreamingPins);
}
