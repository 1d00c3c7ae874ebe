/*
 * Turns writers' bytes into queued messages and hands them out as one USB-MIDI event per call.
 * Write parses under m_Lock, continues the message its writer left open, registers the buffer if
 * system-exclusive chunks point into it, then sorts new messages into a real-time and a normal
 * queue. NextPacket serves the real-time queue first, then the system exclusive in m_InProgress,
 * then the first sendable message once it is due. Messages end in Release, which reports their
 * remaining chunks to the owner. Owner callbacks are made with m_Lock held, so an owner calling
 * Write or NextPacket from one would deadlock.
 */
#include "midi/MidiOutPort.h"

#include "engine/QueuedSpinLock.h"

namespace
{

// Turns an absolute due time into a relative wait. At now = 100, due 120 gives 20 and an overdue
// 90 gives 0, never a negative wait.
LONGLONG WaitUntil(LONGLONG due, LONGLONG now)
{
    return due > now ? due - now : 0;
}

void Lower(LONGLONG* wait, LONGLONG value)
{
    if (value < *wait)
    {
        *wait = value;
    }
}

// Picks the bytes that belong to a system exclusive out of a chunk. In F0 01 F8 02 F7 it rejects
// only F8, which Write has already queued as a message of its own.
bool IsSysExByte(UCHAR byte)
{
    return byte < 0x80 || byte == MidiSysExStart || byte == MidiSysExEnd;
}

// State 15 alone is not enough: ParseByte also gives it to a stray data byte, which has to stay in
// the normal queue.
bool IsRealTimeMessage(const MidiOutMessage* message)
{
    return message->State == 15 && message->Bytes[0] >= MidiFirstRealTime;
}

} // namespace

MidiOutPort::MidiOutPort(MidiPortOwner* owner, MidiMessagePool* pool)
    : m_Owner(owner), m_Pool(pool), m_InProgress(nullptr), m_NextServiceTime(MidiIdleWait), m_Lock(0)
{
    KeInitializeSpinLock(&m_Lock);
}

// m_InProgress points at a message in m_Queue, so it is cleared before the messages are released.
MidiOutPort::~MidiOutPort()
{
    QueuedSpinLockGuard guard(&m_Lock);
    m_InProgress = nullptr;
    MidiEventQueue* const queues[] = {&m_Queue, &m_RealTimeQueue};
    for (MidiEventQueue* queue : queues)
    {
        while (MidiOutMessage* message = queue->Head())
        {
            queue->Remove(message);
            // Complete short messages may outlive their writer; only unfinished ones sit in a context.
            if (!MidiMessageState::IsCompleteShort(message->State, message->Bytes[0]))
            {
                // Otherwise the writer's context would keep a pointer to a block that is back in
                // the pool.
                ForgetOpenMessage(message);
            }
            Release(message);
        }
    }
}

