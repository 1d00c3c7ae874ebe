/*
 * Drives a USB audio device: it configures the transport, sets the sample rate, starts and stops
 * audio streaming, and moves MIDI in both directions. State changes run at PASSIVE_LEVEL under
 * m_stateMutex; a request made at a higher IRQL goes through Defer into a work item, and RunWork
 * finishes it later. Pending flags, an epoch counter and two events keep queued and direct
 * requests in order and let callers wait for the outcome. Audio passes through the static
 * transport callbacks to the engine, while MIDI output is pulled by a timer DPC. Initialize comes
 * first, then a configuration and Open; Close can leave the streaming state set, so that the next
 * Open resumes it.
 */
#include "usb/UsbDeviceController.h"

#include "interface/ControlPropertyRecords.h"
#include "device/KernelMutexHold.h"
#include "PoolTags.h"

namespace
{
// Interfaces 1 and 2 stream at alternate setting 1; the others stay as configured.
const UCHAR StreamInterfaceTable[StreamInterfaceSlots] = {0, 1, 1, 0, 0, 0, 0, 0};

// Upper limit for one timer pass, reduced by the transfers still in flight: with 3 in flight,
// DoPeriodWork may issue 5 more.
constexpr ULONG MidiOutputBudget = 8;
constexpr LONGLONG MidiOffset = 20000; // 2 ms in 100-ns units
// Handed to StartTransfers when the rate was set just before the start; other starts pass 0.
constexpr ULONG HoldBackTransfers = 25;
// A stop that does not keep the state is refused within this time of the last start.
constexpr ULONG StopGuardMs = 100;
// A start or a rate set waiting in a work item sends at most a few requests, each bounded by five seconds.
constexpr LONGLONG SettleTimeout = -300000000LL; // 30 s, relative

// Converts whole seconds and the remainder separately, because counter * 10000000 would overflow
// 64 bits after about 25 hours at a 10 MHz counter. At that frequency a counter of 25000000 gives
// 2 seconds and a rest of 5000000, so 20000000 + 5000000 = 25000000 units.
LONGLONG PerfCounterTo100ns()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    const LONGLONG seconds = counter.QuadPart / frequency.QuadPart;
    const LONGLONG rest = counter.QuadPart % frequency.QuadPart;
    return seconds * 10000000 + rest * 10000000 / frequency.QuadPart;
}

// Raw clock ticks, not milliseconds; ElapsedMs does the conversion.
ULONGLONG TickCount()
{
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return static_cast<ULONGLONG>(ticks.QuadPart);
}

// The interval is in 100-ns units, and a negative one is relative to now. An alertable delay can
// end early, and the status that would tell so is dropped, so callers must not rely on the full
// time having passed.
void Sleep(LONGLONG interval, bool alertable)
{
    LARGE_INTEGER delay;
    delay.QuadPart = interval;
    KeDelayExecutionThread(KernelMode, alertable ? TRUE : FALSE, &delay);
}

// APC_LEVEL counts as above too, so such callers are deferred just like DPCs.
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
    // Copied out bytewise because a UCHAR pointer gives no promise of alignment for a ULONG read.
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

// Sets up locks, events and start values before createParts runs, since that routine receives this
// controller and its transport and may use them. The parts it fills in are what nearly all later
// methods work through.
NTSTATUS UsbDeviceController::Initialize(ClockSourceLink* model, DeviceLink* device,
                                         const WCHAR* registryBasePath,
                                         CreateStreamingPartsRoutine createParts)
{
    m_model = model;
    m_device = device;
    m_registryBasePath = registryBasePath;
    m_midiInputOffset = MidiOffset;
    m_midiOutputLookAhead = MidiOffset;
    SetMidiState(MidiRunState::Stopped);
    // An id that matches no ordinary record, so that the first SetDeviceConfig and SetMidiConfig
    // are not taken for repeats and skipped.
    m_config.ConfigId = 0xFFFFFFFF;
    m_midiConfig.ConfigId = 0xFFFFFFFF;
    // Makes the first start send the rate to the device even if the transport's nominal rate
    // already equals it.
    m_rateChangePending = true;
    m_timer.Initialize(device, OnTimerDpc, this);
    KeInitializeMutex(&m_stateMutex, 0);
    KeInitializeSpinLock(&m_midiLock);
    // The three events begin signalled, meaning nothing is in progress: a wait made before any
    // DPC, deferred start or queued rate returns at once.
    KeInitializeEvent(&m_dpcIdle, NotificationEvent, TRUE);
    KeInitializeEvent(&m_startSettled, NotificationEvent, TRUE);
    KeInitializeSpinLock(&m_rateLock);
    KeInitializeEvent(&m_rateSettled, NotificationEvent, TRUE);
    m_transport.Initialize(device);
    if (createParts == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return createParts(this, &m_transport, &m_parts);
}

// The timer goes first because its DPC works with the streaming and MIDI parts. The null checks
// let this run after a creation that produced just some of the parts, and clearing the pointers
// keeps a second call from tearing a part down twice.
void UsbDeviceController::Teardown()
{
    m_timer.Shutdown();
    m_transport.FreeResources();
    if (m_parts.Streaming != nullptr)
    {
        m_parts.Streaming->Teardown();
        m_parts.Streaming = nullptr;
    }
    if (m_parts.Midi != nullptr)
    {
        m_parts.Midi->Teardown();
        m_parts.Midi = nullptr;
        // MidiSide is cleared along with Midi, and Router below along with Engine; neither gets a
        // Teardown call of its own here.
        m_parts.MidiSide = nullptr;
    }
    if (m_parts.Engine != nullptr)
    {
        m_parts.Engine->Teardown();
        m_parts.Engine = nullptr;
        m_parts.Router = nullptr;
    }
}

bool UsbDeviceController::IsStreaming()
{
    return m_streaming.Get();
}

// Starting counts as running, so a second start request does not queue another work item while the
// first one waits.
bool UsbDeviceController::IsMidiRunning()
{
    const MidiRunState state = GetMidiRunState();
    return state == MidiRunState::Starting || state == MidiRunState::Running;
}

ULONGLONG UsbDeviceController::GetFramesTransferred()
{
    return m_parts.Streaming->FramesTransferred();
}

ULONG UsbDeviceController::GetFixedValue()
{
    return 400;
}

// A delay must have been stored by SetCallbackDelay first; reading it earlier halts the system
// with a bug check.
LONG UsbDeviceController::GetCallbackDelay()
{
    if (!m_callbackDelayLoaded)
    {
        KeBugCheckEx(0x6F, 0, 0, 0, 0);
    }
    // An atomic read: the exchange writes 0 only where 0 already stands, so the value is not
    // changed.
    return InterlockedCompareExchange(&m_callbackDelay, 0, 0);
}

// The value is stored before the flag is raised, so a reader that sees the flag finds a delay.
// BeginStreaming later replaces this value with the one the transport adapted, limited to what the
// engine's rings hold.
void UsbDeviceController::SetCallbackDelay(LONG delay)
{
    InterlockedExchange(&m_callbackDelay, delay);
    m_callbackDelayLoaded = true;
    m_parts.Streaming->SetCallbackDelay(delay);
}

USHORT UsbDeviceController::GetVendorId()
{
    const USB_DEVICE_DESCRIPTOR* descriptor = m_transport.DeviceDescriptor();
    // Without a device descriptor the id reads as 0; GetProductId and GetFirmwareVersion fall back
    // in the same way.
    return descriptor ? descriptor->idVendor : 0;
}

USHORT UsbDeviceController::GetProductId()
{
    const USB_DEVICE_DESCRIPTOR* descriptor = m_transport.DeviceDescriptor();
    return descriptor ? descriptor->idProduct : 0;
}

void UsbDeviceController::GetFirmwareVersion(ULONG layout, ULONG* major, ULONG* minor, ULONG* build,
                                             ULONG* reserved)
{
    const USB_DEVICE_DESCRIPTOR* descriptor = m_transport.DeviceDescriptor();
    SplitFirmwareVersion(descriptor ? descriptor->bcdDevice : 0, layout, major, minor, build, reserved);
}

NTSTATUS UsbDeviceController::GetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    // The device may answer with fewer bytes than asked for without the request failing; the count
    // comes back in transferred.
    return PassClassRequest(m_transport, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, request, data,
                            transferred);
}

