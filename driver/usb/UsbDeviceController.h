// The object through which the device model drives the USB device: configuration, sample rate,
// audio streaming on and off, MIDI I/O on its 1-ms timer, class-request pass-through, and the
// per-USB-port callback delay in the registry. Work that needs PASSIVE_LEVEL and is asked for at
// DISPATCH_LEVEL moves to a work item.
#pragma once

#include <wdm.h>

#include "usb/ClockSourceLink.h"
#include "model/DeviceConfig.h"
#include "device/DeviceLink.h"
#include "device/DeviceTimers.h"
#include "device/RegistryText.h"
#include "usb/StreamingLinks.h"
#include "usb/UsbTransport.h"
#include "engine/QueuedSpinLock.h"

// ChangeStreaming actions and results.
enum class StreamingAction : ULONG
{
    Stop = 0,
    Start = 1,
    Restart = 2,
};
constexpr LONG StreamingFailed = -1;
constexpr LONG StreamingDone = 0;
constexpr LONG StreamingNothingToDo = 1;
constexpr LONG StreamingAlreadyPending = 2;
constexpr LONG StreamingStopTooEarly = 3;
constexpr LONG StreamingDeferred = 4;

// BeginStreaming: the start waits in a work item until the new rate is in effect.
constexpr NTSTATUS StartDeferredStatus = 0x60000001;

enum class MidiRunState : LONG
{
    Stopping = 0,
    Stopped = 1,
    Starting = 2,
    Running = 3,
};

constexpr LONG DefaultPortCallbackDelay = 3;
constexpr LONG MaxPortCallbackDelay = 64;

class UsbDeviceController : public MidiControllerLink
{
public:
    // Slots 0 to 15.
    virtual bool IsStreaming();
    virtual bool IsMidiRunning();
    virtual void SetDeviceConfig(const DeviceConfigRecord& record);
    virtual void SetMidiConfig(const MidiConfigRecord& record);
    virtual NTSTATUS SetSampleRate(ULONG configId, ULONG rateIndex);
    virtual void SetStreaming(ULONG code);
    virtual void EnsureMidiRunning(ULONG value);
    virtual ULONGLONG GetFramesTransferred();
    virtual ULONG GetFixedValue();
    virtual LONG GetCallbackDelay();
    virtual USHORT GetVendorId();
    virtual USHORT GetProductId();
    // transferred (optional) receives the bytes the data stage moved.
    virtual NTSTATUS GetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred = nullptr);
    virtual NTSTATUS SetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred = nullptr);
    virtual void GetFirmwareVersion(ULONG layout, ULONG* major, ULONG* minor, ULONG* build, ULONG* reserved);
    virtual NTSTATUS SendClassCommand(bool cycle, USHORT value, USHORT index, bool request);

    // Builds the controller in place inside its model (zeroed memory) and creates the streaming
    // side through createParts.
    NTSTATUS Initialize(ClockSourceLink* model, DeviceLink* device, const WCHAR* registryBasePath,
                        CreateStreamingPartsRoutine createParts);
    // Cancels the timer and tears down the streaming side; the last call.
    void Teardown();

    NTSTATUS Open();
    // The close sequence; keeps the streaming flag and the MIDI run state for the next Open.
    void Close(bool surpriseRemoval);
    bool IsOpen() const { return m_open.Get(); }
    ULONG GetCurrentSampleRate();
    NTSTATUS QueryClock(bool* valid, ULONG* rate);
    LONG ChangeStreaming(StreamingAction action, bool keepState);
    NTSTATUS BeginStreaming(ULONG rate, ULONG maxFramesPerMillisecond, bool restart);
    // PASSIVE_LEVEL: waits until a start that waits in a work item has run; success when the device's
    // stream runs now, STATUS_DEVICE_NOT_READY when the start failed.
    NTSTATUS AwaitStreaming();
    // PASSIVE_LEVEL, holding none of the controller's locks: waits until the rates asked for at
    // DISPATCH_LEVEL have been set on the device. A rate the device refused is no longer the engine's then:
    // it runs at the rate the device runs.
    NTSTATUS AwaitSampleRate();
    void SetMidiRunState(bool run, bool keepState);
    void OnTransferFailure();
    void SetCallbackDelay(LONG delay);

    // The port setting: read from the registry (default 3), written back at every stop.
    LONG ReadPortCallbackDelay();
    NTSTATUS WritePortCallbackDelay(LONG delay);
    const WCHAR* PortSettingsKey();
    const WCHAR* PortValueName();

    PKMUTEX StateMutex() { return &m_stateMutex; }
    UsbTransport& Transport() { return m_transport; }
    AudioEngineLink* Engine() { return m_parts.Engine; }
    StreamRouter* Router() { return m_parts.Router; }
    MidiDeviceSide* MidiSide() { return m_parts.MidiSide; }
    MidiDeviceSideLink* Midi() { return m_parts.Midi; }
    const DeviceConfigRecord& Config() const { return m_config; }
    MidiRunState GetMidiRunState() const
    {
        return static_cast<MidiRunState>(InterlockedCompareExchange(&m_midiRunState, 0, 0));
    }

