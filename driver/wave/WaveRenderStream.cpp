// The render pin's stream: the client's buffers fed to the router's stream node in chunks.
#include "wave/WavePinStreams.h"

#include "device/DeviceContext.h"
#include "router/StreamRouter.h"
#include "UlongMath.h"
#include "wave/WaveFilter.h"
#include "engine/QueuedSpinLock.h"

namespace
{

// Upper bound, in sample frames, of one chunk given to the node; ConfigureNode lowers it when the
// configuration's MaxClientBufferFrames is smaller.
constexpr ULONG RenderRequestUnit = 64;
constexpr ULONG ConfigRetries = 8;

// Encodes the container size, not the valid bits: stereo with a block align of 4 has 2 bytes per
// sample and gives 0x80000001, a block align of 8 gives 0x80000003. With zero channels the
// subtraction wraps and the mask yields 3, the same code as for 4 bytes.
ULONG SampleFormatCode(const WAVEFORMATEX& format)
{
    const ULONG bytesPerSample = format.nChannels != 0 ? format.nBlockAlign / format.nChannels : 0;
    return ((bytesPerSample - 1) & 3) | 0x80000000;
}

} // namespace

NTSTATUS WaveRenderStream::Initialize()
{
    KeInitializeSpinLock(&m_nodeLock);
    m_exclusive = m_pin->Id == 1;
    return m_filter->AddPin(this, false) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

bool WaveRenderStream::IsStreamActive()
{
    // StopNode clears m_node under this lock before it has the node destroyed, so a node seen here
    // stays valid for the call to IsRunning.
    QueuedSpinLockGuard lock(&m_nodeLock);
    return m_node != nullptr && m_node->IsRunning();
}

bool WaveRenderStream::HasStreamNode()
{
    QueuedSpinLockGuard lock(&m_nodeLock);
    return m_node != nullptr;
}

HRESULT WaveRenderStream::ConfigureNode()
{
    // The exclusive pin gets no node configured while an ASIO client or another stream runs;
    // SetDeviceState then destroys the new node and fails the step to ACQUIRE.
    if (m_exclusive && (m_device->AnyAsioClientRunning() || m_device->AnyStreamActive()))
    {
        return E_FAIL;
    }
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    m_configId = config.ConfigId;
    m_largestRequest = Smaller(RenderRequestUnit, config.MaxClientBufferFrames);
    const WAVEFORMATEX& format = m_format->Format;
    const ULONG channels = format.nChannels != 0 ? format.nChannels : config.PlaybackChannelCount;
    if (m_largestRequest == 0 || channels == 0)
    {
        return E_FAIL;
    }
    if (!m_node->IsRunning())
    {
        m_node->SetFormat(static_cast<LONG>(m_configId), SampleFormatCode(format), channels, true,
                          m_firstChannel);
    }
    return S_OK;
}

// Looks up the pin's rate in the current configuration and has the router switch to it. Only an
// exact match counts: a rate missing from the table fails, even though the model can name a
// nearest one.
NTSTATUS WaveRenderStream::BringRateIntoEffect()
{
    const ULONG rate = m_format->Format.nSamplesPerSec;
    DeviceModel* model = m_device->Model();
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    // The index found below means something only in the table it came from, so the snapshot is
    // fetched again until its ConfigId agrees with the model's. After eight rounds the last
    // snapshot is used as it is.
    for (ULONG attempt = 0; attempt < ConfigRetries; ++attempt)
    {
        ULONG configId = 0;
        model->FindNearestSampleRate(rate, &configId);
        if (configId == config.ConfigId)
        {
            break;
        }
        Router()->GetConfig(&config);
    }
    // The count itself, one past the last valid index, stands for "not found"; an empty or null
    // table therefore ends in failure too.
    ULONG rateIndex = config.SampleRateCount;
    for (ULONG i = 0; config.SampleRates != nullptr && i < config.SampleRateCount; ++i)
    {
        if (config.SampleRates[i] == rate)
        {
            rateIndex = i;
        }
    }
    if (rateIndex == config.SampleRateCount)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // Set before the request and taken back if it fails. After success it stays set through pause
    // and acquire, until the pin stops or is closed while its node runs.
    m_device->RateHold = true;
    ULONG configId = config.ConfigId;
    // A rate the device refuses is the engine's no longer once the device has answered.
    if (Router()->RequestSampleRate(&configId, rateIndex) != rate || model->AwaitSampleRate() != rate)
    {
        m_device->RateHold = false;
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// Clearing m_inFlight under the lock makes OnChunkConsumed ignore a late report for the dropped
// chunk. The node is returned so that callers can pass it to the router after the lock is
// released.
StreamNode* WaveRenderStream::DropChunks(bool forgetNode)
{
    QueuedSpinLockGuard lock(&m_nodeLock);
    StreamNode* node = m_node;
    if (forgetNode)
    {
        m_node = nullptr;
    }
    InterlockedExchange(&m_inFlight, 0);
    m_bytesLeft = 0;
    m_fedOffset = 0;
    return node;
}

// Outside the node lock: the router's list lock comes first.
void WaveRenderStream::StopNode()
{
    if (StreamNode* node = DropChunks(true))
    {
        Router()->DestroyStreamNode(node);
    }
}

// The order matters: chunks point straight into the frames' data, so the node is stopped before
// FlushClones gives those frames back to the client. Frames are flushed even if there is no node.
void WaveRenderStream::HaltAndFlush(NTSTATUS failure)
{
    if (StreamNode* node = DropChunks(false))
    {
        Router()->StopStreamNode(node);
    }
    FlushClones(failure);
}

NTSTATUS WaveRenderStream::SetDeviceState(KSSTATE to, KSSTATE from)
{
    switch (to)
    {
    case KSSTATE_STOP:
        // Set ahead of the teardown, so that Process and OnChunkConsumed, which feed only in
        // KSSTATE_RUN, hand over nothing more while the node is being destroyed.
        SetState(to);
        m_device->RateHold = false;
        StopNode();
        FlushClones();
        break;
    case KSSTATE_ACQUIRE:
        if (from == KSSTATE_STOP)
        {
            m_resetOnRun = false;
            if (!IsDeviceUsable())
            {
                return STATUS_DEVICE_NOT_CONNECTED;
            }
            if (Router() == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            m_device->Model()->ExecuteCommand(1, nullptr); // its failure changes nothing
            StreamNode* node = Router()->CreateStreamNode(this);
            if (node == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            {
                QueuedSpinLockGuard lock(&m_nodeLock);
                m_node = node;
            }
            if (ConfigureNode() != S_OK)
            {
                StopNode();
                return STATUS_UNSUCCESSFUL;
            }
        }
        else
        {
            // Coming down from a higher state, the pin keeps its node for the next run but returns
            // its queued frames.
            SetState(to);
            HaltAndFlush();
        }
        break;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN)
        {
            QueuedSpinLockGuard lock(&m_nodeLock);
            // Pausing flushes nothing: a chunk in flight may still finish, and the rest of its
            // frame waits. The flag makes the first Process after the pause reposition the node.
            m_resetOnRun = true;
        }
        break;
    case KSSTATE_RUN:
    {
        const NTSTATUS status = BringRateIntoEffect();
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        // The state must change before processing is triggered, because Process hands over nothing
        // unless it reads KSSTATE_RUN.
        SetState(to);
        KsPinAttemptProcessing(m_pin, TRUE);
        break;
    }
    }
    SetState(to);
    return STATUS_SUCCESS;
}

NTSTATUS WaveRenderStream::Process()
{
    // Locks nest as pin lock, node lock, then clone lock, the last being taken in
    // CompleteFirstFrame.
    QueuedSpinLockGuard pinLock(&m_pinLock);
    if (!IsDeviceUsable())
    {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (State() != KSSTATE_RUN)
    {
        return STATUS_PENDING;
    }
    QueuedSpinLockGuard nodeLock(&m_nodeLock);
    if (m_node == nullptr)
    {
        return STATUS_PENDING;
    }
    // Streaming restarted under the node (a discontinuity), or the pin came back from pause: the node is
    // positioned afresh.
    if (m_node->TakeDiscontinuity() || m_resetOnRun)
    {
        m_resetOnRun = false;
        if (InterlockedCompareExchange(&m_inFlight, 0, 0) == 0)
        {
            Router()->StopStreamNode(m_node);
        }
    }
    Feed();
    // With a chunk in flight, STATUS_PENDING ends processing for now; OnChunkConsumed carries on
    // from there.
    return InterlockedCompareExchange(&m_inFlight, 0, 0) != 0 ? STATUS_PENDING : STATUS_SUCCESS;
}

// The first clone is the frame being played, and a new one is made only when none is left. With a
// block align of 4 and a limit of 64, a 1920-byte frame holds 480 sample frames and goes out as
// seven chunks of 256 bytes and one of 128. The loop goes round again only when a chunk finishes
// at once or a frame is used up.
void WaveRenderStream::Feed()
{
    while (InterlockedCompareExchange(&m_inFlight, 0, 0) == 0)
    {
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_pin);
        if (clone == nullptr)
        {
            PKSSTREAM_POINTER leading =
                KsPinGetLeadingEdgeStreamPointer(m_pin, KSSTREAM_POINTER_STATE_LOCKED);
            if (leading == nullptr)
            {
                return;
            }
            if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
            {
                KsStreamPointerUnlock(leading, FALSE);
                return;
            }
            m_bytesLeft = clone->OffsetIn.Remaining;
            m_fedOffset = 0;
            const NTSTATUS status = KsStreamPointerAdvance(leading);
            if (NT_SUCCESS(status) || status == STATUS_DEVICE_NOT_READY)
            {
                KsStreamPointerUnlock(leading, FALSE);
            }
        }
        if (m_bytesLeft < m_blockAlign)
        {
            // Nothing playable is left of this frame.
            CompleteFirstFrame();
            continue;
        }
        const ULONG frames = Smaller(m_bytesLeft / m_blockAlign, m_largestRequest);
        m_chunk[0] = clone->OffsetIn.Data + m_fedOffset;
        // On failure neither the offset nor the position has moved, so the next call offers the
        // same part again.
        if (Router()->SetStreamBuffer(m_node, m_chunk, frames) != S_OK)
        {
            return;
        }
        // Marked before the node starts, since OnChunkConsumed discards a report that finds
        // nothing in flight.
        InterlockedExchange(&m_inFlight, 1);
        m_inFlightBytes = frames * m_blockAlign;
        m_fedOffset += m_inFlightBytes;
        CountHanded(m_inFlightBytes);
        if (Router()->StartStreamNode(m_node) == E_PENDING)
        {
            return; // queued for the period in which it is due
        }
        FinishChunk(); // written (or dropped) at once
    }
}

// Shared by Feed, for chunks finished at once, and OnChunkConsumed, for queued ones; both hold the
// node lock. m_fedOffset already moved at hand-over, so only m_bytesLeft shrinks here. A remainder
// smaller than one block cannot be played and ends the frame.
void WaveRenderStream::FinishChunk()
{
    InterlockedExchange(&m_inFlight, 0);
    CountCompleted(m_inFlightBytes);
    m_bytesLeft = m_bytesLeft > m_inFlightBytes ? m_bytesLeft - m_inFlightBytes : 0;
    m_inFlightBytes = 0;
    if (m_bytesLeft < m_blockAlign)
    {
        CompleteFirstFrame();
    }
}

void WaveRenderStream::CompleteFirstFrame()
{
    QueuedSpinLockGuard lock(&m_cloneLock);
    if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_pin))
    {
        KsStreamPointerDelete(clone);
    }
    m_bytesLeft = 0;
    m_fedOffset = 0;
}

VOID WaveRenderStream::OnChunkConsumed(StreamNode* node)
{
    bool idle = false;
    {
        QueuedSpinLockGuard lock(&m_nodeLock);
        // Reports from a node the pin has let go of, or for a chunk DropChunks has forgotten, must
        // not touch the progress of the current frame.
        if (node != m_node || InterlockedCompareExchange(&m_inFlight, 0, 0) == 0)
        {
            return;
        }
        FinishChunk();
        if (IsDeviceUsable() && State() == KSSTATE_RUN)
        {
            Feed();
        }
        idle = InterlockedCompareExchange(&m_inFlight, 0, 0) == 0;
    }
    // Nothing more could be fed, so processing is requested to pick up frames that arrive or
    // arrived meanwhile. This happens after the node lock is released, as Process takes that lock
    // itself.
    if (idle && State() == KSSTATE_RUN)
    {
        KsPinAttemptProcessing(m_pin, TRUE);
    }
}

VOID WaveRenderStream::OnConfigurationChanged(StreamNode* node, ULONG configId)
{
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    // The configuration may have changed again since this notice was sent; an outdated one is
    // ignored.
    if (config.ConfigId != configId)
    {
        return;
    }
    // The node keeps running; its chunks belong to the new configuration from now on.
    m_configId = configId;
    node->SetFormat(static_cast<LONG>(configId), SampleFormatCode(m_format->Format),
                    m_format->Format.nChannels != 0 ? m_format->Format.nChannels
                                                    : config.PlaybackChannelCount,
                    true, m_firstChannel);
}

VOID WaveRenderStream::OnGlitch(StreamNode*, ULONG)
{
    // A chunk that came too late was dropped (it still counts as played, so the position moves on), or the
    // stream fell behind the device and goes on afresh; either way nothing is left to undo.
}

VOID WaveRenderStream::OnNotify(ULONG code)
{
    // Code 1 alone flushes nothing: the device must also have become unusable. FlushClones then
    // gives the frames STATUS_DEVICE_NOT_CONNECTED.
    if (code == 1 && !IsDeviceUsable())
    {
        // The device went away: no queued chunk may point into a frame that is completed here.
        HaltAndFlush();
    }
    else if (code == ROUTER_NOTIFY_START_FAILED && HasStreamNode())
    {
        // The device could not start the stream the frame in flight waits for: it fails, and the next frame
        // asks for the stream again.
        HaltAndFlush(STATUS_DEVICE_NOT_READY);
        if (State() == KSSTATE_RUN)
        {
            KsPinAttemptProcessing(m_pin, TRUE);
        }
    }
}

void WaveRenderStream::Close()
{
    // Asked before StopNode, after which there is no node to ask. Closing a pin whose node is not
    // running leaves the device-wide flag alone.
    if (IsStreamActive())
    {
        m_device->RateHold = false;
    }
    StopNode();
    m_filter->RemovePin(this, false);
    InterlockedDecrement(&m_filter->StreamingPins);
}
