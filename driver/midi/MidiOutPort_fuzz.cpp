// libFuzzer target: raw MIDI bytes from outside writers, cut into writes anywhere, from two writers, with
// drains and cancellations between them, become USB-MIDI events without a pool block left behind or a
// released buffer read.
#include "midi/MidiOutPort.h"

#include <km/standin/Pool.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace
{

class Owner final : public MidiPortOwner
{
public:
    MidiWriterContext* GetWriterContext(PVOID cookie) override { return &m_contexts[cookie]; }
    void OnChunkReleased(PVOID, const UCHAR*) override {}
    HRESULT RegisterWrite(PVOID, ULONG, const UCHAR*) override { return S_OK; }

private:
    std::map<PVOID, MidiWriterContext> m_contexts;
};

void Drain(MidiOutPort& port, LONGLONG now)
{
    for (int guard = 0; guard < 100000; ++guard)
    {
        MidiEvent event;
        LONGLONG wait = 0;
        port.NextPacket(now, &event, &wait);
        if (event.Code == MidiEmptyEventCode)
        {
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint64_t mark = tessel::km::pool::Mark();
    {
        Owner owner;
        MidiMessagePool pool;
        MidiOutPort port(&owner, &pool);
        // The writers' buffers stay until the port has let go of them, as a locked buffer does.
        std::vector<std::vector<UCHAR>> writes;
        const PVOID writers[2] = {reinterpret_cast<PVOID>(0x1000), reinterpret_cast<PVOID>(0x2000)};
        LONGLONG time = 0;
        for (std::size_t at = 0; at < size;)
        {
            // A control byte: the write's length (0 to 31), its writer, then a drain or a cancellation.
            const UCHAR control = data[at++];
            const std::size_t length = std::min<std::size_t>(control & 0x1F, size - at);
            const PVOID writer = writers[(control >> 5) & 1];
            if (length != 0)
            {
                writes.emplace_back(data + at, data + at + length);
                port.Write(time, writes.back().data(), static_cast<ULONG>(length), writer);
                at += length;
            }
            if ((control & 0x40) != 0)
            {
                Drain(port, time);
            }
            if ((control & 0x80) != 0)
            {
                port.CancelWriter(writer);
            }
            time += 10000; // 1 ms
        }
        Drain(port, time + 10000000);
    }
    if (!tessel::km::pool::LeaksSince(mark).empty())
    {
        __builtin_trap(); // a message or chunk of the pool was lost
    }
    return 0;
}
