// One loaded instance of the maker's device-control client library ("DeviceControlClient.dll", outside this
// package): its module and one entry per export, bound by name. Each call passes its arguments on unchanged
// and answers the export's result, or -1 when the library or that export is missing.
#pragma once

#include <windows.h>

#include <foundation/ParamRecords.h>

#include <cstdint>

namespace tessel::asio
{

// Called by the library from a thread of its own with notifications for a connected device.
using DeviceResultsCallback = void (*)(void* context, const Vosk::Variant* device,
                                       const Vosk::Variant* results);

class DeviceControlClientInterface
{
public:
    // Loads the library from the path; with a null path from "DeviceControlClient.dll" beside the host
    // program.
    explicit DeviceControlClientInterface(const char* libraryPath);
    // Calls ZDCI_ReleaseAll when bound, then frees the library.
    ~DeviceControlClientInterface();
    DeviceControlClientInterface(const DeviceControlClientInterface&) = delete;
    DeviceControlClientInterface& operator=(const DeviceControlClientInterface&) = delete;

    bool IsLoaded() const { return module_ != nullptr; }

    std::int32_t FindDevices(const GUID* guids, std::int32_t count, Vosk::Variant* result);
    std::int32_t ConnectDevice(const Vosk::Variant* device, DeviceResultsCallback callback, void* context);
    std::int32_t SetParamValue(const Vosk::Variant* device, const Vosk::ParamDescriptor* descriptor,
                               const Vosk::Variant* value);
    std::int32_t GetDeviceInfo(const Vosk::Variant* device, std::uint8_t* block);

private:
    // The exports in their lookup order.
    enum Export
    {
        FindDevicesExport,
        FindRemoteDevicesExport,
        ConnectDeviceExport,
        RequestParamRangesExport,
        RequestParamValuesExport,
        GetParamRangesExport,
        GetParamValuesExport,
        GetParamValueExport,
        SetParamValueExport,
        SetParamValuesExport,
        DisconnectDeviceExport,
        IsDeviceConnectedExport,
        GetDeviceInfoExport,
        ReleaseAllExport,
        ExportCount,
    };

    template <typename Function> Function Entry(Export which) const
    {
        return reinterpret_cast<Function>(entries_[which]);
    }

    HMODULE module_ = nullptr;
    FARPROC entries_[ExportCount] = {};
};

} // namespace tessel::asio
