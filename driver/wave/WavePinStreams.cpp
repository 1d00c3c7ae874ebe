/*
 * Moves audio between the frames queued on a kernel streaming pin and the device's router. Both
 * directions clone the leading edge, keep the clone while the device uses the frame's memory, and
 * complete the frame by deleting the clone. Capture gives its node one buffer at a time, inside
 * the first frame or in a scratch buffer, and each finished period picks the next. Render cuts one
 * frame into small chunks with a single chunk in flight. Locks nest in the order pin, node, clone,
 * position, and router callbacks leave further work to Process by asking for processing.
 */
#include "WavePinStreams.h"

#include <new>

#include "DeviceContext.h"
#include "PerfCounterTime.h"
#include "PoolTags.h"
#include "StreamRouter.h"
#include "WaveFilter.h"
#include "engine/QueuedSpinLock.h"

namespace
{

constexpr ULONG CaptureTimerPeriodMs = 1;
constexpr ULONG RenderRequestUnit = 64;
constexpr ULONG CaptureBufferMilliseconds = 5;
constexpr ULONG BytesPerScratchSample = 4;
constexpr ULONG RestartFlag = PERIOD_FLAG_DISCONTINUITY;
constexpr ULONG ConfigRetries = 8;
constexpr ULONGLONG HundredNanosecondsPerSecond = 10000000;

// The bag calls this when it lets go of the context. The memory came from the pool through
// placement new, so destruction and freeing are two separate steps.
void FreePinContext(PVOID item)
{
    auto* context = static_cast<WavePinContext*>(item);
    context->~WavePinContext();
    ExFreePoolWithTag(context, TagObject);
}

// Takes the container size from the block, not from the valid bits: stereo with a block of 4 has 2
// bytes per sample and gives 0x80000001, a block of 8 gives 0x80000003.
ULONG SampleFormatCode(const WAVEFORMATEX& format)
{
    const ULONG bytesPerSample = format.nChannels != 0 ? format.nBlockAlign / format.nChannels : 0;
    return ((bytesPerSample - 1) & 3) | 0x80000000;
}

ULONG Smaller(ULONG a, ULONG b)
{
    return a < b ? a : b;
}

} // namespace

// ---- WavePinContext ----

