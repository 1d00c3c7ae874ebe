// An output port's queue of messages in due-time order.
#pragma once

#include <wdm.h>

#include "midi/MidiOutMessage.h"

// No message due: the longest wait.
constexpr LONGLONG MidiIdleWait = 0x7FFFFFFFFFFFFFFF;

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