HRESULT MidiOutPort::Write(LONGLONG timeStamp, const UCHAR* data, ULONG length, PVOID cookie)
{
    if (m_Owner == nullptr || cookie == nullptr)
    {
        return E_INVALIDARG;
    }
    // Held until the new messages are queued, so two writes to one port cannot mix their messages.
    QueuedSpinLockGuard guard(&m_Lock);
    MidiWriterContext* context = m_Owner->GetWriterContext(cookie);
    if (context == nullptr)
    {
        return E_INVALIDARG;
    }

    // The message left open by the previous write stays where it is queued and is continued. Once it
    // is discarded it is no longer queued: the pool may hand its block out again for a new message.
    MidiOutMessage* continued = context->OpenMessage;
    // Set again at the end only if a message is still open, so a completed or discarded one is
    // never continued by the next write.
    context->OpenMessage = nullptr;
    MidiOutMessage* open = continued;
    MidiOutMessage* chainHead = nullptr;
    MidiOutMessage* chainTail = nullptr;
    // Collects new messages in the order they complete: 90 3C F8 40 chains F8 before the note. A
    // continued message is left out because it is already in m_Queue and must not be inserted
    // twice.
    auto chain = [&](MidiOutMessage* message)
    {
        if (message == continued)
        {
            return;
        }
        message->ChainNext = nullptr;
        if (chainTail != nullptr)
        {
            chainTail->ChainNext = message;
        }
        else
        {
            chainHead = message;
        }
        chainTail = message;
    };
    // Only short messages and ones with nothing to send come here, never a system exclusive. There
    // are thus no chunks to report, and the message cannot be m_InProgress.
    auto discard = [&](MidiOutMessage* message)
    {
        if (message == continued)
        {
            m_Queue.Remove(message);
            continued = nullptr;
        }
        Release(message);
    };
    // All messages begun in one write share its time stamp; a continued message keeps that of the
    // write that began it.
    auto newMessage = [&]()
    {
        MidiOutMessage* message = m_Pool->AllocateMessage();
        if (message != nullptr)
        {
            message->DueTime = timeStamp;
            message->Owner = m_Owner;
            message->Cookie = cookie;
        }
        return message;
    };

    MidiDataChunk* writeChunk = nullptr; // the chunk of this write in the open system exclusive
    // The count given to RegisterWrite. It has to match the number of later OnChunkReleased calls
    // for this buffer.
    ULONG newChunks = 0;
    ULONG index = 0;
    // Each pass consumes a byte except after Refused. The same byte is then parsed again by a
    // fresh message, which accepts a status byte, so the loop still advances.
    while (index < length)
    {
        const UCHAR byte = data[index];
        if (byte >= MidiFirstRealTime)
        {
            // Real-time bytes go out on their own, even from the middle of another message; the
            // undefined ones (0xF9, 0xFD) carry nothing.
            if (MidiMessageLength(byte) == 1)
            {
                if (MidiOutMessage* message = newMessage())
                {
                    message->State = StatusToMidiCodeIndex(byte);
                    message->Bytes[0] = byte;
                    chain(message);
                }
            }
            ++index;
            continue;
        }
        if (open == nullptr)
        {
            open = newMessage();
            // A chunk belongs to one message, so a second system exclusive in the same buffer
            // starts its own.
            writeChunk = nullptr;
            if (open == nullptr)
            {
                ++index; // no memory: the byte is lost
                continue;
            }
        }
        switch (ParseByte(open, context, data, index, &writeChunk, &newChunks))
        {
        case ParseResult::Open:
            ++index;
            break;
        case ParseResult::Complete:
            chain(open);
            open = nullptr;
            ++index;
            break;
        case ParseResult::Dropped:
            discard(open);
            open = nullptr;
            ++index;
            break;
        case ParseResult::Refused:
            // A status byte inside a message: a short message is discarded, a system exclusive is
            // closed before the byte and still sent. The byte starts the next message.
            if (MidiMessageState::IsSysEx(open->State))
            {
                chain(open);
            }
            else
            {
                discard(open);
            }
            open = nullptr;
            break;
        }
    }
    if (open != nullptr)
    {
        if (open->State == MidiMessageState::Empty)
        {
            Release(open);
        }
        else
        {
            // An unfinished message is queued as well. It thereby keeps its place in time, and the
            // sending of a long system exclusive can begin before its end has been written.
            chain(open);
            context->OpenMessage = open;
        }
    }

    HRESULT result = S_OK;
    if (newChunks > 0)
    {
        // Registering before the lock is released matters: chunks are sent under the same lock, so
        // none can be reported to the owner before it knows their count.
        if (m_Owner->RegisterWrite(cookie, newChunks, data) >= 0)
        {
            result = S_FALSE;
        }
        else
        {
            // The write cannot be tracked, so its buffer must not stay referenced: its
            // system-exclusive bytes are dropped.
            StripChunksOf(continued, data);
            MidiOutMessage** link = &chainHead;
            chainTail = nullptr;
            while (MidiOutMessage* message = *link)
            {
                StripChunksOf(message, data);
                // These messages began in this write, so a system exclusive without its chunks has
                // nothing left to send. Short messages carry their bytes themselves and stay in
                // the chain.
                if (MidiMessageState::IsSysEx(message->State) && message->Chunks == nullptr &&
                    (message->State & MidiMessageState::SysExHeldMask) == 0)
                {
                    *link = message->ChainNext;
                    if (context->OpenMessage == message)
                    {
                        context->OpenMessage = nullptr;
                    }
                    Release(message);
                    continue;
                }
                chainTail = message;
                link = &message->ChainNext;
            }
        }
    }

    for (MidiOutMessage* message = chainHead; message != nullptr;)
    {
        MidiOutMessage* next = message->ChainNext;
        message->ChainNext = nullptr;
        // The separate queue lets a clock byte pass between two events of a long system exclusive.
        MidiEventQueue& queue = IsRealTimeMessage(message) ? m_RealTimeQueue : m_Queue;
        if (queue.Insert(message) && message->DueTime < m_NextServiceTime)
        {
            m_NextServiceTime = message->DueTime;
        }
        message = next;
    }
    return result;
}

