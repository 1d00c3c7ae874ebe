// The MIDI 1.0 and USB-MIDI tables of the byte streams: message lengths by status byte, the USB-MIDI
// code index number of a status, and the MIDI bytes an event code carries.
#pragma once

#include <wdm.h>

// A USB-MIDI event as the engine passes it to and from the controller: byte 0 is the event code (a
// USB-MIDI code index number 0 to 15; the controller adds and strips the cable number), bytes 1 to 3
// the MIDI bytes. Codes 0x88 to 0x8B mark a raw event carrying (code - 0x88) MIDI bytes.
struct MidiEvent
{
    UCHAR Code;
    UCHAR Bytes[3];
};
static_assert(sizeof(MidiEvent) == 4, "MidiEvent layout");

// Code 0xFF with three zero bytes: no packet.
constexpr UCHAR MidiEmptyEventCode = 0xFF;
constexpr MidiEvent EmptyMidiEvent = {MidiEmptyEventCode, {0, 0, 0}};
// StatusToMidiCodeIndex of a byte that starts no message of its own.
constexpr UCHAR MidiNoCodeIndex = 0xFF;

constexpr UCHAR MidiSysExStart = 0xF0;
constexpr UCHAR MidiSysExEnd = 0xF7;
constexpr UCHAR MidiFirstRealTime = 0xF8;

constexpr bool IsMidiStatus(UCHAR byte)
{
    return (byte & 0x80) != 0;
}

// Bytes of the whole message that the status byte starts; 0 for data bytes, 0xF0 and the undefined
// statuses 0xF4, 0xF5, 0xF9, 0xFD.
constexpr ULONG MidiMessageLength(UCHAR status)
{
    if (status < 0x80)
    {
        return 0;
    }
    if (status < 0xF0)
    {
        return (status >= 0xC0 && status <= 0xDF) ? 2 : 3;
    }
    switch (status)
    {
    case 0xF2:
        return 3;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF6:
    case 0xF7:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default:
        return 0;
    }
}

// The USB-MIDI code index number of a message starting with status; MidiNoCodeIndex for data bytes,
// 0xF0 and the undefined statuses.
constexpr UCHAR StatusToMidiCodeIndex(UCHAR status)
{
    if (status < 0x80)
    {
        return MidiNoCodeIndex;
    }
    if (status < 0xF0)
    {
        return static_cast<UCHAR>(status >> 4);
    }
    switch (status)
    {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF7:
        return 5;
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 15;
    default:
        return MidiNoCodeIndex;
    }
}

// MIDI bytes carried by an event of the code: USB-MIDI code index numbers, raw codes 0x88 to 0x8B
// and the parser states 0x91 and 0x92.
constexpr ULONG MidiEventByteCount(ULONG code)
{
    switch (code)
    {
    case 5:
    case 15:
    case 0x89:
    case 0x91:
        return 1;
    case 2:
    case 6:
    case 12:
    case 13:
    case 0x8A:
    case 0x92:
        return 2;
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 0x8B:
        return 3;
    default:
        return (code >= 128 && code <= 254 && code != 0x88) ? (code & 3) : 0;
    }
}
