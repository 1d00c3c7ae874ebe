// Test helpers shared by the MIDI byte-stream tests.
#pragma once

#include <array>
#include <vector>

#include "midi/MidiOutPort.h"

using Packet = std::array<UCHAR, 4>;
using Packets = std::vector<Packet>;

// Takes every event the port has due at now.
inline Packets DrainPort(MidiOutPort& port, LONGLONG now, LONGLONG* lastWait = nullptr)
{
    Packets packets;
    for (int guard = 0; guard < 100000; ++guard)
    {
        MidiEvent event;
        LONGLONG wait;
        port.NextPacket(now, &event, &wait);
        if (lastWait != nullptr)
        {
            *lastWait = wait;
        }
        if (event.Code == MidiEmptyEventCode)
        {
            break;
        }
        packets.push_back({event.Code, event.Bytes[0], event.Bytes[1], event.Bytes[2]});
    }
    return packets;
}
