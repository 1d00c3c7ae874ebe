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
constexpr ULONG BytesPerScratchSample = 4;
constexpr ULONG RestartFlag = PERIOD_FLAG_DISCONTINUITY;

} // namespace

NTSTATUS WaveCaptureStream::Initialize()
{
    DeviceModel* model = device_->Model();
    ULONG outputs = 0;
    ULONG inputs = 0;
    model->GetChannelCounts(&outputs, &inputs);
    const ULONG channels = inputs > format_->Format.nChannels ? inputs : format_->Format.nChannels;
    const ULONG granularity = model->GetMinBufferGranularity();
    scratchCapacity_ = granularity * channels * BytesPerScratchSample;
    scratch_ = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, scratchCapacity_, TagObject));
    if (scratch_ == nullptr || !filter_->AddPin(this, true))
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    timer_.Initialize(device_->Link(), CaptureTimerPeriodMs, OnTimer, this);
    timerReady_ = true;
    return STATUS_SUCCESS;
}

WaveCaptureStream::~WaveCaptureStream()
{
    if (timerReady_)
    {
        timer_.Shutdown();
    }
    if (scratch_ != nullptr)
    {
        ExFreePoolWithTag(scratch_, TagObject);
    }
}

void WaveCaptureStream::OnTimer(PVOID argument)
{
    KsPinAttemptProcessing(static_cast<WaveCaptureStream*>(argument)->pin_, FALSE);
}

bool WaveCaptureStream::IsStreamActive()
{
    return node_ != nullptr && node_->IsAttached();
}

bool WaveCaptureStream::ConfigureNode()
{
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    if (config.SampleRates == nullptr || config.SampleRateCount == 0)
    {
        return false;
    }
    const ULONG bufferFrames =
        config.SampleRates[config.SampleRateCount - 1] * CaptureBufferMilliseconds / 1000;
    const WAVEFORMATEX& format = format_->Format;
    return node_->Configure(config, bufferFrames, (format.wBitsPerSample + 7) / 8, format.nChannels,
                            firstChannel_) == S_OK;
}

ULONG WaveCaptureStream::MinimumRequest()
{
    DeviceConfigRecord config;
    Router()->GetConfig(&config);
    ULONG configId = 0;
    const ULONG rateIndex = device_->Model()->GetSampleRateIndex(&configId);
    ULONG frames = config.MinClientBufferFrames != nullptr && rateIndex < config.SampleRateCount
                       ? config.MinClientBufferFrames[rateIndex]
                       : device_->Model()->GetMinBufferGranularity();
    // The scratch holds granularity frames of the widest format.
    frames = Smaller(frames, scratchCapacity_ / blockAlign_);
    return frames != 0 ? frames : 1;
}

void WaveCaptureStream::DetachAndFlush(NTSTATUS failure)
{
    if (node_ != nullptr)
    {
        Router()->AttachClient(node_, false);
    }
    FlushClones(failure);
    QueuedSpinLockGuard lock(&cloneLock_);
    outstanding_ = BufferKind::None;
    writeOffset_ = 0;
    scratchBytes_ = 0;
}

NTSTATUS WaveCaptureStream::SetDeviceState(KSSTATE to, KSSTATE from)
{
    switch (to)
    {
    case KSSTATE_STOP:
    {
        SetState(to);
        timer_.Cancel();
        QueuedSpinLockGuard lock(&pinLock_);
        DetachAndFlush();
        if (node_ != nullptr)
        {
            Router()->DestroyClientNode(node_);
            node_ = nullptr;
        }
        break;
    }
    case KSSTATE_ACQUIRE:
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
            node_ = new ClientNode(this);
            if (node_ == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            Router()->AddClientNode(node_);
            if (!ConfigureNode())
            {
                Router()->DestroyClientNode(node_);
                node_ = nullptr;
                return STATUS_UNSUCCESSFUL;
            }
        }
        break;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN)
        {
            SetState(to);
            timer_.Cancel();
            QueuedSpinLockGuard lock(&pinLock_);
            DetachAndFlush();
        }
        break;
    case KSSTATE_RUN:
        SetState(to);
        timer_.Arm(CaptureTimerPeriodMs);
        break;
    }
    SetState(to);
    return STATUS_SUCCESS;
}

