/*
 * Converts between MIDI bytes and the two framings of kernel-streaming MIDI, KSMUSICFORMAT and
 * DirectMusic events. The readers take one event per call, and the caller feeds NextOffset back in
 * as the next offset until a read returns false. Event bytes are not copied but point into the
 * frame, which must outlive them. The fillers write a single event and return the bytes used, or 0
 * with the frame untouched when it does not fit.
 */
#include "streams/MidiFrameFormats.h"

namespace
{

constexpr ULONG ShortMessageByteCount = 12;
// Equals the 8-byte header plus 12 data bytes of a short message, so with beforeVista set every
// successful fill reports the same size.
constexpr ULONG BeforeVistaDataUsed = 20;

// The event headers' sizes as the ULONG byte counts of a frame.
constexpr ULONG MusicFormatHeaderBytes = sizeof(KSMUSICFORMAT);
constexpr ULONG DirectMusicHeaderBytes = sizeof(DMUS_EVENTHEADER);

// The alignment must be a power of two: RoundUp(5, 4) is (5 + 3) & ~3 = 8, and 8 stays 8.
constexpr ULONG RoundUp(ULONG value, ULONG alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

bool ReadMusicFormatEvent(const UCHAR* frame, ULONG frameBytes, ULONG offset, LONGLONG* runningTime,
                          MidiFrameEvent* event)
{
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (offset > frameBytes || frameBytes - offset < MusicFormatHeaderBytes)
    {
        return false;
    }
    // Copied out because the frame gives no guarantee of alignment at this offset.
    KSMUSICFORMAT header;
    RtlCopyMemory(&header, frame + offset, sizeof(header));
    const ULONG left = frameBytes - offset - MusicFormatHeaderBytes;
    if (header.ByteCount > left)
    {
        return false;
    }
    *runningTime += static_cast<LONGLONG>(header.TimeDeltaMs) * 10000;
    event->Time = *runningTime;
    event->Bytes = frame + offset + MusicFormatHeaderBytes;
    event->ByteCount = header.ByteCount;
    // Events are padded to 4 bytes; the padding of the last event may be missing.
    const ULONG padded = RoundUp(header.ByteCount, 4);
    // With 3 data bytes in an 11-byte frame, left is 3 and padded is 4, so the next offset is 8 +
    // 3 = 11, the frame's end.
    event->NextOffset = offset + MusicFormatHeaderBytes + (padded <= left ? padded : left);
    return true;
}

bool ReadDirectMusicEvent(const UCHAR* frame, ULONG frameBytes, ULONG offset, LONGLONG presentationTime,
                          MidiFrameEvent* event)
{
    if (offset > frameBytes || frameBytes - offset < DirectMusicHeaderBytes)
    {
        return false;
    }
    DMUS_EVENTHEADER header;
    RtlCopyMemory(&header, frame + offset, sizeof(header));
    const ULONG left = frameBytes - offset - DirectMusicHeaderBytes;
    if (header.cbEvent > left)
    {
        return false;
    }
    // Each delta counts from the presentation time, not from the previous event as in the other
    // format.
    event->Time = presentationTime + header.rtDelta;
    event->Bytes = frame + offset + DirectMusicHeaderBytes;
    event->ByteCount = header.cbEvent;
    // Here header and data are padded together: 20 + 3 = 23 rounds up to 24.
    const ULONG padded = RoundUp(DirectMusicHeaderBytes + header.cbEvent, 8);
    event->NextOffset = offset + (padded <= frameBytes - offset ? padded : frameBytes - offset);
    return true;
}

ULONG FillMusicFormatFrame(UCHAR* frame, ULONG frameBytes, ULONG timeDeltaMs, const UCHAR* bytes, ULONG count,
                           bool isShort, bool beforeVista)
{
    const ULONG byteCount = isShort ? ShortMessageByteCount : count;
    if (count > byteCount || frameBytes < sizeof(KSMUSICFORMAT) + byteCount)
    {
        return 0;
    }
    // Clears the unused tail of a short message, so no stale bytes go out.
    RtlZeroMemory(frame, sizeof(KSMUSICFORMAT) + byteCount);
    const KSMUSICFORMAT header = {timeDeltaMs, byteCount};
    RtlCopyMemory(frame, &header, sizeof(header));
    RtlCopyMemory(frame + sizeof(header), bytes, count);
    if (beforeVista && !isShort)
    {
        return BeforeVistaDataUsed;
    }
    return sizeof(KSMUSICFORMAT) + byteCount;
}

ULONG FillDirectMusicFrame(UCHAR* frame, ULONG frameBytes, const UCHAR* bytes, ULONG count, bool isShort)
{
    const ULONG dataUsed = RoundUp(sizeof(DMUS_EVENTHEADER) + count, 8);
    if (frameBytes < dataUsed)
    {
        return 0;
    }
    RtlZeroMemory(frame, dataUsed);
    DMUS_EVENTHEADER header{};
    header.cbEvent = count;
    header.dwFlags = isShort ? DMUS_KEF_EVENT_COMPLETE : DMUS_KEF_EVENT_INCOMPLETE;
    RtlCopyMemory(frame, &header, sizeof(header));
    RtlCopyMemory(frame + sizeof(header), bytes, count);
    return dataUsed;
}
