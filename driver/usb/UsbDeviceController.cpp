#include "usb/UsbDeviceController.h"

#include "interface/ControlPropertyRecords.h"
#include "device/KernelMutexHold.h"
#include "PoolTags.h"

namespace
{
// Interfaces 1 and 2 stream at alternate setting 1; the others stay as configured.
const UCHAR StreamInterfaceTable[StreamInterfaceSlots] = {0, 1, 1, 0, 0, 0, 0, 0};

constexpr ULONG MidiOutputBudget = 8;
constexpr LONGLONG MidiOffset = 20000; // 2 ms in 100-ns units
constexpr ULONG HoldBackTransfers = 25;
constexpr ULONG StopGuardMs = 100;
// A start or a rate set waiting in a work item sends at most a few requests, each bounded by five seconds.
constexpr LONGLONG SettleTimeout = -300000000LL; // 30 s, relative

LONGLONG PerfCounterTo100ns()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    const LONGLONG seconds = counter.QuadPart / frequency.QuadPart;
    const LONGLONG rest = counter.QuadPart % frequency.QuadPart;
    return seconds * 10000000 + rest * 10000000 / frequency.QuadPart;
}

ULONGLONG TickCount()
{
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return static_cast<ULONGLONG>(ticks.QuadPart);
}

void Sleep(LONGLONG interval, bool alertable)
{
    LARGE_INTEGER delay;
    delay.QuadPart = interval;
    KeDelayExecutionThread(KernelMode, alertable ? TRUE : FALSE, &delay);
}

bool AbovePassive()
{
    return KeGetCurrentIrql() > PASSIVE_LEVEL;
}

// A class request of the control interface from its ClassRequestRecord: refused unless the record carries
// ClassRequestTag; its setup fields go to the transport.
NTSTATUS PassClassRequest(UsbTransport& transport, ULONG transferFlags, const UCHAR* request, PVOID data,
                          ULONG* transferred)
{
    if (request == nullptr || data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    ULONG tag;
    RtlCopyMemory(&tag, request + offsetof(ClassRequestRecord, Tag), sizeof(tag));
    if (tag != ClassRequestTag)
    {
        return STATUS_UNSUCCESSFUL;
    }
    return transport.ClassRequest(transferFlags, request + offsetof(ClassRequestRecord, bRequest), data,
                                  transferred);
}

} // namespace

NTSTATUS UsbDeviceController::Initialize(ClockSourceLink* model, DeviceLink* device,
                                         const WCHAR* registryBasePath,
                                         CreateStreamingPartsRoutine createParts)
{
    model_ = model;
    device_ = device;
    registryBasePath_ = registryBasePath;
    midiInputOffset_ = MidiOffset;
    midiOutputLookAhead_ = MidiOffset;
    SetMidiState(MidiRunState::Stopped);
    config_.ConfigId = 0xFFFFFFFF;
    midiConfig_.ConfigId = 0xFFFFFFFF;
    rateChangePending_ = true;
    timer_.Initialize(device, OnTimerDpc, this);
    KeInitializeMutex(&stateMutex_, 0);
    KeInitializeSpinLock(&midiLock_);
    KeInitializeEvent(&dpcIdle_, NotificationEvent, TRUE);
    KeInitializeEvent(&startSettled_, NotificationEvent, TRUE);
    KeInitializeSpinLock(&rateLock_);
    KeInitializeEvent(&rateSettled_, NotificationEvent, TRUE);
    transport_.Initialize(device);
    if (createParts == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return createParts(this, &transport_, &parts_);
}

void UsbDeviceController::Teardown()
{
    timer_.Shutdown();
    transport_.FreeResources();
    if (parts_.Streaming != nullptr)
    {
        parts_.Streaming->Teardown();
        parts_.Streaming = nullptr;
    }
    if (parts_.Midi != nullptr)
    {
        parts_.Midi->Teardown();
        parts_.Midi = nullptr;
        parts_.MidiSide = nullptr;
    }
    if (parts_.Engine != nullptr)
    {
        parts_.Engine->Teardown();
        parts_.Engine = nullptr;
        parts_.Router = nullptr;
    }
}

bool UsbDeviceController::IsStreaming()
{
    return streaming_.Get();
}

bool UsbDeviceController::IsMidiRunning()
{
    const MidiRunState state = GetMidiRunState();
    return state == MidiRunState::Starting || state == MidiRunState::Running;
}

ULONGLONG UsbDeviceController::GetFramesTransferred()
{
    return parts_.Streaming->FramesTransferred();
}

ULONG UsbDeviceController::GetFixedValue()
{
    return 400;
}

LONG UsbDeviceController::GetCallbackDelay()
{
    if (!callbackDelayLoaded_)
    {
        KeBugCheckEx(0x6F, 0, 0, 0, 0);
    }
    return InterlockedCompareExchange(&callbackDelay_, 0, 0);
}

void UsbDeviceController::SetCallbackDelay(LONG delay)
{
    InterlockedExchange(&callbackDelay_, delay);
    callbackDelayLoaded_ = true;
    parts_.Streaming->SetCallbackDelay(delay);
}

USHORT UsbDeviceController::GetVendorId()
{
    const USB_DEVICE_DESCRIPTOR* descriptor = transport_.DeviceDescriptor();
    return descriptor ? descriptor->idVendor : 0;
}

USHORT UsbDeviceController::GetProductId()
{
    const USB_DEVICE_DESCRIPTOR* descriptor = transport_.DeviceDescriptor();
    return descriptor ? descriptor->idProduct : 0;
}

void UsbDeviceController::GetFirmwareVersion(ULONG layout, ULONG* major, ULONG* minor, ULONG* build,
                                             ULONG* reserved)
{
    const USB_DEVICE_DESCRIPTOR* descriptor = transport_.DeviceDescriptor();
    SplitFirmwareVersion(descriptor ? descriptor->bcdDevice : 0, layout, major, minor, build, reserved);
}

NTSTATUS UsbDeviceController::GetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    return PassClassRequest(transport_, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, request, data,
                            transferred);
}

