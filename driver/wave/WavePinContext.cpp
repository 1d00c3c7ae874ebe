// The state every wave pin shares: its position, byte counts and the clones it still holds.
#include "wave/WavePinStreams.h"

#include <new>

#include "device/DeviceContext.h"
#include "streams/PerfCounterTime.h"
#include "PoolTags.h"
#include "router/StreamRouter.h"
#include "wave/WaveFilter.h"
#include "engine/QueuedSpinLock.h"

namespace
{

constexpr ULONGLONG HundredNanosecondsPerSecond = 10000000;

void FreePinContext(PVOID item)
{
    auto* context = static_cast<WavePinContext*>(item);
    context->~WavePinContext();
    ExFreePoolWithTag(context, TagObject);
}

} // namespace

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
        const ULONGLONG elapsed = now > positionTime_ ? now - positionTime_ : 0;
        // Whole seconds and the rest apart, so that a long time since the last set cannot overflow.
        const ULONGLONG bytesPerSecond = format_->Format.nAvgBytesPerSec;
        const ULONGLONG advance =
            bytesPerSecond * (elapsed / HundredNanosecondsPerSecond) +
            bytesPerSecond * (elapsed % HundredNanosecondsPerSecond) / HundredNanosecondsPerSecond;
        const ULONGLONG play = position->PlayOffset + advance;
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
        position_.WriteOffset -= position_.WriteOffset % blockAlign_;
    }
}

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
    return device_ != nullptr &&
           static_cast<ULONG>(device_->PnpState()) <= static_cast<ULONG>(DevicePnpState::Started);
}

StreamRouter* WavePinContext::Router()
{
    return device_->Router();
}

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
