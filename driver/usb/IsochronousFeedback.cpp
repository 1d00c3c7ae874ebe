/*
 * Turns the sizes of received packets into the sizes of packets to send. FeedbackHistory stores
 * the input sizes, PacketSizer repeats them or falls back to the measured rate, and
 * LatenessTracker adapts the callback delay that sets how many transfers stay in flight.
 * PacketSizer::Start must run before sizing, and the history needs entries before the measured
 * rate can move off the nominal one.
 */
#include "usb/IsochronousFeedback.h"

ULONG TransfersInFlight(LONG callbackDelay)
{
    // Clamped before the cast, since a negative delay would turn into a huge unsigned one. Delays
    // of -3, 5 and 20 give 7, 12 and 15 transfers.
    const ULONG delay = callbackDelay < 0 ? 0 : static_cast<ULONG>(callbackDelay);
    return (delay < 8 ? delay : 8) + MinTransfersInFlight;
}

ULONG StartupRounds(ULONG transfersInFlight, ULONG holdBack)
{
    if (transfersInFlight == 0 || transfersInFlight >= holdBack)
    {
        return 1;
    }
    // Division rounded up: a hold-back of 20 with 7 transfers gives 19 / 7 + 1 = 3 rounds, which
    // cover 21.
    return (holdBack - 1) / transfersInFlight + 1;
}

VOID FeedbackHistory::Reset()
{
    // The entries themselves can stay, because the zeroed counters keep old ones from being read
    // or summed.
    m_Write = 0;
    m_Read = 0;
    m_WindowSum = 0;
    m_WindowCount = 0;
}

VOID FeedbackHistory::Record(SHORT frames)
{
    const ULONG index = m_Write & (HistoryEntries - 1);
    m_Entries[index] = frames;
    ++m_Write;
    m_WindowSum += static_cast<ULONG>(frames);
    if (m_WindowCount == HistoryWindow)
    {
        // The entry that just left the last 1023: the one after the newest, which the next write reuses.
        m_WindowSum -= static_cast<ULONG>(m_Entries[(index + 1) & (HistoryEntries - 1)]);
    }
    else
    {
        ++m_WindowCount;
    }
}

VOID PacketSizer::Start(ULONG nominalRate, bool highSpeed, ULONG maxPacketFrames)
{
    m_NominalRate = nominalRate;
    m_MeasuredRate = nominalRate;
    m_PacketsPerFrame = highSpeed ? 8 : 1;
    m_PacketsPerSecond = highSpeed ? 8000 : 1000;
    m_Fraction = nominalRate % m_PacketsPerSecond;
    m_Accumulator = 0;
    m_SilenceAccumulator = 0;
    m_MaxPacketFrames = maxPacketFrames;
}

ULONG PacketSizer::FractionalStep(ULONG base)
{
    // Carries the remainder between packets so that the average is exact. For 44100 at 8000
    // packets per second the base is 5 and the fraction 4100: the accumulator reaches 4100, then
    // 8200, which yields a 6 and leaves 200.
    m_Accumulator += m_Fraction;
    if (m_Accumulator >= m_PacketsPerSecond)
    {
        m_Accumulator -= m_PacketsPerSecond;
        return base + 1;
    }
    return base;
}

ULONG PacketSizer::SizeSlot(bool useHistory, FeedbackHistory& history, USHORT* sizes, ULONG* total)
{
    const ULONG base = m_MeasuredRate / m_PacketsPerSecond;
    // A history entry is believed only near the measured size and within what the pipe carries.
    ULONG upper = base + 2;
    if (m_MaxPacketFrames != 0 && m_MaxPacketFrames < upper)
    {
        upper = m_MaxPacketFrames;
    }
    // Full speed takes small entries as they are; high speed also refuses sizes far below the measured one.
    const ULONG lower = m_PacketsPerFrame == 1 || base <= 2 ? 0 : base - 2;
    // History serves the whole slot or none of it, so a slot never runs out of entries halfway.
    const bool fromHistory = useHistory && history.Unread() >= m_PacketsPerFrame;
    ULONG sum = 0;
    for (ULONG i = 0; i < m_PacketsPerFrame; ++i)
    {
        ULONG size = 0;
        if (fromHistory)
        {
            const SHORT entry = history.Next();
            if (entry <= 0)
            {
                size = m_PacketsPerFrame == 1 ? base : FractionalStep(base);
            }
            else
            {
                size = static_cast<ULONG>(entry);
            }
            // At 96000 and high speed the base is 12, so without a smaller pipe limit sizes from
            // 10 to 14 pass. A refused entry is still consumed.
            if (size < lower || size > upper)
            {
                size = base;
            }
        }
        else
        {
            size = FractionalStep(base);
        }
        sizes[i] = static_cast<USHORT>(size);
        sum += size;
    }
    *total = sum;
    return m_PacketsPerFrame;
}

ULONG PacketSizer::SilenceFrames()
{
    const ULONG base = m_NominalRate / m_PacketsPerSecond;
    // A separate accumulator keeps silence from shifting the rounding of the output packets.
    m_SilenceAccumulator += m_Fraction;
    if (m_SilenceAccumulator >= m_PacketsPerSecond)
    {
        m_SilenceAccumulator -= m_PacketsPerSecond;
        return base + 1;
    }
    return base;
}

VOID PacketSizer::UpdateMeasuredRate(const FeedbackHistory& history)
{
    if (history.WindowCount() < 4 * m_PacketsPerFrame)
    {
        return;
    }
    // Widened to 64 bits so that large sums cannot overflow. At high speed, 32 entries totalling
    // 192 give 192 * 8000 / 32 = 48000.
    m_MeasuredRate = static_cast<ULONG>(static_cast<ULONG64>(history.WindowSum()) * m_PacketsPerSecond /
                                        history.WindowCount());
    m_Fraction = m_MeasuredRate % m_PacketsPerSecond;
}

VOID LatenessTracker::Observe(LONG lateness, ULONG completedFrames, LONG* delay)
{
    m_Counter += static_cast<LONG>(completedFrames);
    // The counter starts negative, so lateness during the start phase is ignored until it reaches
    // zero.
    if (m_Counter < 0)
    {
        return;
    }
    if (lateness > *delay)
    {
        *delay = lateness;
        // A rise opens a new window, so the delay can fall again only after a full window without
        // another rise.
        m_Counter = 0;
        m_WindowMaximum = 1;
        return;
    }
    if (lateness > m_WindowMaximum)
    {
        m_WindowMaximum = lateness;
    }
    if (m_Counter >= LowerWindow)
    {
        // With a delay of 6 and a largest lateness of 3, the delay drops to 3. The window maximum
        // starts at 1, so a fall never goes below that.
        if (m_WindowMaximum < *delay)
        {
            *delay = m_WindowMaximum;
        }
        m_Counter = 0;
        m_WindowMaximum = 1;
    }
}
