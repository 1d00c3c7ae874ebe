// The render pin's stream: the client's buffers fed to the router's stream node in chunks.
#include "wave/WavePinStreams.h"

#include "device/DeviceContext.h"
#include "router/StreamRouter.h"
#include "UlongMath.h"
#include "wave/WaveFilter.h"
#include "engine/QueuedSpinLock.h"

namespace
{

constexpr ULONG RenderRequestUnit = 64;
constexpr ULONG ConfigRetries = 8;

ULONG SampleFormatCode(const WAVEFORMATEX& format)
{
    const ULONG bytesPerSample = format.nChannels != 0 ? format.nBlockAlign / format.nChannels : 0;
    return ((bytesPerSample - 1) & 3) | 0x80000000;
}

} // namespace

NTSTATUS WaveRenderStream::Initialize()
{
    KeInitializeSpinLock(&nodeLock_);
    exclusive_ = pin_->Id == 1;
    return filter_->AddPin(this, false) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

bool WaveRenderStream::IsStreamActive()
{
    QueuedSpinLockGuard lock(&nodeLock_);
    return node_ != nullptr && node_->IsRunning();
}

bool WaveRenderStream::HasStreamNode()
{
    QueuedSpinLockGuard lock(&nodeLock_);
    return node_ != nullptr;
}

HRESULT WaveRenderStream::ConfigureNode()
{
    if (exclusive_ && (device_->AnyAsioClientRunning() || device_->AnyStreamActive()))
    {
        return E_FAIL;
    }
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    configId_ = config.ConfigId;
    largestRequest_ = Smaller(RenderRequestUnit, config.MaxClientBufferFrames);
    const WAVEFORMATEX& format = format_->Format;
    const ULONG channels = format.nChannels != 0 ? format.nChannels : config.PlaybackChannelCount;
    if (largestRequest_ == 0 || channels == 0)
    {
        return E_FAIL;
    }
    if (!node_->IsRunning())
    {
        node_->SetFormat(static_cast<LONG>(configId_), SampleFormatCode(format), channels, true,
                         firstChannel_);
    }
    return S_OK;
}

NTSTATUS WaveRenderStream::BringRateIntoEffect()
{
    const ULONG rate = format_->Format.nSamplesPerSec;
    DeviceModel* model = device_->Model();
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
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
    device_->RateHold = true;
    ULONG configId = config.ConfigId;
    // A rate the device refuses is the engine's no longer once the device has answered.
    if (Router()->RequestSampleRate(&configId, rateIndex) != rate || model->AwaitSampleRate() != rate)
    {
        device_->RateHold = false;
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

StreamNode* WaveRenderStream::DropChunks(bool forgetNode)
{
    QueuedSpinLockGuard lock(&nodeLock_);
    StreamNode* node = node_;
    if (forgetNode)
    {
        node_ = nullptr;
    }
    InterlockedExchange(&inFlight_, 0);
    bytesLeft_ = 0;
    fedOffset_ = 0;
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
        SetState(to);
        device_->RateHold = false;
        StopNode();
        FlushClones();
        break;
    case KSSTATE_ACQUIRE:
        if (from == KSSTATE_STOP)
        {
            resetOnRun_ = false;
            if (!IsDeviceUsable())
            {
                return STATUS_DEVICE_NOT_CONNECTED;
            }
            if (Router() == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            device_->Model()->ExecuteCommand(1, nullptr); // its failure changes nothing
            StreamNode* node = Router()->CreateStreamNode(this);
            if (node == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            {
                QueuedSpinLockGuard lock(&nodeLock_);
                node_ = node;
            }
            if (ConfigureNode() != S_OK)
            {
                StopNode();
                return STATUS_UNSUCCESSFUL;
            }
        }
        else
        {
            SetState(to);
            HaltAndFlush();
        }
        break;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN)
        {
            QueuedSpinLockGuard lock(&nodeLock_);
            resetOnRun_ = true;
        }
        break;
    case KSSTATE_RUN:
    {
        const NTSTATUS status = BringRateIntoEffect();
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        SetState(to);
        KsPinAttemptProcessing(pin_, TRUE);
        break;
    }
    }
    SetState(to);
    return STATUS_SUCCESS;
}

NTSTATUS WaveRenderStream::Process()
{
    QueuedSpinLockGuard pinLock(&pinLock_);
    if (!IsDeviceUsable())
    {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (State() != KSSTATE_RUN)
    {
        return STATUS_PENDING;
    }
    QueuedSpinLockGuard nodeLock(&nodeLock_);
    if (node_ == nullptr)
    {
        return STATUS_PENDING;
    }
    // Streaming restarted under the node (a discontinuity), or the pin came back from pause: the node is
    // positioned afresh.
    if (node_->TakeDiscontinuity() || resetOnRun_)
    {
        resetOnRun_ = false;
        if (InterlockedCompareExchange(&inFlight_, 0, 0) == 0)
        {
            Router()->StopStreamNode(node_);
        }
    }
    Feed();
    return InterlockedCompareExchange(&inFlight_, 0, 0) != 0 ? STATUS_PENDING : STATUS_SUCCESS;
}

void WaveRenderStream::Feed()
{
    while (InterlockedCompareExchange(&inFlight_, 0, 0) == 0)
    {
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
        if (clone == nullptr)
        {
            PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
            if (leading == nullptr)
            {
                return;
            }
            if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
            {
                KsStreamPointerUnlock(leading, FALSE);
                return;
            }
            bytesLeft_ = clone->OffsetIn.Remaining;
            fedOffset_ = 0;
            const NTSTATUS status = KsStreamPointerAdvance(leading);
            if (NT_SUCCESS(status) || status == STATUS_DEVICE_NOT_READY)
            {
                KsStreamPointerUnlock(leading, FALSE);
            }
        }
        if (bytesLeft_ < blockAlign_)
        {
            // Nothing playable is left of this frame.
            CompleteFirstFrame();
            continue;
        }
        const ULONG frames = Smaller(bytesLeft_ / blockAlign_, largestRequest_);
        chunk_[0] = clone->OffsetIn.Data + fedOffset_;
        if (Router()->SetStreamBuffer(node_, chunk_, frames) != S_OK)
        {
            return;
        }
        InterlockedExchange(&inFlight_, 1);
        inFlightBytes_ = frames * blockAlign_;
        fedOffset_ += inFlightBytes_;
        CountHanded(inFlightBytes_);
        if (Router()->StartStreamNode(node_) == E_PENDING)
        {
            return; // queued for the period in which it is due
        }
        FinishChunk(); // written (or dropped) at once
    }
}

void WaveRenderStream::FinishChunk()
{
    InterlockedExchange(&inFlight_, 0);
    CountCompleted(inFlightBytes_);
    bytesLeft_ = bytesLeft_ > inFlightBytes_ ? bytesLeft_ - inFlightBytes_ : 0;
    inFlightBytes_ = 0;
    if (bytesLeft_ < blockAlign_)
    {
        CompleteFirstFrame();
    }
}

void WaveRenderStream::CompleteFirstFrame()
{
    QueuedSpinLockGuard lock(&cloneLock_);
    if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_))
    {
        KsStreamPointerDelete(clone);
    }
    bytesLeft_ = 0;
    fedOffset_ = 0;
}

VOID WaveRenderStream::OnChunkConsumed(StreamNode* node)
{
    bool idle = false;
    {
        QueuedSpinLockGuard lock(&nodeLock_);
        if (node != node_ || InterlockedCompareExchange(&inFlight_, 0, 0) == 0)
        {
            return;
        }
        FinishChunk();
        if (IsDeviceUsable() && State() == KSSTATE_RUN)
        {
            Feed();
        }
        idle = InterlockedCompareExchange(&inFlight_, 0, 0) == 0;
    }
    if (idle && State() == KSSTATE_RUN)
    {
        KsPinAttemptProcessing(pin_, TRUE);
    }
}

VOID WaveRenderStream::OnConfigurationChanged(StreamNode* node, ULONG configId)
{
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    if (config.ConfigId != configId)
    {
        return;
    }
    // The node keeps running; its chunks belong to the new configuration from now on.
    configId_ = configId;
    node->SetFormat(static_cast<LONG>(configId), SampleFormatCode(format_->Format),
                    format_->Format.nChannels != 0 ? format_->Format.nChannels : config.PlaybackChannelCount,
                    true, firstChannel_);
}

VOID WaveRenderStream::OnGlitch(StreamNode*, ULONG)
{
    // A chunk that came too late was dropped (it still counts as played, so the position moves on), or the
    // stream fell behind the device and goes on afresh; either way nothing is left to undo.
}

VOID WaveRenderStream::OnNotify(ULONG code)
{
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
            KsPinAttemptProcessing(pin_, TRUE);
        }
    }
}

void WaveRenderStream::Close()
{
    if (IsStreamActive())
    {
        device_->RateHold = false;
    }
    StopNode();
    filter_->RemovePin(this, false);
    InterlockedDecrement(&filter_->StreamingPins);
}
