/*
 * Passes bytes through a linked chain of blocks: Write fills the write block and moves on along
 * the chain, while Read drains the head and sends finished blocks to the tail for reuse. One spin
 * lock covers the chain, the positions and the byte count. Initialize has to come before the first
 * Write, which takes nothing while the chain has no block. SysExBlockQueue puts two flags on top
 * that follow the end of a single message.
 */
#include "midi/BlockQueue.h"

#include "engine/QueuedSpinLock.h"
#include "PoolTags.h"
#include "midi/MidiTables.h"

BlockQueue::BlockQueue()
    : m_ReadBlock(nullptr), m_WriteBlock(nullptr), m_LastBlock(nullptr), m_ReadPosition(0),
      m_WritePosition(0), m_BlockCount(0), m_Readable(0), m_Lock(0)
{
    KeInitializeSpinLock(&m_Lock);
}

BlockQueue::~BlockQueue()
{
    while (Block* block = m_ReadBlock)
    {
        m_ReadBlock = block->Next;
        ExFreePoolWithTag(block, TagSysExBlock);
    }
}

// Callers hold m_Lock, so the block comes from non-paged pool. It joins at the tail; the very
// first block also becomes the read and the write block.
BlockQueue::Block* BlockQueue::AllocateBlock()
{
    // The node and its data come in one allocation.
    auto* block =
        static_cast<Block*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Block) + BlockSize, TagSysExBlock));
    if (block == nullptr)
    {
        return nullptr;
    }
    block->Next = nullptr;
    block->Data = reinterpret_cast<UCHAR*>(block + 1);
    if (m_LastBlock != nullptr)
    {
        m_LastBlock->Next = block;
    }
    else
    {
        m_ReadBlock = block;
        m_WriteBlock = block;
    }
    m_LastBlock = block;
    ++m_BlockCount;
    return block;
}

bool BlockQueue::Initialize()
{
    QueuedSpinLockGuard guard(&m_Lock);
    while (m_BlockCount < InitialBlocks)
    {
        if (AllocateBlock() == nullptr)
        {
            // A shorter chain is enough to start with, since Write adds blocks itself.
            return m_BlockCount > 0;
        }
    }
    return true;
}

ULONG BlockQueue::Write(const UCHAR* data, ULONG length)
{
    QueuedSpinLockGuard guard(&m_Lock);
    if (m_WriteBlock == nullptr)
    {
        return 0;
    }
    if (m_Readable == 0)
    {
        // Everything written has been read: start over at the head block.
        m_WriteBlock = m_ReadBlock;
        m_ReadPosition = 0;
        m_WritePosition = 0;
    }
    ULONG written = 0;
    while (written < length)
    {
        // A full block is left only when more bytes are to come. Of 300 bytes written to an empty
        // queue, 256 fill the head block and 44 go into the next.
        if (m_WritePosition == BlockSize)
        {
            if (m_WriteBlock->Next == nullptr && AllocateBlock() == nullptr)
            {
                break;
            }
            m_WriteBlock = m_WriteBlock->Next;
            m_WritePosition = 0;
        }
        ULONG part = BlockSize - m_WritePosition;
        if (part > length - written)
        {
            part = length - written;
        }
        RtlCopyMemory(m_WriteBlock->Data + m_WritePosition, data + written, part);
        m_WritePosition += part;
        written += part;
    }
    m_Readable += written;
    return written;
}

ULONG BlockQueue::Read(UCHAR* buffer, ULONG length)
{
    QueuedSpinLockGuard guard(&m_Lock);
    ULONG read = 0;
    while (read < length && m_Readable > 0)
    {
        // The write block holds data only up to the write position; blocks ahead of it in the
        // chain are full.
        const ULONG end = m_ReadBlock == m_WriteBlock ? m_WritePosition : BlockSize;
        ULONG part = end - m_ReadPosition;
        if (part > length - read)
        {
            part = length - read;
        }
        RtlCopyMemory(buffer + read, m_ReadBlock->Data + m_ReadPosition, part);
        m_ReadPosition += part;
        read += part;
        m_Readable -= part;
        // The write block stays in place even when read to its end: m_Readable is then 0, and the
        // next Write starts over at position 0.
        if (m_ReadPosition == BlockSize && m_ReadBlock != m_WriteBlock)
        {
            // A finished block moves to the end of the chain for reuse.
            Block* finished = m_ReadBlock;
            m_ReadBlock = finished->Next;
            finished->Next = nullptr;
            m_LastBlock->Next = finished;
            m_LastBlock = finished;
            m_ReadPosition = 0;
        }
    }
    return read;
}

ULONG BlockQueue::ReadableBytes()
{
    QueuedSpinLockGuard guard(&m_Lock);
    return m_Readable;
}

ULONG SysExBlockQueue::Write(const UCHAR* data, ULONG length)
{
    const ULONG written = BlockQueue::Write(data, length);
    if (written < length || (written > 0 && data[written - 1] == MidiSysExEnd))
    {
        m_EndWritten = true;
    }
    return written;
}

ULONG SysExBlockQueue::Read(UCHAR* buffer, ULONG length)
{
    const ULONG read = BlockQueue::Read(buffer, length);
    // Emptying the queue before the end is written does not count, as more of the message may
    // follow.
    if (m_EndWritten && read > 0 && ReadableBytes() == 0)
    {
        m_EndRead = true;
    }
    return read;
}