NTSTATUS UsbDeviceController::SetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    return PassClassRequest(m_transport, USBD_TRANSFER_DIRECTION_OUT, request, data, transferred);
}

// Sends a class request without a data stage. An index of 0 is replaced by 4, so a caller cannot
// address index 0 through this method. The port is cycled only after the request succeeded, and
// the returned status is that of the request alone.
NTSTATUS UsbDeviceController::SendClassCommand(bool cycle, USHORT value, USHORT index, bool request)
{
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE,
                          static_cast<USHORT>(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST)),
                          USBD_TRANSFER_DIRECTION_OUT, 0, request ? 0xF2 : 0, value, index ? index : 4,
                          nullptr, nullptr, 0, nullptr);
    NTSTATUS status = m_transport.SubmitUrbSync(&urb);
    if (NT_SUCCESS(status) && cycle)
    {
        for (int i = 0; i < 3; ++i)
        {
            m_transport.CyclePort();
        }
    }
    return status;
}

// Ticks times the tick length in 100-ns units, divided by 10000, rounded down. With a tick of
// 156250 units, 6 ticks give 93 ms, which is still inside StopGuardMs, and 7 ticks give 109 ms,
// which is past it.
ULONG UsbDeviceController::ElapsedMs(ULONGLONG stamp) const
{
    return static_cast<ULONG>((TickCount() - stamp) * KeQueryTimeIncrement() / 10000);
}

// The engine owns the selected rate; m_config merely holds the tables it indexes. The index may
// lie outside them, so callers compare it with SampleRateCount before use.
ULONG UsbDeviceController::CurrentRateIndex()
{
    ULONG configId = 0;
    ULONG rateIndex = 0;
    m_parts.Engine->GetRateInfo(&configId, &rateIndex);
    return rateIndex;
}

// ---- Deferral ----

UsbDeviceController::DeferResult UsbDeviceController::Defer(WorkKind kind, ULONG argument1, ULONG argument2)
{
    // The remove lock is held for the whole life of the work item, so the device cannot finish its
    // removal while work is queued. OnWorkItem gives it back; the failure path below does so
    // itself.
    if (!m_device->AcquireRemoveLock(this))
    {
        return DeferResult::NoRemoveLock;
    }
    // Nonpaged pool, since this code runs at up to DISPATCH_LEVEL, where paged memory must not be
    // touched.
    auto* work = static_cast<WorkContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WorkContext), TagControllerWork));
    PIO_WORKITEM item = work ? IoAllocateWorkItem(m_device->FunctionalDeviceObject) : nullptr;
    // Covers both failures: without the context no work item is allocated, so item is null in
    // either case and just the context may need freeing.
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagControllerWork);
        }
        m_device->ReleaseRemoveLock(this);
        return DeferResult::NoMemory;
    }
    work->Item = item;
    work->Controller = this;
    work->Kind = kind;
    work->Argument1 = argument1;
    work->Argument2 = argument2;
    // From here the context belongs to the worker, which may already have run and freed it;
    // nothing may touch work after this call.
    IoQueueWorkItem(item, OnWorkItem, DelayedWorkQueue, work);
    return DeferResult::Queued;
}

