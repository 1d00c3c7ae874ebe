// The driver image on the simulated Tessel (ImageTestRig) with the device's MIDI port at hand: what it
// is sent and what it sends. Free of the Windows headers, so that the client side of a test sees only
// user mode.
#pragma once

#include "testing/ImageTestRig.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tessel::midi_test
{

using UsbMidiPacket = std::array<uint8_t, 4>;

struct MidiOutTransfer
{
    int64_t timeMs; // USB time of the transfer on the wire
    std::vector<uint8_t> bytes;
};

class MidiUsbTestRig
{
public:
    MidiUsbTestRig();

    driver_test::ImageTestRig& Image() { return m_image; }
    // Interrupt time in milliseconds.
    int64_t NowMs() const;

    // The device's MIDI port.
    void QueueMidiIn(const std::vector<UsbMidiPacket>& packets);
    void QueueMidiInRaw(const std::vector<uint8_t>& bytes);
    void SetMidiLoopback(bool on);
    std::vector<MidiOutTransfer> MidiOut() const;

private:
    driver_test::ImageTestRig m_image;
};

} // namespace tessel::midi_test
