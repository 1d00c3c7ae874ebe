// The exports of "DeviceControlClient.dll": C calling convention, signed 32-bit results (0 or more success).
// Values cross as addresses of Variant objects.
#include "DeviceControlLibrary.h"

#include <windows.h>

using tessel::devicecontrol::DeviceControlLibrary;
using tessel::devicecontrol::DeviceResultsCallback;
using tessel::devicecontrol::kBadArgument;
using tessel::devicecontrol::kOk;

extern "C"
{

    // guids: the device classes to look for (none given: every device this library serves).
    std::int32_t ZDCI_FindDevices(const GUID* guids, std::int32_t count, Vosk::Variant* result)
    {
        if (result == nullptr || count < 0 || (count > 0 && guids == nullptr))
            return kBadArgument;
        return DeviceControlLibrary::Instance().FindDevices(*result);
    }

    // This library serves no devices over the network: the search result is an empty list.
    std::int32_t ZDCI_FindRemoteDevices(const GUID* guids, std::int32_t count, Vosk::Variant* result,
                                        std::int32_t)
    {
        if (result == nullptr || count < 0 || (count > 0 && guids == nullptr))
            return kBadArgument;
        result->SetList(static_cast<const Vosk::Variant*>(nullptr), 0);
        return kOk;
    }

    std::int32_t ZDCI_ConnectDevice(const Vosk::Variant* device, DeviceResultsCallback callback,
                                    void* context)
    {
        if (device == nullptr)
            return kBadArgument;
        return DeviceControlLibrary::Instance().ConnectDevice(*device, callback, context);
    }

    std::int32_t ZDCI_GetParamValue(const Vosk::Variant* device, const Vosk::ParamDescriptor* descriptor,
                                    Vosk::Variant* value)
    {
        if (device == nullptr || descriptor == nullptr || value == nullptr)
            return kBadArgument;
        return DeviceControlLibrary::Instance().GetParamValue(*device, *descriptor, *value);
    }

    std::int32_t ZDCI_SetParamValue(const Vosk::Variant* device, const Vosk::ParamDescriptor* descriptor,
                                    const Vosk::Variant* value)
    {
        if (device == nullptr || descriptor == nullptr || value == nullptr)
            return kBadArgument;
        return DeviceControlLibrary::Instance().SetParamValue(*device, *descriptor, *value);
    }

    std::int32_t ZDCI_DisconnectDevice(const Vosk::Variant* device)
    {
        if (device == nullptr)
            return kBadArgument;
        return DeviceControlLibrary::Instance().DisconnectDevice(*device);
    }

    std::int32_t ZDCI_IsDeviceConnected(const Vosk::Variant* device)
    {
        if (device == nullptr)
            return kBadArgument;
        return DeviceControlLibrary::Instance().IsDeviceConnected(*device);
    }

    std::int32_t ZDCI_GetDeviceInfo(const Vosk::Variant* device, std::uint8_t* block)
    {
        if (device == nullptr)
            return kBadArgument;
        return DeviceControlLibrary::Instance().GetDeviceInfo(*device, block);
    }

    void ZDCI_ReleaseAll()
    {
        DeviceControlLibrary::Instance().ReleaseAll();
    }

} // extern "C"
