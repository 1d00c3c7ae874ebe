/*
 * Binds the device-control client library at run time and forwards calls to it. The constructor
 * settles on a path, loads the module and looks up each export by name into entries_. A forwarding
 * method then casts its entry to the matching function type and calls it. A failed load leaves
 * module_ and the entries null, so the object stays usable and its methods answer -1.
 */
#include "DeviceControlClientInterface.h"

#include "DriverSettings.h"

#include <cstring>

namespace tessel::asio
{

namespace
{

constexpr char kLibraryFile[] = "DeviceControlClient.dll";
// The order must match the Export enum in the header, because entries_[i] is looked up with
// kExportNames[i] and later read by enum value. A name out of place would bind a different
// function under the wrong signature.
constexpr const char* kExportNames[] = {
    "ZDCI_FindDevices",        "ZDCI_FindRemoteDevices", "ZDCI_ConnectDevice",    "ZDCI_RequestParamRanges",
    "ZDCI_RequestParamValues", "ZDCI_GetParamRanges",    "ZDCI_GetParamValues",   "ZDCI_GetParamValue",
    "ZDCI_SetParamValue",      "ZDCI_SetParamValues",    "ZDCI_DisconnectDevice", "ZDCI_IsDeviceConnected",
    "ZDCI_GetDeviceInfo",      "ZDCI_ReleaseAll",
};

using FindDevicesFunction = std::int32_t (*)(const GUID*, std::int32_t, Vosk::Variant*);
using ConnectDeviceFunction = std::int32_t (*)(const Vosk::Variant*, DeviceResultsCallback, void*);
using SetParamValueFunction = std::int32_t (*)(const Vosk::Variant*, const Vosk::ParamDescriptor*,
                                               const Vosk::Variant*);
using GetDeviceInfoFunction = std::int32_t (*)(const Vosk::Variant*, std::uint8_t*);
using ReleaseAllFunction = void (*)();

// "<host program's folder>\DeviceControlClient.dll", or false when the program's path does not fit.
bool DefaultLibraryPath(char (&path)[kSettingsValueBytes])
{
    const DWORD length = GetModuleFileNameA(nullptr, path, kSettingsValueBytes);
    // A path that does not fit is cut off and reported with the buffer size as its length, so that
    // length counts as failure too.
    if (length == 0 || length >= kSettingsValueBytes)
        return false;
    char* slash = std::strrchr(path, '\\');
    // Keeps the backslash: for "C:\Host\app.exe" the slash is at 7, folder is 8, and the library
    // name overwrites "app.exe". Without a backslash folder is 0 and the bare file name remains.
    const std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
    // sizeof counts the terminating NUL, which the copy below also brings along, so the name needs
    // 24 bytes after the folder.
    if (folder + sizeof kLibraryFile > kSettingsValueBytes)
        return false;
    std::memcpy(path + folder, kLibraryFile, sizeof kLibraryFile);
    return true;
}

} // namespace

static_assert(sizeof kExportNames / sizeof kExportNames[0] == 14);

DeviceControlClientInterface::DeviceControlClientInterface(const char* libraryPath)
{
    // Declared outside the branch because libraryPath may point into it until the load below.
    char defaultPath[kSettingsValueBytes];
    if (libraryPath == nullptr)
    {
        if (!DefaultLibraryPath(defaultPath))
            return;
        libraryPath = defaultPath;
    }
    module_ = LoadLibraryA(libraryPath);
    if (module_ == nullptr)
        return;
    // An export the library lacks leaves a null entry, and only the method that uses it fails.
    for (int i = 0; i < ExportCount; ++i)
        entries_[i] = GetProcAddress(module_, kExportNames[i]);
}

DeviceControlClientInterface::~DeviceControlClientInterface()
{
    if (module_ == nullptr)
        return;
    // Must run before FreeLibrary, since the function's code lives in the module being unloaded.
    if (auto releaseAll = Entry<ReleaseAllFunction>(ReleaseAllExport))
        releaseAll();
    FreeLibrary(module_);
    module_ = nullptr;
}

std::int32_t DeviceControlClientInterface::FindDevices(const GUID* guids, std::int32_t count,
                                                       Vosk::Variant* result)
{
    auto function = Entry<FindDevicesFunction>(FindDevicesExport);
    // The -1 for a missing export looks the same to the caller as a -1 returned by the library.
    return function != nullptr ? function(guids, count, result) : -1;
}

std::int32_t DeviceControlClientInterface::ConnectDevice(const Vosk::Variant* device,
                                                         DeviceResultsCallback callback, void* context)
{
    auto function = Entry<ConnectDeviceFunction>(ConnectDeviceExport);
    return function != nullptr ? function(device, callback, context) : -1;
}

std::int32_t DeviceControlClientInterface::SetParamValue(const Vosk::Variant* device,
                                                         const Vosk::ParamDescriptor* descriptor,
                                                         const Vosk::Variant* value)
{
    auto function = Entry<SetParamValueFunction>(SetParamValueExport);
    return function != nullptr ? function(device, descriptor, value) : -1;
}

std::int32_t DeviceControlClientInterface::GetDeviceInfo(const Vosk::Variant* device, std::uint8_t* block)
{
    auto function = Entry<GetDeviceInfoFunction>(GetDeviceInfoExport);
    return function != nullptr ? function(device, block) : -1;
}

} // namespace tessel::asio
