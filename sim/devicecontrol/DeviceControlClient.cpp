// The exports of "DeviceControlClient.dll": C calling convention, signed 32-bit results (0 or more success,
// DeviceControlResults.h). Values cross as addresses of Variant objects; parameter lists are the list forms
// of ParamRecords.h. Each call but the frequent ZDCI_IsDeviceConnected is logged to the debugger output, as
// "DeviceControlClient: <export> [<parameter id or mode>] -> <answer>".
//
// Argument shapes of the synchronous list calls (this library's own):
//   ZDCI_GetParamRanges(device, ParamRanges list, out ParamValues list)
//   ZDCI_GetParamValues(device, ParamDescriptors list, out ParamValues list)
//   ZDCI_SetParamValues(device, ParamValues list): sets each element in turn, stops at the first refusal.
#include "DeviceControlLibrary.h"

#include <windows.h>

#include <cstdio>

using tessel::devicecontrol::DeviceControlLibrary;
using tessel::devicecontrol::DeviceResultsCallback;
using tessel::devicecontrol::kBadArgument;

namespace
{

// Hands the answer back unchanged, so that an export can log and return in one expression. A read
// of parameter 4 that succeeds gives "DeviceControlClient: ZDCI_GetParamValue 4 -> 0". A line
// longer than the buffer is cut off, but still terminated.
std::int32_t Logged(const char* name, std::int32_t id, std::int32_t answer)
{
    char line[128];
    std::snprintf(line, sizeof line, "DeviceControlClient: %s %d -> %d\n", name, static_cast<int>(id),
                  static_cast<int>(answer));
    OutputDebugStringA(line);
    return answer;
}

// The form for calls with no id to show, which includes a refusal where the descriptor itself is
// null and its id cannot be read.
std::int32_t Logged(const char* name, std::int32_t answer)
{
    char line[128];
    std::snprintf(line, sizeof line, "DeviceControlClient: %s -> %d\n", name, static_cast<int>(answer));
    OutputDebugStringA(line);
    return answer;
}

// A null guids pointer is fine with a count of 0 and refused with a count of 1 or more; a negative
// count is refused whatever the pointer.
bool BadSearch(const GUID* guids, std::int32_t count, const Vosk::Variant* result)
{
    return result == nullptr || count < 0 || (count > 0 && guids == nullptr);
}

} // namespace

