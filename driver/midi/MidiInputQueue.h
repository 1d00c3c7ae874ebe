// The input side of the MIDI byte streams: each input endpoint's queue of received messages (short
// messages inline, system exclusive in block queues), and the raw-byte parser for transports that
// deliver plain MIDI bytes.
#pragma once

#include <wdm.h>

#include "midi/BlockQueue.h"
#include "engine/EngineResult.h"

struct MidiInputEntry
{
    LONGLONG TimeStamp;
    UCHAR Length;
    UCHAR Bytes[3];
    SysExBlockQueue* SysEx; // null for a short message
    ULONG Reserved;
};

class MidiInputQueue
{
public:
    static constexpr ULONG SlotCount = 256;

    MidiInputQueue();
    ~MidiInputQueue();
    MidiInputQueue(const MidiInputQueue&) = delete;
    MidiInputQueue& operator=(const MidiInputQueue&) = delete;

    // Queues a complete message or a piece of system exclusive; a full queue drops its oldest entry.
    // Returns the entries queued, or E_INVALIDARG for no data. E_OUTOFMEMORY when system-exclusive
    // bytes could not all be stored: the message then ends where it was cut.
    LONG Enqueue(LONGLONG timeStamp, const UCHAR* data, ULONG length, bool complete);
    // Reads the head: a short message whole (E_INVALIDARG when it does not fit), system exclusive as
    // much as fits. Returns the bytes delivered, or E_FAIL when nothing is queued.
    LONG Dequeue(LONGLONG* timeStamp, UCHAR* buffer, ULONG size, bool* isShort);
    bool HasReadableData();
    bool IsEmpty();
    void Clear();

private:
    static void ClearEntry(MidiInputEntry* entry);
    // Drops head entries whose system exclusive has been read out while later entries wait.
    void SkipExhaustedHeads();

    MidiInputEntry m_Entries[SlotCount];
    ULONG m_ReadIndex;
    ULONG m_WriteIndex;
    KSPIN_LOCK m_Lock;
};

// Where the raw-byte parser delivers messages.
class MidiMessageSink
{
public:
    // complete: a whole message; otherwise a piece of system exclusive.
    virtual void DeliverMessage(LONGLONG timeStamp, const UCHAR* bytes, ULONG count, bool complete) = 0;

protected:
    ~MidiMessageSink() = default;
};

// MIDI 1.0 byte-stream rules for raw events: running status, real-time bytes anywhere, system
// exclusive delivered in pieces as it arrives.
class MidiByteParser
{
public:
    explicit MidiByteParser(MidiMessageSink* target);

    void Feed(LONGLONG timeStamp, const UCHAR* bytes, ULONG count);

private:
    enum State : ULONG
    {
        Idle = 0,
        Collecting = 1,
        InSysEx = 2,
    };

    void StartMessage(LONGLONG timeStamp, UCHAR status);

    UCHAR m_ByteCount;
    UCHAR m_Bytes[3];
    ULONG m_State;
    UCHAR m_RunningStatus;
    MidiMessageSink* m_Target;
};
