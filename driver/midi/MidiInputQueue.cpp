/*
 * Two stages of MIDI input handling, joined only by their callers. The queue is a ring of slots
 * guarded by one spin lock: a short message is stored in its slot, while system exclusive goes
 * into a separately allocated block queue that the slot owns and that can grow piece by piece
 * while it is being read. The parser turns raw bytes into whole messages and system-exclusive
 * pieces for a sink, carrying its state from one Feed to the next, so a stream's buffers must be
 * fed in order. It takes no lock of its own.
 */
#include "midi/MidiInputQueue.h"

#include <new>

#include "engine/QueuedSpinLock.h"
#include "PoolTags.h"
#include "midi/MidiTables.h"

namespace
{

SysExBlockQueue* CreateSysExQueue()
{
    // Nonpaged because Enqueue calls this while it holds the queue's spin lock.
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(SysExBlockQueue), TagObject);
    if (memory == nullptr)
    {
        return nullptr;
    }
    auto* queue = new (memory) SysExBlockQueue();
    if (!queue->Initialize())
    {
        // The object was built by placement new, so its destructor has to be called by hand before
        // the memory goes back to the pool.
        queue->~SysExBlockQueue();
        ExFreePoolWithTag(memory, TagObject);
        return nullptr;
    }
    return queue;
}

void DestroySysExQueue(SysExBlockQueue* queue)
{
    queue->~SysExBlockQueue();
    ExFreePoolWithTag(queue, TagObject);
}

} // namespace

// Zeroed entries matter here: ClearEntry frees whatever SysEx points to, so a slot that was never
// used must hold null.
MidiInputQueue::MidiInputQueue() : m_Entries{}, m_ReadIndex(0), m_WriteIndex(0), m_Lock(0)
{
    KeInitializeSpinLock(&m_Lock);
}

MidiInputQueue::~MidiInputQueue()
{
    Clear();
}

// Frees the entry's block queue and zeroes the slot. The null pointer left behind makes a second
// clear harmless. Callers hold m_Lock.
void MidiInputQueue::ClearEntry(MidiInputEntry* entry)
{
    if (entry->SysEx != nullptr)
    {
        DestroySysExQueue(entry->SysEx);
    }
    RtlZeroMemory(entry, sizeof(*entry));
}

LONG MidiInputQueue::Enqueue(LONGLONG timeStamp, const UCHAR* data, ULONG length, bool complete)
{
    if (data == nullptr || length == 0)
    {
        return E_INVALIDARG;
    }
    const bool inlineMessage = complete && length <= 3;
    QueuedSpinLockGuard guard(&m_Lock);
    // The newest entry, the only one that can still grow. Adding SlotCount - 1 steps back around
    // the ring: with m_WriteIndex 0 it picks slot 255.
    MidiInputEntry* previous =
        m_ReadIndex != m_WriteIndex ? &m_Entries[(m_WriteIndex + SlotCount - 1) % SlotCount] : nullptr;

    if (!complete && previous != nullptr && previous->SysEx != nullptr && !previous->SysEx->EndWritten() &&
        data[0] != MidiSysExStart)
    {
        // More of the system exclusive in progress.
        if (previous->SysEx->Write(data, length) < length)
        {
            return E_OUTOFMEMORY; // the message ends where it was cut
        }
        // The piece joined an existing entry, which keeps its first time stamp. The count wraps:
        // write 2 and read 250 give (2 + 256 - 250) % 256 = 8.
        return static_cast<LONG>((m_WriteIndex + SlotCount - m_ReadIndex) % SlotCount);
    }

    SysExBlockQueue* sysEx = nullptr;
    bool cut = false;
    if (!inlineMessage)
    {
        // Allocated before any slot is touched, so a failure here leaves the queue as it was. A
        // complete message of more than three bytes also takes this way.
        sysEx = CreateSysExQueue();
        if (sysEx == nullptr)
        {
            return E_OUTOFMEMORY;
        }
        cut = sysEx->Write(data, length) < length;
    }

    MidiInputEntry* entry;
    if (complete && previous != nullptr && previous->SysEx != nullptr &&
        previous->SysEx->ReadableBytes() == 0)
    {
        entry = previous; // a read-out system exclusive left at the head makes room
    }
    else
    {
        // One slot stays free, because equal indices mean empty; the ring therefore holds at most
        // 255 entries. With read 0 and write 255 the queue is full, so slot 0 is dropped and read
        // moves to 1.
        if ((m_WriteIndex + 1) % SlotCount == m_ReadIndex)
        {
            ClearEntry(&m_Entries[m_ReadIndex]);
            m_ReadIndex = (m_ReadIndex + 1) % SlotCount;
        }
        entry = &m_Entries[m_WriteIndex];
        m_WriteIndex = (m_WriteIndex + 1) % SlotCount;
    }
    // For a reused previous entry this frees the read-out block queue; a slot taken from the ring
    // is already zero.
    ClearEntry(entry);
    entry->TimeStamp = timeStamp;
    if (inlineMessage)
    {
        entry->Length = static_cast<UCHAR>(length);
        RtlCopyMemory(entry->Bytes, data, length);
    }
    else
    {
        entry->SysEx = sysEx;
    }
    if (cut)
    {
        return E_OUTOFMEMORY; // what was taken is queued, and ends where it was cut
    }
    return static_cast<LONG>((m_WriteIndex + SlotCount - m_ReadIndex) % SlotCount);
}

