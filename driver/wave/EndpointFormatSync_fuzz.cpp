// libFuzzer target: the values the driver reads under the audio endpoints' registry keys when the device's
// rate changes (the endpoint's device text and its stored formats, of any type, length and contents) are
// judged without reading past them, and a value is only ever rewritten at its own type and length, and only
// for an endpoint of this device.
#include "wave/EndpointFormatSync.h"

#include "model/DeviceConfig.h"

#include <registry/TemporaryRegistry.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using tessel::registry::KeyId;
using tessel::registry::RegStatus;
using tessel::registry::RegValue;

const std::wstring kEndpoints =
    L"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\";
const std::wstring kDeviceText = L"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
const std::wstring kValueNames[] = {
    kDeviceText,
    L"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0",
    L"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0",
    L"{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},2",
};

// Takes one value from the input: its type (a byte), its length (a byte) and that many bytes.
bool NextValue(const std::uint8_t*& data, std::size_t& size, std::uint32_t& type,
               std::vector<std::uint8_t>& bytes)
{
    if (size < 2)
        return false;
    type = data[0] % 12;
    const std::size_t length = std::min<std::size_t>(data[1], size - 2);
    bytes.assign(data + 2, data + 2 + length);
    data += 2 + length;
    size -= 2 + length;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const ULONG rate = Product::SampleRates[data[0] % MaxSampleRates];
    ++data;
    --size;

    // One store for the run, emptied of the endpoints before each input: a store per input would leave
    // little of the run's time to fuzz.
    static tessel::registry::TemporaryRegistry registry;
    KeyId root{};
    if (registry.Store().OpenKernelPath(kEndpoints.substr(0, kEndpoints.size() - 1), root) == RegStatus::Ok)
        registry.Store().DeleteTree(root);
    // Two endpoints with the same values: one names this device when its text does, the other never does.
    KeyId keys[2] = {};
    for (int endpoint = 0; endpoint < 2; ++endpoint)
    {
        const std::wstring id = endpoint == 0 ? L"{0.0.0.00000000}.{a}" : L"{0.0.0.00000000}.{b}";
        if (registry.Store().CreateKernelPath(kEndpoints + id + L"\\Properties", keys[endpoint]) !=
            RegStatus::Ok)
            return 0;
    }
    std::vector<RegValue> written;
    for (const std::wstring& name : kValueNames)
    {
        RegValue value;
        if (!NextValue(data, size, value.type, value.data))
            break;
        registry.Store().SetValue(keys[0], name, value.type, value.data);
        // The other endpoint's text names another product.
        if (&name == &kValueNames[0])
        {
            const std::u16string other = u"{1}.USB\\VID_3E6D&PID_0000&MI_00\\7&1";
            registry.Store().SetValue(keys[1], name, tessel::registry::RegSz,
                                      {reinterpret_cast<const std::uint8_t*>(other.c_str()),
                                       (other.size() + 1) * sizeof(char16_t)});
        }
        else
        {
            registry.Store().SetValue(keys[1], name, value.type, value.data);
        }
        written.push_back(value);
    }

    SyncEndpointFormatsAtPassiveLevel(Product::HardwareId, rate);

    for (std::size_t i = 0; i < written.size(); ++i)
    {
        for (int endpoint = 0; endpoint < 2; ++endpoint)
        {
            if (endpoint == 1 && i == 0)
                continue; // the other device's own text
            RegValue now;
            if (registry.Store().GetValue(keys[endpoint], kValueNames[i], now) != RegStatus::Ok ||
                now.type != written[i].type || now.data.size() != written[i].data.size())
                __builtin_trap(); // a value lost, retyped or resized
            if ((endpoint == 1 || i == 0) && now.data != written[i].data)
                __builtin_trap(); // the device text, or another device's endpoint, rewritten
        }
    }
    return 0;
}
