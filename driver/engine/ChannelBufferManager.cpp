/*
 * Keeps a ring of sample frames with a buffer for each channel group, all sharing one length, one
 * write index and one read index counted in frames. Configure must succeed with at least two
 * frames before data can move; writes then copy, convert or mix source channels into the buffers,
 * and CommitWrite moves the index afterwards. One frame stays unused so that equal indices mean
 * empty. Frames at the ring's start are mirrored behind its end, which lets ReadSpan offer a
 * longer unbroken range. The methods take no lock themselves.
 */
#include "engine/ChannelBufferManager.h"

#include "PoolTags.h"
#include "engine/RunConversion.h"
#include "UlongMath.h"

namespace
{

SIZE_T GroupFrameBytes(const ChannelGroup& group)
{
    return static_cast<SIZE_T>(SampleFormatBytes(group.SampleFormat)) * group.ChannelCount;
}

} // namespace

// Starts without a ring: length 0 makes Write, MixWrite, Read and the two Advance methods refuse.
// The allocator is used again on destruction, so it must outlive this object.
ChannelBufferManager::ChannelBufferManager(BufferAllocator* allocator, ULONG alignment)
    : m_BufferCount(0), m_Buffers(), m_Handles(), m_FrameSizes(), m_RingLength(0), m_AllocatedSizes(),
      m_GuardFrames(0), m_Allocator(allocator), m_Alignment(alignment), m_WriteIndex(0), m_ReadIndex(0),
      m_BufferPatterns(), m_CommonPattern(), m_PatternMode(0), m_Groups(), m_GroupCount(0),
      m_RunTable(nullptr), m_RunCount(0)
{
    for (ULONG i = 0; i < MaxBuffers; ++i)
    {
        // Must not be zero: with per-buffer patterns FillPattern takes this as the pattern length,
        // and a zero length would keep its doubling loop from advancing.
        m_FrameSizes[i] = 1;
    }
    ResetPattern();
}

ChannelBufferManager::~ChannelBufferManager()
{
    Release();
}

