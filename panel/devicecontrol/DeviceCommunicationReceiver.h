// DeviceCommunicationReceiver: what LDeviceCommunicationInterface hands the device's results to, on its
// worker thread (or, for the local echo, on the caller's thread).
#pragma once

#include <foundation/Variant.h>
#include <foundation/VoskResult.h>

#include <cstdint>

class DeviceCommunicationReceiver
{
public:
    // A ParamValues list: [value, Int32 id, qualifier] per element.
    virtual Vosk::VOSKRESULT OnParamValues(const Vosk::Variant& values) = 0;
    // A notification of the device with a kind code and its data; the library of this product sends none,
    // and receivers answer E_FAIL.
    virtual Vosk::VOSKRESULT OnDeviceNotification(std::int32_t kind, const Vosk::Variant& device,
                                                  const Vosk::Variant& data) = 0;

protected:
    ~DeviceCommunicationReceiver() = default;
};
