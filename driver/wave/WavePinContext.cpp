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

// PerfCounterNow100ns and m_positionTime count in this unit, so dividing by it gives whole
// seconds.
constexpr ULONGLONG HundredNanosecondsPerSecond = 10000000;

// Runs as the object bag's free callback. Placement new built the object in pool memory, so the
// destructor is called by hand before the block goes back under its own tag.
void FreePinContext(PVOID item)
{
    auto* context = static_cast<WavePinContext*>(item);
    context->~WavePinContext();
    ExFreePoolWithTag(context, TagObject);
}

} // namespace

// After the context enters the pin's bag, the bag owns it; the later failure paths therefore
// return without freeing anything.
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
        // The bag did not take the context, so it has to be freed here.
        FreePinContext(context);
        return status;
    }
    pin->Context = context;
    context->m_format = SavePinWaveFormat(pin);
    if (context->m_format == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->m_blockAlign = context->m_format->Format.nBlockAlign;
    // Counted before Initialize and taken back if that fails, so a failed pin leaves the count as
    // it was.
    InterlockedIncrement(&filter->StreamingPins);
    status = context->Initialize();
    if (!NT_SUCCESS(status))
    {
        InterlockedDecrement(&filter->StreamingPins);
    }
    return status;
}

WavePinContext::WavePinContext(PKSPIN pin, WaveFilterContext* filter)
    : m_pin(pin), m_filter(filter), m_device(filter->Device())
{
    KeInitializeSpinLock(&m_pinLock);
    KeInitializeSpinLock(&m_cloneLock);
    KeInitializeSpinLock(&m_positionLock);
    m_firstChannel = filter->Record()->Endpoint.FirstChannel;
}

WavePinContext::~WavePinContext() = default;

void WavePinContext::SetFirstChannel(ULONG firstChannel)
{
    m_firstChannel = firstChannel;
}

// While the device is stopped, a capture pin's play offset is advanced by the clock, in the
// caller's copy only. At 176400 bytes per second and 25000000 ticks (2.5 s) the advance is 352800
// + 88200 = 441000 bytes.
void WavePinContext::GetPosition(KSAUDIO_POSITION* position)
{
    QueuedSpinLockGuard lock(&m_positionLock);
    *position = m_position;
    if (IsCapture() && !m_device->IsStarted())
    {
        const ULONGLONG now = PerfCounterNow100ns();
        const ULONGLONG elapsed = now > m_positionTime ? now - m_positionTime : 0;
        // Whole seconds and the rest apart, so that a long time since the last set cannot overflow.
        const ULONGLONG bytesPerSecond = m_format->Format.nAvgBytesPerSec;
        const ULONGLONG advance =
            bytesPerSecond * (elapsed / HundredNanosecondsPerSecond) +
            bytesPerSecond * (elapsed % HundredNanosecondsPerSecond) / HundredNanosecondsPerSecond;
        const ULONGLONG play = position->PlayOffset + advance;
        // The estimate stops at the write offset, so it does not run past the bytes handed out.
        position->PlayOffset = play < position->WriteOffset ? play : position->WriteOffset;
    }
}

// Restarts the clock for GetPosition and rounds the write offset down to a whole block: 1003 with
// a block of 4 becomes 1000.
void WavePinContext::SetPosition(const KSAUDIO_POSITION& position)
{
    QueuedSpinLockGuard lock(&m_positionLock);
    m_positionTime = PerfCounterNow100ns();
    m_position = position;
    if (m_blockAlign != 0)
    {
        m_position.WriteOffset -= m_position.WriteOffset % m_blockAlign;
    }
}

void WavePinContext::CountHanded(ULONG bytes)
{
    QueuedSpinLockGuard lock(&m_positionLock);
    m_position.WriteOffset += bytes;
}

void WavePinContext::CountCompleted(ULONG bytes)
{
    QueuedSpinLockGuard lock(&m_positionLock);
    m_position.PlayOffset += bytes;
}

// Relies on the numeric order of DevicePnpState: values up to Started count as usable, higher ones
// do not.
bool WavePinContext::IsDeviceUsable()
{
    return m_device != nullptr &&
           static_cast<ULONG>(m_device->PnpState()) <= static_cast<ULONG>(DevicePnpState::Started);
}

StreamRouter* WavePinContext::Router()
{
    return m_device->Router();
}

// An unusable device overrides the caller's status. A success status deletes the clones without
// marking them as failed.
void WavePinContext::FlushClones(NTSTATUS failure)
{
    const NTSTATUS status = IsDeviceUsable() ? failure : STATUS_DEVICE_NOT_CONNECTED;
    QueuedSpinLockGuard lock(&m_cloneLock);
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(m_pin))
    {
        if (!NT_SUCCESS(status))
        {
            KsStreamPointerSetStatusCode(clone, status);
        }
        KsStreamPointerDelete(clone);
    }
}
