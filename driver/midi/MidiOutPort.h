// The output side of the MIDI byte streams: byte streams written by output endpoints are parsed into
// messages (running status, real-time bytes inside messages, system exclusive), queued per output
// port in time order and cut into 4-byte USB-MIDI events one at a time.
#pragma once

#include <wdm.h>

#include "MidiTables.h"
#include "engine/EngineResult.h"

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

// What a writer keeps between its writes.
struct MidiWriterContext
{
    UCHAR RunningStatus;
    MidiOutMessage* OpenMessage;
};

// The port's owner (the device side): the writers' contexts and the completion of their buffers.
class MidiPortOwner
{
public:
    // The context of the writer identified by cookie, or null.
    virtual MidiWriterContext* GetWriterContext(PVOID cookie) = 0;
    // A chunk that referenced buffer has been sent or dropped.
    virtual void OnChunkReleased(PVOID cookie, const UCHAR* buffer) = 0;
    // parts queued messages reference buffer; each will be released through OnChunkReleased.
    // A failure means that the buffer must not stay referenced.
    virtual HRESULT RegisterWrite(PVOID cookie, ULONG parts, const UCHAR* buffer) = 0;

protected:
    ~MidiPortOwner() = default;
};

// Blocks of one kind (each with a Next link) kept for reuse under the list's own lock; an empty list
// falls back to non-paged pool.
template <class Block> class MidiFreeList
{
public:
    MidiFreeList();
    ~MidiFreeList();
    MidiFreeList(const MidiFreeList&) = delete;
    MidiFreeList& operator=(const MidiFreeList&) = delete;

    // A zeroed block, or null.
    Block* Allocate();
    void Free(Block* block);

private:
    KSPIN_LOCK m_Lock;
    Block* m_Free;
};

// Messages and chunks recycled between writes, each kind in its own free list.
class MidiMessagePool
{
public:
    // A zeroed message in state Empty, or null.
    MidiOutMessage* AllocateMessage();
    void FreeMessage(MidiOutMessage* message) { m_Messages.Free(message); }
    MidiDataChunk* AllocateChunk() { return m_Chunks.Allocate(); }
    void FreeChunk(MidiDataChunk* chunk) { m_Chunks.Free(chunk); }

private:
    MidiFreeList<MidiOutMessage> m_Messages;
    MidiFreeList<MidiDataChunk> m_Chunks;
};

// Messages in due-time order (equal times keep their arrival order), under the queue's own lock.
class MidiEventQueue
{
public:
    MidiEventQueue();
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Inserts by due time; true when the message became the head.
    bool Insert(MidiOutMessage* message);
    void Remove(MidiOutMessage* message);
    // The head when its due time is at most now, removed from the queue; null otherwise. *nextDue
    // receives the due time of the head left behind (0x7FFFFFFFFFFFFFFF when none).
    MidiOutMessage* RemoveDueHead(LONGLONG now, LONGLONG* nextDue);
    // Walk of the queue; the caller holds the lock of the owning port against every change.
    MidiOutMessage* Head() const { return m_Head; }

private:
    KSPIN_LOCK m_Lock;
    MidiOutMessage* m_Head;
    MidiOutMessage* m_Tail;
};

constexpr LONGLONG MidiIdleWait = 0x7FFFFFFFFFFFFFFF;

// One output port towards the device.
class MidiOutPort
{
public:
    MidiOutPort(MidiPortOwner* owner, MidiMessagePool* pool);
    // Releases every queued message; chunks still referencing a writer's buffer complete the write.
    ~MidiOutPort();
    MidiOutPort(const MidiOutPort&) = delete;
    MidiOutPort& operator=(const MidiOutPort&) = delete;

    // 0: every byte consumed, no reference to data kept; 1: system-exclusive chunks still reference
    // data (the owner was told with RegisterWrite); E_INVALIDARG: no owner, no cookie or no writer
    // context.
    HRESULT Write(LONGLONG timeStamp, const UCHAR* data, ULONG length, PVOID cookie);
    // The next event due at now (or the empty event) and the time until the port needs service again
    // (MidiIdleWait when idle).
    HRESULT NextPacket(LONGLONG now, MidiEvent* event, LONGLONG* wait);
    // Removes the writer's unfinished and system-exclusive messages.
    void CancelWriter(PVOID cookie);
    // Removes every queued message that references a writer's buffer.
    void DropExclusive();

    LONGLONG NextServiceTime() const { return m_NextServiceTime; }

private:
    enum class ParseResult
    {
        Open,     // byte taken, message still open
        Complete, // byte taken, message complete
        Refused,  // byte not taken: the message ends before it
        Dropped,  // byte taken, the message carries nothing to send
    };

    ParseResult ParseByte(MidiOutMessage* message, MidiWriterContext* context, const UCHAR* data, ULONG index,
                          MidiDataChunk** writeChunk, ULONG* newChunks);
    bool ExtendSysEx(MidiOutMessage* message, const UCHAR* data, ULONG index, MidiDataChunk** writeChunk,
                     ULONG* newChunks);
    void StripChunksOf(MidiOutMessage* chain, const UCHAR* buffer);
    // Packs the next event of a message; *finished when nothing of it is left to send.
    MidiEvent Encode(MidiOutMessage* message, bool* finished);
    MidiEvent EncodeSysEx(MidiOutMessage* message, bool* finished);
    static ULONG CountSysExBytes(const MidiOutMessage* message, ULONG limit);
    static bool NextSysExByte(MidiDataChunk* chunk, UCHAR* byte);
    void ReleaseConsumedChunks(MidiOutMessage* message);
    // A message that can be sent now or later: a complete short message or system exclusive.
    static bool IsSendable(const MidiOutMessage* message);
    // Takes the due head of the real-time queue into *event (true) and lowers *wait to the next one.
    bool TakeDueRealTime(LONGLONG now, MidiEvent* event, LONGLONG* wait);
    MidiOutMessage* FirstSendable() const;
    void ForgetOpenMessage(MidiOutMessage* message);
    // Takes every queued message that test picks out of the queue and releases it, under the port lock.
    template <class Test> void DropQueuedIf(Test test);
    void Release(MidiOutMessage* message);

    MidiPortOwner* m_Owner;
    MidiMessagePool* m_Pool;
    MidiEventQueue m_Queue;
    MidiEventQueue m_RealTimeQueue;
    MidiOutMessage* m_InProgress;
    LONGLONG m_NextServiceTime;
    KSPIN_LOCK m_Lock;
};