void UsbDeviceController::OnWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<WorkContext*>(context);
    // Kept in a local because the context is freed before the remove lock is released. The lock
    // goes last, as its release can let the removal of the device proceed.
    UsbDeviceController* self = work->Controller;
    self->RunWork(*work);
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagControllerWork);
    self->m_device->ReleaseRemoveLock(self);
}

void UsbDeviceController::RunWork(const WorkContext& work)
{
    // A request that finds the device no longer started is dropped, but its pending flag or count
    // is still settled below. Otherwise later requests would be turned away and waiters would sit
    // out their timeout.
    const bool started = m_device->IsStartedState();
    switch (work.Kind)
    {
    case WorkKind::SetSampleRate:
        RunQueuedSampleRate(work.Argument1, work.Argument2, started);
        break;
    case WorkKind::SetStreaming:
        if (started && m_open.Get())
        {
            // Queued requests run in the order they were made, but one made at PASSIVE_LEVEL since this one
            // was queued has the last word.
            KernelMutexHold hold(&m_stateMutex);
            // Argument2 is the epoch at queueing time. A request queued at epoch 5 is dropped if a
            // direct SetStreaming has since raised it to 6.
            if (!IsOutOfDate(work.Argument2))
            {
                ApplyStreaming(work.Argument1);
            }
        }
        break;
    case WorkKind::ChangeStreaming:
    {
        const auto action = static_cast<StreamingAction>(work.Argument1);
        const bool run = started && m_open.Get();
        if (action == StreamingAction::Stop)
        {
            // The start value stands for a stop that was dropped, so that no delay follows it.
            LONG result = StreamingNothingToDo;
            {
                KernelMutexHold hold(&m_stateMutex);
                // A start asked for since the stop was queued has the last word: the stream it wanted runs.
                if (run && !IsOutOfDate(work.Argument2))
                {
                    result = ChangeStreaming(action, false);
                }
            }
            // The wait of 100 ms happens after the mutex is released, so a start or a close is not
            // held up. m_stopPending stays set meanwhile, and further stops from above
            // PASSIVE_LEVEL are answered as already pending.
            if (result == StreamingStopTooEarly)
            {
                // A stop right after a start is dropped; give the start its time first.
                Sleep(-1000000, false);
            }
            m_stopPending.Set(false);
        }
        else
        {
            // The flag must be cleared before ChangeStreaming is called: it refuses a restart
            // while m_restartPending is set and refuses everything while m_startPending is set, so
            // the queued change would block itself.
            if (action == StreamingAction::Start)
            {
                m_startPending.Set(false);
            }
            else
            {
                m_restartPending.Set(false);
            }
            if (run)
            {
                ChangeStreaming(action, false);
            }
            // BeginStreaming may have queued yet another start after a new rate change and set the
            // flag again. The event then stays clear until that start has run, and AwaitStreaming
            // keeps waiting.
            if (action == StreamingAction::Start && !m_startPending.Get())
            {
                KeSetEvent(&m_startSettled, IO_NO_INCREMENT, FALSE);
            }
        }
        break;
    }
    case WorkKind::MidiRunState:
        if (started && m_open.Get())
        {
            KernelMutexHold hold(&m_stateMutex);
            // Acts only if the state is still the one set at queueing time. If a stop request
            // follows a queued start, the state is Stopping: the start item finds that and does
            // nothing, and the stop item does its work.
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
    // Opening an open device changes nothing and succeeds. The mutex is held to the end, so no
    // other state change comes between selecting the configuration and resuming the streams.
    KernelMutexHold hold(&m_stateMutex);
    if (m_open.Get())
    {
        return STATUS_SUCCESS;
    }
    // Whatever rate was set before the configuration is selected again no longer counts; the next
    // start or rate request sends it anew.
    m_rateChangePending = true;
    const NTSTATUS status = m_transport.SelectConfiguration(StreamInterfaceTable);
    m_open.Set(NT_SUCCESS(status));
    if (m_open.Get() && m_streaming.Get())
    {
        // A keep-state close left streaming on: resume it.
        m_firstFrame.Set(true);
        // A queued start or restart will bring the stream up by itself. Otherwise the failure path
        // is reused, as it stops, resets and starts the stream in one go.
        if (!m_restartPending.Get() && !m_startPending.Get())
        {
            OnTransferFailure();
        }
    }
    // Close leaves the MIDI run state untouched, so a state of Starting or Running here means that
    // MIDI was wanted before and its pipes and timer must be set going again.
    if (m_open.Get() && IsMidiRunning())
    {
        StartMidiIo();
        SetMidiState(MidiRunState::Running);
    }
    return status;
}

// Both stops keep their state, which is what lets Open resume. They must come before m_open is
// cleared, because ChangeStreaming, SetMidiRunState and StopMidiIo return without doing anything
// on a closed device, and before the transport closes, because they still work with its pipes.
void UsbDeviceController::Close(bool surpriseRemoval)
{
    KernelMutexHold hold(&m_stateMutex);
    if (!m_open.Get())
    {
        return;
    }
    ChangeStreaming(StreamingAction::Stop, true);
    SetMidiRunState(false, true);
    m_open.Set(false);
    m_transport.Close();
    if (surpriseRemoval && m_parts.Midi != nullptr)
    {
        m_parts.Midi->Reset();
    }
}

// ---- Configuration and rate ----

void UsbDeviceController::SetDeviceConfig(const DeviceConfigRecord& record)
{
    // The id alone decides: a record with the same id is ignored even if its contents differ.
    if (record.ConfigId == m_config.ConfigId)
    {
        return;
    }
    if (m_open.Get())
    {
        // The stop is requested while m_config still describes the running stream, whose callbacks
        // look up their frame count in it.
        ChangeStreaming(StreamingAction::Stop, false);
    }
    m_config = record;
}

// Replaces the record in two locked steps. The first stores it and sets m_midiConfigChanging,
// which makes timer passes see zero ports; the second sets the round-robin position and lets them
// go on. The MIDI stop lies between them without the lock, because it may wait for the DPC, and
// that DPC takes the same spin lock.
void UsbDeviceController::SetMidiConfig(const MidiConfigRecord& record)
{
    // Only this routine writes the record, so its id can be read without the lock.
    if (record.ConfigId == m_midiConfig.ConfigId)
    {
        return;
    }
    {
        QueuedSpinLockGuard guard(&m_midiLock);
        m_midiConfig = record;
        m_midiConfigChanging = true;
    }
    if (m_open.Get())
    {
        SetMidiRunState(false, false);
    }
    QueuedSpinLockGuard guard(&m_midiLock);
    // Points at the last port so that the next pass begins at port 0: with 4 ports this is 3, and
    // (3 + 1 + 0) % 4 = 0. With no ports the value is not used, as the loop in DoPeriodWork does
    // not run.
    m_midiRoundRobin = m_midiConfig.OutputPortCount - 1;
    m_midiConfigChanging = false;
}

NTSTATUS UsbDeviceController::SetSampleRate(ULONG configId, ULONG rateIndex)
{
    // A rate index has meaning only within the configuration it was chosen from, so an index from
    // another one is refused.
    if (configId != m_config.ConfigId)
    {
        return STATUS_UNSUCCESSFUL;
    }
    if (rateIndex >= m_config.SampleRateCount)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (AbovePassive())
    {
        // Success then means just that the request was queued. A later refusal reaches the engine
        // through OnSampleRateRefused.
        return DeferSampleRate(configId, rateIndex);
    }
    KernelMutexHold hold(&m_stateMutex);
    // Reported as success without touching the device: a closed device gets its rate when the
    // stream starts, and an external clock sets its own.
    if (!m_open.Get() || m_model->IsExternalClock())
    {
        return STATUS_SUCCESS;
    }
    // Set even if the device already runs at this rate; the next start uses it up and holds back
    // its first transfers.
    m_rateJustSet = true;
    const ULONG rate = m_config.SampleRates[rateIndex];
    if (rate == m_transport.NominalRate() && !m_rateChangePending)
    {
        return STATUS_SUCCESS;
    }
    const NTSTATUS status = m_transport.SetClockFrequency(rate);
    m_transport.SelectClockInput(0);
    m_lastRateChange = TickCount();
    m_rateChangePending = false;
    return status;
}

// Counts the request before queueing it, since the worker may run and count down before Defer
// returns. Counter and event change together under m_rateLock, so the event is signalled exactly
// when no rate is queued. If queueing fails, the count is taken back here.
NTSTATUS UsbDeviceController::DeferSampleRate(ULONG configId, ULONG rateIndex)
{
    {
        QueuedSpinLockGuard lock(&m_rateLock);
        ++m_ratesQueued;
        KeClearEvent(&m_rateSettled);
    }
    if (Defer(WorkKind::SetSampleRate, configId, rateIndex) == DeferResult::Queued)
    {
        return STATUS_SUCCESS;
    }
    QueuedSpinLockGuard lock(&m_rateLock);
    if (--m_ratesQueued == 0)
    {
        KeSetEvent(&m_rateSettled, IO_NO_INCREMENT, FALSE);
    }
    return STATUS_UNSUCCESSFUL;
}

// Runs at PASSIVE_LEVEL, so SetSampleRate does the work itself instead of deferring again. The
// count drops last, after a refusal was passed on, so whoever waits in AwaitSampleRate finds the
// engine already told. It drops for a device that is not started as well.
void UsbDeviceController::RunQueuedSampleRate(ULONG configId, ULONG rateIndex, bool started)
{
    if (started)
    {
        if (!NT_SUCCESS(SetSampleRate(configId, rateIndex)))
        {
            // The engine took the rate when it asked: it goes back to the one the device still runs, which
            // the clients are told of.
            m_parts.Engine->OnSampleRateRefused(configId, rateIndex, RunningRate());
        }
    }
    QueuedSpinLockGuard lock(&m_rateLock);
    if (--m_ratesQueued == 0)
    {
        KeSetEvent(&m_rateSettled, IO_NO_INCREMENT, FALSE);
    }
}

// Success says that the queued rates have been dealt with, not that the device accepted them.
NTSTATUS UsbDeviceController::AwaitSampleRate()
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = SettleTimeout;
    if (KeWaitForSingleObject(&m_rateSettled, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
    {
        return STATUS_IO_TIMEOUT;
    }
    return STATUS_SUCCESS;
}

ULONG UsbDeviceController::RunningRate()
{
    KernelMutexHold hold(&m_stateMutex);
    ULONG rate = m_transport.NominalRate();
    if (!IsListedRate(rate))
    {
        // No rate was set on the device since it was opened: it tells the one it runs at.
        bool valid = false;
        QueryClock(&valid, &rate);
    }
    // Checked once more because the device's own answer may be a rate the configuration does not
    // list; 0 then stands for no known rate.
    return IsListedRate(rate) ? rate : 0;
}

// Asks the device in two steps: first whether the clock is valid, then for its rate. With an
// invalid clock, or when the second request fails, rate keeps the transport's current rate, so the
// caller gets a value in either case.
NTSTATUS UsbDeviceController::QueryClock(bool* valid, ULONG* rate)
{
    // Entity of the selected clock source: 0x29 onwards.
    ULONG clock[3] = {};
    m_model->GetClockSource(clock);
    const USHORT entity = static_cast<USHORT>(0x29 + static_cast<USHORT>(clock[2]));
    // The entity goes in the high byte and 1 in the low byte: a clock[2] of 1 gives entity 0x2A
    // and index 0x2A01.
    const USHORT index = static_cast<USHORT>(entity * 256 + 1);
    UCHAR validByte = 0;
    NTSTATUS status = m_transport.AudioControlRequest(0x0200, index, &validByte, 1, false);
    *valid = NT_SUCCESS(status) && validByte != 0;
    *rate = m_transport.CurrentRate();
    if (*valid)
    {
        UCHAR data[4] = {};
        status = m_transport.AudioControlRequest(0x0100, index, data, sizeof(data), false);
        // The four bytes arrive with the lowest first: 80 BB 00 00 in hex makes 0xBB80, which is
        // 48000.
        if (NT_SUCCESS(status))
        {
            *rate = static_cast<ULONG>(data[0]) | static_cast<ULONG>(data[1]) << 8 |
                    static_cast<ULONG>(data[2]) << 16 | static_cast<ULONG>(data[3]) << 24;
        }
    }
    return status;
}

// While streaming on an external clock the engine's setting says nothing about the real rate, so
// the device is asked. In other cases the engine's selected rate is the answer.
ULONG UsbDeviceController::GetCurrentSampleRate()
{
    if (m_streaming.Get() && m_model->IsExternalClock())
    {
        bool valid = false;
        ULONG rate = 0;
        QueryClock(&valid, &rate);
        return rate;
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    return m_parts.Engine->GetRateInfo(&configId, &rateIndex);
}

// ---- Streaming ----

void UsbDeviceController::SetStreaming(ULONG code)
{
    if (AbovePassive())
    {
        // The epoch is recorded but not raised, so queued requests do not cancel each other; only
        // a direct call makes them out of date.
        Defer(WorkKind::SetStreaming, code, StreamingEpoch());
        return;
    }
    // Decided now on the state it finds: a start that finds the stream running relies on it, so no stop
    // queued before it may end it.
    InterlockedIncrement(&m_streamingEpoch);
    ApplyStreaming(code);
}

bool UsbDeviceController::IsOutOfDate(ULONG epoch)
{
    return StreamingEpoch() != epoch;
}

// Code 0 stops, any other code asks for a running stream: it starts a stopped one, restarts one
// that runs at the wrong rate and otherwise leaves it alone. ChangeStreaming takes the same mutex
// again, which a kernel mutex allows to its owning thread.
void UsbDeviceController::ApplyStreaming(ULONG code)
{
    KernelMutexHold hold(&m_stateMutex);
    if (code == 0)
    {
        ChangeStreaming(StreamingAction::Stop, false);
    }
    else if (!m_streaming.Get())
    {
        ChangeStreaming(StreamingAction::Start, false);
    }
    else if (const ULONG rateIndex = CurrentRateIndex();
             !m_model->IsExternalClock() && m_open.Get() && rateIndex < m_config.SampleRateCount &&
             m_config.SampleRates[rateIndex] != m_transport.NominalRate())
    {
        // The stream runs at the rate it had before a rate change that its queued stop no longer separates
        // from this start: it starts afresh at the rate in effect.
        ChangeStreaming(StreamingAction::Restart, false);
    }
}

// The stopping half of OnTransferFailure, called with m_stateMutex held. Unlike a stop through
// ChangeStreaming it ignores StopGuardMs, since a failed stream has to go down however young it
// is. m_streaming stays false if the start that follows does not succeed.
void UsbDeviceController::StopForRestart()
{
    m_parts.Streaming->StopTransfers();
    m_parts.Engine->ResetRings();
    m_parts.Engine->NotifyRouter(0, 0, 0);
    WritePortCallbackDelay(m_parts.Streaming->GetCallbackDelay());
    m_streaming.Set(false);
}

// Works in two stages. The checks before the mutex must run at any IRQL and decide between
// refusing, queueing and going on; the rest runs at PASSIVE_LEVEL under the mutex and may stop,
// start or, for a restart, do both. With keepState a stop halts the transfers but leaves
// m_streaming set.
LONG UsbDeviceController::ChangeStreaming(StreamingAction action, bool keepState)
{
    if (!m_open.Get())
    {
        return StreamingFailed;
    }
    if (action == StreamingAction::Restart && m_restartPending.Get())
    {
        return StreamingAlreadyPending;
    }
    // A queued stop turns away further stops from above PASSIVE_LEVEL only. A caller at
    // PASSIVE_LEVEL goes on and stops the stream now, and the queued one then finds nothing to do.
    if (action == StreamingAction::Stop && m_stopPending.Get() && AbovePassive())
    {
        return StreamingAlreadyPending;
    }
    // While a start waits for its work item, every other change is refused, stops included.
    // RunWork clears the flag before it carries that start out.
    if (m_startPending.Get())
    {
        return StreamingFailed;
    }
    if (AbovePassive())
    {
        InterlockedFlag& pending = action == StreamingAction::Stop    ? m_stopPending
                                   : action == StreamingAction::Start ? m_startPending
                                                                      : m_restartPending;
        if (pending.TestAndSet())
        {
            // Another processor queued the same change meanwhile.
            return action == StreamingAction::Start ? StreamingFailed : StreamingAlreadyPending;
        }
        if (Defer(WorkKind::ChangeStreaming, static_cast<ULONG>(action), StreamingEpoch()) !=
            DeferResult::Queued)
        {
            // Without this, a change that was never queued would count as pending and block later
            // ones.
            pending.Set(false);
            return StreamingFailed;
        }
        return StreamingDeferred;
    }

    KernelMutexHold hold(&m_stateMutex);
    // Asked again because a Close may have finished while this thread waited for the mutex.
    if (!m_open.Get())
    {
        return StreamingFailed;
    }
    if (m_streaming.Get() && action == StreamingAction::Start)
    {
        // A repeated start renews the stamp, so the stop guard runs from the latest request and
        // not from when the stream came up.
        m_lastStart = TickCount();
        return StreamingNothingToDo;
    }
    if (!m_streaming.Get() && action != StreamingAction::Start)
    {
        return StreamingNothingToDo;
    }
    if (action != StreamingAction::Start)
    {
        // A stop 80 ms after the last start is refused with StreamingStopTooEarly. Close passes
        // keepState and is therefore not held back; a restart is not subject to the guard either.
        if (action == StreamingAction::Stop && !keepState && ElapsedMs(m_lastStart) <= StopGuardMs)
        {
            return StreamingStopTooEarly;
        }
        m_parts.Streaming->StopTransfers();
        m_parts.Engine->ResetRings();
        m_parts.Engine->NotifyRouter(keepState ? 1 : 0, 0, 0);
        if (!keepState)
        {
            WritePortCallbackDelay(m_parts.Streaming->GetCallbackDelay());
            m_streaming.Set(false);
        }
    }
    if (action != StreamingAction::Stop)
    {
        const ULONG rateIndex = CurrentRateIndex();
        if (rateIndex >= m_config.SampleRateCount)
        {
            return StreamingFailed;
        }
        const NTSTATUS status =
            BeginStreaming(m_config.SampleRates[rateIndex], m_config.FramesPerMillisecond[rateIndex],
                           action == StreamingAction::Restart);
        // StartDeferredStatus passes NT_SUCCESS although no transfer runs yet. m_streaming is then
        // set by the queued start once it has begun the stream.
        if (NT_SUCCESS(status) && status != StartDeferredStatus)
        {
            m_streaming.Set(true);
            m_lastStart = TickCount();
        }
    }
    // Tells that the steps were gone through, not that a stream runs: a start may have been
    // deferred or have failed. AwaitStreaming gives that answer.
    return StreamingDone;
}

// Takes one of two ways. If the device already has the wanted rate, the transfers start here. If
// not, the rate is set and a second start is queued, which comes back through ChangeStreaming and
// then finds the rate in place. The caller holds m_stateMutex.
NTSTATUS UsbDeviceController::BeginStreaming(ULONG rate, ULONG maxFramesPerMillisecond, bool restart)
{
    if (!m_open.Get())
    {
        // An HRESULT failure has its top bit set, so NT_SUCCESS treats it as a failure too.
        return static_cast<NTSTATUS>(E_FAIL);
    }
    if (m_parts.Streaming->IsRunning())
    {
        return STATUS_SUCCESS;
    }
    m_parts.Engine->ResetStreamState(restart);
    m_parts.Engine->NotifyRouter(2, rate, maxFramesPerMillisecond);

    NTSTATUS status;
    if (rate == m_transport.NominalRate() && !m_rateChangePending)
    {
        // Used up by this start, so a later one without a new rate request does not hold back
        // transfers.
        const bool rateJustSet = m_rateJustSet;
        m_rateJustSet = false;
        // The write-ahead of this run and the latencies reported follow the delay the transport adapted, as
        // far as the engine's rings hold it.
        const LONG adapted = m_parts.Streaming->GetCallbackDelay();
        const LONG largest = m_parts.Engine->LargestCallbackDelay(maxFramesPerMillisecond);
        // With an adapted delay of 6 and room for 4, the run uses 4. OnInputFrame reads this
        // stored value for as long as the run lasts.
        InterlockedExchange(&m_callbackDelay, adapted < largest ? adapted : largest);
        UsbStreamCallbacks callbacks{OnOutputFrame, OnOutputBufferDone, OnInputFrame,
                                     OnTransferFailureCallback, this};
        status = m_parts.Streaming->StartTransfers(callbacks, rateJustSet ? HoldBackTransfers : 0);
        if (NT_SUCCESS(status))
        {
            return status;
        }
    }
    else
    {
        // The device runs at another rate: set it, and start once it is in effect.
        status = SetSampleRate(m_config.ConfigId, CurrentRateIndex());
        if (NT_SUCCESS(status))
        {
            // Flag and event are set before the work item is queued, because the worker may run at
            // once; done afterwards, they would overwrite what it had already settled and leave a
            // start pending for good.
            m_startPending.Set(true);
            KeClearEvent(&m_startSettled);
            switch (Defer(WorkKind::ChangeStreaming, static_cast<ULONG>(StreamingAction::Start), 0))
            {
            case DeferResult::Queued:
                return StartDeferredStatus;
            case DeferResult::NoRemoveLock:
                m_startPending.Set(false);
                KeSetEvent(&m_startSettled, IO_NO_INCREMENT, FALSE);
                return status;
            // No start will follow, so waiters are released and the status becomes a failure,
            // which leads to the notification at the end.
            case DeferResult::NoMemory:
                m_startPending.Set(false);
                KeSetEvent(&m_startSettled, IO_NO_INCREMENT, FALSE);
                status = STATUS_UNSUCCESSFUL;
                break;
            }
        }
    }
    // The clients waiting for the stream hear that it will not come.
    m_parts.Engine->ResetRings();
    m_parts.Engine->NotifyRouter(3, 0, 0);
    return status;
}

// First waits until no deferred start is outstanding, then looks at the result. A start that
// failed leaves the event signalled too, so the streaming flag decides between success and not
// ready.
NTSTATUS UsbDeviceController::AwaitStreaming()
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = SettleTimeout;
    if (KeWaitForSingleObject(&m_startSettled, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
    {
        return STATUS_IO_TIMEOUT;
    }
    // Under the state mutex: a restart in progress has ended by then.
    KernelMutexHold hold(&m_stateMutex);
    return m_open.Get() && m_streaming.Get() ? STATUS_SUCCESS : STATUS_DEVICE_NOT_READY;
}

// Brings a broken stream back by stopping and starting it. It is reached from the transport's
// failure callback, where the work may have to be queued, and from Open, where it runs directly.
// Failures reported while a start or restart is pending are ignored, as that one will renew the
// transfers anyway.
void UsbDeviceController::OnTransferFailure()
{
    if (!m_open.Get() || m_restartPending.Get() || m_startPending.Get())
    {
        return;
    }
    if (AbovePassive())
    {
        if (m_restartPending.TestAndSet())
        {
            return; // another completion has queued the restart meanwhile
        }
        if (Defer(WorkKind::ChangeStreaming, static_cast<ULONG>(StreamingAction::Restart), 0) !=
            DeferResult::Queued)
        {
            m_restartPending.Set(false);
        }
        return;
    }
    KernelMutexHold hold(&m_stateMutex);
    if (!m_open.Get() || !m_streaming.Get())
    {
        return;
    }
    StopForRestart();
    const ULONG rateIndex = CurrentRateIndex();
    // Without a usable rate the stream stays stopped; StopForRestart has already cleared
    // m_streaming.
    if (rateIndex >= m_config.SampleRateCount)
    {
        return;
    }
    const NTSTATUS status =
        BeginStreaming(m_config.SampleRates[rateIndex], m_config.FramesPerMillisecond[rateIndex], true);
    if (NT_SUCCESS(status) && status != StartDeferredStatus)
    {
        m_streaming.Set(true);
        m_lastStart = TickCount();
    }
}

// ---- Transport callbacks ----

void UsbDeviceController::OnOutputFrame(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair,
                                        PVOID* buffer, ULONG forceCopy, ULONG previousStartFrame,
                                        ULONG previousFrames)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    self->m_parts.Engine->ProcessOutput(startFrame, frames, channelPair, buffer, forceCopy,
                                        previousStartFrame, previousFrames);
}

void UsbDeviceController::OnOutputBufferDone(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair,
                                             PVOID buffer)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    self->m_parts.Engine->ReleaseOutputBuffer(startFrame, frames, channelPair, buffer);
}

// Hands captured data to the engine together with how far ahead a writer has to be placed. A
// negative result from the engine asks for the stream to end.
void UsbDeviceController::OnInputFrame(PVOID context, ULONG startFrame, ULONG frames, ULONG, PVOID data,
                                       ULONG flags, ULONG outputFrames, LONG)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    // Set by Open when it resumes a stream: the first input after that carries the extra flag,
    // later ones do not.
    if (self->m_firstFrame.Get())
    {
        flags |= 0x100;
        self->m_firstFrame.Set(false);
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    self->m_parts.Engine->GetRateInfo(&configId, &rateIndex);
    // An index outside the table gives 0 frames, and so a lead of 0, instead of a read past its
    // end.
    const ULONG maxFrames =
        rateIndex < self->m_config.SampleRateCount ? self->m_config.FramesPerMillisecond[rateIndex] : 0;
    // The delay in effect for this run, not the transport's live one: a writer positioned later must land
    // where the reported latencies say.
    const LONG callbackDelay = InterlockedCompareExchange(&self->m_callbackDelay, 0, 0);
    // A delay of 3 at 48 frames per millisecond gives a lead of 144 frames. A delay of zero or
    // less gives none, which also keeps a negative value from becoming a huge unsigned one.
    const ULONG lead = callbackDelay > 0 ? maxFrames * static_cast<ULONG>(callbackDelay) : 0;
    PVOID buffers[1] = {data};
    if (self->m_parts.Engine->ProcessInput(startFrame, buffers, frames, flags, outputFrames, lead) < 0)
    {
        // Above PASSIVE_LEVEL this merely queues the stop, so it does not wait here for the
        // transfers to end.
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

// Above PASSIVE_LEVEL the state moves to Starting or Stopping at once and a work item does the
// I/O; repeated requests see the new state and return. At PASSIVE_LEVEL the whole change happens
// here under the mutex. With keepState the I/O stops but the state still says running, which Open
// relies on.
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
    KernelMutexHold hold(&m_stateMutex);
    if (!m_open.Get())
    {
        return;
    }
    if (run)
    {
        if (IsMidiRunning())
        {
            return;
        }
        // OnMidiInput delivers nothing until the state is Running, so whatever arrives while the
        // pipes are being started is dropped.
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
    if (!m_open.Get())
    {
        return static_cast<NTSTATUS>(E_FAIL);
    }
    // Asks for a system timer resolution of 1 ms (10000 units of 100 ns) for the periodic output.
    // StopMidiIo withdraws the request.
    ExSetTimerResolution(10000, TRUE);
    InterlockedExchange64(&m_timer.StartTime, PerfCounterTo100ns()); // a late tick may clear it at once
    m_timer.Period = 10000;
    m_timer.Arm(-10000, 1);
    m_parts.Streaming->SetMidiInputCallback(OnMidiInput, this);
    if (!m_parts.Streaming->MidiPipesStarted())
    {
        UsbPipe* pipe = nullptr;
        ULONG index = 0;
        while (m_transport.NextPipe(&pipe, &index))
        {
            if (!pipe->Format.IsMidi || !pipe->IsBulkOrInterrupt())
            {
                continue;
            }
            if (pipe->IsOutput())
            {
                // Output pipes begin as idle: no transfer is under way on them yet, so nobody
                // should wait for one.
                KeSetEvent(&pipe->IdleEvent, IO_NO_INCREMENT, FALSE);
            }
            else
            {
                m_transport.PipeRequest(pipe->Info.PipeHandle, false);
                m_parts.Streaming->StartMidiReads(pipe, 2);
            }
        }
        // Gives the new reads up to 10 ms to settle. A thread delay is not permitted at
        // DISPATCH_LEVEL, so it is left out there.
        if (!AbovePassive())
        {
            Sleep(-100000, true);
        }
    }
    return STATUS_SUCCESS;
}

// The timer is cancelled first, then a pass in progress is awaited, and the pipes are stopped
// last, so that such a pass does not queue packets on them. The wait has no time limit and must
// not happen inside the DPC itself; DoPeriodWork therefore ends MIDI through SetMidiRunState,
// which defers.
void UsbDeviceController::StopMidiIo()
{
    if (!m_open.Get())
    {
        return;
    }
    m_timer.Cancel();
    KeWaitForSingleObject(&m_dpcIdle, Executive, KernelMode, FALSE, nullptr);
    ExSetTimerResolution(0, FALSE);
    m_parts.Streaming->StopMidiPipes();
}

void UsbDeviceController::OnTimerDpc(PVOID argument)
{
    static_cast<UsbDeviceController*>(argument)->DoPeriodWork();
}

// One output pass: it finds the pipe, works out how many transfers may still be issued, then
// collects due packets port by port in rotation and flushes them. A pass that comes after the
// timer was cancelled just signals m_dpcIdle again.
void UsbDeviceController::DoPeriodWork()
{
    KeClearEvent(&m_dpcIdle);
    if (m_timer.IsArmed())
    {
        const LONGLONG now = PerfCounterTo100ns();
        UsbPipe* pipe = m_parts.Streaming->PendingMidiOutPipe();
        if (pipe == nullptr)
        {
            UsbPipe* candidate = nullptr;
            ULONG index = 0;
            while (m_transport.NextPipe(&candidate, &index))
            {
                if (candidate->Format.IsMidi && candidate->IsOutput())
                {
                    // The search goes on after a match, so the last MIDI output pipe listed is the
                    // one used.
                    pipe = candidate;
                }
            }
        }
        ULONG budget = MidiOutputBudget;
        if (pipe != nullptr)
        {
            const ULONG inFlight = m_parts.Streaming->MidiOutTransfersInFlight(pipe);
            budget = inFlight < MidiOutputBudget ? MidiOutputBudget - inFlight : 0;
        }
        // Packets due within the next 2 ms are fetched now, ahead of their time.
        const LONGLONG deadline = now + m_midiOutputLookAhead;
        LONG status = 0;
        ULONG issued = 0;
        {
            // The configuration and its round-robin position stay one pair for the whole pass.
            QueuedSpinLockGuard configGuard(&m_midiLock);
            // Zero ports while SetMidiConfig is between its two steps: the new record is not yet
            // matched by a round-robin position.
            const ULONG ports = m_midiConfigChanging ? 0 : m_midiConfig.OutputPortCount;
            for (ULONG n = 0; n < ports && issued < budget; ++n)
            {
                // Begins after the port visited last: with 4 ports and a position of 1 the order
                // is 2, 3, 0, 1. If the budget runs out at port 3, the next pass begins at port 0,
                // so a busy port cannot keep the others from their turn.
                const ULONG port = (m_midiRoundRobin + 1 + n) % ports;
                m_midiRoundRobin = port;
                // The configuration may name more ports than the MIDI part has streams; those are
                // skipped, and this status does not stop MIDI.
                if (port >= m_parts.Midi->OutputStreamCount())
                {
                    status = static_cast<LONG>(E_INVALIDARG);
                    continue;
                }
                if (!m_parts.Midi->IsSinkActive())
                {
                    status = -1;
                    continue;
                }
                while (issued < budget)
                {
                    UCHAR packet[4];
                    bool notYetDue = false;
                    if (!NT_SUCCESS(m_parts.Midi->NextOutputPacket(port, deadline, packet, &notYetDue)) ||
                        packet[0] == 0xFF)
                    {
                        break; // no packet came
                    }
                    // The packet that came is sent even when the stream's next one is not yet due.
                    const LONG queued = m_parts.Streaming->QueueMidiOutPacket(packet, port);
                    // Only a positive count is charged to the budget; a packet that was merely
                    // taken in, or not accepted, leaves it as it was.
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
        m_parts.Streaming->FlushMidiOut();
        // The stop is asked for after the spin lock is released. In the DPC it sets the state to
        // Stopping and queues the rest, so it does not wait for the very pass it is called from.
        if (status == -1)
        {
            SetMidiRunState(false, false);
        }
    }
    KeSetEvent(&m_dpcIdle, IO_NO_INCREMENT, FALSE);
}

// Splits a received buffer into 4-byte USB-MIDI packets and delivers them in order. All packets of
// a buffer share one time stamp, set 2 ms before the present. The run state is checked again for
// each packet, so a stop takes effect in the middle of a buffer.
void UsbDeviceController::OnMidiInput(PVOID context, PVOID data, ULONG bytes)
{
    auto* self = static_cast<UsbDeviceController*>(context);
    const LONGLONG stamp = PerfCounterTo100ns() - self->m_midiInputOffset;
    const auto* p = static_cast<const UCHAR*>(data);
    // A trailing piece shorter than a packet is no event: it is ignored, never read past.
    for (ULONG offset = 0; offset + 4 <= bytes && self->GetMidiRunState() == MidiRunState::Running;
         offset += 4)
    {
        UCHAR packet[4];
        RtlCopyMemory(packet, p + offset, 4);
        // The high half of the first byte is the cable number and the low half stays in the
        // packet: 0x29 gives cable 2 and leaves 0x09.
        const ULONG cable = packet[0] >> 4;
        packet[0] &= 0x0F;
        LONG result = -1;
        if (self->m_parts.Midi != nullptr)
        {
            result = self->m_parts.Midi->DeliverInput(stamp, cable, packet);
        }
        // Also reached when there is no MIDI part, as result then keeps its -1. The rest of the
        // buffer is dropped.
        if (result < 0)
        {
            self->SetMidiRunState(false, false);
            break;
        }
    }
}
