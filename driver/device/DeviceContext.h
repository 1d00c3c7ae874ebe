// The per-device context: owns the device model, holds the remove lock and the Plug and Play
// state, the open-filter count and idle event, the control-client list, and applies power changes.
// Owned by the device's kernel-streaming object bag.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "interface/ControlPropertySets.h"
#include "device/DeviceLink.h"
#include "model/DeviceModel.h"
#include "model/DeviceModelSink.h"
#include "device/DriverComponents.h"
#include "midi/MidiDeviceHost.h"
#include "device/RegistryText.h"
#include "router/RouterNodes.h"
#include "engine/QueuedSpinLock.h"

class StreamRouter;

// The ASIO side of a control client, as the device's busy checks see it.
class AsioClientLink
{
public:
    // True while the client's channel is attached to the stream router and running. Called with the
    // device's client-list lock held, at up to DISPATCH_LEVEL.
    virtual bool IsRunning() = 0;

protected:
    ~AsioClientLink() = default;
};

// One open control client: the control filter keeps these, newest first.
struct ControlClientNode
{
    ControlClientNode* Next;
    PKSFILTER Filter;
    PKEVENT RemovalEvent; // referenced; signalled when the device stops or is surprise-removed
    AsioClientLink* Asio; // the client's ASIO channel, or null
};

// A wave filter, as the device's busy checks see it.
class AudioFilterLink
{
public:
    // True when any streaming pin of the filter is active; takes the filter's own pin-list lock.
    // Called with the device's audio-filter-list lock held, at up to DISPATCH_LEVEL.
    virtual bool AnyPinActive() = 0;

protected:
    ~AudioFilterLink() = default;
};

// One open wave filter of the device; the wave filter allocates and frees it.
struct AudioFilterNode
{
    AudioFilterNode* Next;
    AudioFilterLink* Filter;
};

// Driver-wide values shared by all devices; the requests of every client read and write them.
extern InterlockedValue CurrentAsioBufferSize;
extern InterlockedValue CurrentSampleRate;

constexpr ULONG HardwareIdCopyChars = 22;

// One open MIDI filter of the device.
struct MidiFilterNode
{
    MidiFilterNode* Next;
    PKSFILTER Filter;
};

class DeviceContext final : public DeviceModelSink, public StreamRouterSink, public MidiDeviceHost
{
public:
    // KsDeviceAdd's part: allocates the context with its model, or fails cleanly.
    static NTSTATUS Create(PKSDEVICE device, const DriverComponents* components, DeviceContext** context);
    // The object-bag free routine.
    static void Destroy(PVOID context);

    static DeviceContext* FromDevice(PKSDEVICE device)
    {
        return static_cast<DeviceContext*>(device->Context);
    }

    NTSTATUS Start();
    void Stop();
    void SurpriseRemoval();
    NTSTATUS Remove();
    void QueryStop() { m_link.PnpState.Set(DevicePnpState::StopPending); }
    void CancelStop();
    void QueryRemove() { m_link.PnpState.Set(DevicePnpState::RemovePending); }
    void CancelRemove();
    void SetPower(DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

    bool IsStarted() { return m_model != nullptr && m_model->IsOpen(); }
    bool AcquireRemoveLock(PVOID tag) { return m_link.AcquireRemoveLock(tag); }
    void ReleaseRemoveLock(PVOID tag) { m_link.ReleaseRemoveLock(tag); }
    bool IsRateSupported(ULONG rate);
    // An open control client's ASIO channel is attached and running.
    bool AnyAsioClientRunning();
    // A streaming pin of an open wave filter is active.
    bool AnyStreamActive();
    // While busy, the device keeps the rate in effect.
    bool IsBusy();
    ULONG GetOsVersion();
    void SignalClientRemovalEvents();
    void RaisePrivateEvent(const GUID& set);

    DevicePnpState PnpState() const { return m_link.PnpState.Current(); }
    DeviceLink* Link() { return &m_link; }
    PKSDEVICE KsDevice() const { return m_device; }
    DeviceModel* Model() { return m_model; }
    // The streaming side's router; null when it has none.
    StreamRouter* Router() { return m_router; }
    const WCHAR* HardwareId() const { return m_hardwareIdCopy; }
    const WCHAR* RegistryBasePath() const { return m_registryBasePath; }
    LONG PendingPowerChanges() const { return m_pendingPower; }
    PKEVENT IdleEvent() { return &m_idleEvent; }

    // The control filter's client list and the open-filter count. The list is changed by Create and
    // Close and walked at up to DISPATCH_LEVEL: both only under ControlClientLock (in-stack queued).
    ControlClientNode* ControlClients{};
    KSPIN_LOCK ControlClientLock{};
    volatile LONG OpenFilterCount{};
    bool TopologyWorkPending{};
    bool RateHold{};

    // The open wave filters, changed by their Create and Close at PASSIVE_LEVEL and walked at up to
    // DISPATCH_LEVEL, both under an in-stack queued spin lock.
    void LinkAudioFilter(AudioFilterNode* node);
    void UnlinkAudioFilter(AudioFilterNode* node);

    // DeviceModelSink.
    void OnClockChanged(const ULONG clockSource[3], ULONG clockState, ULONG rate) override;
    void OnConfigurationApplied() override;
    void OnClockRateChanged(const ULONG clockSource[3], ULONG clockState, ULONG rate) override;
    void OnHardwareOpened() override;
    void OnDeviceNotice() override;

    // StreamRouterSink.
    VOID OnRouterConfigurationChanged(ULONG flag) override;
    VOID OnSampleRateApplied(ULONG rate) override;

    // MidiDeviceHost (DeviceMidiHost.cpp): the engine object on the controller's MIDI side and the
    // open MIDI filters, newest first, under their own in-stack queued spin lock.
    EngineObject* MidiEngine() override { return m_midiEngine; }
    bool IsMidiDeviceUsable() override;
    bool AcquireMidiRemoveLock() override;
    void ReleaseMidiRemoveLock() override;
    PDEVICE_OBJECT MidiFunctionalDevice() override;
    ULONG MidiOsVersion() override;
    NTSTATUS OnMidiFilterCreated(PKSFILTER filter) override;
    void OnMidiFilterClosed(PKSFILTER filter) override;
    bool IsMidiPinRegistered(PKSPIN pin) override;

private:
    NTSTATUS Init();
    void Teardown();
    void ReadHardwareId();
    void ApplyPowerChange(bool powerUp);
    static void OnPowerWorkItem(PDEVICE_OBJECT, PVOID context);
    void CloseForRemoval();
    NTSTATUS CreateMidiEngine();
    void DestroyMidiEngine();

    PKSDEVICE m_device{};
    const DriverComponents* m_components{};
    DeviceLink m_link{};
    KEVENT m_idleEvent{};
    WCHAR* m_hardwareIds{};
    WCHAR* m_hardwareIdCopy{};
    ULONG m_osVersion{};
    TesselModel* m_model{};
    StreamRouter* m_router{};
    EngineObject* m_midiEngine{};
    MidiFilterNode* m_midiFilters{};
    KSPIN_LOCK m_midiFilterLock{};
    AudioFilterNode* m_audioFilters{};
    KSPIN_LOCK m_audioFilterLock{};
    volatile LONG m_pendingPower{};
    KMUTEX m_deviceMutex{};
    WCHAR m_registryBasePath[RegistryPathChars]{};
};

// Writes the pin names under MediaCategories (Vista and later).
NTSTATUS WriteMediaCategoryNames();
