// The state behind the library's exports: the connections of its callers, each with the control-filter
// handle it holds while its device is present, the notification thread that tells them when their devices
// come and go, answers their requests and pushes the values that changed, and the values of parameters the
// driver does not keep. One per loaded library; every operation may be called from any thread.
#pragma once

#include "ControlFilterDevices.h"
#include "ControlFilterHandle.h"
#include "DeviceControlResults.h"

#include <foundation/ParamRecords.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessel::devicecontrol
{

using DeviceResultsCallback = void (*)(void* context, const Vosk::Variant* device,
                                       const Vosk::Variant* results);

// The connection notification's parameter id: a Bool, true while the device is present.
inline constexpr std::int32_t kConnectionParamId = -2;
// Monitor parameters carried to the device's monitor setting.
inline constexpr std::int32_t kMonitorParamA = -240;
inline constexpr std::int32_t kMonitorParamB = -241;

class DeviceControlLibrary
{
public:
    static DeviceControlLibrary& Instance();

    ~DeviceControlLibrary();
    DeviceControlLibrary(const DeviceControlLibrary&) = delete;
    DeviceControlLibrary& operator=(const DeviceControlLibrary&) = delete;

    std::int32_t FindDevices(Vosk::Variant& result);
    std::int32_t ConnectDevice(const Vosk::Variant& device, DeviceResultsCallback callback, void* context);
    std::int32_t DisconnectDevice(const Vosk::Variant& device);
    std::int32_t IsDeviceConnected(const Vosk::Variant& device);
    std::int32_t GetDeviceInfo(const Vosk::Variant& device, std::uint8_t* block);
    // The answers come later, from the notification thread, as one ParamValues list through the callback.
    std::int32_t RequestParamRanges(const Vosk::Variant& device, const Vosk::Variant& ranges);
    std::int32_t RequestParamValues(const Vosk::Variant& device, const Vosk::Variant& descriptors);
    // The same answers at once, into `values`.
    std::int32_t GetParamRanges(const Vosk::Variant& device, const Vosk::Variant& ranges,
                                Vosk::Variant& values);
    std::int32_t GetParamValues(const Vosk::Variant& device, const Vosk::Variant& descriptors,
                                Vosk::Variant& values);
    std::int32_t GetParamValue(const Vosk::Variant& device, const Vosk::ParamDescriptor& descriptor,
                               Vosk::Variant& value);
    std::int32_t SetParamValue(const Vosk::Variant& device, const Vosk::ParamDescriptor& descriptor,
                               const Vosk::Variant& value);
    // Each element of a ParamValues list in turn: the first refusal, else 0.
    std::int32_t SetParamValues(const Vosk::Variant& device, const Vosk::Variant& values);
    // Drops every connection, closes their handles and ends the notification thread, waiting for a delivery
    // in progress (unless called from inside one). No callback starts after it returns.
    void ReleaseAll();

private:
    using Descriptors = std::vector<Vosk::ParamDescriptor>;

    struct Connection
    {
        std::string identity;
        DeviceResultsCallback callback = nullptr;
        void* context = nullptr;
        int reported = -1;    // -1 nothing reported yet, else the presence last reported (0 or 1)
        bool removed = false; // the removal event fired: not opened again until the device has gone
        bool recheck = false; // a value was set: look for changes without waiting for the driver's event
        std::shared_ptr<ControlFilterHandle> handle; // open while the device is present
        Vosk::ParamValues known;                     // the device parameters as last reported
        std::deque<Descriptors> requests;
    };

    DeviceControlLibrary() = default;

    Connection* Find(const std::string& identity);
    // The connection's open handle, else a handle of its own for the call, else null (device absent).
    std::shared_ptr<ControlFilterHandle> HandleFor(const std::string& identity);
    Vosk::ParamValues ReadValues(const std::string& identity, ControlFilterHandle* handle,
                                 const Descriptors& descriptors);
    std::int32_t Request(const Vosk::Variant& device, Descriptors descriptors);

    void RunNotifications();
    void ServeConnections();
    void ServeConnection(const std::string& identity, const std::map<std::string, std::string>& present);
    // Calls the connection's callback unless the library is stopping or the connection went.
    void Deliver(const std::string& identity, const Vosk::Variant& values);
    void SendMonitorSetting(const std::string& identity);

    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool changed_ = false;
    std::thread thread_;
    std::vector<Connection> connections_;
    std::map<std::string, Vosk::ParamValues> parameters_;
    // Held while the notification thread serves the connections, so that a disconnect returns only when its
    // callback can no longer be called.
    std::recursive_mutex delivery_;
};

} // namespace tessel::devicecontrol
