/*
 * Forwards MIDI traffic to and from the simulated device of the loaded driver image and puts its
 * times on the millisecond scale of NowMs.
 */
#include "midi/test/MidiUsbTestRig.h"

#include <TesselDevice.h>
#include <core/Clock.h>

namespace tessel::midi_test
{

MidiUsbTestRig::MidiUsbTestRig() : m_image(DRIVER_IMAGE_PATH) {}

int64_t MidiUsbTestRig::NowMs() const
{
    return core::Clock::Get().Now() / core::kTimePerMillisecond;
}

void MidiUsbTestRig::QueueMidiIn(const std::vector<UsbMidiPacket>& packets)
{
    m_image.Device().QueueMidiIn(packets);
}

void MidiUsbTestRig::QueueMidiInRaw(const std::vector<uint8_t>& bytes)
{
    m_image.Device().QueueMidiInRaw(bytes);
}

void MidiUsbTestRig::SetMidiLoopback(bool on)
{
    m_image.Device().SetMidiLoopback(on);
}

std::vector<MidiOutTransfer> MidiUsbTestRig::MidiOut() const
{
    std::vector<MidiOutTransfer> transfers;
    // Eight microframes make one millisecond and the division rounds down: a record at microframe
    // 8015 is reported at 1001 ms.
    for (const sim::MidiOutRecord& record : m_image.Device().MidiOutRecords())
    {
        // Microframes count from interrupt time 0.
        transfers.push_back({static_cast<int64_t>(record.when / 8), record.bytes});
    }
    return transfers;
}

} // namespace tessel::midi_test
