/*
 * Loads the device control client library at run time and passes calls on to its exported
 * functions. The constructor works out the path, loads the module and stores one address per
 * export; each forwarding method casts its entry to the matching function type and calls it. An
 * export that was not found makes its method answer -1, or false for the connection query, so
 * callers need no check of their own before a call. The destructor lets the library release
 * everything before the module is unloaded.
 */
#include "DeviceControlClientInterface.h"

namespace Vosk
{

namespace
{

// The position of a name is its index in m_entries, and the methods pick entries by the export
// constants. Names and constants have to keep the same order: two names swapped would still load,
// but a call would then go through a function type with the wrong parameters.
constexpr const char* kExportNames[] = {
    "ZDCI_FindDevices",        "ZDCI_FindRemoteDevices", "ZDCI_ConnectDevice",    "ZDCI_RequestParamRanges",
    "ZDCI_RequestParamValues", "ZDCI_GetParamRanges",    "ZDCI_GetParamValues",   "ZDCI_GetParamValue",
    "ZDCI_SetParamValue",      "ZDCI_SetParamValues",    "ZDCI_DisconnectDevice", "ZDCI_IsDeviceConnected",
    "ZDCI_GetDeviceInfo",      "ZDCI_ReleaseAll",
};
// Catches a name added or dropped without a matching change here; it cannot notice a wrong order.
static_assert(sizeof kExportNames / sizeof kExportNames[0] == 14);

using FindDevicesFunction = std::int32_t (*)(const GUID*, std::int32_t, Variant*);
using FindRemoteDevicesFunction = std::int32_t (*)(const GUID*, std::int32_t, Variant*, std::int32_t);
using ConnectDeviceFunction = std::int32_t (*)(const Variant*, DeviceResultsCallback, void*);
using RequestFunction = std::int32_t (*)(const Variant*, const Variant*);
using GetListFunction = std::int32_t (*)(const Variant*, const Variant*, Variant*);
using GetParamValueFunction = std::int32_t (*)(const Variant*, const ParamDescriptor*, Variant*);
using SetParamValueFunction = std::int32_t (*)(const Variant*, const ParamDescriptor*, const Variant*);
using DeviceFunction = std::int32_t (*)(const Variant*);
using GetDeviceInfoFunction = std::int32_t (*)(const Variant*, std::uint8_t*);
using ReleaseAllFunction = void (*)();

// Counted in characters, closing null included. With MAX_PATH at 260, a program path of 259
// characters still fits, and a longer one is treated as cut and refused.
constexpr DWORD kProgramPathCapacity = MAX_PATH;

#ifdef DEVICE_CONTROL_NARROW_CALLS
// The null module asks for the path of the running executable. The narrow and wide versions share
// their names, so the constructor reads the same for both character types.
DWORD ProgramPath(char* buffer, DWORD capacity)
{
    return GetModuleFileNameA(nullptr, buffer, capacity);
}
HMODULE Load(const char* path)
{
    return LoadLibraryA(path);
}
#else
DWORD ProgramPath(wchar_t* buffer, DWORD capacity)
{
    return GetModuleFileNameW(nullptr, buffer, capacity);
}
HMODULE Load(const wchar_t* path)
{
    return LoadLibraryW(path);
}
#endif

} // namespace

// Keeps the program path up to and including its last backslash and appends the library's file
// name. For "C:\Apps\Panel.exe" copied is 17, the last backslash is at index 7, so folder becomes
// 8 and the result starts with "C:\Apps\". Every refusal comes before the first write, so path is
// unchanged when the answer is false.
bool LibraryPathBesideProgram(const DeviceControlPathChar* programPath, DWORD copied, DWORD capacity,
                              DeviceControlPathChar* path, std::size_t pathCapacity)
{
    // GetModuleFileName answers the full capacity when it had to cut the path: the folder would be wrong.
    if (programPath == nullptr || copied == 0 || copied >= capacity)
    {
        return false;
    }
    // Stays 0 when the path has no backslash; the result is then the bare file name.
    std::size_t folder = 0;
    for (std::size_t i = 0; i < copied; ++i)
    {
        if (programPath[i] == DeviceControlPathChar('\\'))
        {
            folder = i + 1;
        }
    }
    // The closing null of the name is counted too, so the last loop also terminates the path and
    // the size check below already leaves room for it.
    constexpr std::size_t fileLength = sizeof kDeviceControlLibraryFile / sizeof kDeviceControlLibraryFile[0];
    if (folder + fileLength > pathCapacity)
    {
        return false;
    }
    for (std::size_t i = 0; i < folder; ++i)
    {
        path[i] = programPath[i];
    }
    for (std::size_t i = 0; i < fileLength; ++i)
    {
        path[folder + i] = kDeviceControlLibraryFile[i];
    }
    return true;
}

// A given path is loaded as it is; null means the library beside the program. Each early return
// leaves an object that can still be destroyed, which needs m_module to be null from the start.
DeviceControlClientInterface::DeviceControlClientInterface(const DeviceControlPathChar* libraryPath)
{
    // Declared outside the block because libraryPath may point into it until the module is loaded.
    DeviceControlPathChar besideProgram[kProgramPathCapacity + 1];
    if (libraryPath == nullptr)
    {
        DeviceControlPathChar programPath[kProgramPathCapacity];
        const DWORD copied = ProgramPath(programPath, kProgramPathCapacity);
        if (!LibraryPathBesideProgram(programPath, copied, kProgramPathCapacity, besideProgram,
                                      sizeof besideProgram / sizeof besideProgram[0]))
        {
            return;
        }
        libraryPath = besideProgram;
    }
    m_module = Load(libraryPath);
    if (m_module == nullptr)
    {
        return;
    }
    for (int i = 0; i < ExportCount; ++i)
    {
        // GetProcAddress answers null for a name the library does not export. That is kept as it
        // is, so a library lacking one function still serves the others.
        m_entries[i] = GetProcAddress(m_module, kExportNames[i]);
    }
}

DeviceControlClientInterface::~DeviceControlClientInterface()
{
    if (m_module == nullptr)
    {
        return;
    }
    // Has to run while the module is still loaded, since the function is code inside it; after
    // FreeLibrary the stored addresses point to nothing valid.
    if (auto releaseAll = Entry<ReleaseAllFunction>(ReleaseAllExport))
    {
        releaseAll();
    }
    FreeLibrary(m_module);
    m_module = nullptr;
}

// The pattern of the forwarding methods: without the export the answer is -1 and result is not
// touched, otherwise the library's own code is returned unchanged.
std::int32_t DeviceControlClientInterface::FindDevices(const GUID* guids, std::int32_t count, Variant* result)
{
    auto function = Entry<FindDevicesFunction>(FindDevicesExport);
    return function != nullptr ? function(guids, count, result) : -1;
}

std::int32_t DeviceControlClientInterface::FindRemoteDevices(const GUID* guids, std::int32_t count,
                                                             Variant* result, std::int32_t mode)
{
    auto function = Entry<FindRemoteDevicesFunction>(FindRemoteDevicesExport);
    return function != nullptr ? function(guids, count, result, mode) : -1;
}

// Callback and context go to the library as given; nothing here keeps or frees them, so their
// lifetime is the caller's concern.
std::int32_t DeviceControlClientInterface::ConnectDevice(const Variant* device,
                                                         DeviceResultsCallback callback, void* context)
{
    auto function = Entry<ConnectDeviceFunction>(ConnectDeviceExport);
    return function != nullptr ? function(device, callback, context) : -1;
}

// The ranges are passed as a plain Variant pointer, which works because ParamRanges derives from
// Variant.
std::int32_t DeviceControlClientInterface::RequestParamRanges(const Variant* device,
                                                              const ParamRanges* ranges)
{
    auto function = Entry<RequestFunction>(RequestParamRangesExport);
    return function != nullptr ? function(device, ranges) : -1;
}

std::int32_t DeviceControlClientInterface::RequestParamValues(const Variant* device,
                                                              const ParamDescriptors* descriptors)
{
    auto function = Entry<RequestFunction>(RequestParamValuesExport);
    return function != nullptr ? function(device, descriptors) : -1;
}

// Has no export of its own: it wraps the one descriptor in a list and uses the export for several.
// The null check comes first because the descriptor is read here, not just passed on.
std::int32_t DeviceControlClientInterface::RequestParamValue(const Variant* device,
                                                             const ParamDescriptor* descriptor)
{
    auto function = Entry<RequestFunction>(RequestParamValuesExport);
    if (function == nullptr || descriptor == nullptr)
    {
        return -1;
    }
    // The list lives only until this method returns.
    ParamDescriptors list;
    list.SetFromArray(descriptor, 1);
    return function(device, &list);
}

std::int32_t DeviceControlClientInterface::GetParamRanges(const Variant* device, const ParamRanges* ranges,
                                                          ParamValues* values)
{
    auto function = Entry<GetListFunction>(GetParamRangesExport);
    return function != nullptr ? function(device, ranges, values) : -1;
}

std::int32_t DeviceControlClientInterface::GetParamValues(const Variant* device,
                                                          const ParamDescriptors* descriptors,
                                                          ParamValues* values)
{
    auto function = Entry<GetListFunction>(GetParamValuesExport);
    return function != nullptr ? function(device, descriptors, values) : -1;
}

std::int32_t DeviceControlClientInterface::GetParamValue(const Variant* device,
                                                         const ParamDescriptor* descriptor, Variant* value)
{
    auto function = Entry<GetParamValueFunction>(GetParamValueExport);
    return function != nullptr ? function(device, descriptor, value) : -1;
}

std::int32_t DeviceControlClientInterface::SetParamValue(const Variant* device,
                                                         const ParamDescriptor* descriptor,
                                                         const Variant* value)
{
    auto function = Entry<SetParamValueFunction>(SetParamValueExport);
    return function != nullptr ? function(device, descriptor, value) : -1;
}

// Shares the function type of the requests, as both take a device and one constant list.
std::int32_t DeviceControlClientInterface::SetParamValues(const Variant* device, const ParamValues* values)
{
    auto function = Entry<RequestFunction>(SetParamValuesExport);
    return function != nullptr ? function(device, values) : -1;
}

// The library answers 0 for a connected device, so 0 becomes true; any other code, and a missing
// export, count as not connected.
bool DeviceControlClientInterface::IsDeviceConnected(const Variant* device)
{
    auto function = Entry<DeviceFunction>(IsDeviceConnectedExport);
    return function != nullptr && function(device) == 0;
}

std::int32_t DeviceControlClientInterface::DisconnectDevice(const Variant* device)
{
    auto function = Entry<DeviceFunction>(DisconnectDeviceExport);
    return function != nullptr ? function(device) : -1;
}

// No length is passed with block, so the caller has to supply a buffer large enough for what the
// library writes.
std::int32_t DeviceControlClientInterface::GetDeviceInfo(const Variant* device, std::uint8_t* block)
{
    auto function = Entry<GetDeviceInfoFunction>(GetDeviceInfoExport);
    return function != nullptr ? function(device, block) : -1;
}

} // namespace Vosk
