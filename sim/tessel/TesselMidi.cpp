/*
 * Serves the host's MIDI transfers from a queue of byte chunks and keeps a record of what the host
 * sends. Packets queued one after another share a chunk that IN transfers drain from the front,
 * while raw bytes get a chunk that a single transfer uses up. With loopback on, an accepted OUT
 * transfer feeds the same queue, so its packets return after whatever is already waiting.
 */
#include "TesselMidi.h"

#include <algorithm>
#include <cstring>

namespace tessel::sim
{

void TesselMidi::QueuePackets(std::span<const MidiEventPacket> packets)
{
    // A raw chunk at the back is never extended, which keeps its transfer boundary and the order
    // of queuing.
    if (queue_.empty() || queue_.back().raw)
        queue_.push_back({{}, false});
    auto& bytes = queue_.back().bytes;
    for (const auto& p : packets)
        bytes.insert(bytes.end(), p.begin(), p.end());
}

void TesselMidi::QueueRaw(std::vector<uint8_t> bytes)
{
    queue_.push_back({std::move(bytes), true});
}

// Each call rewinds the generator, even when it was already on, so the next generated data opens a
// new message with 0xF0.
void TesselMidi::SetEndlessSysEx(bool on)
{
    endlessSysEx_ = on;
    sysExStarted_ = false;
    sysExByte_ = 0;
}

size_t TesselMidi::QueuedPackets() const
{
    size_t bytes = 0;
    for (const auto& c : queue_)
        bytes += c.bytes.size();
    // Raw bytes count too, rounded down over the total: two packets and 6 raw bytes give 14 / 4 =
    // 3.
    return bytes / 4;
}

usb::TransferResult TesselMidi::In(std::span<uint8_t> buffer)
{
    // Rounding down keeps a packet from being split across transfers: a 510-byte buffer takes 508
    // bytes.
    size_t room = buffer.size() / 4 * 4;
    if (!queue_.empty())
    {
        Chunk& front = queue_.front();
        size_t n = std::min(front.raw ? buffer.size() : room, front.bytes.size());
        std::memcpy(buffer.data(), front.bytes.data(), n);
        // A packet chunk stays in front until its last byte is sent: 600 bytes leave a 512-byte
        // buffer as 512, then 88.
        if (front.raw || n == front.bytes.size())
            queue_.pop_front();
        else
            front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<ptrdiff_t>(n));
        return usb::TransferResult::Ack(n);
    }
    if (endlessSysEx_ && room)
    {
        for (size_t at = 0; at < room; at += 4)
        {
            buffer[at] = 0x04; // cable 0, system exclusive starts or continues
            // The first packet is 04 F0 00 01 and the next 04 02 03 04. The mask wraps data bytes
            // from 0x7F to 0, since MIDI reserves values with the high bit for status bytes.
            for (size_t i = 1; i < 4; ++i)
            {
                if (!sysExStarted_)
                {
                    buffer[at + i] = 0xF0;
                    sysExStarted_ = true;
                    continue;
                }
                buffer[at + i] = sysExByte_;
                sysExByte_ = static_cast<uint8_t>((sysExByte_ + 1) & 0x7F);
            }
        }
        return usb::TransferResult::Ack(room);
    }
    return usb::TransferResult::Nak();
}

usb::TransferResult TesselMidi::Out(usb::Microframe when, std::span<const uint8_t> data)
{
    // Refusing before the record is made means a transfer the host retries is recorded once, when
    // it is accepted.
    if (outNak_)
        return usb::TransferResult::Nak();
    records_.push_back({when, std::vector<uint8_t>(data.begin(), data.end())});
    if (loopback_)
    {
        std::vector<MidiEventPacket> packets;
        // Trailing bytes short of a whole packet are recorded above but not looped back.
        for (size_t at = 0; at + 4 <= data.size(); at += 4)
            packets.push_back({data[at], data[at + 1], data[at + 2], data[at + 3]});
        QueuePackets(packets);
    }
    return usb::TransferResult::Ack(data.size());
}

} // namespace tessel::sim
