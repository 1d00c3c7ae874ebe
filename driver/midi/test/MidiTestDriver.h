// What the MIDI filter tests and their test driver share: the driver hands the test program plain
// entry points into the device's MIDI side, which stands in for the USB device controller.
#pragma once

struct MidiTestHooks
{
    void* Device;
    // Takes the next USB-MIDI event of output port 0 (any due time); 1 when one came.
    int (*NextPacket)(void* device, unsigned char packet[4]);
    // Hands a device event {code index number, 3 bytes} of input port 0 to the engine.
    int (*Deliver)(void* device, const unsigned char packet[4]);
    // How often the engine asked for MIDI transfers to start.
    int (*EnsureCalls)(void* device);
};

// Defined by the test program: the driver announces its device at Start (null hooks at Remove).
extern "C" void MidiTestDriverAttach(const MidiTestHooks* hooks);
