/*
 * Recycles fixed-size blocks through a singly linked stack: Free pushes a block, Allocate pops the
 * newest or takes fresh non-paged pool, and memory goes back to the system only in the destructor.
 */
#include "midi/MidiMessagePool.h"

#include "PoolTags.h"
#include "engine/QueuedSpinLock.h"

template <class Block> MidiFreeList<Block>::MidiFreeList() : m_Lock(0), m_Free(nullptr)
{
    KeInitializeSpinLock(&m_Lock);
}

template <class Block> MidiFreeList<Block>::~MidiFreeList()
{
    while (m_Free != nullptr)
    {
        Block* next = m_Free->Next;
        ExFreePoolWithTag(m_Free, TagObject);
        m_Free = next;
    }
}

template <class Block> Block* MidiFreeList<Block>::Allocate()
{
    Block* block;
    {
        QueuedSpinLockGuard guard(&m_Lock);
        block = m_Free;
        if (block != nullptr)
        {
            m_Free = block->Next;
        }
    }
    // The lock is already released here, so a pool allocation holds up no other user of the list.
    if (block == nullptr)
    {
        block = static_cast<Block*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Block), TagObject));
        if (block == nullptr)
        {
            return nullptr;
        }
    }
    // A recycled block still holds its last user's links and bytes.
    RtlZeroMemory(block, sizeof(*block));
    return block;
}

template <class Block> void MidiFreeList<Block>::Free(Block* block)
{
    QueuedSpinLockGuard guard(&m_Lock);
    block->Next = m_Free;
    m_Free = block;
}

// The template bodies are visible only here, so a list of another block type needs its own line.
template class MidiFreeList<MidiOutMessage>;
template class MidiFreeList<MidiDataChunk>;

MidiOutMessage* MidiMessagePool::AllocateMessage()
{
    MidiOutMessage* message = m_Messages.Allocate();
    if (message != nullptr)
    {
        message->State = MidiMessageState::Empty;
    }
    return message;
}