// The checks on the groups come before any member changes, so a rejected layout leaves the old
// ring usable. Running out of memory later does not: it leaves length 0 and no run table. Zero
// groups are accepted and, given two frames or more, yield one buffer with one-byte frames.
HRESULT ChannelBufferManager::Configure(ULONG frames, ULONG groupCount, const ChannelGroup* groups,
                                        ULONG guard)
{
    if (groupCount > MAX_CHANNEL_GROUPS)
    {
        return E_FAIL;
    }
    // A frame wider than 32 channels would not fit the one-frame silence pattern.
    for (ULONG g = 0; g < groupCount; ++g)
    {
        if (groups[g].ChannelCount > MAX_GROUP_CHANNELS)
        {
            return E_FAIL;
        }
    }

    ULONG frameSizes[MaxBuffers];
    for (ULONG i = 0; i < MaxBuffers; ++i)
    {
        frameSizes[i] = i < groupCount ? static_cast<ULONG>(GroupFrameBytes(groups[i])) : 1;
    }
    for (ULONG g = 0; g < groupCount; ++g)
    {
        m_Groups[g] = groups[g];
    }
    m_GroupCount = groupCount;

    // The previous layout may have selected per-buffer patterns, so go back to the common one
    // before looking at the new formats.
    ResetPattern();
    const HRESULT status = AllocateBuffers(frames, groupCount, frameSizes, guard);
    if (status < 0)
    {
        FreeRunTable();
        return status;
    }

    for (ULONG g = 0; g < groupCount; ++g)
    {
        if (groups[g].SampleFormat == SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE && m_PatternMode != 0)
        {
            // One group of this format switches the whole ring to per-buffer patterns, each one
            // frame long.
            RtlZeroMemory(m_BufferPatterns, sizeof(m_BufferPatterns));
            m_PatternMode = 0;
        }
    }

    if (BuildRunTable() < 0)
    {
        // Without the run table MixWrite would find no destinations and still advance over unmixed
        // frames, so the ring is given up as well.
        Empty();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Can be followed by another Configure or by the destructor, since each freed pointer is set to
// null.
VOID ChannelBufferManager::Release()
{
    FreeRunTable();
    ResetPattern();
    Empty();
    m_GroupCount = 0;
    m_WriteIndex = 0;
    m_ReadIndex = 0;
}

// Sizes each buffer for the ring plus guard - 1 mirror frames, and keeps the present memory when
// every buffer is already large enough. With 2112 frames, guard 400 and 32-byte frames that is
// 2511 * 32 = 80352 bytes, which an alignment of 512 rounds up to 80384.
HRESULT ChannelBufferManager::AllocateBuffers(ULONG frames, ULONG count, const ULONG* frameSizes, ULONG guard)
{
    // A guard of 1 means no mirror. The upper limit keeps the mirror to frames - 1, as it can only
    // repeat frames the ring has.
    if (guard == 0)
    {
        guard = 1;
    }
    if (guard > frames)
    {
        guard = frames;
    }
    if (count == 0)
    {
        count = 1;
    }
    if (frames < 2)
    {
        // With one frame kept unused, a ring this short could hold nothing. That counts as
        // success, but leaves no ring.
        Empty();
        return S_OK;
    }

    // Groups dropped since the last layout give their memory back even when the remaining buffers
    // are reused.
    for (ULONG i = count; i < MaxBuffers; ++i)
    {
        if (m_Buffers[i] != nullptr)
        {
            m_Allocator->Free(m_Buffers[i], m_Handles[i]);
            m_Buffers[i] = nullptr;
            m_Handles[i] = nullptr;
            m_AllocatedSizes[i] = 0;
        }
    }

    ULONG needed[MaxBuffers];
    bool reallocate = count > m_BufferCount;
    for (ULONG i = 0; i < count; ++i)
    {
        const ULONG frameSize = frameSizes[i] == 0 ? 1 : frameSizes[i];
        // Computed in 64 bits because 0x10000000 frames of 32 bytes would wrap to a small ULONG
        // and slip past the size limit below.
        ULONG64 bytes = static_cast<ULONG64>(frameSize) * (static_cast<ULONG64>(frames) - 1 + guard);
        if (m_Alignment > 1)
        {
            bytes = (bytes + m_Alignment - 1) / m_Alignment * m_Alignment;
        }
        if (bytes > 0xFFFFFFFFull)
        {
            Empty();
            return E_OUTOFMEMORY;
        }
        needed[i] = static_cast<ULONG>(bytes);
        reallocate = reallocate || m_Buffers[i] == nullptr || needed[i] > m_AllocatedSizes[i];
    }

    if (reallocate)
    {
        // The old buffers go first, so two sets never exist at once; in return, a failed
        // allocation loses the old ring too.
        FreeBuffers();
        for (ULONG i = 0; i < count; ++i)
        {
            m_Buffers[i] = static_cast<PUCHAR>(m_Allocator->Allocate(needed[i], &m_Handles[i]));
            if (m_Buffers[i] == nullptr)
            {
                Empty();
                return E_OUTOFMEMORY;
            }
            m_AllocatedSizes[i] = needed[i];
        }
    }

    m_BufferCount = count;
    m_RingLength = frames;
    m_GuardFrames = guard - 1;
    for (ULONG i = 0; i < MaxBuffers; ++i)
    {
        m_FrameSizes[i] = i < count && frameSizes[i] != 0 ? frameSizes[i] : 1;
    }
    for (ULONG i = 0; i < count; ++i)
    {
        // Clears the whole allocation, mirror and rounding included, since reused memory still
        // holds old samples.
        RtlZeroMemory(m_Buffers[i], m_AllocatedSizes[i]);
    }
    // Indices left over from a longer ring would point past this one.
    if (m_WriteIndex >= m_RingLength || m_ReadIndex >= m_RingLength)
    {
        // Both are cleared together so that Fill becomes 0. Indices that both still fit are kept
        // as they are.
        m_WriteIndex = 0;
        m_ReadIndex = 0;
    }
    return S_OK;
}

VOID ChannelBufferManager::FreeBuffers()
{
    for (ULONG i = 0; i < MaxBuffers; ++i)
    {
        if (m_Buffers[i] != nullptr)
        {
            m_Allocator->Free(m_Buffers[i], m_Handles[i]);
        }
        m_Buffers[i] = nullptr;
        m_Handles[i] = nullptr;
        m_AllocatedSizes[i] = 0;
    }
}

// Leaves the indices, groups and run table alone. The zero length is what stops the data methods
// from touching the null buffers.
VOID ChannelBufferManager::Empty()
{
    FreeBuffers();
    for (ULONG i = 0; i < MaxBuffers; ++i)
    {
        m_FrameSizes[i] = 1;
    }
    m_BufferCount = 0;
    m_RingLength = 0;
    m_GuardFrames = 0;
}

// Walks the groups twice, first to count the runs and then to store them, so the table is
// allocated at its exact size. Having no runs is a success with a null table.
HRESULT ChannelBufferManager::BuildRunTable()
{
    FreeRunTable();
    ULONG runs = 0;
    ULONG first = 0;
    ULONG count = 0;
    for (ULONG g = 0; g < m_GroupCount; ++g)
    {
        for (ULONG from = 0; NextChannelRun(m_Groups[g], from, &first, &count); from = first + count)
        {
            ++runs;
        }
    }
    if (runs == 0)
    {
        return S_OK;
    }

    const ULONG bytes = runs * static_cast<ULONG>(sizeof(RunTableEntry));
    m_RunTable = static_cast<RunTableEntry*>(ExAllocatePoolWithTag(NonPagedPool, bytes, TagObject));
    if (m_RunTable == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    RtlZeroMemory(m_RunTable, bytes);
    for (ULONG g = 0; g < m_GroupCount; ++g)
    {
        for (ULONG from = 0; NextChannelRun(m_Groups[g], from, &first, &count); from = first + count)
        {
            // FreeRunTable set m_RunCount to 0, so it can serve as the insert position. Group g
            // lives in buffer g, and the order stored here fixes the column numbers in MixWrite.
            m_RunTable[m_RunCount++] = {GroupRun(m_Groups[g], first, count), g};
        }
    }
    return S_OK;
}

VOID ChannelBufferManager::FreeRunTable()
{
    if (m_RunTable != nullptr)
    {
        ExFreePoolWithTag(m_RunTable, TagObject);
    }
    m_RunTable = nullptr;
    m_RunCount = 0;
}

VOID ChannelBufferManager::ResetPattern()
{
    RtlZeroMemory(m_CommonPattern, sizeof(m_CommonPattern));
    // A non-zero mode is the length in bytes of the common pattern, here two zero bytes; mode 0
    // selects a one-frame pattern per buffer.
    m_PatternMode = 2;
}

// Adding the length first keeps the difference from going below zero: with length 10, write 2 and
// read 7 it gives 5. The length must not be 0, so callers test it first.
ULONG ChannelBufferManager::Fill() const
{
    return (m_WriteIndex + m_RingLength - m_ReadIndex) % m_RingLength;
}

// Counts the frames that fit before the ring's end or the read index gets in the way. At length 10
// and write 8, read 3 gives 2 but read 0 gives 1, because filling frame 9 would bring the write
// index round to the read index and make a full ring look empty.
ULONG ChannelBufferManager::ContiguousWritable() const
{
    if (m_WriteIndex < m_ReadIndex)
    {
        return m_ReadIndex - m_WriteIndex - 1;
    }
    return m_ReadIndex == 0 ? m_RingLength - m_WriteIndex - 1 : m_RingLength - m_WriteIndex;
}

// Call this once the samples are in the buffers, since the mirror is copied from them. Free space
// is not checked here; the caller must have done so.
VOID ChannelBufferManager::CommitWrite(ULONG frames)
{
    const ULONG start = m_WriteIndex;
    m_WriteIndex = static_cast<ULONG>((static_cast<ULONG64>(start) + frames) % m_RingLength);
    RefreshMirror(start, frames);
}

// Copies whatever part of a written range lies in the first m_GuardFrames frames to the same
// offset past the ring's end. With length 10, 2 guard frames and 5 frames written at 8, frames 8
// and 9 need no copy, while the wrapped part covers 0 to 2, of which 0 and 1 go to 10 and 11.
VOID ChannelBufferManager::RefreshMirror(ULONG position, ULONG frames)
{
    if (m_GuardFrames == 0)
    {
        return;
    }
    const ULONG n = Smaller(frames, m_RingLength);
    // [position, position + n) in the ring, and the part of it that wrapped to the ring's start.
    const ULONG direct = Smaller(n, m_RingLength - position);
    const ULONG wrapped = n - direct;
    ULONG starts[2] = {position, 0};
    ULONG ends[2] = {Smaller(position + direct, m_GuardFrames), Smaller(wrapped, m_GuardFrames)};
    for (ULONG part = 0; part < 2; ++part)
    {
        if (starts[part] >= ends[part])
        {
            continue;
        }
        for (ULONG b = 0; b < m_BufferCount; ++b)
        {
            const SIZE_T frameSize = m_FrameSizes[b];
            RtlCopyMemory(m_Buffers[b] + (static_cast<SIZE_T>(m_RingLength) + starts[part]) * frameSize,
                          m_Buffers[b] + starts[part] * frameSize, (ends[part] - starts[part]) * frameSize);
        }
    }
}

// Copies no samples: it moves the write index to start and commits the frames from there. Fill
// reads the index, so the space check needs the new value in place, and a refusal puts the old one
// back. A negative result is an error, otherwise it is the new index.
LONG ChannelBufferManager::AdvanceWrite(ULONG start, ULONG frames)
{
    if (m_RingLength == 0)
    {
        return E_INVALIDARG;
    }
    const ULONG previous = m_WriteIndex;
    m_WriteIndex = start % m_RingLength;
    if (m_RingLength - Fill() - 1 < frames)
    {
        m_WriteIndex = previous;
        return E_INVALIDARG;
    }
    CommitWrite(frames);
    return static_cast<LONG>(m_WriteIndex);
}

// With force the fill check is skipped and the read index may pass the write index: at length 10,
// write 5 and read 2, forcing 5 frames gives read 7, and Fill then reports 8.
LONG ChannelBufferManager::AdvanceRead(ULONG frames, BOOLEAN force)
{
    if (m_RingLength == 0 || (!force && frames > Fill()))
    {
        return E_INVALIDARG;
    }
    m_ReadIndex = static_cast<ULONG>((static_cast<ULONG64>(m_ReadIndex) + frames) % m_RingLength);
    return static_cast<LONG>(m_ReadIndex);
}

// Tells how much space a writer would have if it started at position; a position outside the ring
// asks about the current write index. With length 10, read 2 and position 5 the result is (2 + 10
// - 5 - 1) % 10 = 6.
ULONG ChannelBufferManager::FreeFrames(ULONG position) const
{
    if (m_RingLength == 0)
    {
        return 0;
    }
    if (position >= m_RingLength)
    {
        return m_RingLength - Fill() - 1;
    }
    return (m_ReadIndex + m_RingLength - position - 1) % m_RingLength;
}

HRESULT ChannelBufferManager::ReadSpan(ULONG buffer, ULONG position, BOOLEAN noGuard, BOOLEAN wholeRing,
                                       PUCHAR* pointer, ULONG* bytes, PUCHAR* wrapPointer,
                                       ULONG* wrapBytes) const
{
    if (position >= m_RingLength || buffer >= m_BufferCount)
    {
        return E_FAIL;
    }
    // The span ends at the write index or, for wholeRing, one frame before the read index.
    const ULONG total = wholeRing ? (m_ReadIndex + m_RingLength - position - 1) % m_RingLength
                                  : (m_WriteIndex + m_RingLength - position) % m_RingLength;
    ULONG contiguous = Smaller(total, m_RingLength - position);
    ULONG wrapped = total - contiguous;
    ULONG fromGuard = 0;
    if (!noGuard)
    {
        // Mirror frames lengthen the first piece, and the second then starts after them. With
        // length 10, 2 guard frames, position 8 and write 5, the 2 + 5 frames become 4 in one
        // piece and 3 from frame 2 on.
        fromGuard = Smaller(wrapped, m_GuardFrames);
        contiguous += fromGuard;
        wrapped -= fromGuard;
    }
    const ULONG frameSize = m_FrameSizes[buffer];
    *pointer = m_Buffers[buffer] + static_cast<SIZE_T>(position) * frameSize;
    *bytes = contiguous * frameSize;
    *wrapPointer = wrapped != 0 ? m_Buffers[buffer] + static_cast<SIZE_T>(fromGuard) * frameSize : nullptr;
    *wrapBytes = wrapped * frameSize;
    return S_OK;
}

// Splits the whole ring at position, without regard to the indices or the mirror.
HRESULT ChannelBufferManager::BufferSpan(ULONG buffer, ULONG position, PUCHAR* pointer, ULONG* bytesToEnd,
                                         PUCHAR* base, ULONG* bytesBefore) const
{
    if (position >= m_RingLength || buffer >= m_BufferCount)
    {
        return E_FAIL;
    }
    const ULONG frameSize = m_FrameSizes[buffer];
    *pointer = m_Buffers[buffer] + static_cast<SIZE_T>(position) * frameSize;
    *bytesToEnd = (m_RingLength - position) * frameSize;
    *base = m_Buffers[buffer];
    *bytesBefore = position * frameSize;
    return S_OK;
}

VOID ChannelBufferManager::FillPattern(ULONG buffer, PUCHAR destination, SIZE_T bytes) const
{
    if (bytes == 0)
    {
        return;
    }
    const UCHAR* pattern = m_PatternMode == 0 ? m_BufferPatterns[buffer] : m_CommonPattern;
    const SIZE_T length = m_PatternMode == 0 ? m_FrameSizes[buffer] : m_PatternMode;
    // One pattern, then double what is written until the range is full; a trailing partial pattern is a copy
    // of the pattern's start.
    SIZE_T done = length < bytes ? length : bytes;
    RtlCopyMemory(destination, pattern, done);
    while (done < bytes)
    {
        // A chunk is at most what is already written, so source and target never overlap. For 100
        // bytes and a 32-byte pattern the copies are 32, 32 and 36 bytes.
        const SIZE_T chunk = done < bytes - done ? done : bytes - done;
        RtlCopyMemory(destination + done, destination, chunk);
        done += chunk;
    }
}

// Overwrites frames without moving either index. A start outside the ring does nothing, which also
// covers a ring of length 0. The mirror is refreshed last because it copies the silenced frames.
VOID ChannelBufferManager::Silence(ULONG position, ULONG frames)
{
    if (position >= m_RingLength)
    {
        return;
    }
    const ULONG n = Smaller(frames, m_RingLength);
    const ULONG direct = Smaller(n, m_RingLength - position);
    for (ULONG b = 0; b < m_BufferCount; ++b)
    {
        const SIZE_T frameSize = m_FrameSizes[b];
        FillPattern(b, m_Buffers[b] + position * frameSize, direct * frameSize);
        FillPattern(b, m_Buffers[b], (n - direct) * frameSize);
    }
    RefreshMirror(position, n);
}

VOID ChannelBufferManager::Reset()
{
    m_WriteIndex = 0;
    m_ReadIndex = 0;
    Silence(0, m_RingLength);
}

// Converts one run of channels in up to two pieces, at the write index and then at the ring's
// start. With length 10, write 8, read 4 and 5 frames, 2 go to the end and 3 to the start. The
// write index stays put so that every run of the same Write lands on the same frames.
HRESULT ChannelBufferManager::WriteRun(ULONG frames, BOOLEAN accumulate, const ChannelRun& sourceRun,
                                       const UCHAR* source, const ChannelRun& destinationRun,
                                       ULONG destinationBuffer)
{
    const HRESULT status = CheckRunPair(sourceRun, destinationRun);
    if (status < 0)
    {
        return status;
    }
    const ULONG direct = Smaller(frames, ContiguousWritable());
    const SIZE_T sourceFrameBytes =
        static_cast<SIZE_T>(SampleFormatBytes(sourceRun.Format)) * sourceRun.Stride;
    const SIZE_T frameSize = m_FrameSizes[destinationBuffer];
    PUCHAR ring = m_Buffers[destinationBuffer];
    ConvertRun(direct, accumulate, sourceRun, source, destinationRun, ring + m_WriteIndex * frameSize,
               nullptr);
    ConvertRun(frames - direct, accumulate, sourceRun, source + direct * sourceFrameBytes, destinationRun,
               ring, nullptr);
    return S_OK;
}

// Copies whole frames when the layouts match, and otherwise converts run by run. A null source
// buffer leaves that group's ring bytes as they were, though the write index still moves.
HRESULT ChannelBufferManager::Write(ULONG frames, BOOLEAN accumulate, ULONG destinationChannel,
                                    const ChannelGroupList& sourceGroups, const VOID* const* sourceBuffers,
                                    ULONG sourceChannel, ULONG channelCount, ULONG sourceFrameOffset)
{
    // Neither path may write past the free space: the ring's start holds frames not yet read.
    if (m_RingLength == 0 || frames > m_RingLength - Fill() - 1)
    {
        return E_INVALIDARG;
    }
    const ChannelGroupList ringGroups = {m_GroupCount, m_Groups};

    // The byte copy replaces entire frames, so it is ruled out when only some channels are
    // addressed, when samples are to be accumulated, or when a frame has reserved channels.
    if (SameGroups(sourceGroups, ringGroups) && destinationChannel == 0 && sourceChannel == 0 &&
        channelCount == TotalChannels(sourceGroups) && !HasReservedChannels(sourceGroups) && !accumulate)
    {
        const ULONG direct = Smaller(frames, ContiguousWritable());
        for (ULONG g = 0; g < sourceGroups.Count; ++g)
        {
            if (sourceBuffers[g] == nullptr)
            {
                continue;
            }
            const SIZE_T frameSize = m_FrameSizes[g];
            const UCHAR* source = static_cast<const UCHAR*>(sourceBuffers[g]) + sourceFrameOffset * frameSize;
            RtlCopyMemory(m_Buffers[g] + m_WriteIndex * frameSize, source, direct * frameSize);
            RtlCopyMemory(m_Buffers[g], source + direct * frameSize, (frames - direct) * frameSize);
        }
        CommitWrite(frames);
        return S_OK;
    }

    ULONG sourceGroup = 0;
    ULONG destinationGroup = 0;
    // The channel numbers passed in count across all groups; from here on they are relative to the
    // group found.
    LocateChannel(sourceGroups, sourceChannel, &sourceGroup, &sourceChannel);
    LocateChannel(ringGroups, destinationChannel, &destinationGroup, &destinationChannel);
    HRESULT status = S_OK;
    ULONG remaining = channelCount;
    ULONG paired = 0;
    while (remaining != 0 && PairChannelRuns(sourceGroups, ringGroups, &sourceGroup, &sourceChannel,
                                             &destinationGroup, &destinationChannel, &paired))
    {
        // A pair can reach beyond the channels asked for: with 3 remaining and 8 paired, only 3
        // are written.
        const ULONG count = Smaller(paired, remaining);
        const ChannelGroup& source = sourceGroups.Groups[sourceGroup];
        if (sourceBuffers[sourceGroup] != nullptr)
        {
            const UCHAR* base = static_cast<const UCHAR*>(sourceBuffers[sourceGroup]) +
                                sourceFrameOffset * GroupFrameBytes(source);
            status =
                WriteRun(frames, accumulate, GroupRun(source, sourceChannel, count), base,
                         GroupRun(m_Groups[destinationGroup], destinationChannel, count), destinationGroup);
            if (status < 0)
            {
                break;
            }
        }
        // Advance past a null source too, so that the channels after it keep their pairing.
        sourceChannel += count;
        destinationChannel += count;
        remaining -= count;
    }
    CommitWrite(frames);
    return status;
}

// Rows number the source channels and columns the ring's channels, each counted run by run across
// the groups. Every used source run is mixed into every ring run, and the write index moves only
// after the last one, so all of them address the same frames.
LONG ChannelBufferManager::MixWrite(ULONG frames, const ChannelGroupList& sourceGroups,
                                    const VOID* const* sourceBuffers, ULONG rowCount,
                                    const LONG64* const* rows)
{
    if (m_RingLength == 0 || frames > m_RingLength - Fill() - 1)
    {
        return E_INVALIDARG;
    }
    const ULONG direct = Smaller(frames, ContiguousWritable());
    ULONG rowsUsed = 0;
    for (ULONG g = 0; g < sourceGroups.Count && rowsUsed < rowCount; ++g)
    {
        const ChannelGroup& group = sourceGroups.Groups[g];
        const UCHAR* source = static_cast<const UCHAR*>(sourceBuffers[g]);
        const SIZE_T sourceFrameBytes = GroupFrameBytes(group);
        ULONG first = 0;
        ULONG count = 0;
        for (ULONG from = 0; rowsUsed < rowCount && NextChannelRun(group, from, &first, &count);
             from = first + count)
        {
            // The rows can end inside a run: with 3 rows and two runs of 2 channels, the second
            // run is cut to 1.
            const ChannelRun sourceRun = GroupRun(group, first, Smaller(count, rowCount - rowsUsed));
            if (source != nullptr)
            {
                ULONG column = 0;
                for (ULONG e = 0; e < m_RunCount; ++e)
                {
                    const RunTableEntry& entry = m_RunTable[e];
                    const SIZE_T frameSize = m_FrameSizes[entry.BufferIndex];
                    PUCHAR ring = m_Buffers[entry.BufferIndex];
                    MixRun(direct, rows, sourceRun, source, rowsUsed, entry.Run,
                           ring + m_WriteIndex * frameSize, column);
                    MixRun(frames - direct, rows, sourceRun, source + direct * sourceFrameBytes, rowsUsed,
                           entry.Run, ring, column);
                    // Columns follow the order of the run table: after runs of 2 and 6 channels
                    // the next one starts at column 8.
                    column += entry.Run.ChannelCount;
                }
            }
            // Counted for a null source as well, so later groups still use their own rows.
            rowsUsed += sourceRun.ChannelCount;
        }
    }
    CommitWrite(frames);
    return static_cast<LONG>(m_WriteIndex);
}

// Copies frames in the ring's own format and wraps with a second copy instead of using the mirror.
// A null destination skips that buffer, but its frames are consumed with the rest.
LONG ChannelBufferManager::Read(VOID* const* destinationBuffers, ULONG frames)
{
    if (m_RingLength == 0 || frames >= m_RingLength || frames > Fill())
    {
        return E_INVALIDARG;
    }
    if (frames == 0)
    {
        return static_cast<LONG>(m_ReadIndex);
    }
    const ULONG direct = Smaller(frames, m_RingLength - m_ReadIndex);
    for (ULONG b = 0; b < m_BufferCount; ++b)
    {
        if (destinationBuffers[b] == nullptr)
        {
            continue;
        }
        const SIZE_T frameSize = m_FrameSizes[b];
        PUCHAR destination = static_cast<PUCHAR>(destinationBuffers[b]);
        RtlCopyMemory(destination, m_Buffers[b] + m_ReadIndex * frameSize, direct * frameSize);
        RtlCopyMemory(destination + direct * frameSize, m_Buffers[b], (frames - direct) * frameSize);
    }
    // The read index moves only after the copies, which all start from its old value.
    return AdvanceRead(frames, FALSE);
}
