// libFuzzer target: what a device's MIDI input pipe delivers (USB-MIDI event packets of any cable and code,
// system exclusive cut anywhere, raw bytes in any order) reaches the readers of every input port, read with
// buffers of any size, without a read past a buffer, a lost pool block or a queue left inconsistent.
#include "midi/EngineObject.h"
#include "midi/MidiDeviceSide.h"

#include <km/standin/Pool.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

class Controller final : public MidiControllerLink
{
public:
    void EnsureMidiRunning(ULONG) override {}
    bool IsMidiRunning() override { return false; }
    void SetMidiConfig(const MidiConfigRecord&) override {}
};

// Takes every other message directly, as a reader with a pending read does; the rest are queued.
class Reader final : public MidiReaderCallbacks
{
public:
    LONG OnMidiInput(MidiInputEndpoint*, LONGLONG, const UCHAR*, ULONG count, bool) override
    {
        if (count == 0)
            __builtin_trap(); // an empty message
        return (m_taken++ & 1) != 0 ? 0 : 1;
    }
    void OnDataAvailable(MidiInputEndpoint*) override {}
    void OnConfigurationChanged(MidiInputEndpoint*, LONG) override {}

private:
    unsigned m_taken = 0;
};

const WCHAR* const kPortNames[2] = {L"Corvid Tessel", L"Private"};
const LONG kPortIds[2] = {0, -1};

// Reads up to `reads` messages into a buffer of `size` bytes, guarded on both sides.
void ReadFrom(MidiInputEndpoint* input, ULONG size, int reads)
{
    constexpr UCHAR kGuard = 0xA5;
    std::vector<UCHAR> buffer(size + 16, kGuard);
    for (int i = 0; i < reads; ++i)
    {
        LONGLONG time = 0;
        bool isShort = false;
        const LONG result = input->Read(&time, buffer.data() + 8, size, &isShort);
        if (result > static_cast<LONG>(size) || (result > 0 && isShort && result > 3))
            __builtin_trap(); // more than the buffer holds, or a short message longer than one
        for (std::size_t at = 0; at < 8; ++at)
        {
            if (buffer[at] != kGuard || buffer[size + 8 + at] != kGuard)
                __builtin_trap(); // written outside the buffer
        }
        if (result <= 0)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint64_t mark = tessel::km::pool::Mark();
    {
        Controller controller;
        MidiDeviceSide* side = nullptr;
        if (MidiDeviceSide::Create(&controller, 2, 2, &side) != STATUS_SUCCESS)
            return 0;
        {
            EngineObject engine(side);
            MidiConfigRecord config{};
            config.ConfigId = 3;
            config.InputPortCount = 2;
            config.InputPortNames = kPortNames;
            config.InputPortIds = kPortIds;
            config.OutputPortCount = 2;
            config.OutputPortNames = kPortNames;
            config.OutputPortIds = kPortIds;
            side->ApplyMidiConfig(config);

            Reader reader;
            MidiInputEndpoint* inputs[2] = {engine.OpenInputEndpoint(&reader, 0),
                                            engine.OpenInputEndpoint(&reader, 1)};
            for (MidiInputEndpoint* input : inputs)
                engine.SetInputEndpointRunning(input, true);

            // Each round: a control byte (the reads that follow and their buffer size), then up to four
            // packets as the pipe delivers them: cable in the high nibble, code in the low one.
            LONGLONG time = 0;
            for (std::size_t at = 0; at < size;)
            {
                const UCHAR control = data[at++];
                for (int packet = 0; packet < 4 && at + 4 <= size; ++packet, at += 4)
                {
                    const UCHAR bytes[4] = {static_cast<UCHAR>(data[at] & 0x0F), data[at + 1], data[at + 2],
                                            data[at + 3]};
                    side->DeliverInput(time, data[at] >> 4, bytes);
                }
                ReadFrom(inputs[control & 1], (control >> 1) & 0x0F, control >> 5);
                time += 10000;
            }
            for (MidiInputEndpoint* input : inputs)
            {
                ReadFrom(input, 16, 1000);
                engine.SetInputEndpointRunning(input, false);
                engine.CloseInputEndpoint(input);
            }
        }
        side->Teardown();
    }
    if (!tessel::km::pool::LeaksSince(mark).empty())
        __builtin_trap(); // an entry or a piece of system exclusive was lost
    return 0;
}