NTSTATUS WavePinContext::Create(PKSPIN pin, WaveFilterContext* filter, bool capture)
{
    const SIZE_T size = capture ? sizeof(WaveCaptureStream) : sizeof(WaveRenderStream);
    void* memory = ExAllocatePoolWithTag(NonPagedPool, size, TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(memory, size);
    WavePinContext* context = capture
                                  ? static_cast<WavePinContext*>(new (memory) WaveCaptureStream(pin, filter))
                                  : static_cast<WavePinContext*>(new (memory) WaveRenderStream(pin, filter));
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, context, FreePinContext);
    if (!NT_SUCCESS(status))
    {
        // Ownership passes to the bag only on success; from here on the bag frees the context,
        // which is why the later error returns do not.
        FreePinContext(context);
        return status;
    }
    pin->Context = context;
    context->format_ = SavePinWaveFormat(pin);
    if (context->format_ == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->blockAlign_ = context->format_->Format.nBlockAlign;
    // Balanced by the decrement below when Initialize fails, otherwise by the one in Close.
    InterlockedIncrement(&filter->StreamingPins);
    status = context->Initialize();
    if (!NT_SUCCESS(status))
    {
        InterlockedDecrement(&filter->StreamingPins);
    }
    return status;
}

WavePinContext::WavePinContext(PKSPIN pin, WaveFilterContext* filter)
    : pin_(pin), filter_(filter), device_(filter->Device())
{
    KeInitializeSpinLock(&pinLock_);
    KeInitializeSpinLock(&cloneLock_);
    KeInitializeSpinLock(&positionLock_);
    firstChannel_ = filter->Record()->Endpoint.FirstChannel;
}

WavePinContext::~WavePinContext() = default;

void WavePinContext::SetFirstChannel(ULONG firstChannel)
{
    firstChannel_ = firstChannel;
}

void WavePinContext::GetPosition(KSAUDIO_POSITION* position)
{
    QueuedSpinLockGuard lock(&positionLock_);
    *position = position_;
    if (IsCapture() && !device_->IsStarted())
    {
        const ULONGLONG now = PerfCounterNow100ns();
        // A clock reading that is not later than the stored time counts as no time passed, instead
        // of wrapping to a huge unsigned value.
        const ULONGLONG elapsed = now > positionTime_ ? now - positionTime_ : 0;
        // Whole seconds and the rest apart, so that a long time since the last set cannot overflow.
        const ULONGLONG bytesPerSecond = format_->Format.nAvgBytesPerSec;
        const ULONGLONG advance =
            bytesPerSecond * (elapsed / HundredNanosecondsPerSecond) +
            bytesPerSecond * (elapsed % HundredNanosecondsPerSecond) / HundredNanosecondsPerSecond;
        const ULONGLONG play = position->PlayOffset + advance;
        // Only the returned copy moves, and no further than the write offset; position_ keeps the
        // bytes really counted.
        position->PlayOffset = play < position->WriteOffset ? play : position->WriteOffset;
    }
}

void WavePinContext::SetPosition(const KSAUDIO_POSITION& position)
{
    QueuedSpinLockGuard lock(&positionLock_);
    positionTime_ = PerfCounterNow100ns();
    position_ = position;
    if (blockAlign_ != 0)
    {
        // Cuts a partial block off: 1003 with a block of 4 is stored as 1000.
        position_.WriteOffset -= position_.WriteOffset % blockAlign_;
    }
}

// Capture calls this with a whole frame when it is cloned, render with each chunk it gives to the
// node.
void WavePinContext::CountHanded(ULONG bytes)
{
    QueuedSpinLockGuard lock(&positionLock_);
    position_.WriteOffset += bytes;
}

void WavePinContext::CountCompleted(ULONG bytes)
{
    QueuedSpinLockGuard lock(&positionLock_);
    position_.PlayOffset += bytes;
}

bool WavePinContext::IsDeviceUsable()
{
    // The comparison depends on the order of the enumeration: states numbered after Started make
    // the pin refuse work.
    return device_ != nullptr &&
           static_cast<ULONG>(device_->PnpState()) <= static_cast<ULONG>(DevicePnpState::Started);
}

StreamRouter* WavePinContext::Router()
{
    return device_->Router();
}

// Takes cloneLock_ itself, so callers must not hold it. Each pass deletes the first clone, which
// makes the next one first, until none is left.
void WavePinContext::FlushClones(NTSTATUS failure)
{
    const NTSTATUS status = IsDeviceUsable() ? failure : STATUS_DEVICE_NOT_CONNECTED;
    QueuedSpinLockGuard lock(&cloneLock_);
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_))
    {
        if (!NT_SUCCESS(status))
        {
            KsStreamPointerSetStatusCode(clone, status);
        }
        KsStreamPointerDelete(clone);
    }
}

// ---- WaveCaptureStream ----

NTSTATUS WaveCaptureStream::Initialize()
{
    DeviceModel* model = device_->Model();
    ULONG outputs = 0;
    ULONG inputs = 0;
    model->GetChannelCounts(&outputs, &inputs);
    // The larger channel count sizes the scratch, so it holds one granularity of frames for the
    // device's inputs as well as for the client's format. With 64 frames and 2 channels it is 64 *
    // 2 * 4 = 512 bytes.
    const ULONG channels = inputs > format_->Format.nChannels ? inputs : format_->Format.nChannels;
    const ULONG granularity = model->GetMinBufferGranularity();
    scratchCapacity_ = granularity * channels * BytesPerScratchSample;
    scratch_ = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, scratchCapacity_, TagObject));
    // The pin is added only once the scratch exists. If adding fails, the destructor frees the
    // scratch.
    if (scratch_ == nullptr || !filter_->AddPin(this, true))
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    timer_.Initialize(device_->Link(), CaptureTimerPeriodMs, OnTimer, this);
    timerReady_ = true;
    return STATUS_SUCCESS;
}

// Also runs after an Initialize that stopped half way, so the flag and the pointer tell which
// parts were set up.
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

// Touches no stream state itself; the work happens in Process, under the pin lock.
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
    // Five milliseconds at the last rate in the table: 192000 * 5 / 1000 = 960 frames. The sample
    // size is rounded up to whole bytes, so 20 bits count as 3.
    const ULONG bufferFrames =
        config.SampleRates[config.SampleRateCount - 1] * CaptureBufferMilliseconds / 1000;
    const WAVEFORMATEX& format = format_->Format;
    return node_->Configure(config, bufferFrames, (format.wBitsPerSample + 7) / 8, format.nChannels,
                            firstChannel_) == S_OK;
}

// Uses the table entry for the current rate, or the model's granularity if there is no such entry.
// A scratch of 512 bytes with a block of 4 caps the result at 128 frames. It is at least 1,
// because zero frames in a choice means that there is no buffer to supply.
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