NTSTATUS WaveCaptureStream::Process()
{
    QueuedSpinLockGuard pinLock(&pinLock_);
    if (!IsDeviceUsable())
    {
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    if (State() != KSSTATE_RUN || node_ == nullptr)
    {
        return STATUS_PENDING;
    }
    if (InterlockedExchange(&startFailed_, 0) != 0)
    {
        // No period will fill the frames: the client hears so and may ask again with its next frames.
        DetachAndFlush(STATUS_DEVICE_NOT_READY);
        InterlockedExchange(&restart_, 0);
        return STATUS_SUCCESS;
    }
    if (InterlockedExchange(&restart_, 0) != 0)
    {
        // Streaming restarted or the configuration changed: the period starts over.
        Router()->AttachClient(node_, false);
        {
            QueuedSpinLockGuard lock(&cloneLock_);
            outstanding_ = BufferKind::None;
        }
        ConfigureNode();
    }
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    NextBufferChoice choice{};
    bool advanceFailed = false;
    {
        QueuedSpinLockGuard lock(&cloneLock_);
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
        if (outstanding_ == BufferKind::None)
        {
            choice = ChooseNextBuffer();
        }
    }
    if (leading != nullptr && !advanceFailed)
    {
        KsStreamPointerUnlock(leading, FALSE);
    }
    if (choice.Frames != 0)
    {
        SupplyBuffer(choice);
    }
    if (KsPinGetFirstCloneStreamPointer(pin_) == nullptr && !timer_.IsArmed())
    {
        // Nothing queued: try again in a millisecond.
        timer_.Arm(CaptureTimerPeriodMs);
    }
    return STATUS_SUCCESS;
}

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

WaveCaptureStream::NextBufferChoice WaveCaptureStream::ChooseNextBuffer()
{
    const ULONG minimum = MinimumRequest();
    for (;;)
    {
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
        if (clone == nullptr)
        {
            // No frame queued: the scratch takes the input, which is dropped unless a frame arrives.
            scratchBytes_ = 0;
            outstanding_ = BufferKind::Scratch;
            scratchRequest_ = minimum * blockAlign_;
            return {scratch_, minimum};
        }
        const ULONG frameBytes = clone->OffsetOut.Remaining;
        PUCHAR data = clone->OffsetOut.Data;
        if (scratchBytes_ != 0 && frameBytes > writeOffset_)
        {
            const ULONG copy = Smaller(scratchBytes_, frameBytes - writeOffset_);
            RtlCopyMemory(data + writeOffset_, scratch_, copy);
            RtlMoveMemory(scratch_, scratch_ + copy, scratchBytes_ - copy);
            scratchBytes_ -= copy;
            writeOffset_ += copy;
        }
        const ULONG remaining = frameBytes > writeOffset_ ? frameBytes - writeOffset_ : 0;
        if (remaining < blockAlign_)
        {
            CompleteFirstClone(clone, writeOffset_);
            writeOffset_ = 0;
            continue;
        }
        if (remaining / blockAlign_ >= minimum)
        {
            outstanding_ = BufferKind::Direct;
            outstandingFrames_ = remaining / blockAlign_;
            return {data + writeOffset_, outstandingFrames_};
        }
        // A frame shorter than the minimum request is filled through the scratch.
        outstanding_ = BufferKind::Scratch;
        scratchRequest_ = minimum * blockAlign_;
        return {scratch_, minimum};
    }
}

WaveCaptureStream::NextBufferChoice WaveCaptureStream::TakeFilledBuffer()
{
    switch (outstanding_)
    {
    case BufferKind::Direct:
        if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_))
        {
            writeOffset_ += outstandingFrames_ * blockAlign_;
            if (clone->OffsetOut.Remaining - writeOffset_ < blockAlign_)
            {
                CompleteFirstClone(clone, writeOffset_);
                writeOffset_ = 0;
            }
        }
        break;
    case BufferKind::Scratch:
        scratchBytes_ = scratchRequest_;
        break;
    case BufferKind::None:
        return {};
    }
    outstanding_ = BufferKind::None;
    return ChooseNextBuffer();
}

void WaveCaptureStream::SupplyBuffer(const NextBufferChoice& choice)
{
    clientBuffer_[0] = choice.Buffer;
    if (node_->NextBuffer(clientBuffer_, choice.Frames) == S_OK && !node_->IsAttached())
    {
        Router()->AttachClient(node_, true);
    }
}

VOID WaveCaptureStream::OnPeriodComplete(ClientNode*)
{
    // NextBuffer may complete a period at once from the node's ring and report it from inside; the outer
    // call takes those over, so the clone lock is never taken twice.
    if (InterlockedIncrement(&completions_) > 1)
    {
        return;
    }
    do
    {
        NextBufferChoice choice;
        {
            QueuedSpinLockGuard lock(&cloneLock_);
            choice = TakeFilledBuffer();
        }
        if (choice.Frames != 0)
        {
            SupplyBuffer(choice);
        }
    } while (InterlockedDecrement(&completions_) > 0);
    KsPinAttemptProcessing(pin_, TRUE);
}

VOID WaveCaptureStream::OnConfigurationChanged(ClientNode*, ULONG)
{
    InterlockedExchange(&restart_, 1);
    KsPinAttemptProcessing(pin_, TRUE);
}

VOID WaveCaptureStream::OnNotify(ClientNode*, ULONG flags)
{
    if ((flags & CLIENT_NOTIFY_START_FAILED) != 0)
    {
        InterlockedExchange(&startFailed_, 1);
        flags &= ~CLIENT_NOTIFY_START_FAILED;
        KsPinAttemptProcessing(pin_, TRUE);
    }
    if ((flags & RestartFlag) != 0)
    {
        InterlockedExchange(&restart_, 1);
        flags &= ~RestartFlag;
    }
    InterlockedOr(&notifications_, static_cast<LONG>(flags));
}

void WaveCaptureStream::Close()
{
    timer_.Cancel();
    if (node_ != nullptr)
    {
        Router()->DestroyClientNode(node_);
        node_ = nullptr;
    }
    filter_->RemovePin(this, true);
    InterlockedDecrement(&filter_->StreamingPins);
}
