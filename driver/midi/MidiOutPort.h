// The output side of the MIDI byte streams: byte streams written by output endpoints are parsed into
// messages (running status, real-time bytes inside messages, system exclusive), queued per output
// port in time order and cut into 4-byte USB-MIDI events one at a time.
#pragma once

#include <wdm.h>

#include "midi/MidiEventQueue.h"
#include "midi/MidiMessagePool.h"
#include "midi/MidiOutMessage.h"
#include "midi/MidiTables.h"
#include "engine/EngineResult.h"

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