NTSTATUS UsbDeviceController::SetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    return PassClassRequest(transport_, USBD_TRANSFER_DIRECTION_OUT, request, data, transferred);
}

NTSTATUS UsbDeviceController::SendClassCommand(bool cycle, USHORT value, USHORT index, bool request)
{
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE,
                          static_cast<USHORT>(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST)),
                          USBD_TRANSFER_DIRECTION_OUT, 0, request ? 0xF2 : 0, value, index ? index : 4,
                          nullptr, nullptr, 0, nullptr);
    NTSTATUS status = transport_.SubmitUrbSync(&urb);
    if (NT_SUCCESS(status) && cycle)
    {
        for (int i = 0; i < 3; ++i)
        {
            transport_.CyclePort();
        }
    }
    return status;
}

ULONG UsbDeviceController::ElapsedMs(ULONGLONG stamp) const
{
    return static_cast<ULONG>((TickCount() - stamp) * KeQueryTimeIncrement() / 10000);
}

ULONG UsbDeviceController::CurrentRateIndex()
{
    ULONG configId = 0;
    ULONG rateIndex = 0;
    parts_.Engine->GetRateInfo(&configId, &rateIndex);
    return rateIndex;
}

// ---- Deferral ----

UsbDeviceController::DeferResult UsbDeviceController::Defer(WorkKind kind, ULONG argument1, ULONG argument2)
{
    if (!device_->AcquireRemoveLock(this))
    {
        return DeferResult::NoRemoveLock;
    }
    auto* work = static_cast<WorkContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WorkContext), TagControllerWork));
    PIO_WORKITEM item = work ? IoAllocateWorkItem(device_->FunctionalDeviceObject) : nullptr;
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagControllerWork);
        }
        device_->ReleaseRemoveLock(this);
        return DeferResult::NoMemory;
    }
    work->Item = item;
    work->Controller = this;
    work->Kind = kind;
    work->Argument1 = argument1;
    work->Argument2 = argument2;
    IoQueueWorkItem(item, OnWorkItem, DelayedWorkQueue, work);
    return DeferResult::Queued;
}

void UsbDeviceController::OnWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<WorkContext*>(context);
    UsbDeviceController* self = work->Controller;
    self->RunWork(*work);
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagControllerWork);
    self->device_->ReleaseRemoveLock(self);
}

