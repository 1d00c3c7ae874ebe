// The frame formats of the MIDI pins: MIDI byte streams with KSMUSICFORMAT event headers, and
// DirectMusic with DMUS_EVENTHEADER event headers.
#pragma once

#include "KsMediaHeaders.h"
#include <dmusicks.h>

enum class MidiDataMode : ULONG
{
    MusicFormat = 0, // KSDATAFORMAT_SUBTYPE_MIDI
    DirectMusic = 1, // KSDATAFORMAT_SUBTYPE_DIRECTMUSIC
};

// One event read from a render frame.
struct MidiFrameEvent
{
    LONGLONG Time;      // 100-ns units
    const UCHAR* Bytes; // inside the frame
    ULONG ByteCount;
    ULONG NextOffset; // where the next event's header starts
};

// Reads the event whose header starts at offset of a KSMUSICFORMAT frame; *runningTime (the frame's
// presentation time before the first event) advances by the event's TimeDeltaMs. False when no
// whole header fits or the event claims more bytes than the frame holds: the rest of the frame is
// not read.
bool ReadMusicFormatEvent(const UCHAR* frame, ULONG frameBytes, ULONG offset, LONGLONG* runningTime,
                          MidiFrameEvent* event);
// Reads the event at offset of a DirectMusic frame: its time is presentationTime + rtDelta. False
// as above.
bool ReadDirectMusicEvent(const UCHAR* frame, ULONG frameBytes, ULONG offset, LONGLONG presentationTime,
                          MidiFrameEvent* event);

// Header bytes in front of a captured event.
constexpr ULONG MidiCaptureHeaderBytes(MidiDataMode mode)
{
    return mode == MidiDataMode::MusicFormat ? sizeof(KSMUSICFORMAT) : sizeof(DMUS_EVENTHEADER);
}

// Writes one captured event (a short message, or a piece of system exclusive) into a frame;
// returns the frame's DataUsed, or 0 when the frame is too small. KSMUSICFORMAT reports ByteCount 12
// for every short message (its bytes followed by zeros), as the system's MIDI capture expects.
ULONG FillMusicFormatFrame(UCHAR* frame, ULONG frameBytes, ULONG timeDeltaMs, const UCHAR* bytes, ULONG count,
                           bool isShort, bool beforeVista);
ULONG FillDirectMusicFrame(UCHAR* frame, ULONG frameBytes, const UCHAR* bytes, ULONG count, bool isShort);
