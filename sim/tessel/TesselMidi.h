// The Tessel's USB-MIDI port: event packets for the host from a queue, packets from the host recorded, and an
// optional loopback of the one into the other. Not locked: the device serialises calls.
#pragma once

#include <UsbDevice.h>

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tessel::sim
{

using MidiEventPacket = std::array<uint8_t, 4>;

struct MidiOutRecord
{
    usb::Microframe when;
    std::vector<uint8_t> bytes; // as the host sent them
};

class TesselMidi
{
public:
    // Whole event packets for the host, delivered as many per transfer as fit.
    void QueuePackets(std::span<const MidiEventPacket> packets);
    // Bytes delivered as they are, in a transfer of their own (for packets that are not whole).
    void QueueRaw(std::vector<uint8_t> bytes);
    void SetLoopback(bool on) { loopback_ = on; }
    // Once the queue is empty, every IN transfer carries system-exclusive data that never ends.
    void SetEndlessSysEx(bool on);
    void SetOutNak(bool on) { outNak_ = on; }

    usb::TransferResult In(std::span<uint8_t> buffer);
    usb::TransferResult Out(usb::Microframe when, std::span<const uint8_t> data);

    const std::vector<MidiOutRecord>& OutRecords() const { return records_; }
    size_t QueuedPackets() const;

private:
    struct Chunk
    {
        std::vector<uint8_t> bytes;
        bool raw;
    };
    std::deque<Chunk> queue_;
    bool loopback_ = false;
    bool endlessSysEx_ = false;
    bool sysExStarted_ = false;
    uint8_t sysExByte_ = 0;
    bool outNak_ = false;
    std::vector<MidiOutRecord> records_;
};

} // namespace tessel::sim