void UsbDeviceController::RunWork(const WorkContext& work)
{
    const bool started = device_->IsStartedState();
    switch (work.Kind)
    {
    case WorkKind::SetSampleRate:
        RunQueuedSampleRate(work.Argument1, work.Argument2, started);
        break;
    case WorkKind::SetStreaming:
        if (started && open_.Get())
        {
            // Queued requests run in the order they were made, but one made at PASSIVE_LEVEL since this one
            // was queued has the last word.
            KernelMutexHold hold(&stateMutex_);
            if (!IsOutOfDate(work.Argument2))
            {
                ApplyStreaming(work.Argument1);
            }
        }
        break;
    case WorkKind::ChangeStreaming:
    {
        const auto action = static_cast<StreamingAction>(work.Argument1);
        const bool run = started && open_.Get();
        if (action == StreamingAction::Stop)
        {
            LONG result = StreamingNothingToDo;
            {
                KernelMutexHold hold(&stateMutex_);
                // A start asked for since the stop was queued has the last word: the stream it wanted runs.
                if (run && !IsOutOfDate(work.Argument2))
                {
                    result = ChangeStreaming(action, false);
                }
            }
            if (result == StreamingStopTooEarly)
            {
                // A stop right after a start is dropped; give the start its time first.
                Sleep(-1000000, false);
            }
            stopPending_.Set(false);
        }
        else
        {
            if (action == StreamingAction::Start)
            {
                startPending_.Set(false);
            }
            else
            {
                restartPending_.Set(false);
            }
            if (run)
            {
                ChangeStreaming(action, false);
            }
            if (action == StreamingAction::Start && !startPending_.Get())
            {
                KeSetEvent(&startSettled_, IO_NO_INCREMENT, FALSE);
            }
        }
        break;
    }
    case WorkKind::MidiRunState:
        if (started && open_.Get())
        {
            KernelMutexHold hold(&stateMutex_);
            if (work.Argument1 != 0 && GetMidiRunState() == MidiRunState::Starting)
            {
                StartMidiIo();
                SetMidiState(MidiRunState::Running);
            }
            else if (work.Argument1 == 0 && GetMidiRunState() == MidiRunState::Stopping)
            {
                StopMidiIo();
                SetMidiState(MidiRunState::Stopped);
            }
        }
        break;
    }
}

// ---- Open and close ----

NTSTATUS UsbDeviceController::Open()
{
    KernelMutexHold hold(&stateMutex_);
    if (open_.Get())
    {
        return STATUS_SUCCESS;
    }
    rateChangePending_ = true;
    const NTSTATUS status = transport_.SelectConfiguration(StreamInterfaceTable);
    open_.Set(NT_SUCCESS(status));
    if (open_.Get() && streaming_.Get())
    {
        // A keep-state close left streaming on: resume it.
        firstFrame_.Set(true);
        if (!restartPending_.Get() && !startPending_.Get())
        {
            OnTransferFailure();
        }
    }
    if (open_.Get() && IsMidiRunning())
    {
        StartMidiIo();
        SetMidiState(MidiRunState::Running);
    }
    return status;
}

void UsbDeviceController::Close(bool surpriseRemoval)
{
    KernelMutexHold hold(&stateMutex_);
    if (!open_.Get())
    {
        return;
    }
    ChangeStreaming(StreamingAction::Stop, true);
    SetMidiRunState(false, true);
    open_.Set(false);
    transport_.Close();
    if (surpriseRemoval && parts_.Midi != nullptr)
    {
        parts_.Midi->Reset();
    }
}

// ---- Configuration and rate ----

void UsbDeviceController::SetDeviceConfig(const DeviceConfigRecord& record)
{
    if (record.ConfigId == config_.ConfigId)
    {
        return;
    }
    if (open_.Get())
    {
        ChangeStreaming(StreamingAction::Stop, false);
    }
    config_ = record;
}

void UsbDeviceController::SetMidiConfig(const MidiConfigRecord& record)
{
    // Only this routine writes the record, so its id can be read without the lock.
    if (record.ConfigId == midiConfig_.ConfigId)
    {
        return;
    }
    {
        QueuedSpinLockGuard guard(&midiLock_);
        midiConfig_ = record;
        midiConfigChanging_ = true;
    }
    if (open_.Get())
    {
        SetMidiRunState(false, false);
    }
    QueuedSpinLockGuard guard(&midiLock_);
    midiRoundRobin_ = midiConfig_.OutputPortCount - 1;
    midiConfigChanging_ = false;
}

