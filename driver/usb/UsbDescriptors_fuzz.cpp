// libFuzzer target: the configuration descriptor and the descriptor replies a USB device sends are read
// without trusting any length, count or offset in them.
#include "usb/UsbDescriptors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* config = static_cast<const UCHAR*>(data);
    const auto length = static_cast<ULONG>(size);

    ClockEntities clock{};
    ParseClockEntities(config, length, &clock);
    ULONG offset = 0;
    FindInterfaceByClass(config, length, 1, 1, 0x20, &offset);
    FindInterfaceByClass(config, length, 1, 3, 0, &offset);
    for (UCHAR number = 0; number < 4; ++number)
    {
        for (UCHAR alternate = 0; alternate < 3; ++alternate)
        {
            if (!FindInterfaceDescriptor(config, length, number, alternate, &offset))
            {
                continue;
            }
            for (ULONG endpoint = 0; endpoint < 4; ++endpoint)
            {
                EndpointFormat format{};
                ParseEndpointFormat(config, length, offset, endpoint, &format);
            }
        }
    }
    for (ULONG at = 0, next = 0;
         DescriptorAt(config, length, at) && NextDescriptor(config, length, at, &next); at = next)
    {
    }

    // The same bytes as the reply to a GET_DESCRIPTOR request: a device, configuration or string descriptor.
    for (const UCHAR type : {UCHAR{1}, UCHAR{2}, UCHAR{3}})
    {
        IsDescriptorReplyValid(type, length, length, config);
    }
    const ULONG units = StringDescriptorUnits(config, length);
    std::vector<WCHAR> text(units + 1);
    CopyStringDescriptor(config, units, text.data());
    return 0;
}