// A state machine over message->State, fed one byte at a time; Write keeps real-time bytes away
// from it. For 90 3C 40 the state goes from 0xFF to 0x91, to 0x92 and then to code index 9. A
// two-byte message such as C0 05 completes from 0x91 directly.
MidiOutPort::ParseResult MidiOutPort::ParseByte(MidiOutMessage* message, MidiWriterContext* context,
                                                const UCHAR* data, ULONG index, MidiDataChunk** writeChunk,
                                                ULONG* newChunks)
{
    const UCHAR byte = data[index];
    UCHAR& state = message->State;

    if (state == MidiMessageState::Empty)
    {
        if (IsMidiStatus(byte))
        {
            // Channel statuses are remembered for later data bytes; system exclusive and system
            // common ones cancel the running status.
            context->RunningStatus = byte < 0xF0 ? byte : 0;
            message->Bytes[0] = byte;
            if (byte == MidiSysExStart)
            {
                // The start byte is sent from the chunk, not from Bytes[0]: the state begins with
                // a held count of 0, so Bytes is free for held bytes later.
                state = MidiMessageState::SysExOpen;
                ExtendSysEx(message, data, index, writeChunk, newChunks);
                return ParseResult::Open;
            }
            const ULONG length = MidiMessageLength(byte);
            if (length == 1)
            {
                // A lone end of system exclusive ends nothing and is not sent.
                if (byte == MidiSysExEnd)
                {
                    return ParseResult::Dropped;
                }
                state = StatusToMidiCodeIndex(byte);
                return ParseResult::Complete;
            }
            if (length == 0)
            {
                return ParseResult::Dropped; // 0xF4, 0xF5: undefined system common
            }
            state = MidiMessageState::FirstDataByte;
            return ParseResult::Open;
        }
        if (context->RunningStatus == 0)
        {
            state = 15; // a stray data byte goes out alone
            message->Bytes[0] = byte;
            return ParseResult::Complete;
        }
        // Running status: after 90 3C 40, the byte 3E opens a second message with status 90 and
        // falls through to be stored as its first data byte.
        message->Bytes[0] = context->RunningStatus;
        state = MidiMessageState::FirstDataByte;
    }

    if (state == MidiMessageState::FirstDataByte || state == MidiMessageState::SecondDataByte)
    {
        // In 90 3C 80 the byte 80 is refused here; Write discards 90 3C and offers 80 to a new
        // message.
        if (IsMidiStatus(byte))
        {
            return ParseResult::Refused;
        }
        if (state == MidiMessageState::FirstDataByte)
        {
            message->Bytes[1] = byte;
            if (MidiMessageLength(message->Bytes[0]) != 2)
            {
                state = MidiMessageState::SecondDataByte;
                return ParseResult::Open;
            }
        }
        else
        {
            message->Bytes[2] = byte;
        }
        state = StatusToMidiCodeIndex(message->Bytes[0]);
        return ParseResult::Complete;
    }

    // An open system exclusive.
    if (byte == MidiSysExEnd)
    {
        ExtendSysEx(message, data, index, writeChunk, newChunks);
        // Only the open bit goes; the held count survives. 0x96, open with two held bytes, becomes
        // 0x86.
        state &= static_cast<UCHAR>(~MidiMessageState::SysExOpenBit);
        return ParseResult::Complete;
    }
    if (IsMidiStatus(byte))
    {
        state &= static_cast<UCHAR>(~MidiMessageState::SysExOpenBit);
        return ParseResult::Refused;
    }
    ExtendSysEx(message, data, index, writeChunk, newChunks);
    return ParseResult::Open;
}

// Records a byte by reference, as part of the range from Start up to but not including End. For F0
// 01 F8 02 at indexes 0 to 3, End goes 1, 2, 4, so F8 lies inside the range although it was never
// passed in. Each write that adds bytes to a message needs a new chunk, since its data is another
// buffer.
bool MidiOutPort::ExtendSysEx(MidiOutMessage* message, const UCHAR* data, ULONG index,
                              MidiDataChunk** writeChunk, ULONG* newChunks)
{
    // Within one write the chunk spans every byte from its start, real-time bytes included (they
    // are skipped when packing).
    if (*writeChunk != nullptr && message->LastChunk == *writeChunk)
    {
        (*writeChunk)->End = index + 1;
        return true;
    }
    MidiDataChunk* chunk = m_Pool->AllocateChunk();
    if (chunk == nullptr)
    {
        return false; // no memory: the byte is lost
    }
    // The chunk comes zeroed from the pool, so its null Next already ends the list.
    chunk->Buffer = data;
    chunk->Start = index;
    chunk->ReadPosition = index;
    chunk->End = index + 1;
    if (message->LastChunk != nullptr)
    {
        message->LastChunk->Next = chunk;
    }
    else
    {
        message->Chunks = chunk;
    }
    message->LastChunk = chunk;
    *writeChunk = chunk;
    ++*newChunks;
    return true;
}

