// The arithmetic of implicit feedback: the history of input packet sizes that the output packets repeat,
// the measured device rate, the sizing of one transfer slot's output packets, the compaction of a completed
// input transfer (with silence in place of failed packets), and the adaptation of the callback delay to how
// late completions arrive. The isochronous transfers use these; none of them touches a pipe.
#pragma once

#include <wdm.h>

constexpr ULONG HistoryEntries = 1024;
constexpr ULONG HistoryWindow = HistoryEntries - 1;
constexpr ULONG MaxSlotPackets = 32;
constexpr ULONG MinTransfersInFlight = 7;
constexpr ULONG MaxTransfersInFlight = 15;

// Transfers kept in flight for a callback delay: min(delay, 8) + 7, a negative delay counting as 0.
ULONG TransfersInFlight(LONG callbackDelay);
// Rounds each slot's primary transfer runs at a start before the other pipes join: 1, or (h - 1) / n + 1 when
// n transfers are fewer than the hold-back count h.
ULONG StartupRounds(ULONG transfersInFlight, ULONG holdBack);

// The sizes of the input packets, in sample frames, with the running average over the last 1023 of them.
class FeedbackHistory
{
public:
    VOID Reset();
    // Unread entries.
    ULONG Unread() const { return m_Write - m_Read; }
    bool HasRoom(ULONG packets) const { return m_Write - m_Read < HistoryWindow - packets; }
    VOID Record(SHORT frames);
    SHORT Next() { return m_Entries[m_Read++ & (HistoryEntries - 1)]; }
    ULONG WindowSum() const { return m_WindowSum; }
    ULONG WindowCount() const { return m_WindowCount; }

private:
    SHORT m_Entries[HistoryEntries] = {};
    ULONG m_Write = 0;
    ULONG m_Read = 0;
    ULONG m_WindowSum = 0;
    ULONG m_WindowCount = 0;
};

// Output packet sizing and the measured rate of one stream.
class PacketSizer
{
public:
    // highSpeed: 8 packets per USB frame (8000 per second), else 1 (1000 per second). maxPacketFrames: the
    // largest packet the output pipe carries, in sample frames (0: no limit).
    VOID Start(ULONG nominalRate, bool highSpeed, ULONG maxPacketFrames);

    // Sizes the packets of one USB frame; returns the packet count and the sample-frame total.
    ULONG SizeSlot(bool useHistory, FeedbackHistory& history, USHORT* sizes, ULONG* total);
    // Frames of a packet that stands in for a failed input packet: the nominal size with the fractional
    // step.
    ULONG SilenceFrames();
    // Takes the measured rate from the history's window once it holds 4 USB frames of entries.
    VOID UpdateMeasuredRate(const FeedbackHistory& history);

    ULONG MeasuredRate() const { return m_MeasuredRate; }
    ULONG Fraction() const { return m_Fraction; }
    ULONG PacketsPerSecond() const { return m_PacketsPerSecond; }
    ULONG PacketsPerFrame() const { return m_PacketsPerFrame; }

private:
    ULONG FractionalStep(ULONG base);

    ULONG m_NominalRate = 0;
    ULONG m_MeasuredRate = 0;
    ULONG m_Fraction = 0;
    ULONG m_Accumulator = 0;
    ULONG m_SilenceAccumulator = 0;
    ULONG m_PacketsPerSecond = 1000;
    ULONG m_PacketsPerFrame = 1;
    ULONG m_MaxPacketFrames = 0;
};

// One packet of a completed input transfer as the bus reports it.
struct InputPacket
{
    ULONG Offset;
    ULONG Length;
    LONG Status;
};

// Moves the data of each packet down behind the previous one so that the buffer holds the transfer's frames
// back to back; a failed or empty packet becomes silenceFrames(...) frames of zeros. Nothing is written past
// bufferBytes. frames[i] receives each packet's frame count. Returns the bytes of the compacted data and sets
// *failed when a packet was replaced.
template <typename SilenceSource>
ULONG CompactInputPackets(PUCHAR buffer, ULONG bufferBytes, const InputPacket* packets, ULONG packetCount,
                          ULONG bytesPerFrame, SilenceSource silenceFrames, ULONG* frames, bool* failed)
{
    ULONG used = 0;
    *failed = false;
    for (ULONG i = 0; i < packetCount; ++i)
    {
        const InputPacket& packet = packets[i];
        ULONG bytes = packet.Status < 0 ? 0 : packet.Length - packet.Length % bytesPerFrame;
        if (bytes != 0 && (packet.Offset > bufferBytes || bytes > bufferBytes - packet.Offset))
        {
            bytes = 0;
        }
        if (bytes == 0)
        {
            *failed = true;
            bytes = silenceFrames() * bytesPerFrame;
            if (bytes > bufferBytes - used)
            {
                bytes = (bufferBytes - used) / bytesPerFrame * bytesPerFrame;
            }
            RtlZeroMemory(buffer + used, bytes);
        }
        else
        {
            if (bytes > bufferBytes - used)
            {
                bytes = (bufferBytes - used) / bytesPerFrame * bytesPerFrame;
            }
            RtlMoveMemory(buffer + used, buffer + packet.Offset, bytes);
        }
        frames[i] = bytes / bytesPerFrame;
        used += bytes;
    }
    return used;
}

// PortCallbackDelay adaptation: the delay rises at once to the largest lateness seen and falls at most once
// per 300000 frames to the largest lateness of that window; nothing changes during a start's first 5000
// frames.
class LatenessTracker
{
public:
    static constexpr LONG StartWindow = -5000;
    static constexpr LONG LowerWindow = 300000;

    VOID Start()
    {
        m_Counter = StartWindow;
        m_WindowMaximum = 1;
    }
    // One steady-state completion of completedFrames USB frames that arrived lateness frames after its end.
    VOID Observe(LONG lateness, ULONG completedFrames, LONG* delay);

private:
    LONG m_Counter = StartWindow;
    LONG m_WindowMaximum = 1;
};