NTSTATUS UsbDeviceController::SetSampleRate(ULONG configId, ULONG rateIndex)
{
    if (configId != config_.ConfigId)
    {
        return STATUS_UNSUCCESSFUL;
    }
    if (rateIndex >= config_.SampleRateCount)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (AbovePassive())
    {
        return DeferSampleRate(configId, rateIndex);
    }
    KernelMutexHold hold(&stateMutex_);
    if (!open_.Get() || model_->IsExternalClock())
    {
        return STATUS_SUCCESS;
    }
    rateJustSet_ = true;
    const ULONG rate = config_.SampleRates[rateIndex];
    if (rate == transport_.NominalRate() && !rateChangePending_)
    {
        return STATUS_SUCCESS;
    }
    const NTSTATUS status = transport_.SetClockFrequency(rate);
    transport_.SelectClockInput(0);
    lastRateChange_ = TickCount();
    rateChangePending_ = false;
    return status;
}

NTSTATUS UsbDeviceController::DeferSampleRate(ULONG configId, ULONG rateIndex)
{
    {
        QueuedSpinLockGuard lock(&rateLock_);
        ++ratesQueued_;
        KeClearEvent(&rateSettled_);
    }
    if (Defer(WorkKind::SetSampleRate, configId, rateIndex) == DeferResult::Queued)
    {
        return STATUS_SUCCESS;
    }
    QueuedSpinLockGuard lock(&rateLock_);
    if (--ratesQueued_ == 0)
    {
        KeSetEvent(&rateSettled_, IO_NO_INCREMENT, FALSE);
    }
    return STATUS_UNSUCCESSFUL;
}

void UsbDeviceController::RunQueuedSampleRate(ULONG configId, ULONG rateIndex, bool started)
{
    if (started)
    {
        if (!NT_SUCCESS(SetSampleRate(configId, rateIndex)))
        {
            // The engine took the rate when it asked: it goes back to the one the device still runs, which
            // the clients are told of.
            parts_.Engine->OnSampleRateRefused(configId, rateIndex, RunningRate());
        }
    }
    QueuedSpinLockGuard lock(&rateLock_);
    if (--ratesQueued_ == 0)
    {
        KeSetEvent(&rateSettled_, IO_NO_INCREMENT, FALSE);
    }
}

