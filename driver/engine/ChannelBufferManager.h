// The ring buffers of the streaming engine: one ring per channel group, all sharing one ring length and one
// pair of read and write indices, so that a frame index names the same instant in every buffer. Behind the
// ring's end each buffer carries a guard region mirroring the ring's first frames, so that a span starting
// near the end can be handed out as one piece. The manager has no lock; its owner serialises every call.
#pragma once

#include "engine/BufferAllocator.h"
#include "engine/ChannelRuns.h"

// One run of enabled channels of the ring, and the buffer that holds it.
struct RunTableEntry
{
    ChannelRun Run;
    ULONG BufferIndex;
};
static_assert(sizeof(RunTableEntry) == 20, "RunTableEntry layout");

class ChannelBufferManager
{
public:
    static constexpr ULONG MaxBuffers = MAX_CHANNEL_GROUPS;
    static constexpr ULONG PatternBytes = 128; // one frame of 32 channels of 4 bytes

    ChannelBufferManager(BufferAllocator* allocator, ULONG alignment);
    ~ChannelBufferManager();
    ChannelBufferManager(const ChannelBufferManager&) = delete;
    ChannelBufferManager& operator=(const ChannelBufferManager&) = delete;

    // Sizes the ring for frames frames of the groups with guard frames of mirror (guard - 1 mirrored frames).
    // Frames below 2 empty the manager. 0, E_FAIL (more than 32 groups or a group of more than 32 channels;
    // nothing changed) or E_OUTOFMEMORY (the manager is left empty).
    HRESULT Configure(ULONG frames, ULONG groupCount, const ChannelGroup* groups, ULONG guard);
    VOID Release();

    // Converts channelCount channels of the source groups from sourceChannel into the ring's channels from
    // destinationChannel at the write index, then advances the write index by frames.
    HRESULT Write(ULONG frames, BOOLEAN accumulate, ULONG destinationChannel,
                  const ChannelGroupList& sourceGroups, const VOID* const* sourceBuffers, ULONG sourceChannel,
                  ULONG channelCount, ULONG sourceFrameOffset);
    // Adds the source channels into the ring's enabled channels through rows of 32.32 gains; returns the new
    // write index or E_INVALIDARG.
    LONG MixWrite(ULONG frames, const ChannelGroupList& sourceGroups, const VOID* const* sourceBuffers,
                  ULONG rowCount, const LONG64* const* rows);
    // Copies frames frames from the read index into each non-null buffer (one per ring buffer); returns the
    // new read index or E_INVALIDARG.
    LONG Read(VOID* const* destinationBuffers, ULONG frames);

    LONG AdvanceWrite(ULONG start, ULONG frames);
    LONG AdvanceRead(ULONG frames, BOOLEAN force);
    ULONG FreeFrames(ULONG position) const;

    HRESULT ReadSpan(ULONG buffer, ULONG position, BOOLEAN noGuard, BOOLEAN wholeRing, PUCHAR* pointer,
                     ULONG* bytes, PUCHAR* wrapPointer, ULONG* wrapBytes) const;
    HRESULT BufferSpan(ULONG buffer, ULONG position, PUCHAR* pointer, ULONG* bytesToEnd, PUCHAR* base,
                       ULONG* bytesBefore) const;
    VOID Silence(ULONG position, ULONG frames);
    // Both indices to 0 and the whole ring silent.
    VOID Reset();

    ULONG RingLength() const { return m_RingLength; }
    ULONG GuardFrames() const { return m_GuardFrames; }
    ULONG WriteIndex() const { return m_WriteIndex; }
    ULONG ReadIndex() const { return m_ReadIndex; }
    ULONG BufferCount() const { return m_BufferCount; }
    PUCHAR Buffer(ULONG buffer) const { return buffer < MaxBuffers ? m_Buffers[buffer] : nullptr; }
    ULONG FrameSize(ULONG buffer) const { return buffer < MaxBuffers ? m_FrameSizes[buffer] : 1; }
    ULONG RunCount() const { return m_RunCount; }
    const RunTableEntry* RunTable() const { return m_RunTable; }

private:
    HRESULT AllocateBuffers(ULONG frames, ULONG count, const ULONG* frameSizes, ULONG guard);
    VOID FreeBuffers();
    VOID Empty();
    HRESULT BuildRunTable();
    VOID FreeRunTable();
    VOID ResetPattern();

    ULONG Fill() const;
    // Free frames from the write index up to the ring's end; the rest of the free space is at the ring's
    // start.
    ULONG ContiguousWritable() const;
    // Sets the write index frames past its current value and refreshes the mirror of the written frames.
    VOID CommitWrite(ULONG frames);
    // Copies the ring frames of [position, position + frames) that lie in [0, guard) into the mirror.
    VOID RefreshMirror(ULONG position, ULONG frames);
    VOID FillPattern(ULONG buffer, PUCHAR destination, SIZE_T bytes) const;
    HRESULT WriteRun(ULONG frames, BOOLEAN accumulate, const ChannelRun& sourceRun, const UCHAR* source,
                     const ChannelRun& destinationRun, ULONG destinationBuffer);

    ULONG m_BufferCount;
    PUCHAR m_Buffers[MaxBuffers];
    PVOID m_Handles[MaxBuffers];
    ULONG m_FrameSizes[MaxBuffers];
    ULONG m_RingLength;
    ULONG m_AllocatedSizes[MaxBuffers];
    ULONG m_GuardFrames;
    BufferAllocator* const m_Allocator;
    const ULONG m_Alignment;
    ULONG m_WriteIndex;
    ULONG m_ReadIndex;
    UCHAR m_BufferPatterns[MaxBuffers][PatternBytes];
    UCHAR m_CommonPattern[PatternBytes];
    ULONG m_PatternMode; // 0: per-buffer one-frame patterns; otherwise the common pattern's length in bytes
    ChannelGroup m_Groups[MAX_CHANNEL_GROUPS];
    ULONG m_GroupCount;
    RunTableEntry* m_RunTable;
    ULONG m_RunCount;
};