extern "C"
{

    // guids: the device classes to look for (none given: every device this library serves).
    std::int32_t ZDCI_FindDevices(const GUID* guids, std::int32_t count, Vosk::Variant* result)
    {
        if (BadSearch(guids, count, result))
            return Logged("ZDCI_FindDevices", kBadArgument);
        return Logged("ZDCI_FindDevices", DeviceControlLibrary::Instance().FindDevices(*result));
    }

    // This library serves no devices over the network: the search result is an empty list, in either mode.
    std::int32_t ZDCI_FindRemoteDevices(const GUID* guids, std::int32_t count, Vosk::Variant* result,
                                        std::int32_t mode)
    {
        if (BadSearch(guids, count, result))
            return Logged("ZDCI_FindRemoteDevices", mode, kBadArgument);
        // A count of 0 means there are no elements to point to; the cast gives the null pointer
        // its element type. Whatever the caller's Variant held before is replaced.
        result->SetList(static_cast<const Vosk::Variant*>(nullptr), 0);
        return Logged("ZDCI_FindRemoteDevices", mode, tessel::devicecontrol::kOk);
    }

    // Returns once the connection is registered. The first notification comes later, on the
    // library's own thread, with `context` passed back as it was given, so both must stay valid
    // until the device is disconnected or everything is released. A null callback is refused
    // further in, by the library.
    std::int32_t ZDCI_ConnectDevice(const Vosk::Variant* device, DeviceResultsCallback callback,
                                    void* context)
    {
        if (device == nullptr)
            return Logged("ZDCI_ConnectDevice", kBadArgument);
        return Logged("ZDCI_ConnectDevice",
                      DeviceControlLibrary::Instance().ConnectDevice(*device, callback, context));
    }

    // Success only means that the request was queued: the values arrive through the connection's
    // callback. The list is read before the call returns, and a device without a connection is
    // refused.
    std::int32_t ZDCI_RequestParamRanges(const Vosk::Variant* device, const Vosk::Variant* ranges)
    {
        if (device == nullptr || ranges == nullptr)
            return Logged("ZDCI_RequestParamRanges", kBadArgument);
        return Logged("ZDCI_RequestParamRanges",
                      DeviceControlLibrary::Instance().RequestParamRanges(*device, *ranges));
    }

    // Queued and answered in the same way as a range request, and in the order the requests were
    // made.
    std::int32_t ZDCI_RequestParamValues(const Vosk::Variant* device, const Vosk::Variant* descriptors)
    {
        if (device == nullptr || descriptors == nullptr)
            return Logged("ZDCI_RequestParamValues", kBadArgument);
        return Logged("ZDCI_RequestParamValues",
                      DeviceControlLibrary::Instance().RequestParamValues(*device, *descriptors));
    }

    std::int32_t ZDCI_GetParamRanges(const Vosk::Variant* device, const Vosk::Variant* ranges,
                                     Vosk::Variant* values)
    {
        // All pointers are tested before the references are formed, since the library's methods
        // take references and have no way to see a null.
        if (device == nullptr || ranges == nullptr || values == nullptr)
            return Logged("ZDCI_GetParamRanges", kBadArgument);
        return Logged("ZDCI_GetParamRanges",
                      DeviceControlLibrary::Instance().GetParamRanges(*device, *ranges, *values));
    }

    std::int32_t ZDCI_GetParamValues(const Vosk::Variant* device, const Vosk::Variant* descriptors,
                                     Vosk::Variant* values)
    {
        if (device == nullptr || descriptors == nullptr || values == nullptr)
            return Logged("ZDCI_GetParamValues", kBadArgument);
        return Logged("ZDCI_GetParamValues",
                      DeviceControlLibrary::Instance().GetParamValues(*device, *descriptors, *values));
    }

    std::int32_t ZDCI_GetParamValue(const Vosk::Variant* device, const Vosk::ParamDescriptor* descriptor,
                                    Vosk::Variant* value)
    {
        if (device == nullptr || descriptor == nullptr || value == nullptr)
            return Logged("ZDCI_GetParamValue", kBadArgument);
        // The descriptor is known not to be null here, so its id can go into the log line.
        return Logged("ZDCI_GetParamValue", descriptor->id,
                      DeviceControlLibrary::Instance().GetParamValue(*device, *descriptor, *value));
    }

    std::int32_t ZDCI_SetParamValue(const Vosk::Variant* device, const Vosk::ParamDescriptor* descriptor,
                                    const Vosk::Variant* value)
    {
        if (device == nullptr || descriptor == nullptr || value == nullptr)
            return Logged("ZDCI_SetParamValue", kBadArgument);
        return Logged("ZDCI_SetParamValue", descriptor->id,
                      DeviceControlLibrary::Instance().SetParamValue(*device, *descriptor, *value));
    }

    std::int32_t ZDCI_SetParamValues(const Vosk::Variant* device, const Vosk::Variant* values)
    {
        if (device == nullptr || values == nullptr)
            return Logged("ZDCI_SetParamValues", kBadArgument);
        return Logged("ZDCI_SetParamValues",
                      DeviceControlLibrary::Instance().SetParamValues(*device, *values));
    }

    // Waits for a notification pass that is under way on the library's thread, so once it has
    // returned, the callback is not called for this connection again.
    std::int32_t ZDCI_DisconnectDevice(const Vosk::Variant* device)
    {
        if (device == nullptr)
            return Logged("ZDCI_DisconnectDevice", kBadArgument);
        return Logged("ZDCI_DisconnectDevice", DeviceControlLibrary::Instance().DisconnectDevice(*device));
    }

    // Only 0 means connected. A device that is absent or was never connected gets kNotFound, which
    // is not a negative result, so a test for "0 or more" would take it for a connected one.
    std::int32_t ZDCI_IsDeviceConnected(const Vosk::Variant* device)
    {
        if (device == nullptr)
            return kBadArgument;
        return DeviceControlLibrary::Instance().IsDeviceConnected(*device);
    }

    // `block` must have room for 256 bytes, all of which are written. A null block is refused by
    // the library rather than here.
    std::int32_t ZDCI_GetDeviceInfo(const Vosk::Variant* device, std::uint8_t* block)
    {
        if (device == nullptr)
            return Logged("ZDCI_GetDeviceInfo", kBadArgument);
        return Logged("ZDCI_GetDeviceInfo", DeviceControlLibrary::Instance().GetDeviceInfo(*device, block));
    }

    // Called from outside a callback, it returns only after the notification thread has ended, so
    // the callers' contexts can be destroyed afterwards. The library stays usable: stored
    // parameters are kept, and a later connect starts a new thread.
    void ZDCI_ReleaseAll()
    {
        DeviceControlLibrary::Instance().ReleaseAll();
        Logged("ZDCI_ReleaseAll", tessel::devicecontrol::kOk);
    }

} // extern "C"