NTSTATUS UsbDeviceController::AwaitSampleRate()
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = SettleTimeout;
    if (KeWaitForSingleObject(&rateSettled_, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
    {
        return STATUS_IO_TIMEOUT;
    }
    return STATUS_SUCCESS;
}

ULONG UsbDeviceController::RunningRate()
{
    KernelMutexHold hold(&stateMutex_);
    ULONG rate = transport_.NominalRate();
    if (!IsListedRate(rate))
    {
        // No rate was set on the device since it was opened: it tells the one it runs at.
        bool valid = false;
        QueryClock(&valid, &rate);
    }
    return IsListedRate(rate) ? rate : 0;
}

NTSTATUS UsbDeviceController::QueryClock(bool* valid, ULONG* rate)
{
    // Entity of the selected clock source: 0x29 onwards.
    ULONG clock[3] = {};
    model_->GetClockSource(clock);
    const USHORT entity = static_cast<USHORT>(0x29 + static_cast<USHORT>(clock[2]));
    const USHORT index = static_cast<USHORT>(entity * 256 + 1);
    UCHAR validByte = 0;
    NTSTATUS status = transport_.AudioControlRequest(0x0200, index, &validByte, 1, false);
    *valid = NT_SUCCESS(status) && validByte != 0;
    *rate = transport_.CurrentRate();
    if (*valid)
    {
        UCHAR data[4] = {};
        status = transport_.AudioControlRequest(0x0100, index, data, sizeof(data), false);
        if (NT_SUCCESS(status))
        {
            *rate = static_cast<ULONG>(data[0]) | static_cast<ULONG>(data[1]) << 8 |
                    static_cast<ULONG>(data[2]) << 16 | static_cast<ULONG>(data[3]) << 24;
        }
    }
    return status;
}

ULONG UsbDeviceController::GetCurrentSampleRate()
{
    if (streaming_.Get() && model_->IsExternalClock())
    {
        bool valid = false;
        ULONG rate = 0;
        QueryClock(&valid, &rate);
        return rate;
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    return parts_.Engine->GetRateInfo(&configId, &rateIndex);
}

// ---- Streaming ----

void UsbDeviceController::SetStreaming(ULONG code)
{
    if (AbovePassive())
    {
        Defer(WorkKind::SetStreaming, code, StreamingEpoch());
        return;
    }
    // Decided now on the state it finds: a start that finds the stream running relies on it, so no stop
    // queued before it may end it.
    InterlockedIncrement(&streamingEpoch_);
    ApplyStreaming(code);
}

bool UsbDeviceController::IsOutOfDate(ULONG epoch)
{
    return StreamingEpoch() != epoch;
}

void UsbDeviceController::ApplyStreaming(ULONG code)
{
    KernelMutexHold hold(&stateMutex_);
    if (code == 0)
    {
        ChangeStreaming(StreamingAction::Stop, false);
    }
    else if (!streaming_.Get())
    {
        ChangeStreaming(StreamingAction::Start, false);
    }
    else if (const ULONG rateIndex = CurrentRateIndex();
             !model_->IsExternalClock() && open_.Get() && rateIndex < config_.SampleRateCount &&
             config_.SampleRates[rateIndex] != transport_.NominalRate())
    {
        // The stream runs at the rate it had before a rate change that its queued stop no longer separates
        // from this start: it starts afresh at the rate in effect.
        ChangeStreaming(StreamingAction::Restart, false);
    }
}

void UsbDeviceController::StopForRestart()
{
    parts_.Streaming->StopTransfers();
    parts_.Engine->ResetRings();
    parts_.Engine->NotifyRouter(0, 0, 0);
    WritePortCallbackDelay(parts_.Streaming->GetCallbackDelay());
    streaming_.Set(false);
}

LONG UsbDeviceController::ChangeStreaming(StreamingAction action, bool keepState)
{
    if (!open_.Get())
    {
        return StreamingFailed;
    }
    if (action == StreamingAction::Restart && restartPending_.Get())
    {
        return StreamingAlreadyPending;
    }
    if (action == StreamingAction::Stop && stopPending_.Get() && AbovePassive())
    {
        return StreamingAlreadyPending;
    }
    if (startPending_.Get())
    {
        return StreamingFailed;
    }
    if (AbovePassive())
    {
        InterlockedFlag& pending = action == StreamingAction::Stop    ? stopPending_
                                   : action == StreamingAction::Start ? startPending_
                                                                      : restartPending_;
        if (pending.TestAndSet())
        {
            // Another processor queued the same change meanwhile.
            return action == StreamingAction::Start ? StreamingFailed : StreamingAlreadyPending;
        }
        if (Defer(WorkKind::ChangeStreaming, static_cast<ULONG>(action), StreamingEpoch()) !=
            DeferResult::Queued)
        {
            pending.Set(false);
            return StreamingFailed;
        }
        return StreamingDeferred;
    }

    KernelMutexHold hold(&stateMutex_);
    if (!open_.Get())
    {
        return StreamingFailed;
    }
    if (streaming_.Get() && action == StreamingAction::Start)
    {
        lastStart_ = TickCount();
        return StreamingNothingToDo;
    }
    if (!streaming_.Get() && action != StreamingAction::Start)
    {
        return StreamingNothingToDo;
    }
    if (action != StreamingAction::Start)
    {
        if (action == StreamingAction::Stop && !keepState && ElapsedMs(lastStart_) <= StopGuardMs)
        {
            return StreamingStopTooEarly;
        }
        parts_.Streaming->StopTransfers();
        parts_.Engine->ResetRings();
        parts_.Engine->NotifyRouter(keepState ? 1 : 0, 0, 0);
        if (!keepState)
        {
            WritePortCallbackDelay(parts_.Streaming->GetCallbackDelay());
            streaming_.Set(false);
        }
    }
    if (action != StreamingAction::Stop)
    {
        const ULONG rateIndex = CurrentRateIndex();
        if (rateIndex >= config_.SampleRateCount)
        {
            return StreamingFailed;
        }
        const NTSTATUS status =
            BeginStreaming(config_.SampleRates[rateIndex], config_.FramesPerMillisecond[rateIndex],
                           action == StreamingAction::Restart);
        if (NT_SUCCESS(status) && status != StartDeferredStatus)
        {
            streaming_.Set(true);
            lastStart_ = TickCount();
        }
    }
    return StreamingDone;
}

NTSTATUS UsbDeviceController::BeginStreaming(ULONG rate, ULONG maxFramesPerMillisecond, bool restart)
{
    if (!open_.Get())
    {
        return static_cast<NTSTATUS>(E_FAIL);
    }
    if (parts_.Streaming->IsRunning())
    {
        return STATUS_SUCCESS;
    }
    parts_.Engine->ResetStreamState(restart);
    parts_.Engine->NotifyRouter(2, rate, maxFramesPerMillisecond);

    NTSTATUS status;
    if (rate == transport_.NominalRate() && !rateChangePending_)
    {
        const bool rateJustSet = rateJustSet_;
        rateJustSet_ = false;
        // The write-ahead of this run and the latencies reported follow the delay the transport adapted, as
        // far as the engine's rings hold it.
        const LONG adapted = parts_.Streaming->GetCallbackDelay();
        const LONG largest = parts_.Engine->LargestCallbackDelay(maxFramesPerMillisecond);
        InterlockedExchange(&callbackDelay_, adapted < largest ? adapted : largest);
        UsbStreamCallbacks callbacks{OnOutputFrame, OnOutputBufferDone, OnInputFrame,
                                     OnTransferFailureCallback, this};
        status = parts_.Streaming->StartTransfers(callbacks, rateJustSet ? HoldBackTransfers : 0);
        if (NT_SUCCESS(status))
        {
            return status;
        }
    }
    else
    {
        // The device runs at another rate: set it, and start once it is in effect.
        status = SetSampleRate(config_.ConfigId, CurrentRateIndex());
        if (NT_SUCCESS(status))
        {
            startPending_.Set(true);
            KeClearEvent(&startSettled_);
            switch (Defer(WorkKind::ChangeStreaming, static_cast<ULONG>(StreamingAction::Start), 0))
            {
            case DeferResult::Queued:
                return StartDeferredStatus;
            case DeferResult::NoRemoveLock:
                startPending_.Set(false);
                KeSetEvent(&startSettled_, IO_NO_INCREMENT, FALSE);
                return status;
            case DeferResult::NoMemory:
                startPending_.Set(false);
                KeSetEvent(&startSettled_, IO_NO_INCREMENT, FALSE);
                status = STATUS_UNSUCCESSFUL;
                break;
            }
        }
    }
    // The clients waiting for the stream hear that it will not come.
    parts_.Engine->ResetRings();
    parts_.Engine->NotifyRouter(3, 0, 0);
    return status;
}

NTSTATUS UsbDeviceController::AwaitStreaming()
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = SettleTimeout;
    if (KeWaitForSingleObject(&startSettled_, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
    {
        return STATUS_IO_TIMEOUT;
    }
    // Under the state mutex: a restart in progress has ended by then.
    KernelMutexHold hold(&stateMutex_);
    return open_.Get() && streaming_.Get() ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
}

void UsbDeviceController::OnTransferFailure()
{
    if (!open_.Get() || restartPending_.Get() || startPending_.Get())
    {
        return;
    }
    if (AbovePassive())
    {
        if (restartPending_.TestAndSet())
        {
            return; // another completion has queued the restart meanwhile
        }
        if (Defer(WorkKind::ChangeStreaming, static_cast<ULONG>(StreamingAction::Restart), 0) !=
            DeferResult::Queued)
        {
            restartPending_.Set(false);
        }
        return;
    }
    KernelMutexHold hold(&stateMutex_);
    if (!open_.Get() || !streaming_.Get())
    {
        return;
    }
    StopForRestart();
    const ULONG rateIndex = CurrentRateIndex();
    if (rateIndex >= config_.SampleRateCount)
    {
        return;
    }
    const NTSTATUS status =
        BeginStreaming(config_.SampleRates[rateIndex], config_.FramesPerMillisecond[rateIndex], true);
    if (NT_SUCCESS(status) && status != StartDeferredStatus)
    {
        streaming_.Set(true);
        lastStart_ = TickCount();
    }
}

// ---- Transport callbacks ----

void UsbDeviceController::OnOutputFrame(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair,
                                        PVOID* buffer, ULONG forceCopy, ULONG previousStartFrame,
                                        ULONG previousFrames)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    self->parts_.Engine->ProcessOutput(startFrame, frames, channelPair, buffer, forceCopy, previousStartFrame,
                                       previousFrames);
}

void UsbDeviceController::OnOutputBufferDone(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair,
                                             PVOID buffer)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    self->parts_.Engine->ReleaseOutputBuffer(startFrame, frames, channelPair, buffer);
}

void UsbDeviceController::OnInputFrame(PVOID context, ULONG startFrame, ULONG frames, ULONG, PVOID data,
                                       ULONG flags, ULONG outputFrames, LONG)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    if (self->firstFrame_.Get())
    {
        flags |= 0x100;
        self->firstFrame_.Set(false);
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    self->parts_.Engine->GetRateInfo(&configId, &rateIndex);
    const ULONG maxFrames =
        rateIndex < self->config_.SampleRateCount ? self->config_.FramesPerMillisecond[rateIndex] : 0;
    // The delay in effect for this run, not the transport's live one: a writer positioned later must land
    // where the reported latencies say.
    const LONG callbackDelay = InterlockedCompareExchange(&self->callbackDelay_, 0, 0);
    const ULONG lead = callbackDelay > 0 ? maxFrames * static_cast<ULONG>(callbackDelay) : 0;
    PVOID buffers[1] = {data};
    if (self->parts_.Engine->ProcessInput(startFrame, buffers, frames, flags, outputFrames, lead) < 0)
    {
        self->ChangeStreaming(StreamingAction::Stop, false);
    }
}

void UsbDeviceController::OnTransferFailureCallback(PVOID context)
{
    static_cast<UsbDeviceController*>(context)->OnTransferFailure();
}

// ---- MIDI ----

void UsbDeviceController::EnsureMidiRunning(ULONG)
{
    if (!IsMidiRunning())
    {
        SetMidiRunState(true, false);
    }
}

void UsbDeviceController::SetMidiRunState(bool run, bool keepState)
{
    if (AbovePassive())
    {
        if (run)
        {
            if (IsMidiRunning())
            {
                return;
            }
            SetMidiState(MidiRunState::Starting);
        }
        else
        {
            if (IsMidiStoppingOrStopped())
            {
                return;
            }
            SetMidiState(MidiRunState::Stopping);
        }
        Defer(WorkKind::MidiRunState, run ? 1 : 0, 0);
        return;
    }
    KernelMutexHold hold(&stateMutex_);
    if (!open_.Get())
    {
        return;
    }
    if (run)
    {
        if (IsMidiRunning())
        {
            return;
        }
        SetMidiState(MidiRunState::Starting);
        StartMidiIo();
        SetMidiState(MidiRunState::Running);
    }
    else
    {
        if (IsMidiStoppingOrStopped())
        {
            return;
        }
        if (!keepState)
        {
            SetMidiState(MidiRunState::Stopping);
        }
        StopMidiIo();
        if (!keepState)
        {
            SetMidiState(MidiRunState::Stopped);
        }
    }
}

NTSTATUS UsbDeviceController::StartMidiIo()
{
    if (!open_.Get())
    {
        return static_cast<NTSTATUS>(E_FAIL);
    }
    ExSetTimerResolution(10000, TRUE);
    InterlockedExchange64(&timer_.StartTime, PerfCounterTo100ns()); // a late tick may clear it at once
    timer_.Period = 10000;
    timer_.Arm(-10000, 1);
    parts_.Streaming->SetMidiInputCallback(OnMidiInput, this);
    if (!parts_.Streaming->MidiPipesStarted())
    {
        UsbPipe* pipe = nullptr;
        ULONG index = 0;
        while (transport_.NextPipe(&pipe, &index))
        {
            if (!pipe->Format.IsMidi || !pipe->IsBulkOrInterrupt())
            {
                continue;
            }
            if (pipe->IsOutput())
            {
                KeSetEvent(&pipe->IdleEvent, IO_NO_INCREMENT, FALSE);
            }
            else
            {
                transport_.PipeRequest(pipe->Info.PipeHandle, false);
                parts_.Streaming->StartMidiReads(pipe, 2);
            }
        }
        if (!AbovePassive())
        {
            Sleep(-100000, true);
        }
    }
    return STATUS_SUCCESS;
}

void UsbDeviceController::StopMidiIo()
{
    if (!open_.Get())
    {
        return;
    }
    timer_.Cancel();
    KeWaitForSingleObject(&dpcIdle_, Executive, KernelMode, FALSE, nullptr);
    ExSetTimerResolution(0, FALSE);
    parts_.Streaming->StopMidiPipes();
}

void UsbDeviceController::OnTimerDpc(PVOID argument)
{
    static_cast<UsbDeviceController*>(argument)->DoPeriodWork();
}

void UsbDeviceController::DoPeriodWork()
{
    KeClearEvent(&dpcIdle_);
    if (timer_.IsArmed())
    {
        const LONGLONG now = PerfCounterTo100ns();
        UsbPipe* pipe = parts_.Streaming->PendingMidiOutPipe();
        if (pipe == nullptr)
        {
            UsbPipe* candidate = nullptr;
            ULONG index = 0;
            while (transport_.NextPipe(&candidate, &index))
            {
                if (candidate->Format.IsMidi && candidate->IsOutput())
                {
                    pipe = candidate;
                }
            }
        }
        ULONG budget = MidiOutputBudget;
        if (pipe != nullptr)
        {
            const ULONG inFlight = parts_.Streaming->MidiOutTransfersInFlight(pipe);
            budget = inFlight < MidiOutputBudget ? MidiOutputBudget - inFlight : 0;
        }
        const LONGLONG deadline = now + midiOutputLookAhead_;
        LONG status = 0;
        ULONG issued = 0;
        {
            // The configuration and its round-robin position stay one pair for the whole pass.
            QueuedSpinLockGuard configGuard(&midiLock_);
            const ULONG ports = midiConfigChanging_ ? 0 : midiConfig_.OutputPortCount;
            for (ULONG n = 0; n < ports && issued < budget; ++n)
            {
                const ULONG port = (midiRoundRobin_ + 1 + n) % ports;
                midiRoundRobin_ = port;
                if (port >= parts_.Midi->OutputStreamCount())
                {
                    status = static_cast<LONG>(E_INVALIDARG);
                    continue;
                }
                if (!parts_.Midi->IsSinkActive())
                {
                    status = -1;
                    continue;
                }
                while (issued < budget)
                {
                    UCHAR packet[4];
                    bool notYetDue = false;
                    if (!NT_SUCCESS(parts_.Midi->NextOutputPacket(port, deadline, packet, &notYetDue)) ||
                        packet[0] == 0xFF)
                    {
                        break; // no packet came
                    }
                    // The packet that came is sent even when the stream's next one is not yet due.
                    const LONG queued = parts_.Streaming->QueueMidiOutPacket(packet, port);
                    if (queued > 0)
                    {
                        issued += static_cast<ULONG>(queued);
                    }
                    if (notYetDue)
                    {
                        break;
                    }
                }
            }
        }
        parts_.Streaming->FlushMidiOut();
        if (status == -1)
        {
            SetMidiRunState(false, false);
        }
    }
    KeSetEvent(&dpcIdle_, IO_NO_INCREMENT, FALSE);
}

void UsbDeviceController::OnMidiInput(PVOID context, PVOID data, ULONG bytes)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    const LONGLONG stamp = PerfCounterTo100ns() - self->midiInputOffset_;
    const auto* p = static_cast<const UCHAR*>(data);
    // A trailing piece shorter than a packet is no event: it is ignored, never read past.
    for (ULONG offset = 0; offset + 4 <= bytes && self->GetMidiRunState() == MidiRunState::Running;
         offset += 4)
    {
        UCHAR packet[4];
        RtlCopyMemory(packet, p + offset, 4);
        const ULONG cable = packet[0] >> 4;
        packet[0] &= 0x0F;
        LONG result = -1;
        if (self->parts_.Midi != nullptr)
        {
            result = self->parts_.Midi->DeliverInput(stamp, cable, packet);
        }
        if (result < 0)
        {
            self->SetMidiRunState(false, false);
            break;
        }
    }
}
