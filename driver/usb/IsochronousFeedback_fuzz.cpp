// libFuzzer target: what a completed input transfer reports (each packet's offset, length and status, and the
// bytes the device sent) is compacted without writing past the buffer, and the packet sizes it yields drive
// the measured rate and the output packets' sizes without overflow, whatever the device sent.
#include "usb/IsochronousFeedback.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Takes the next bytes of the input, zeros once it is used up.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    template <typename T> T Take()
    {
        T value{};
        const std::size_t count = m_size - m_at < sizeof(T) ? m_size - m_at : sizeof(T);
        std::memcpy(&value, m_data + m_at, count);
        m_at += count;
        return value;
    }
    std::vector<UCHAR> Rest() const { return std::vector<UCHAR>(m_data + m_at, m_data + m_size); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    const ULONG bytesPerFrame = input.Take<UCHAR>() % 32 + 1;
    const ULONG packetCount = input.Take<UCHAR>() % MaxSlotPackets + 1;
    const ULONG silence = input.Take<UCHAR>();
    const bool highSpeed = (input.Take<UCHAR>() & 1) != 0;
    std::vector<InputPacket> packets(packetCount);
    for (InputPacket& packet : packets)
    {
        packet.Offset = input.Take<ULONG>();
        packet.Length = input.Take<ULONG>();
        packet.Status = input.Take<LONG>();
    }
    std::vector<UCHAR> buffer = input.Rest();
    if (buffer.empty())
    {
        return 0; // a transfer always has its buffer
    }
    std::vector<ULONG> frames(packetCount);
    bool failed = false;
    const ULONG used = CompactInputPackets(
        buffer.data(), static_cast<ULONG>(buffer.size()), packets.data(), packetCount, bytesPerFrame,
        [silence] { return silence; }, frames.data(), &failed);
    if (used > buffer.size())
    {
        __builtin_trap();
    }

    // The packets' frame counts as the feedback that sizes the output.
    FeedbackHistory history;
    history.Reset();
    PacketSizer sizer;
    sizer.Start(48000, highSpeed, 0);
    for (ULONG round = 0; round < 64 && history.HasRoom(packetCount); ++round)
    {
        for (ULONG i = 0; i < packetCount; ++i)
        {
            history.Record(static_cast<SHORT>(frames[i]));
        }
        sizer.UpdateMeasuredRate(history);
        USHORT sizes[MaxSlotPackets];
        ULONG total = 0;
        sizer.SizeSlot(true, history, sizes, &total);
    }
    return 0;
}