private:
    enum class WorkKind : ULONG
    {
        SetSampleRate,
        SetStreaming,
        ChangeStreaming,
        MidiRunState,
    };
    struct WorkContext
    {
        PIO_WORKITEM Item;
        UsbDeviceController* Controller;
        WorkKind Kind;
        ULONG Argument1;
        ULONG Argument2;
    };
    enum class DeferResult
    {
        Queued,
        NoRemoveLock,
        NoMemory,
    };

    DeferResult Defer(WorkKind kind, ULONG argument1, ULONG argument2);
    static void OnWorkItem(PDEVICE_OBJECT, PVOID context);
    void RunWork(const WorkContext& work);
    void SetMidiState(MidiRunState state) { InterlockedExchange(&m_midiRunState, static_cast<LONG>(state)); }
    bool IsMidiStoppingOrStopped() const
    {
        const MidiRunState state = GetMidiRunState();
        return state == MidiRunState::Stopping || state == MidiRunState::Stopped;
    }
    // SetStreaming's work at PASSIVE_LEVEL.
    void ApplyStreaming(ULONG code);
    ULONG StreamingEpoch() const
    {
        return static_cast<ULONG>(InterlockedCompareExchange(&m_streamingEpoch, 0, 0));
    }
    // A request queued in the epoch is out of date once a SetStreaming request has run at once since.
    bool IsOutOfDate(ULONG epoch);
    void StopForRestart();
    // A rate set queued at DISPATCH_LEVEL, counted until it has run.
    NTSTATUS DeferSampleRate(ULONG configId, ULONG rateIndex);
    void RunQueuedSampleRate(ULONG configId, ULONG rateIndex, bool started);
    // PASSIVE_LEVEL, after the device refused a rate: the listed rate it runs at, or 0 when unknown.
    ULONG RunningRate();
    bool IsListedRate(ULONG rate) const
    {
        for (ULONG i = 0; i < m_config.SampleRateCount; ++i)
        {
            if (m_config.SampleRates[i] == rate)
            {
                return true;
            }
        }
        return false;
    }
    NTSTATUS StartMidiIo();
    void StopMidiIo();
    void DoPeriodWork();
    ULONG ElapsedMs(ULONGLONG stamp) const;
    ULONG CurrentRateIndex();
    bool MigrateLegacyPortSetting(LONG* delay);
    NTSTATUS QueryDwordValue(HANDLE key, const WCHAR* name, LONG* value);

    static void OnTimerDpc(PVOID argument);
    static void OnOutputFrame(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair, PVOID* buffer,
                              ULONG forceCopy, ULONG previousStartFrame, ULONG previousFrames);
    static void OnOutputBufferDone(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair,
                                   PVOID buffer);
    static void OnInputFrame(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair, PVOID data,
                             ULONG flags, ULONG outputFrames, LONG callbackDelay);
    static void OnTransferFailureCallback(PVOID context);
    static void OnMidiInput(PVOID context, PVOID data, ULONG bytes);

    ClockSourceLink* m_model{};
    DeviceLink* m_device{};
    const WCHAR* m_registryBasePath{};
    StreamingParts m_parts{};
    // Flags that transfer completions and work items read outside the state mutex.
    InterlockedFlag m_open;
    bool m_rateChangePending{};
    InterlockedFlag m_streaming;
    InterlockedFlag m_firstFrame;
    ULONGLONG m_lastStart{};
    ULONGLONG m_lastRateChange{};
    InterlockedFlag m_stopPending;
    InterlockedFlag m_startPending;
    InterlockedFlag m_restartPending;
    // Counts the SetStreaming requests run at once (at PASSIVE_LEVEL); queued streaming requests carry the
    // count of their time.
    mutable volatile LONG m_streamingEpoch{};
    bool m_rateJustSet{};
    DeviceConfigRecord m_config{};
    // The MIDI configuration and the last output port served, which the timer DPC reads and moves
    // under m_midiLock. While a new configuration is applied (copied, MIDI stopped, position reset)
    // m_midiConfigChanging is set and the DPC serves no port: it sees the old configuration with its
    // position or the new one with its own, never a mix.
    MidiConfigRecord m_midiConfig{};
    ULONG m_midiRoundRobin{};
    bool m_midiConfigChanging{};
    KSPIN_LOCK m_midiLock{};
    LONGLONG m_midiInputOffset{};
    LONGLONG m_midiOutputLookAhead{};
    mutable volatile LONG m_midiRunState{};
    DpcTimer m_timer{};
    KEVENT m_dpcIdle{};
    // Signalled but while a start waits in a work item for its rate to be in effect.
    KEVENT m_startSettled{};
    // Rate sets queued and not yet run, under m_rateLock; m_rateSettled is signalled while none is queued.
    KSPIN_LOCK m_rateLock{};
    ULONG m_ratesQueued{};
    KEVENT m_rateSettled{};
    // The delay in effect: loaded, then the one each start of the transfers began with.
    volatile LONG m_callbackDelay{};
    bool m_callbackDelayLoaded{};
    WCHAR m_portSettingsKey[RegistryPathChars]{};
    WCHAR m_portValueName[RegistryPathChars]{};
    KMUTEX m_stateMutex{};
    UsbTransport m_transport{};
};
