/*
 * Keeps messages in a doubly linked list sorted by due time, linked through the messages
 * themselves, so queueing allocates nothing. Insert places a message, and it leaves through
 * RemoveDueHead when due or through Remove before that. Each of these changes the links under the
 * queue's lock.
 */
#include "midi/MidiEventQueue.h"

#include "engine/QueuedSpinLock.h"

MidiEventQueue::MidiEventQueue() : m_Lock(0), m_Head(nullptr), m_Tail(nullptr)
{
    KeInitializeSpinLock(&m_Lock);
}

bool MidiEventQueue::Insert(MidiOutMessage* message)
{
    QueuedSpinLockGuard guard(&m_Lock);
    MidiOutMessage* after = m_Tail;
    // The search starts at the tail and stops at an equal time: 20 put into 10, 20, 30 lands after
    // the existing 20. A time of 5 runs off the front and becomes the head.
    while (after != nullptr && after->DueTime > message->DueTime)
    {
        after = after->Previous;
    }
    message->Previous = after;
    message->Next = after != nullptr ? after->Next : m_Head;
    if (message->Next != nullptr)
    {
        message->Next->Previous = message;
    }
    else
    {
        m_Tail = message;
    }
    if (after != nullptr)
    {
        after->Next = message;
    }
    else
    {
        m_Head = message;
    }
    return after == nullptr;
}

void MidiEventQueue::Remove(MidiOutMessage* message)
{
    QueuedSpinLockGuard guard(&m_Lock);
    if (message->Previous != nullptr)
    {
        message->Previous->Next = message->Next;
    }
    else
    {
        m_Head = message->Next;
    }
    if (message->Next != nullptr)
    {
        message->Next->Previous = message->Previous;
    }
    else
    {
        m_Tail = message->Previous;
    }
    message->Previous = nullptr;
    message->Next = nullptr;
}

MidiOutMessage* MidiEventQueue::RemoveDueHead(LONGLONG now, LONGLONG* nextDue)
{
    QueuedSpinLockGuard guard(&m_Lock);
    MidiOutMessage* head = m_Head;
    if (head != nullptr && head->DueTime <= now)
    {
        m_Head = head->Next;
        if (m_Head != nullptr)
        {
            m_Head->Previous = nullptr;
        }
        else
        {
            m_Tail = nullptr;
        }
        // Previous is already null for a head, so only Next needs clearing.
        head->Next = nullptr;
    }
    else
    {
        head = nullptr;
    }
    *nextDue = m_Head != nullptr ? m_Head->DueTime : MidiIdleWait;
    return head;
}
