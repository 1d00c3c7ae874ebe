// libFuzzer target: any request of the control filter's private property and event sets, of any length, flags
// and contents, from a client of either width, reaches the driver image on the simulated Tessel through
// DeviceIoControl. Each is answered with a status; the filter answers every client after it, and what a
// client set up (buffers, events) goes with its handle.
#include <tessel/um/Control.h>

#include "testing/ControlTestClient.h"
#include "control/ControlTestRig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace tessel;

namespace
{

control_test::ControlTestRig& Rig()
{
    // One machine for the run: loading the image per input would leave nothing of the run's time to fuzz.
    static auto* rig = []
    {
        auto* made = new control_test::ControlTestRig(control_test::StreamingImage);
        made->AnswerClassRequests();
        return made;
    }();
    return *rig;
}

const GUID kSets[4] = {control_test::DeviceSet, control_test::AsioSet, control_test::UsbSet,
                       control_test::MidiSet};
const ULONG kFlags[4] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET,
                         0};
// The ASIO set's wait is answered by the stream alone: a request of it would wait for the next buffer switch.
constexpr ULONG kAsioWaitId = 13;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    control_test::ControlTestRig& rig = Rig();
    if (!rig.Arrived())
        __builtin_trap();
    {
        control_test::Client client;
        if (!client.IsOpen())
            __builtin_trap(); // the filter no longer opens
        // An event the requests may name, and the event data kernel streaming keeps referring to while an
        // event is enabled: both stay until the client has closed.
        const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        std::vector<KSEVENTDATA> eventData;
        eventData.reserve(size / 6 + 1);
        std::size_t at = 0;
        // Requests of 6 header bytes each: set and flags, id, the client's width, the request's extra length,
        // the value's length (two bytes); the request's extra bytes and the value's bytes follow from the
        // input.
        while (at + 6 <= size)
        {
            const std::uint8_t selector = data[at];
            const ULONG id = data[at + 1] & 0x1F;
            um::SetProcessIs32Bit((data[at + 2] & 1) != 0);
            const DWORD requestLength = static_cast<DWORD>(sizeof(KSPROPERTY)) - 8 + data[at + 3] % 112;
            const DWORD valueLength = (data[at + 4] | data[at + 5] << 8) % 33000;
            at += 6;
            const GUID& set = kSets[selector & 3];
            const ULONG flags = kFlags[(selector >> 2) & 3];
            if ((selector & 0x10) != 0)
            {
                // An event request: enable or disable, with event data of the caller's choosing.
                KSEVENT request{};
                request.Set = set;
                request.Id = id;
                request.Flags = (selector & 0x20) != 0 ? KSEVENT_TYPE_ENABLE : flags;
                KSEVENTDATA& notify = eventData.emplace_back();
                notify.NotificationType = (selector & 0x40) != 0 ? KSEVENTF_EVENT_HANDLE : data[at - 2];
                notify.EventHandle.Event =
                    (selector & 0x80) != 0 ? event : reinterpret_cast<HANDLE>(data[at - 1]);
                DWORD returned = 0;
                DeviceIoControl(client.Handle(),
                                (selector & 0x08) != 0 ? IOCTL_KS_DISABLE_EVENT : IOCTL_KS_ENABLE_EVENT,
                                &request, std::min<DWORD>(requestLength, sizeof(request)), &notify,
                                std::min<DWORD>(valueLength, sizeof(notify)), &returned, nullptr);
                continue;
            }
            if (IsEqualGUID(set, control_test::AsioSet) && id == kAsioWaitId && (flags & KSPROPERTY_TYPE_GET))
                continue;

            std::vector<std::uint8_t> request(std::max<DWORD>(requestLength, sizeof(KSPROPERTY)));
            KSPROPERTY property{};
            property.Set = set;
            property.Id = id;
            property.Flags = flags;
            std::memcpy(request.data(), &property, sizeof(property));
            const std::size_t extra = std::min<std::size_t>(request.size() - sizeof(property), size - at);
            std::memcpy(request.data() + sizeof(property), data + at, extra);
            at += extra;
            std::vector<std::uint8_t> value(valueLength);
            const std::size_t filled = std::min<std::size_t>(value.size(), size - at);
            if (filled != 0)
                std::memcpy(value.data(), data + at, filled);
            at += filled;
            client.Request(request.data(), requestLength, value.data(), valueLength);
            rig.AdvanceMilliseconds(2);
        }
        um::SetProcessIs32Bit(false);
        client.Close();
        CloseHandle(event);
    }
    // Whatever the requests did, a new client is answered.
    control_test::Client next;
    if (next.GetUlong(control_test::DeviceSet, 4) == 0xCDCDCDCD)
        __builtin_trap();
    return 0;
}
