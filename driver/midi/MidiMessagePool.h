// The free lists that recycle the output side's messages and chunks between writes.
#pragma once

#include <wdm.h>

#include "midi/MidiOutMessage.h"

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