// Unlinks the chunks of a buffer whose registration failed. The owner is not told, as it never
// counted them. Chunks from earlier writes stay in order, and LastChunk ends on the last survivor,
// or null if there is none.
void MidiOutPort::StripChunksOf(MidiOutMessage* message, const UCHAR* buffer)
{
    if (message == nullptr)
    {
        return;
    }
    MidiDataChunk** link = &message->Chunks;
    message->LastChunk = nullptr;
    while (MidiDataChunk* chunk = *link)
    {
        if (chunk->Buffer == buffer)
        {
            *link = chunk->Next;
            m_Pool->FreeChunk(chunk);
            continue;
        }
        message->LastChunk = chunk;
        link = &chunk->Next;
    }
}

// Consumes up to and including the next system-exclusive byte, stepping over real-time bytes.
// False means that this chunk is used up and the caller has to go on to the next.
bool MidiOutPort::NextSysExByte(MidiDataChunk* chunk, UCHAR* byte)
{
    while (chunk->ReadPosition < chunk->End)
    {
        const UCHAR value = chunk->Buffer[chunk->ReadPosition++];
        if (IsSysExByte(value))
        {
            *byte = value;
            return true;
        }
    }
    return false;
}

// Looks ahead without moving ReadPosition. Counting stops at limit, so a long dump is not scanned
// in full for every event. Bytes held in the message are not included; callers add them.
ULONG MidiOutPort::CountSysExBytes(const MidiOutMessage* message, ULONG limit)
{
    ULONG count = 0;
    for (const MidiDataChunk* chunk = message->Chunks; chunk != nullptr && count < limit; chunk = chunk->Next)
    {
        for (ULONG position = chunk->ReadPosition; position < chunk->End && count < limit; ++position)
        {
            if (IsSysExByte(chunk->Buffer[position]))
            {
                ++count;
            }
        }
    }
    return count;
}

// Frees chunks from the front until one still has a byte to send. The owner hears of each chunk as
// it is used up, so a writer's buffer can complete while later chunks of the message are still
// waiting.
void MidiOutPort::ReleaseConsumedChunks(MidiOutMessage* message)
{
    while (MidiDataChunk* chunk = message->Chunks)
    {
        while (chunk->ReadPosition < chunk->End && !IsSysExByte(chunk->Buffer[chunk->ReadPosition]))
        {
            ++chunk->ReadPosition;
        }
        if (chunk->ReadPosition < chunk->End)
        {
            return;
        }
        message->Chunks = chunk->Next;
        if (message->Chunks == nullptr)
        {
            message->LastChunk = nullptr;
        }
        m_Owner->OnChunkReleased(message->Cookie, chunk->Buffer);
        m_Pool->FreeChunk(chunk);
    }
}

// A complete short message fits one event, and its unused bytes are 0 from the zeroed block: F8
// becomes code 15 with F8 00 00. A short message still lacking data bytes gives the empty event.
MidiEvent MidiOutPort::Encode(MidiOutMessage* message, bool* finished)
{
    if (MidiMessageState::IsSysEx(message->State))
    {
        return EncodeSysEx(message, finished);
    }
    if (MidiMessageState::IsCompleteShort(message->State, message->Bytes[0]))
    {
        *finished = true;
        return MidiEvent{message->State, {message->Bytes[0], message->Bytes[1], message->Bytes[2]}};
    }
    *finished = false;
    return EmptyMidiEvent;
}