// The node is detached first because a direct buffer lies inside the first clone's frame.
// FlushClones takes and releases the clone lock, so it can be taken here only afterwards to reset
// the fill state.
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
        // The state changes before the pin lock is taken, so a Process call that gets the lock
        // later sees that the stream no longer runs and queues nothing.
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
        // The node is made only on the way up from stop; on the way down from pause it stays for a
        // later run.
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
                // Undoes the steps above, so that a later acquire starts without a node. The early
                // returns also leave the state unchanged.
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
        // Nothing is attached yet: the tick leads to Process, which queues frames, and the first
        // accepted buffer attaches the node.
        timer_.Arm(CaptureTimerPeriodMs);
        break;
    }
    SetState(to);
    return STATUS_SUCCESS;
}

// Handles a failed start first, then a restart, then clones the newly queued frames and supplies a
// buffer if none is outstanding. Holding the pin lock throughout keeps stop and pause from
// removing the node meanwhile.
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
        // The flush has already reset everything, so a restart requested at the same time needs no
        // pass of its own.
        InterlockedExchange(&restart_, 0);
        return STATUS_SUCCESS;
    }
    if (InterlockedExchange(&restart_, 0) != 0)
    {
        // Streaming restarted or the configuration changed: the period starts over.
        Router()->AttachClient(node_, false);
        {
            QueuedSpinLockGuard lock(&cloneLock_);
            // Forgetting the outstanding buffer makes the code below choose a new one. The queued
            // clones and the bytes already written to the first frame are kept.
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
                // Remembered so that the leading pointer is not unlocked below after such a
                // failure.
                advanceFailed = true;
                break;
            }
        }
        // A buffer still with the node must not be replaced here; its completion chooses the next
        // one.
        if (outstanding_ == BufferKind::None)
        {
            choice = ChooseNextBuffer();
        }
    }
    if (leading != nullptr && !advanceFailed)
    {
        KsStreamPointerUnlock(leading, FALSE);
    }
    // Done after the clone lock is released, because NextBuffer can call OnPeriodComplete from
    // inside, and that takes the same lock.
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

// Called with the clone lock held. The header must be filled in before the clone is deleted, since
// deleting it gives up the hold on the frame.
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

// Needs the clone lock and records its choice in outstanding_. Say the block is 4, the minimum 64
// frames and 900 of 1000 bytes are written: the last 100 bytes are only 25 frames, so the scratch
// is requested with 256 bytes. Once filled, 100 bytes complete this frame, 156 open the next, and
// the 844 bytes left there go out directly as 211 frames.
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
            // The rest slides to the front for the next frame. Source and target can overlap,
            // which needs a move and not a copy.
            RtlMoveMemory(scratch_, scratch_ + copy, scratchBytes_ - copy);
            scratchBytes_ -= copy;
            writeOffset_ += copy;
        }
        const ULONG remaining = frameBytes > writeOffset_ ? frameBytes - writeOffset_ : 0;
        if (remaining < blockAlign_)
        {
            // Less than one block cannot be filled, so the frame completes with what it holds and
            // the loop goes on to the next.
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
        // The scratch is empty at this point: either its bytes all fitted into the frame above, or
        // the frame became full and the loop went round again.
        scratchRequest_ = minimum * blockAlign_;
        return {scratch_, minimum};
    }
}

// Books the finished buffer and chooses the next, under the caller's clone lock. A completion with
// nothing outstanding, as after a detach, yields zero frames and so supplies nothing.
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
        // The whole request counts as filled; ChooseNextBuffer then spreads these bytes over the
        // queued frames.
        scratchBytes_ = scratchRequest_;
        break;
    case BufferKind::None:
        return {};
    }
    outstanding_ = BufferKind::None;
    return ChooseNextBuffer();
}

// Attaches the node only after it has accepted a buffer, so it never joins the router from here
// with nothing to fill.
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
    // One pass for each counted completion. A nested call raises the count from 1 to 2 and
    // returns; the decrement then leaves 1, and the outer call goes round once more.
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

// Only leaves a mark: the detaching and configuring happen in Process, where the pin lock keeps
// the node in place.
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
    // The two flags handled above are removed first; the others collect here until something reads
    // them.
    InterlockedOr(&notifications_, static_cast<LONG>(flags));
}

// Counterpart of Create and Initialize: removes the pin from the filter and gives back the
// streaming count. The node may already be gone if the pin was stopped before.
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

// ---- WaveRenderStream ----

