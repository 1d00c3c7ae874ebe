// One outgoing MIDI message as the output ports queue it, and the chunks of writers' buffers a
// system-exclusive message holds.
#pragma once

#include <wdm.h>

#include "midi/MidiTables.h"

// A stretch of a writer's buffer holding system-exclusive bytes. The bytes are never copied: the
// chunk points into the writer's buffer, which stays locked until the chunk is released.
struct MidiDataChunk
{
    const UCHAR* Buffer;
    ULONG Start;
    ULONG ReadPosition;
    ULONG End;
    MidiDataChunk* Next;
};

class MidiPortOwner;

// One outgoing message. State: 0xFF empty; 0x91 status known, first data byte expected; 0x92 second
// data byte expected; a USB-MIDI code index number (2 to 15) for a complete short message; for
// system exclusive 0x84 with bit 4 set while the message is open and bits 0 and 1 counting the bytes
// held back in Bytes.
struct MidiOutMessage
{
    LONGLONG DueTime;
    UCHAR State;
    UCHAR Bytes[3];
    MidiDataChunk* Chunks;
    MidiDataChunk* LastChunk;
    MidiPortOwner* Owner;
    PVOID Cookie;
    MidiOutMessage* Previous;
    MidiOutMessage* Next;
    MidiOutMessage* ChainNext;
};

namespace MidiMessageState
{
constexpr UCHAR Empty = 0xFF;
constexpr UCHAR FirstDataByte = 0x91;
constexpr UCHAR SecondDataByte = 0x92;
constexpr UCHAR SysExOpen = 0x94;
constexpr UCHAR SysExOpenBit = 0x10;
constexpr UCHAR SysExHeldMask = 0x03;

constexpr bool IsSysEx(UCHAR state)
{
    return (state & 0x8C) == 0x84;
}
// A short message that can be sent: a code index number of a complete message.
constexpr bool IsCompleteShort(UCHAR state, UCHAR status)
{
    return state == 2 || state == 3 || (state >= 8 && state <= 15) || (state == 5 && status != MidiSysExEnd);
}
} // namespace MidiMessageState