void MidiInputQueue::SkipExhaustedHeads()
{
    // Stops with one entry left, even if it is read out, since a further piece may still join it.
    // Called with m_Lock held.
    while (m_ReadIndex != m_WriteIndex && (m_ReadIndex + 1) % SlotCount != m_WriteIndex)
    {
        MidiInputEntry* head = &m_Entries[m_ReadIndex];
        if (head->SysEx == nullptr || head->SysEx->ReadableBytes() != 0)
        {
            return;
        }
        ClearEntry(head);
        m_ReadIndex = (m_ReadIndex + 1) % SlotCount;
    }
}

LONG MidiInputQueue::Dequeue(LONGLONG* timeStamp, UCHAR* buffer, ULONG size, bool* isShort)
{
    QueuedSpinLockGuard guard(&m_Lock);
    SkipExhaustedHeads();
    if (m_ReadIndex == m_WriteIndex)
    {
        return E_FAIL;
    }
    MidiInputEntry* head = &m_Entries[m_ReadIndex];
    *timeStamp = head->TimeStamp;
    LONG delivered;
    if (head->SysEx == nullptr)
    {
        // Returns before the entry is cleared, so the message stays for a retry with a larger
        // buffer. The time stamp has been written by then, but isShort has not.
        if (size < head->Length)
        {
            return E_INVALIDARG;
        }
        *isShort = true;
        delivered = head->Length;
        RtlCopyMemory(buffer, head->Bytes, head->Length);
    }
    else
    {
        *isShort = false;
        delivered = static_cast<LONG>(head->SysEx->Read(buffer, size));
        // A system exclusive whose end has not been read stays at the head while more of it may come.
        const bool onlyEntry = (m_ReadIndex + 1) % SlotCount == m_WriteIndex;
        // Once read out, an entry without its end is kept only while it is the newest; a later
        // entry means that nothing more can join it.
        if (!head->SysEx->EndRead() && (head->SysEx->ReadableBytes() != 0 || onlyEntry))
        {
            return delivered;
        }
    }
    ClearEntry(head);
    m_ReadIndex = (m_ReadIndex + 1) % SlotCount;
    return delivered;
}

bool MidiInputQueue::HasReadableData()
{
    QueuedSpinLockGuard guard(&m_Lock);
    // Looks past the head, because a read-out system exclusive may stand there in front of
    // readable entries. That is also why this can be false while IsEmpty is false too.
    for (ULONG index = m_ReadIndex; index != m_WriteIndex; index = (index + 1) % SlotCount)
    {
        const MidiInputEntry& entry = m_Entries[index];
        if (entry.SysEx == nullptr || entry.SysEx->ReadableBytes() != 0)
        {
            return true;
        }
    }
    return false;
}

bool MidiInputQueue::IsEmpty()
{
    QueuedSpinLockGuard guard(&m_Lock);
    return m_ReadIndex == m_WriteIndex;
}

void MidiInputQueue::Clear()
{
    QueuedSpinLockGuard guard(&m_Lock);
    for (MidiInputEntry& entry : m_Entries)
    {
        ClearEntry(&entry);
    }
    m_ReadIndex = 0;
    m_WriteIndex = 0;
}

