// Byte queues of system-exclusive input: a chain of 256-byte blocks that grows as the writer needs
// and recycles the blocks the reader has finished.
#pragma once

#include <wdm.h>

class BlockQueue
{
public:
    static constexpr ULONG BlockSize = 256;
    static constexpr ULONG InitialBlocks = 4;

    BlockQueue();
    ~BlockQueue();
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // Allocates the first blocks; false when no memory.
    bool Initialize();
    // Appends length bytes, adding blocks as needed; returns the bytes taken (fewer only when no
    // block can be had).
    ULONG Write(const UCHAR* data, ULONG length);
    // Takes up to length bytes; returns the bytes read.
    ULONG Read(UCHAR* buffer, ULONG length);
    ULONG ReadableBytes();

private:
    struct Block
    {
        Block* Next;
        UCHAR* Data;
    };

    Block* AllocateBlock();

    Block* m_ReadBlock; // the head of the chain
    Block* m_WriteBlock;
    Block* m_LastBlock;
    ULONG m_ReadPosition;
    ULONG m_WritePosition;
    ULONG m_BlockCount;
    ULONG m_Readable;
    KSPIN_LOCK m_Lock;
};

// A block queue holding one system-exclusive message, which knows whether its end byte 0xF7 has
// been written and read.
class SysExBlockQueue : public BlockQueue
{
public:
    // A write that cannot be taken whole (no memory) ends the message where it was cut: nothing may
    // follow the gap, so the message counts as ended.
    ULONG Write(const UCHAR* data, ULONG length);
    ULONG Read(UCHAR* buffer, ULONG length);
    bool EndWritten() const { return m_EndWritten; }
    bool EndRead() const { return m_EndRead; }

private:
    bool m_EndWritten = false;
    bool m_EndRead = false;
};