// Takes up to three bytes, held ones first, then those in the chunks. A closed F0 01 02 03 F7
// gives code 4 with F0 01 02, then code 6 with 03 F7 and finished set.
MidiEvent MidiOutPort::EncodeSysEx(MidiOutMessage* message, bool* finished)
{
    const bool open = (message->State & MidiMessageState::SysExOpenBit) != 0;
    const ULONG held = message->State & MidiMessageState::SysExHeldMask;
    // The limit is one more than an event carries, so a fourth byte shows that the message
    // continues after this event.
    const ULONG available = held + CountSysExBytes(message, 4);
    *finished = false;
    if (open && available < 3)
    {
        return EmptyMidiEvent; // an open message goes out three bytes at a time
    }

    MidiEvent event = {0, {0, 0, 0}};
    ULONG count = 0;
    for (ULONG i = 0; i < held; ++i)
    {
        event.Bytes[count++] = message->Bytes[i];
    }
    for (MidiDataChunk* chunk = message->Chunks; chunk != nullptr && count < 3; chunk = chunk->Next)
    {
        UCHAR byte;
        while (count < 3 && NextSysExByte(chunk, &byte))
        {
            event.Bytes[count++] = byte;
        }
    }
    // The held bytes are now in the event; without this they would be sent again.
    message->State &= static_cast<UCHAR>(~MidiMessageState::SysExHeldMask);
    ReleaseConsumedChunks(message);

    const ULONG remaining = available - count;
    *finished = !open && remaining == 0;
    if (count == 3)
    {
        // Code 7 needs a real end byte. A message cut off by a status byte can finish with three
        // bytes and no F7, and then keeps code 4.
        event.Code = (*finished && event.Bytes[2] == MidiSysExEnd) ? 7 : 4;
    }
    else
    {
        event.Code = count == 2 ? 6 : count == 1 ? 5 : MidiEmptyEventCode;
    }

    // One or two bytes left of an open message are kept in the message, so that the writer's buffer
    // can be completed before the message continues.
    if (open)
    {
        // After F0 01 02 03 04, the event takes F0 01 02, and 03 04 move into Bytes. The state
        // becomes 0x96 and the chunk is released. When F7 arrives in the next write, the event is
        // 03 04 F7 with code 7.
        const ULONG left = CountSysExBytes(message, 3);
        if (left == 1 || left == 2)
        {
            for (ULONG i = 0; i < left; ++i)
            {
                // The search restarts at the first chunk for each byte; used-up chunks return
                // false and are passed over.
                for (MidiDataChunk* chunk = message->Chunks; chunk != nullptr; chunk = chunk->Next)
                {
                    if (NextSysExByte(chunk, &message->Bytes[i]))
                    {
                        break;
                    }
                }
            }
            message->State |= static_cast<UCHAR>(left);
            ReleaseConsumedChunks(message);
        }
    }
    return event;
}

bool MidiOutPort::IsSendable(const MidiOutMessage* message)
{
    return MidiMessageState::IsSysEx(message->State) ||
           MidiMessageState::IsCompleteShort(message->State, message->Bytes[0]);
}

// Skips short messages that still wait for data bytes, so a half-written one does not hold up
// those behind it. An open system exclusive does count, even with too few bytes for an event.
MidiOutMessage* MidiOutPort::FirstSendable() const
{
    MidiOutMessage* message = m_Queue.Head();
    while (message != nullptr && !IsSendable(message))
    {
        message = message->Next;
    }
    return message;
}

// Can run without the port lock because it uses only the real-time queue, and real-time messages
// have no chunks, so releasing one makes no call to the owner.
bool MidiOutPort::TakeDueRealTime(LONGLONG now, MidiEvent* event, LONGLONG* wait)
{
    LONGLONG nextRealTime;
    MidiOutMessage* message = m_RealTimeQueue.RemoveDueHead(now, &nextRealTime);
    if (nextRealTime != MidiIdleWait)
    {
        Lower(wait, WaitUntil(nextRealTime, now));
    }
    if (message == nullptr)
    {
        return false;
    }
    bool finished;
    *event = Encode(message, &finished);
    Release(message);
    return true;
}