// ---- MidiByteParser ----

MidiByteParser::MidiByteParser(MidiMessageSink* target)
    : m_ByteCount(0), m_Bytes{}, m_State(Idle), m_RunningStatus(0), m_Target(target)
{
}

// Chooses the next state from the status byte. For 0xF0 nothing is stored: Feed sets its start
// mark to that byte and delivers it with the data that follows.
void MidiByteParser::StartMessage(LONGLONG timeStamp, UCHAR status)
{
    // Only channel statuses are kept for reuse; one from 0xF0 up clears the old one, so data bytes
    // after it are ignored once its message is over.
    m_RunningStatus = status < 0xF0 ? status : 0;
    // Tested before the length lookup, which gives 0 for 0xF0 and would have the message ignored.
    if (status == MidiSysExStart)
    {
        m_State = InSysEx;
        return;
    }
    const ULONG length = MidiMessageLength(status);
    if (length == 1)
    {
        m_State = Idle;
        m_Target->DeliverMessage(timeStamp, &status, 1, true);
        return;
    }
    if (length == 0)
    {
        m_State = Idle; // 0xF4, 0xF5: undefined system common
        return;
    }
    m_Bytes[0] = status;
    m_ByteCount = 1;
    m_State = Collecting;
}

void MidiByteParser::Feed(LONGLONG timeStamp, const UCHAR* bytes, ULONG count)
{
    // Start of the system-exclusive bytes of this buffer not yet delivered.
    ULONG sysExStart = 0;
    for (ULONG index = 0; index < count; ++index)
    {
        const UCHAR byte = bytes[index];
        if (byte >= MidiFirstRealTime)
        {
            // The bytes before a real-time byte go out first to keep the stream's order. F0 01 F8
            // 02 F7 gives F0 01, then F8, then 02 F7.
            if (m_State == InSysEx && index > sysExStart)
            {
                m_Target->DeliverMessage(timeStamp, bytes + sysExStart, index - sysExStart, false);
            }
            sysExStart = index + 1;
            m_Target->DeliverMessage(timeStamp, &byte, 1, true);
            continue;
        }
        switch (m_State)
        {
        case InSysEx:
            if (byte == MidiSysExEnd)
            {
                m_Target->DeliverMessage(timeStamp, bytes + sysExStart, index + 1 - sysExStart, false);
                m_State = Idle;
            }
            else if (IsMidiStatus(byte))
            {
                // Any other status ends the system exclusive (unterminated) and starts a message.
                if (index > sysExStart)
                {
                    m_Target->DeliverMessage(timeStamp, bytes + sysExStart, index - sysExStart, false);
                }
                StartMessage(timeStamp, byte);
                sysExStart = index;
            }
            break;
        case Collecting:
            if (IsMidiStatus(byte))
            {
                StartMessage(timeStamp, byte); // an unfinished message is dropped
                sysExStart = index;
                break;
            }
            m_Bytes[m_ByteCount++] = byte;
            // m_Bytes[0] holds the status even under running status. Lengths are at most 3, so the
            // count cannot pass the array.
            if (m_ByteCount == MidiMessageLength(m_Bytes[0]))
            {
                m_Target->DeliverMessage(timeStamp, m_Bytes, m_ByteCount, true);
                m_State = Idle;
            }
            break;
        default:
            if (IsMidiStatus(byte))
            {
                StartMessage(timeStamp, byte);
                sysExStart = index;
            }
            else if (m_RunningStatus != 0)
            {
                m_Bytes[0] = m_RunningStatus;
                m_Bytes[1] = byte;
                m_ByteCount = 2;
                m_State = Collecting;
                // Checked here because Collecting compares only after adding a byte: its count
                // would go from 2 to 3 and miss a length of 2.
                if (MidiMessageLength(m_RunningStatus) == 2)
                {
                    m_Target->DeliverMessage(timeStamp, m_Bytes, 2, true);
                    m_State = Idle;
                }
            }
            break;
        }
    }
    // The buffer belongs to the caller, so an unfinished system exclusive hands over its bytes
    // now; the next Feed goes on from its own byte 0.
    if (m_State == InSysEx && count > sysExStart)
    {
        m_Target->DeliverMessage(timeStamp, bytes + sysExStart, count - sysExStart, false);
    }
}
