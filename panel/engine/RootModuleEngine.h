// LRootModuleEngine: the device side of the control panel. It owns the communication interface, the
// parameter cache and the engine's root module, connects the first device found, runs a polling thread that
// keeps the connection state and the list of remote devices current and, while no device is connected,
// connects the first one a search finds, and turns every change into a
// notification on the application's main notification center, where the views pick it up on the
// user-interface thread:
//   "NID_DEVICE_CONNECTION_STATE_CHANGE"  LHolder<DeviceConnectionState>, the new state
//   "NID_REMOTE_DEVICE_LIST_CHANGE"       LHolder<unsigned int>, the new number of listed devices
//   "NID_PARAM_MODULE_STATE_CHANGE"       LParamDescriptorValuePair per value when one or two change,
//                                         LWrapper<ParamValues> with all of them when more change at once
// It handles "NID_PARAM_MODULE_CHANGE_REQ" (an LParamDescriptorValuePair) from that center.
//
// Locks: the engine lock guards the state, the connect-pending flag, the device list and the device
// identities. It is taken before the root lock or the interface's call lock, never under them, and never
// held while the loop sleeps or searches. The stop and discovery flags are written by the user-interface
// thread and read by the loop between its steps.
#pragma once

#include "RootModule.h"

#include <foundation/Array.h>
#include <foundation/Mutex.h>
#include <foundation/NotificationHandler.h>
#include <foundation/NotificationQueue.h>
#include <foundation/Threaders.h>

#include <atomic>
#include <cstdint>
#include <memory>

class LRootModuleEngine : public Vosk::LNotificationClient, public Vosk::LThreadWorker
{
public:
    enum DeviceConnectionState : std::int32_t
    {
        NoDevice = 0,
        ConnectionPending = 1,
        DeviceRemembered = 2, // a remembered device is present but not connected
        DeviceConnected = 3,
    };

    static Vosk::RCPtr<LRootModuleEngine> Create();

    // Builds the interface, the cache and the root module, posts every parameter's value and connects the
    // first device found. 0, or E_FAIL when the notification handler cannot be made; throws the failed-result
    // exception when it cannot be registered with the main notification center.
    Vosk::VOSKRESULT Initialize(std::uint32_t firstParamID);
    std::uint32_t GetFirstParamID() const;
    std::int32_t GetParamValue(const Vosk::ParamDescriptor& descriptor, Vosk::Variant& value);
    // With the connection state taken afresh: E_FAIL unless connected, and the value in effect is posted
    // back to the views; else the root module's answer. A refusal re-evaluates the connection state.
    std::int32_t SetParamValue(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value);
    // Switching on searches once, the first time, and answers that search's result from then on (negative:
    // discovery stays off); while it is on the polling loop follows the remote devices.
    std::int32_t SetRemoteDiscovery(bool on);
    // The listed remote devices; with discovery off the list is refreshed first. 0 or the search's failure.
    std::int32_t GetDeviceList(Vosk::Array<Vosk::Variant>& devices);
    DeviceConnectionState GetConnectionState() const { return m_state.load(); }
    // True while the polling loop runs.
    bool IsPolling() const;

    // Handed to the notification handler once the engine is initialized.
    std::int32_t Receive(const Vosk::ConstRCPtr<Vosk::LNotificationDistributor>& distributor,
                         const Vosk::RCPtr<Vosk::LNotification>& notification) override;
    // The polling loop, on the polling thread.
    std::int32_t Run(Vosk::ConstRCPtr<Vosk::LRefCountedObject>& argument) override;
    // Stops the polling loop and unregisters from the notification centers.
    Vosk::VOSKRESULT ReleaseInternalReferences() override;

protected:
    LRootModuleEngine();
    ~LRootModuleEngine() override;

private:
    class PollingWorker;

    std::int32_t ConnectDevice(const Vosk::Variant& device, bool keepPending);
    std::int32_t DisconnectDevice();
    void UpdateConnectionState();
    bool IsDeviceReady(const Vosk::Variant& device);
    bool IsCurrentDeviceReady();
    // While no device is connected: connects the first device a search finds.
    void ConnectFoundDevice();
    std::int32_t StartPolling();
    bool WaitForPollingStop();
    void StopPollingIfIdle();
    // The root module's callback: posts the values.
    static void OnParamValuesChanged(void* context, const Vosk::Array<Vosk::ParamValue>& values);
    void PostParamValues(const Vosk::Array<Vosk::ParamDescriptor>& descriptors);
    std::int32_t OnParamModuleChangeRequest(
        const Vosk::ConstRCPtr<Vosk::LNotificationDistributor>& distributor,
        const Vosk::RCPtr<Vosk::LNotification>& notification);
    void Post(const wchar_t* name, const Vosk::RCPtr<Vosk::LRefCountedObject>& parameter);
    // The attached state as the connected device reports it, for the time no device is connected.
    void PostAttachedState(bool attached);
    void PostConnectionState(DeviceConnectionState state);
    void PostDeviceCount(std::int32_t count);

    Vosk::ConstRCPtr<Vosk::LNotificationHandler<LRootModuleEngine>> m_handler;
    Vosk::RCPtr<Vosk::LNotificationCenter> m_center;
    bool m_initialized = false;
    bool m_libraryMissing = false;
    std::atomic<bool> m_stop{true};
    bool m_connectPending = false;
    // No operation of this product switches reconnection on.
    const bool m_reconnect = false;
    std::atomic<bool> m_remoteDiscovery{false};
    bool m_firstSearchDone = false;
    std::int32_t m_firstSearchResult = 0;
    // Set by the connection, which the user-interface thread makes at the start and the loop later.
    std::atomic<bool> m_busyConnecting{false};
    std::atomic<DeviceConnectionState> m_state{NoDevice};
    Vosk::Array<Vosk::Variant> m_devices;
    Vosk::Variant m_currentDevice;
    Vosk::Variant m_rememberedDevice;
    Vosk::RCPtr<LDeviceCommunicationInterface> m_communication;
    Vosk::RCPtr<LParamCache> m_cache;
    Vosk::RCPtr<LRootModule> m_root;
    Vosk::RCPtr<Vosk::LThreadWorker> m_pollingWorker;
    std::unique_ptr<Vosk::RetriggerableThreader> m_threader;
    Vosk::Mutex m_lock;
};