HRESULT MidiOutPort::NextPacket(LONGLONG now, MidiEvent* event, LONGLONG* wait)
{
    *event = EmptyMidiEvent;
    *wait = MidiIdleWait;

    // The real-time queue is looked at first without the port lock, so a clock never waits for a write.
    bool realTime = TakeDueRealTime(now, event, wait);

    QueuedSpinLockGuard guard(&m_Lock);
    // A write queues its real-time and its other messages under the port lock. The first look may
    // have come before such a write and the normal queue now holds its messages: look again, so that
    // no message overtakes a real-time one written with or before it.
    if (!realTime)
    {
        realTime = TakeDueRealTime(now, event, wait);
    }
    // Held and chunk bytes count together: two held and one in a chunk make a full event and a
    // wait of 0. With fewer than three the caller is asked back after 1.
    auto readyWait = [](const MidiOutMessage* message)
    {
        const ULONG ready = (message->State & MidiMessageState::SysExHeldMask) + CountSysExBytes(message, 3);
        return ready >= 3 ? 0 : 1;
    };
    auto lowerToFirst = [&]()
    {
        if (const MidiOutMessage* first = FirstSendable())
        {
            Lower(wait, WaitUntil(first->DueTime, now));
        }
    };

    if (realTime)
    {
        // The real-time event goes first; the normal queue only says when it needs service.
        if (m_InProgress != nullptr)
        {
            Lower(wait, readyWait(m_InProgress));
        }
        else
        {
            lowerToFirst();
        }
    }
    else if (m_InProgress != nullptr)
    {
        bool finished;
        *event = Encode(m_InProgress, &finished);
        if (finished)
        {
            // No writer context can still point here: finished requires a closed message, and
            // Write has forgotten it by then.
            m_Queue.Remove(m_InProgress);
            Release(m_InProgress);
            m_InProgress = nullptr;
            lowerToFirst();
        }
        else
        {
            // An empty event means that the open message is waiting for its writer, so the port
            // asks to be called again soon rather than going idle.
            Lower(wait, event->Code == MidiEmptyEventCode ? 1 : readyWait(m_InProgress));
        }
    }
    else
    {
        MidiOutMessage* first = FirstSendable();
        if (first != nullptr && first->DueTime <= now)
        {
            bool finished;
            *event = Encode(first, &finished);
            if (finished || !MidiMessageState::IsSysEx(first->State))
            {
                m_Queue.Remove(first);
                Release(first);
            }
            else
            {
                // It stays in m_Queue while being sent, so its writer can still extend it and
                // DropQueuedIf can still find it.
                m_InProgress = first;
            }
        }
        if (m_InProgress != nullptr)
        {
            Lower(wait, readyWait(m_InProgress));
        }
        else
        {
            lowerToFirst();
        }
    }
    // *wait is relative but m_NextServiceTime is absolute, as Write compares it with due times.
    // The idle value is kept as it is, without adding now.
    m_NextServiceTime = *wait == MidiIdleWait ? MidiIdleWait : now + *wait;
    return S_OK;
}

// Walks the normal queue only. The next link is read first because Release gives the block back to
// the pool, and both m_InProgress and the writer's context must let go of the message before that.
template <class Test> void MidiOutPort::DropQueuedIf(Test test)
{
    QueuedSpinLockGuard guard(&m_Lock);
    MidiOutMessage* message = m_Queue.Head();
    while (message != nullptr)
    {
        MidiOutMessage* next = message->Next;
        if (test(message))
        {
            m_Queue.Remove(message);
            if (m_InProgress == message)
            {
                m_InProgress = nullptr;
            }
            ForgetOpenMessage(message);
            Release(message);
        }
        message = next;
    }
}

// Complete short messages are still sent, as they need nothing from the writer. Each system
// exclusive goes, closed or open, so no chunk refers to this writer's buffers afterwards.
void MidiOutPort::CancelWriter(PVOID cookie)
{
    DropQueuedIf(
        [cookie](const MidiOutMessage* message)
        {
            return message->Cookie == cookie &&
                   !MidiMessageState::IsCompleteShort(message->State, message->Bytes[0]);
        });
}

// A system exclusive whose remaining bytes are all held in Bytes has no chunks and stays queued.
void MidiOutPort::DropExclusive()
{
    DropQueuedIf([](const MidiOutMessage* message) { return message->Chunks != nullptr; });
}

// The comparison matters when a writer has several messages queued: dropping an older one must not
// make the context forget a newer one that is still open.
void MidiOutPort::ForgetOpenMessage(MidiOutMessage* message)
{
    MidiWriterContext* context = m_Owner->GetWriterContext(message->Cookie);
    if (context != nullptr && context->OpenMessage == message)
    {
        context->OpenMessage = nullptr;
    }
}

// The message must already be out of its queue, since its block can be reused at once. The owner
// gets one call per remaining chunk, which settles the count registered by Write.
void MidiOutPort::Release(MidiOutMessage* message)
{
    while (MidiDataChunk* chunk = message->Chunks)
    {
        message->Chunks = chunk->Next;
        m_Owner->OnChunkReleased(message->Cookie, chunk->Buffer);
        m_Pool->FreeChunk(chunk);
    }
    m_Pool->FreeMessage(message);
}
