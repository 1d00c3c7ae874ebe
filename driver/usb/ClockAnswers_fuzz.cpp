// libFuzzer target: the answers the device gives to the driver's own clock requests (the clock's valid flag
// and its sampling frequency, read and set) may be refused, unanswered, short or any bytes. Whatever they
// are, the controller starts or fails cleanly, reports only rates of its list, keeps its nominal rate when a
// set fails and frees everything at removal.
#include "testing/DeviceRig.h"

#include <km/standin/Pool.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

using namespace tessel;

namespace
{

// The fuzzer's bytes, read from the front; past the end every read is 0.
class ByteSource
{
public:
    explicit ByteSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint8_t Next()
    {
        if (m_at >= m_bytes.size())
        {
            return 0;
        }
        return m_bytes[m_at++];
    }
    bool Exhausted() const { return m_at >= m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "clock answers: %s\n", what);
        std::abort();
    }
}

// One answer: the device's own (mode 0), a stall, no answer, or an acknowledgement of up to the request's
// length whose bytes, for a read, come from the fuzzer.
usb::TransferResult Rewrite(ByteSource& source, const usb::SetupPacket& setup, std::span<std::uint8_t> data,
                            usb::TransferResult answer)
{
    const std::uint8_t mode = source.Next();
    switch (mode % 4)
    {
    case 0:
        return answer;
    case 1:
        return usb::TransferResult::Stall();
    case 2:
        return usb::TransferResult::NoResponse();
    default:
        break;
    }
    const std::size_t room = std::min<std::size_t>(data.size(), setup.wLength);
    const std::size_t length = room == 0 ? 0 : (mode >> 2) % (room + 1);
    if (setup.DeviceToHost())
    {
        for (std::size_t i = 0; i < length; ++i)
        {
            data[i] = source.Next();
        }
    }
    return usb::TransferResult::Ack(length);
}

bool Listed(const DeviceConfigRecord& config, ULONG rate)
{
    return std::find(config.SampleRates, config.SampleRates + config.SampleRateCount, rate) !=
           config.SampleRates + config.SampleRateCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint64_t mark = km::pool::Mark();
    {
        ByteSource source({data, size});
        driver_test::DeviceRig rig;
        rig.Device().SetClockAnswerRewriter(
            [&source](const usb::SetupPacket& setup, std::span<std::uint8_t> bytes,
                      usb::TransferResult answer) { return Rewrite(source, setup, bytes, answer); });
        if (rig.CreateModel())
        {
            if (NT_SUCCESS(rig.Start()))
            {
                UsbDeviceController& controller = rig.Controller();
                const DeviceConfigRecord& config = controller.Config();
                for (int step = 0; step < 16 && !source.Exhausted(); ++step)
                {
                    const std::uint8_t operation = source.Next();
                    if (operation % 2 == 0)
                    {
                        // A valid flag with an unreadable rate fails the query and keeps the flag: the clock
                        // check then takes the nominal rate.
                        bool valid = false;
                        ULONG rate = 0;
                        controller.QueryClock(&valid, &rate);
                    }
                    else if (config.SampleRateCount != 0)
                    {
                        const ULONG before = controller.Transport().NominalRate();
                        const ULONG index = (operation >> 1) % config.SampleRateCount;
                        const NTSTATUS status = controller.SetSampleRate(config.ConfigId, index);
                        const ULONG after = controller.Transport().NominalRate();
                        Require(NT_SUCCESS(status) || after == before,
                                "a refused rate changed the nominal rate");
                    }
                    const ULONG current = controller.GetCurrentSampleRate();
                    Require(current == 0 || Listed(config, current),
                            "the current rate is not one of the list");
                }
            }
            rig.Remove();
        }
    }
    Require(km::pool::LeaksSince(mark).empty(), "pool blocks left after removal");
    return 0;
}
