// The simulated Tessel on the simulated USB bus, in virtual time with a fresh registry, and the driver
// image loaded for it by the Plug and Play manager. Free of the Windows headers, so that the
// client side of a test sees only user mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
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
    ~MidiUsbTestRig();
    MidiUsbTestRig(const MidiUsbTestRig&) = delete;
    MidiUsbTestRig& operator=(const MidiUsbTestRig&) = delete;

    bool Arrived() const;
    void AdvanceMs(int64_t ms);
    // Interrupt time in milliseconds.
    int64_t NowMs() const;

    // The device's MIDI port.
    void QueueMidiIn(const std::vector<UsbMidiPacket>& packets);
    void QueueMidiInRaw(const std::vector<uint8_t>& bytes);
    void SetMidiLoopback(bool on);
    std::vector<MidiOutTransfer> MidiOut() const;
    size_t QueuedMidiIn() const;

    // Unplugs the device, lets the driver unload and answers the pool it left ("" when none). Every
    // client must have closed.
    std::string Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tessel::midi_test
