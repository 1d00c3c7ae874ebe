// Pool tags of the MIDI byte streams, written as they read in a pool dump (first character in the
// least significant byte).
#pragma once

#include <wdm.h>

constexpr ULONG MidiPoolTag(const char (&text)[5])
{
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) |
           static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

constexpr ULONG MidiTagObject = MidiPoolTag("PcNw");     // messages, chunks, endpoints, ports, queues
constexpr ULONG MidiTagSysExBlock = MidiPoolTag("BxSw"); // blocks of system-exclusive input
constexpr ULONG MidiTagPortTable = MidiPoolTag("AdPw");  // the table of output ports
