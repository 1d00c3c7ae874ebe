// DeviceControlClientInterface: the one class that knows the maker's device-control client library
// ("DeviceControlClient.dll", outside this package). It loads the library, binds its fourteen exports by name
// and offers one virtual operation per export that passes its arguments on unchanged: the export's result,
// or -1 when the library or that export is missing. No lock and no state beyond the bound library; callers
// serialise as they need.
//
// The control panel loads the library with the wide-character calls; the ASIO driver builds the same source
// with DEVICE_CONTROL_NARROW_CALLS defined and loads it with the narrow-character calls.
#pragma once

#include <windows.h>

#include <foundation/ParamRecords.h>

#include <cstddef>
#include <cstdint>

namespace Vosk
{

#ifdef DEVICE_CONTROL_NARROW_CALLS
using DeviceControlPathChar = char;
#else
using DeviceControlPathChar = wchar_t;
#endif

// Called by the library from a thread of its own, any number of times after a successful ConnectDevice:
// the context given to ConnectDevice, the identity of the device that answers and a ParamValues list.
using DeviceResultsCallback = void (*)(void* context, const Variant* device, const Variant* results);

// ZDCI_GetDeviceInfo fills this many bytes; the byte at kDeviceInfoReadyOffset is nonzero while the device is
// present and ready to be connected.
inline constexpr std::size_t kDeviceInfoBlockBytes = 256;
inline constexpr std::size_t kDeviceInfoReadyOffset = 252;

// Folder and file of the library when no path is given: beside the running program.
inline constexpr DeviceControlPathChar kDeviceControlLibraryFile[] =
#ifdef DEVICE_CONTROL_NARROW_CALLS
    "DeviceControlClient.dll";
#else
    L"DeviceControlClient.dll";
#endif

// The program's own path as GetModuleFileName gives it (copied characters, buffer of `capacity`) turned into
// "<program folder>\DeviceControlClient.dll" in `path`; false when the program's path was cut short or the
// result does not fit, so that nothing is loaded from a wrong folder.
bool LibraryPathBesideProgram(const DeviceControlPathChar* programPath, DWORD copied, DWORD capacity,
                              DeviceControlPathChar* path, std::size_t pathCapacity);

class DeviceControlClientInterface
{
public:
    // Loads the library from the path; a null path means DeviceControlClient.dll beside the program (at most
    // MAX_PATH characters). When loading fails every operation answers -1.
    explicit DeviceControlClientInterface(const DeviceControlPathChar* libraryPath);
    DeviceControlClientInterface(const DeviceControlClientInterface&) = delete;
    DeviceControlClientInterface& operator=(const DeviceControlClientInterface&) = delete;

    // The operations in the order of their slots (IsDeviceConnected before DisconnectDevice, unlike the
    // exports' lookup order). The device argument is always a device identity the library handed out.

    // Calls ZDCI_ReleaseAll when bound, then frees the library.
    virtual ~DeviceControlClientInterface();
    virtual std::int32_t FindDevices(const GUID* guids, std::int32_t count, Variant* result);
    // Mode 0 lists the devices known now; mode 1 scans, and an answer of 1 asks the caller to scan again.
    virtual std::int32_t FindRemoteDevices(const GUID* guids, std::int32_t count, Variant* result,
                                           std::int32_t mode);
    virtual std::int32_t ConnectDevice(const Variant* device, DeviceResultsCallback callback, void* context);
    // The answers of the two requests arrive later through the callback.
    virtual std::int32_t RequestParamRanges(const Variant* device, const ParamRanges* ranges);
    virtual std::int32_t RequestParamValues(const Variant* device, const ParamDescriptors* descriptors);
    // ZDCI_RequestParamValues with a list of the one descriptor.
    virtual std::int32_t RequestParamValue(const Variant* device, const ParamDescriptor* descriptor);
    // Synchronous forms: the values of the ranges or descriptors into `values`.
    virtual std::int32_t GetParamRanges(const Variant* device, const ParamRanges* ranges,
                                        ParamValues* values);
    virtual std::int32_t GetParamValues(const Variant* device, const ParamDescriptors* descriptors,
                                        ParamValues* values);
    virtual std::int32_t GetParamValue(const Variant* device, const ParamDescriptor* descriptor,
                                       Variant* value);
    virtual std::int32_t SetParamValue(const Variant* device, const ParamDescriptor* descriptor,
                                       const Variant* value);
    virtual std::int32_t SetParamValues(const Variant* device, const ParamValues* values);
    // True exactly when ZDCI_IsDeviceConnected answers 0.
    virtual bool IsDeviceConnected(const Variant* device);
    virtual std::int32_t DisconnectDevice(const Variant* device);
    // Fills kDeviceInfoBlockBytes bytes.
    virtual std::int32_t GetDeviceInfo(const Variant* device, std::uint8_t* block);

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
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(m_entries[which]));
    }

    HMODULE m_module = nullptr;
    FARPROC m_entries[ExportCount] = {};
};

} // namespace Vosk
