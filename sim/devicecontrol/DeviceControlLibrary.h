// The state behind the library's exports: the connections of its callers, the notification thread that tells
// them when their devices come and go, and the parameter values set per device. One per loaded library;
// every operation may be called from any thread.
#pragma once

#include "ControlFilterDevices.h"

#include <foundation/ParamRecords.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessel::devicecontrol
{

using DeviceResultsCallback = void (*)(void* context, const Vosk::Variant* device,
                                       const Vosk::Variant* results);

// Results of the exports: 0 or more is success.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNotFound = 1;      // GetParamValue: no value known; IsDeviceConnected: no
inline constexpr std::int32_t kBadArgument = -2;  // a null pointer, or a device identity of the wrong type
inline constexpr std::int32_t kNotConnected = -3; // the device was never connected
inline constexpr std::int32_t kDeviceAbsent = -5; // the device is not present now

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
    std::int32_t SetParamValue(const Vosk::Variant& device, const Vosk::ParamDescriptor& descriptor,
                               const Vosk::Variant& value);
    std::int32_t GetParamValue(const Vosk::Variant& device, const Vosk::ParamDescriptor& descriptor,
                               Vosk::Variant& value);
    // Drops every connection and ends the notification thread, waiting for a delivery in progress (unless
    // called from inside one).
    void ReleaseAll();

private:
    struct Connection
    {
        std::string identity;
        DeviceResultsCallback callback;
        void* context;
        int reported; // -1 nothing reported yet, else the presence last reported (0 or 1)
    };

    DeviceControlLibrary() = default;

    void RunNotifications();
    void DeliverChanges();
    void SendMonitorSetting(const std::string& identity);

    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool changed_ = false;
    std::thread thread_;
    std::vector<Connection> connections_;
    std::map<std::string, Vosk::ParamValues> parameters_;
    // Held while callbacks run, so that a disconnect returns only when its callback can no longer be called.
    std::recursive_mutex delivery_;
};

} // namespace tessel::devicecontrol