NTSTATUS WaveRenderStream::Initialize()
{
    KeInitializeSpinLock(&nodeLock_);
    // Pin 1 is the exclusive one; ConfigureNode refuses it while other clients or streams are
    // active.
    exclusive_ = pin_->Id == 1;
    return filter_->AddPin(this, false) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

// Takes the node lock, so it must not be called by code that already holds it.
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
    // Chunks have at most 64 frames, fewer if the device's limit is lower: a limit of 48 gives 48,
    // one of 512 gives 64. A limit of zero fails below, since Feed could then never move on.
    largestRequest_ = Smaller(RenderRequestUnit, config.MaxClientBufferFrames);
    const WAVEFORMATEX& format = format_->Format;
    const ULONG channels = format.nChannels != 0 ? format.nChannels : config.PlaybackChannelCount;
    if (largestRequest_ == 0 || channels == 0)
    {
        return E_FAIL;
    }
    // A node that is already running keeps its format here.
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
    // Reads the configuration again until its id matches the one the model names for this rate.
    // After eight misses the last copy is used, and the search below still demands the exact rate.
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
    // Set before the request and withdrawn if the device does not end up at the wanted rate. After
    // success it stays set until the stream stops, or closes while active.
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

// Clears the chunk state under the node lock and returns the node, so the caller can turn to the
// router without that lock. With inFlight_ at zero, a late OnChunkConsumed returns without effect.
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

// Stops the node before the clones go, because the chunk in flight points into a cloned frame. The
// node itself is kept for further use.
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
                // The lock covers just the assignment, so that callbacks and queries see either no
                // node or the finished one.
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
            // On the way down from pause the state is set first, so that a chunk finishing
            // meanwhile does not feed another.
            SetState(to);
            HaltAndFlush();
        }
        break;
    case KSSTATE_PAUSE:
        if (from == KSSTATE_RUN)
        {
            // Pause keeps the node, the chunk in flight and the queued frames; the flag makes the
            // next Process position the node afresh.
            QueuedSpinLockGuard lock(&nodeLock_);
            resetOnRun_ = true;
        }
        break;
    case KSSTATE_RUN:
    {
        // The rate must be in effect before the state becomes run. On failure the pin stays in its
        // previous state.
        const NTSTATUS status = BringRateIntoEffect();
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        SetState(to);
        // Asked for only after the state is set, since Process turns away anything but run.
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
        // The node is stopped only when no chunk is in flight; otherwise that chunk is left to
        // finish.
        if (InterlockedCompareExchange(&inFlight_, 0, 0) == 0)
        {
            Router()->StopStreamNode(node_);
        }
    }
    Feed();
    // Pending tells the streaming class to wait for a new request, which OnChunkConsumed makes
    // once nothing is left in flight.
    return InterlockedCompareExchange(&inFlight_, 0, 0) != 0 ? STATUS_PENDING : STATUS_SUCCESS;
}

// The caller holds the node lock. A frame of 1000 bytes with a block of 4 has 250 frames and goes
// out as chunks of 64, 64, 64 and 58. The loop ends when a chunk stays queued, no frame is
// available or the router refuses the buffer.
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
            // The fill state describes the first clone only, so it starts over with each new one.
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
            // Nothing has been counted yet, so the next Feed offers the same chunk again.
            return;
        }
        // The chunk's size and flag are recorded before the node starts, because FinishChunk
        // relies on both.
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

// Runs under the node lock. The play offset advances by the amount CountHanded added for this
// chunk, and the frame completes once less than a block is left.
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

// Takes the clone lock inside the node lock. If a flush has already removed the clone, only the
// counters are reset.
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
        // Ignores a report for a node that was replaced or dropped, or for a chunk that was
        // cancelled; counting it would move the position wrongly.
        if (node != node_ || InterlockedCompareExchange(&inFlight_, 0, 0) == 0)
        {
            return;
        }
        FinishChunk();
        if (IsDeviceUsable() && State() == KSSTATE_RUN)
        {
            Feed();
        }
        // Read under the node lock, but acted on after its release, as Process needs that lock
        // too.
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
    // A notice that no longer matches the router's current configuration is out of date and is
    // skipped.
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
        // The node was stopped but not destroyed, so the next frame can start it again without
        // another acquire.
        if (State() == KSSTATE_RUN)
        {
            KsPinAttemptProcessing(pin_, TRUE);
        }
    }
}

void WaveRenderStream::Close()
{
    // RateHold belongs to the device, not to this stream, so it is cleared only if this stream was
    // running. This has to be checked before StopNode forgets the node.
    if (IsStreamActive())
    {
        device_->RateHold = false;
    }
    StopNode();
    filter_->RemovePin(this, false);
    InterlockedDecrement(&filter_->StreamingPins);
}
