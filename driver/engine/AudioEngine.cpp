/*
 * Moves audio between the router and the device through two rings: the playback ring keeps what
 * clients wrote, the output ring what the device plays. ConfigureEngine builds rings, meters and
 * gain matrix; then WriteOutput and MixInputToOutput fill the rings ahead of the read index,
 * EngineProcessOutput gives packets their part of the output ring, and EngineProcessInput advances
 * the read index, passes the period on and silences what was consumed. m_ConfigLock guards the
 * shared positions, and where locks nest the order is m_ProcessLock, m_ConfigLock, m_SwitchLock.
 */
#include "engine/AudioEngine.h"

#include "PoolTags.h"
#include "engine/RunConversion.h"
#include "UlongMath.h"

namespace
{

constexpr ULONG PageBytes = 4096;

// Channels of a group that carry audio: 8 with 2 reserved give 6. The comparison keeps the
// unsigned difference from wrapping when more are reserved than exist.
ULONG LiveChannels(const ChannelGroup& group)
{
    return group.ChannelCount > group.ReservedChannelCount ? group.ChannelCount - group.ReservedChannelCount
                                                           : 0;
}

// Compares half-open byte ranges, so ranges that only touch do not overlap. An empty range
// overlaps nothing, which lets callers pass a wrapped piece of zero bytes.
bool RangesOverlap(const UCHAR* a, ULONG aBytes, const UCHAR* b, ULONG bBytes)
{
    return aBytes != 0 && bBytes != 0 && a < b + bBytes && b < a + aBytes;
}

} // namespace

// In the positions and frame numbers, -1 stands for not yet set: EngineProcessInput gives the
// loopback and monitor positions their first value in the first period that finds the rings ready.
AudioEngine::AudioEngine(AudioEngineController* controller)
    : m_Controller(controller), m_Router(nullptr), m_ConfigLock(), m_ProcessLock(), m_SwitchLock(),
      m_Config(), m_OutputGroups(), m_InputGroups(), m_HardwareInputGroups(0), m_InputRows(0), m_RateIndex(0),
      m_Rate(0), m_ContiguousAllocator(), m_PoolAllocator(NonPagedPool, TagPlaybackRing),
      m_OutputRing(&m_ContiguousAllocator, PageBytes), m_PlaybackRing(&m_PoolAllocator, 1),
      m_RingsReady(false), m_LoopbackPosition(-1), m_MonitorPosition(-1), m_ConsumedPosition(0),
      m_FrameDeficit(0), m_WriteAheadPosition(0), m_LastFrameNumber(-1), m_LastPacketFrames(0),
      m_OutputReadPosition(0), m_RestartFrameNumber(-1), m_RestartFrames(0), m_RestartPosition(0),
      m_FramesReceived(0), m_FramesConsumed(0), m_Started(false), m_Restarted(false), m_FramesServed(0),
      m_RingFramesConsumed(0), m_RestartServed(0), m_ServedPackets(), m_ServedHead(0), m_ServedCount(0),
      m_PendingCopies(), m_PendingHead(0), m_PendingTail(0), m_Matrix(), m_PlaybackAndInputMeters(),
      m_OutputMeters(), m_EngineSwitch(false)
{
    KeInitializeSpinLock(&m_ConfigLock);
    KeInitializeSpinLock(&m_ProcessLock);
    KeInitializeSpinLock(&m_SwitchLock);
}

AudioEngine::~AudioEngine()
{
    Teardown();
}

VOID AudioEngine::SetRouter(EngineRouter* router)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    m_Router = router;
}

// Steps a ring position with wrap: 470 plus 20 in a ring of 480 gives 10. The sum is taken in 64
// bits so that it cannot overflow, and an empty ring gives 0 instead of a division by zero.
ULONG AudioEngine::AdvancePosition(ULONG position, ULONG frames) const
{
    const ULONG length = m_OutputRing.RingLength();
    return length == 0 ? 0 : static_cast<ULONG>((static_cast<ULONG64>(position) + frames) % length);
}

// Works in two locked phases. The first copies the record and takes the rings out of use, the
// second publishes matrix, rate and readiness; memory is rebuilt between them. It refuses while
// streaming. The new configuration stays in force even when an allocation or a ring fails, and the
// result only reports the failure.
HRESULT AudioEngine::ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex)
{
    if (m_Controller->IsStreaming())
    {
        return E_FAIL;
    }
    const ULONG guard = m_Controller->GetFixedValue();
    const LONG delay = m_Controller->GetCallbackDelay();

    ULONG previousRate = 0;
    ULONG ringLength = 0;
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        // Writers find the rings unavailable until they are rebuilt below, outside the lock: freeing ring
        // memory needs PASSIVE_LEVEL.
        m_RingsReady = false;
        m_Config = record;
        const ULONG outputGroups = Smaller(record.OutputGroupCount, MAX_CHANNEL_GROUPS);
        const ULONG inputGroups = Smaller(record.InputGroupCount, MAX_CHANNEL_GROUPS);
        for (ULONG g = 0; g < outputGroups; ++g)
        {
            m_OutputGroups[g] = record.OutputGroups[g];
        }
        for (ULONG g = 0; g < inputGroups; ++g)
        {
            m_InputGroups[g] = record.InputGroups[g];
        }
        // The copy holds at most 32 groups a side; a longer list is refused by the output ring below.
        m_Config.OutputGroups = m_OutputGroups;
        m_Config.OutputGroupCount = outputGroups;
        m_Config.InputGroups = m_InputGroups;
        m_Config.InputGroupCount = inputGroups;

        // Keeps the rate by its value, not its index, since the new list may order the rates
        // differently. A rate that is no longer listed falls back to the first entry, as does an
        // index out of range.
        if (rateIndex == KEEP_CURRENT_RATE)
        {
            rateIndex = 0;
            for (ULONG i = 0; i < record.SampleRateCount; ++i)
            {
                if (record.SampleRates[i] == m_Rate)
                {
                    rateIndex = i;
                    break;
                }
            }
        }
        else if (rateIndex >= record.SampleRateCount)
        {
            rateIndex = 0;
        }
        // Three safety margins plus the callback delay at the last listed rate, whichever rate is
        // chosen. With 64 safety frames, a delay of 100 ms and a last rate of 48000 that is 192 +
        // 4800 = 4992 frames.
        ringLength = 3 * record.SafetyFrames;
        if (record.SampleRateCount != 0 && delay > 0)
        {
            ringLength += static_cast<ULONG>(static_cast<ULONG64>(delay) *
                                             record.SampleRates[record.SampleRateCount - 1] / 1000);
        }
        previousRate = m_Rate;
    }

    HRESULT ringStatus = S_OK;
    if (record.PlaybackChannelCount == 0)
    {
        m_PlaybackRing.Release();
        m_OutputRing.Release();
    }
    else
    {
        const ChannelGroup playback = {SAMPLE_FORMAT_INT32_LE, record.PlaybackChannelCount, 0, 0};
        ringStatus = m_PlaybackRing.Configure(ringLength, 1, &playback, guard);
        // The full group count is tested here, not the clamped copy, so a list that is too long
        // leaves the engine without an output ring.
        if (ringStatus >= 0 && record.OutputGroupCount <= MAX_CHANNEL_GROUPS)
        {
            ringStatus =
                m_OutputRing.Configure(ringLength, record.OutputGroupCount, record.OutputGroups, guard);
        }
        else
        {
            ringStatus = E_FAIL;
        }
        if (ringStatus < 0)
        {
            m_OutputRing.Release();
        }
    }

    // Input rows: the hardware input groups; the groups after them are loopback groups.
    ULONG inputRows = 0;
    ULONG hardwareGroups = 0;
    ULONG cumulative = 0;
    for (ULONG g = 0; g < m_Config.InputGroupCount; ++g)
    {
        // Whole groups are counted with their reserved channels, but only live channels become
        // matrix rows. With 16 hardware channels and groups of 8, 8 and 2, the sum reaches 18 at
        // the third group, so the first two are hardware groups.
        cumulative += m_InputGroups[g].ChannelCount;
        if (cumulative > record.InputHardwareChannelCount)
        {
            break;
        }
        inputRows += LiveChannels(m_InputGroups[g]);
        ++hardwareGroups;
    }
    ULONG columns = 0;
    ULONG outputLive = 0;
    for (ULONG g = 0; g < Smaller(record.OutputGroupCount, MAX_CHANNEL_GROUPS); ++g)
    {
        outputLive += LiveChannels(record.OutputGroups[g]);
    }
    // Without an output ring the matrix gets no columns.
    if (m_OutputRing.RingLength() != 0)
    {
        columns = outputLive;
    }
    HRESULT allocationStatus = S_OK;
    const bool playbackAndInputMeters =
        m_PlaybackAndInputMeters.Replace(record.InputChannelCount + record.PlaybackChannelCount);
    const bool outputMeters = m_OutputMeters.Replace(outputLive);
    if (!playbackAndInputMeters || !outputMeters)
    {
        allocationStatus = E_OUTOFMEMORY;
    }

    EngineRouter* router = nullptr;
    ULONG rate = 0;
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        // The playback channels take the first rows and the live hardware inputs the rows after
        // them. MixInputToOutput and WriteOutput rely on this order when they offset the row
        // pointers. The matrix is replaced under the lock because both mix with it under the same
        // lock.
        if (m_Matrix.Allocate(record.PlaybackChannelCount + inputRows, columns) < 0)
        {
            allocationStatus = E_OUTOFMEMORY;
        }
        else
        {
            // Playback channel i feeds output column i at unity; no input is monitored.
            m_Matrix.Fill(0, record.PlaybackChannelCount, MatrixFill::Diagonal, UNITY_GAIN);
            m_Matrix.Fill(record.PlaybackChannelCount, inputRows, MatrixFill::Constant, 0);
        }
        m_HardwareInputGroups = hardwareGroups;
        m_InputRows = inputRows;
        m_RateIndex = rateIndex;
        m_Rate = record.SampleRateCount != 0 ? record.SampleRates[rateIndex] : 0;
        m_RingsReady = m_OutputRing.RingLength() != 0;
        router = m_Router;
        rate = m_Rate;
    }

    // The router is called after the lock is released, because a spin lock cannot be taken twice
    // and the engine methods a router may call back take it.
    if (router != nullptr)
    {
        router->OnConfigurationChange(m_Config);
    }
    ResetRings();
    m_Controller->SetDeviceConfig(m_Config);
    if (rate != previousRate && router != nullptr)
    {
        router->NotifySampleRateApplied(record.ConfigId, rate);
    }
    // Running out of memory is reported ahead of a ring failure when both occurred.
    if (allocationStatus < 0)
    {
        return E_OUTOFMEMORY;
    }
    return ringStatus < 0 ? ENGINE_RING_FAILED : S_OK;
}

// Raises one peak per enabled channel of a ring section, buffer by buffer. A run that would not
// fit into the remaining entries is skipped whole.
VOID AudioEngine::ScanPeaks(ChannelBufferManager& ring, ULONG position, ULONG frames, ULONG* peaks,
                            ULONG count)
{
    const ULONG length = ring.RingLength();
    if (length == 0 || peaks == nullptr)
    {
        return;
    }
    ULONG entry = 0;
    for (ULONG b = 0; b < ring.BufferCount() && entry < count; ++b)
    {
        // The channels of a ring buffer follow its frame size; the run table names the enabled ones.
        for (ULONG e = 0; e < ring.RunCount(); ++e)
        {
            const RunTableEntry& run = ring.RunTable()[e];
            if (run.BufferIndex != b || entry + run.Run.ChannelCount > count)
            {
                continue;
            }
            // A section that passes the ring's end is scanned in two parts into the same peak
            // entries: 20 frames at position 470 of 480 are 10 up to the end and 10 from the
            // start.
            const ULONG direct = Smaller(frames, length - position);
            PUCHAR base = ring.Buffer(b);
            PeakScan(direct, run.Run, base + static_cast<SIZE_T>(position) * ring.FrameSize(b),
                     peaks + entry);
            if (frames > direct)
            {
                PeakScan(frames - direct, run.Run, base, peaks + entry);
            }
            entry += run.Run.ChannelCount;
        }
    }
}

// Handles one period. The read indexes move first, then loopback buffers are attached and inputs
// metered and mixed; after that the router gets the period, and only then are consumed frames
// silenced. m_ProcessLock spans it all so that periods cannot interleave, while m_ConfigLock is
// dropped around mixing and the router, since MixInputToOutput and WriteOutput take it. Returns
// the router's result, one millisecond of frames in keep-alive, or -1.
LONG AudioEngine::EngineProcessInput(ULONG frameNumber, PVOID* inputBuffers, ULONG inputFrames, ULONG flags,
                                     ULONG consumedFrames, ULONG lead)
{
    UNREFERENCED_PARAMETER(frameNumber);
    QueuedSpinLockGuard processLock(&m_ProcessLock);

    ULONG oldReadIndex = 0;
    ULONG writeAhead = 0;
    bool ready = false;
    DeviceConfigRecord config;
    ULONG hardwareGroups = 0;
    ULONG rate = 0;
    EngineRouter* router = nullptr;
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        ready = m_RingsReady;
        if (ready)
        {
            const ULONG length = m_OutputRing.RingLength();
            // Saved before the advance, because the loopback starts with the frames the device has
            // just read.
            oldReadIndex = m_OutputRing.ReadIndex();
            m_OutputRing.AdvanceRead(consumedFrames, TRUE);
            m_RingFramesConsumed += consumedFrames;
            m_PlaybackRing.AdvanceRead(consumedFrames, TRUE);
            m_FramesConsumed += consumedFrames;
            m_FramesReceived += inputFrames;
            // The write-ahead position is the advanced read index plus the lead, one millisecond,
            // and the surplus of received over consumed frames. The difference of the counters is
            // read as signed, so it may be negative and survives counter wrap.
            const LONG64 ahead = static_cast<LONG64>(static_cast<LONG>(m_FramesReceived - m_FramesConsumed)) +
                                 m_OutputRing.ReadIndex() + lead + m_Config.FramesPerMillisecond[m_RateIndex];
            // The remainder of a negative number is negative in C++, hence the second step: with a
            // length of 480, -20 becomes 460.
            m_WriteAheadPosition = static_cast<ULONG>(((ahead % length) + length) % length);
        }
        writeAhead = m_WriteAheadPosition;
        config = m_Config;
        hardwareGroups = m_HardwareInputGroups;
        rate = m_Rate;
        router = m_Router;

        // Balance what the device consumed against what it delivered.
        if (consumedFrames < inputFrames)
        {
            const ULONG owed = Smaller(inputFrames - consumedFrames, m_FrameDeficit);
            m_FrameDeficit -= owed;
            consumedFrames += owed;
        }
        else if (consumedFrames > inputFrames)
        {
            m_FrameDeficit += consumedFrames - inputFrames;
            consumedFrames = inputFrames;
        }
        if (!m_Started)
        {
            m_Started = true;
            // The first period after a restart of a running stream is flagged as a discontinuity;
            // a first start is not.
            if (m_Restarted)
            {
                m_Restarted = false;
                flags |= PERIOD_FLAG_DISCONTINUITY;
            }
        }
        if (ready)
        {
            if (m_LoopbackPosition < 0)
            {
                m_LoopbackPosition = static_cast<LONG>(oldReadIndex);
            }
            // The groups after the hardware ones receive pointers straight into the output ring,
            // one ring buffer per group, so clients record what was played without a copy.
            for (ULONG g = hardwareGroups; g < config.InputGroupCount; ++g)
            {
                const ULONG buffer = g - hardwareGroups;
                if (buffer < m_OutputRing.BufferCount())
                {
                    inputBuffers[g] = m_OutputRing.Buffer(buffer) + static_cast<SIZE_T>(m_LoopbackPosition) *
                                                                        m_OutputRing.FrameSize(buffer);
                }
            }
            m_LoopbackPosition =
                static_cast<LONG>(AdvancePosition(static_cast<ULONG>(m_LoopbackPosition), inputFrames));
            // Monitoring begins at the write-ahead position and from then on keeps its own
            // position.
            if (m_MonitorPosition < 0)
            {
                m_MonitorPosition = static_cast<LONG>(writeAhead);
            }
        }
    }

    if (ready && m_MeteringEnabled.Get())
    {
        m_PlaybackAndInputMeters.Raise(
            [&](ULONG* peaks, ULONG count)
            {
                // The inputs' peaks follow the playback channels'.
                ULONG entry = config.PlaybackChannelCount;
                for (ULONG g = 0; g < config.InputGroupCount && inputBuffers != nullptr; ++g)
                {
                    const ULONG live = LiveChannels(config.InputGroups[g]);
                    // A group that does not fit is not scanned, yet its entries are still counted,
                    // so that later groups keep their places.
                    if (inputBuffers[g] != nullptr && entry + live <= count)
                    {
                        PeakScan(inputFrames, GroupRun(config.InputGroups[g], 0, live), inputBuffers[g],
                                 peaks + entry);
                    }
                    entry += live;
                }
            });
    }

    if (ready && m_MatrixEnabled.Get())
    {
        LONG position = 0;
        {
            QueuedSpinLockGuard lock(&m_ConfigLock);
            // The position goes through a local copy because MixInputToOutput takes m_ConfigLock
            // itself.
            position = m_MonitorPosition;
        }
        MixInputToOutput(&position, inputBuffers, inputFrames);
        QueuedSpinLockGuard lock(&m_ConfigLock);
        m_MonitorPosition = position;
    }

    LONG result = -1;
    if (router != nullptr && router->IsRunning())
    {
        result = router->DistributePeriod(config.ConfigId, inputBuffers, inputFrames, writeAhead, flags);
    }
    else if (m_KeepAlive.Get())
    {
        // Without a running router, keep-alive answers with one millisecond of frames, 48 at a
        // rate of 48000.
        result = static_cast<LONG>(rate / 1000);
    }

    if (ready)
    {
        // Metering must precede the silencing, which wipes the same frames. The silencing must
        // also follow DistributePeriod, since loopback buffers point into the output ring.
        QueuedSpinLockGuard lock(&m_ConfigLock);
        if (m_MeteringEnabled.Get())
        {
            m_PlaybackAndInputMeters.Raise(
                [&](ULONG* peaks, ULONG count)
                {
                    ScanPeaks(m_PlaybackRing, m_ConsumedPosition, consumedFrames, peaks,
                              Smaller(count, config.PlaybackChannelCount));
                });
            m_OutputMeters.Raise(
                [&](ULONG* peaks, ULONG count)
                { ScanPeaks(m_OutputRing, m_ConsumedPosition, consumedFrames, peaks, count); });
        }
        // Behind the device's read point the rings become silent again before the writers come round.
        m_PlaybackRing.Silence(m_ConsumedPosition, consumedFrames);
        m_OutputRing.Silence(m_ConsumedPosition, consumedFrames);
        m_ConsumedPosition = AdvancePosition(m_ConsumedPosition, consumedFrames);
    }
    return result;
}

// Tells whether the bus may already have read the ring at position, judged from the packets
// recorded by RecordServedPacket. Call with m_ConfigLock held. With no served packet or no usable
// bus position the answer is false, and the callers' free-space tests decide alone.
bool AudioEngine::BusHasReached(ULONG position)
{
    if (m_ServedCount == 0)
    {
        return false;
    }
    ULONG microframe = 0;
    ULONG packetMicroframes = 0;
    if (!NT_SUCCESS(m_Controller->GetBusPosition(&microframe, &packetMicroframes)) ||
        packetMicroframes == 0 || MicroframesPerFrame % packetMicroframes != 0)
    {
        return false;
    }
    // The bus reads each packet when it reaches the packet's first microframe. Out of reach are the packets
    // it has read, the next one, and those of the safety margin after it: every microframe before reach.
    const ULONG nextPacket = (microframe / packetMicroframes + 1) * packetMicroframes;
    // With packets of 4 microframes, the bus at 10 and a margin of 2, the next packet starts at 12
    // and reach is (14 / 4 + 1) * 4 = 16.
    const ULONG reach = ((nextPacket + BusSafetyMicroframes) / packetMicroframes + 1) * packetMicroframes;
    // How far past the device's read point the ring frames in those packets extend. A served packet holds one
    // USB frame of audio spread over the frame's microframes; the split need not be even, so the frames of
    // part of a packet round up, and the margin covers the rest.
    LONG reached = 0;
    for (ULONG i = 0; i < m_ServedCount; ++i)
    {
        const ServedPacket& packet = m_ServedPackets[(m_ServedHead + i) % ServedPacketCount];
        // The unsigned difference is read as signed, so a packet that lies wholly beyond reach
        // comes out as zero or negative and is skipped.
        const LONG microframesReached = static_cast<LONG>(reach - packet.FrameNumber * MicroframesPerFrame);
        if (microframesReached <= 0)
        {
            continue;
        }
        const ULONG part = Smaller(static_cast<ULONG>(microframesReached), MicroframesPerFrame);
        // Rounds up: if 3 of 8 microframes are in reach, a packet of 44 frames counts 17, not 16.
        const ULONG frames = (packet.Frames * part + MicroframesPerFrame - 1) / MicroframesPerFrame;
        // Start and m_RingFramesConsumed are running counts that ResetRings clears together, so
        // their difference is a distance from the read index.
        const LONG end = static_cast<LONG>(packet.Start + frames - m_RingFramesConsumed);
        reached = end > reached ? end : reached;
    }
    const ULONG length = m_OutputRing.RingLength();
    // The same distance for the chunk, with wrap: position 10 and read index 430 in a ring of 480
    // give 60.
    const ULONG ahead = (position + length - m_OutputRing.ReadIndex()) % length;
    return ahead < static_cast<ULONG>(reached);
}

// Keeps the latest ServedPacketCount packets. When the table is full, the computed slot is the
// oldest entry, so it is overwritten and the head moves on.
VOID AudioEngine::RecordServedPacket(ULONG frameNumber, ULONG start, ULONG frames)
{
    const ULONG slot = (m_ServedHead + m_ServedCount) % ServedPacketCount;
    m_ServedPackets[slot] = {frameNumber, start, frames};
    if (m_ServedCount < ServedPacketCount)
    {
        ++m_ServedCount;
    }
    else
    {
        m_ServedHead = (m_ServedHead + 1) % ServedPacketCount;
    }
}

// Measures the free space at position before moving the write index there with zero frames. The
// Write and MixWrite calls that follow take no position of their own, so they depend on this step.
// Call with m_ConfigLock held.
ULONG AudioEngine::PrepareWrite(ULONG position)
{
    const ULONG free = m_OutputRing.FreeFrames(position);
    m_OutputRing.AdvanceWrite(position, 0);
    return free;
}

// Mixes one period of hardware input into the output ring through the matrix rows behind the
// playback rows. A late chunk is dropped and the position steps over it; an early one leaves the
// position alone, so the next call tries the same place.
HRESULT AudioEngine::MixInputToOutput(LONG* position, PVOID* inputBuffers, ULONG frames)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    if (!m_RingsReady)
    {
        return S_OK;
    }
    const ULONG start = static_cast<ULONG>(*position);
    const ULONG free = PrepareWrite(start);
    // With 64 safety frames and a chunk of 48, free space of 50 is late, 100 is early because 112
    // are needed, and 112 is written.
    if (free < m_Config.SafetyFrames || BusHasReached(start))
    {
        *position = static_cast<LONG>(AdvancePosition(start, frames));
        return ENGINE_CHUNK_LATE;
    }
    if (free < frames + m_Config.SafetyFrames)
    {
        return ENGINE_CHUNK_EARLY;
    }
    const ULONG playback = m_Config.PlaybackChannelCount;
    if (m_Matrix.AllSilent(playback, m_InputRows))
    {
        // Silent gains need no mixing, but the ring must still count the frames as written.
        m_OutputRing.AdvanceWrite(start, frames);
    }
    else
    {
        const ChannelGroupList sources = {m_HardwareInputGroups, m_InputGroups};
        m_OutputRing.MixWrite(frames, sources, inputBuffers, m_InputRows, m_Matrix.RowPointers() + playback);
    }
    RefreshPendingCopies(start, frames);
    *position = static_cast<LONG>(AdvancePosition(start, frames));
    return S_OK;
}

// Writes a client chunk to the playback ring as it is and to the output ring through the matrix. A
// position not yet set or a stale configuration gives E_PENDING with the position untouched. Once
// the chunk has been judged, the position moves on whether it was written, late, early or failed,
// so the client keeps its pace.
HRESULT AudioEngine::WriteOutput(ULONG configId, LONG* position, const VOID* const* buffers, ULONG frames,
                                 ULONG format, ULONG channelCount, ULONG firstChannel, ULONG lag)
{
    if (*position < 0)
    {
        return E_PENDING;
    }
    QueuedSpinLockGuard lock(&m_ConfigLock);
    if (configId != m_Config.ConfigId)
    {
        return E_PENDING;
    }
    if (!m_RingsReady)
    {
        return S_OK;
    }
    const ULONG start = static_cast<ULONG>(*position) % m_OutputRing.RingLength();
    // Ring positions wrap, so a chunk far too late would look like one with plenty of room. Beyond
    // the judgeable lag the free space says nothing, and the lag itself decides.
    if (lag > JudgeableLagLocked())
    {
        *position = static_cast<LONG>(AdvancePosition(start, frames));
        return ENGINE_CHUNK_LATE;
    }
    const ULONG free = PrepareWrite(start);
    if (free < m_Config.SafetyFrames || BusHasReached(start))
    {
        *position = static_cast<LONG>(AdvancePosition(start, frames));
        return ENGINE_CHUNK_LATE;
    }
    if (free < frames + m_Config.SafetyFrames)
    {
        *position = static_cast<LONG>(AdvancePosition(start, frames));
        return ENGINE_CHUNK_EARLY;
    }

    ChannelGroup groups[MAX_CHANNEL_GROUPS];
    ULONG groupCount = 1;
    // A channel count describes one interleaved group in one buffer. Zero means one buffer per
    // playback channel, each described as a group of a single channel.
    if (channelCount != 0)
    {
        groups[0] = {format, channelCount, 0, 0};
    }
    else
    {
        channelCount = Smaller(m_Config.PlaybackChannelCount, MAX_CHANNEL_GROUPS);
        groupCount = channelCount;
        for (ULONG c = 0; c < channelCount; ++c)
        {
            groups[c] = {format, 1, 0, 0};
        }
    }
    const ChannelGroupList sources = {groupCount, groups};

    // PrepareWrite placed only the output ring's write index, so the playback ring is brought to
    // the same start here.
    m_PlaybackRing.AdvanceWrite(start, 0);
    HRESULT status = m_PlaybackRing.Write(frames, TRUE, firstChannel, sources, buffers, 0, channelCount, 0);

    HRESULT outputStatus = S_OK;
    // Untouched or unity gains allow a plain copy, and silent ones only an advance; the slower mix
    // is left for the rest.
    if (!m_MatrixEnabled.Get() || m_Matrix.AllUnity(firstChannel, channelCount))
    {
        outputStatus = m_OutputRing.Write(frames, TRUE, firstChannel, sources, buffers, 0, channelCount, 0);
    }
    else if (m_Matrix.AllSilent(firstChannel, channelCount))
    {
        outputStatus = m_OutputRing.AdvanceWrite(start, frames);
    }
    else
    {
        // Clamped to the rows that exist: 4 channels from row 6 of 8 use 2 rows. A first channel
        // past the end uses none and only advances the ring.
        const ULONG rows =
            firstChannel < m_Matrix.Rows() ? Smaller(channelCount, m_Matrix.Rows() - firstChannel) : 0;
        outputStatus = rows == 0 ? m_OutputRing.AdvanceWrite(start, frames)
                                 : m_OutputRing.MixWrite(frames, sources, buffers, rows,
                                                         m_Matrix.RowPointers() + firstChannel);
    }
    if (status >= 0 && outputStatus < 0)
    {
        status = outputStatus;
    }
    // Packets copied out before this write still hold the old samples.
    RefreshPendingCopies(start, frames);
    *position = static_cast<LONG>(AdvancePosition(start, frames));
    return status;
}

// Copies a packet again when frames just written fall into the ring range it was taken from. Both
// the written range and the packet may wrap, so each is treated as two pieces and all four pairs
// are compared. Call with m_ConfigLock held, after the ring has been written.
VOID AudioEngine::RefreshPendingCopies(ULONG position, ULONG frames)
{
    if (m_PendingHead == m_PendingTail)
    {
        return;
    }
    const ULONG length = m_OutputRing.RingLength();
    for (ULONG g = m_OutputRing.BufferCount(); g-- > 0;)
    {
        const ULONG frameSize = m_OutputRing.FrameSize(g);
        PUCHAR base = m_OutputRing.Buffer(g);
        const ULONG bytes = frames * frameSize;
        // For 20 frames of 8 bytes at position 470 of 480, 80 bytes lie before the end and 80 wrap
        // to the base.
        const ULONG toEnd = (length - position) * frameSize;
        const PUCHAR first = base + static_cast<SIZE_T>(position) * frameSize;
        const ULONG firstBytes = Smaller(bytes, toEnd);
        const ULONG wrapBytes = bytes - firstBytes;
        for (ULONG i = m_PendingTail; i != m_PendingHead; i = (i + 1) % PendingCopyCount)
        {
            PendingCopy& copy = m_PendingCopies[i];
            if (copy.Group != g)
            {
                continue;
            }
            const bool hit = RangesOverlap(copy.RingPointer, copy.ContiguousBytes, first, firstBytes) ||
                             RangesOverlap(copy.RingPointer, copy.ContiguousBytes, base, wrapBytes) ||
                             RangesOverlap(copy.WrapPointer, copy.WrapBytes, first, firstBytes) ||
                             RangesOverlap(copy.WrapPointer, copy.WrapBytes, base, wrapBytes);
            if (hit)
            {
                copy.Refreshed = 1;
                PUCHAR packet = static_cast<PUCHAR>(copy.PacketBuffer);
                // The whole packet is copied, not just the overlap, in the same two pieces as at
                // first.
                RtlCopyMemory(packet, copy.RingPointer, copy.ContiguousBytes);
                RtlCopyMemory(packet + copy.ContiguousBytes, copy.WrapPointer, copy.WrapBytes);
            }
        }
    }
}

// Finds the ring position for a packet's USB frame and returns either a ring pointer or a filled
// copy. Requests for several groups of one frame share a position; a newer frame moves it on by
// the frames of the previous one. The pointer is in and out: null asks for the ring itself,
// otherwise it names a buffer for a copy. It comes back null when the rings are down or the frame
// is too old.
VOID AudioEngine::EngineProcessOutput(ULONG frameNumber, ULONG packetFrames, ULONG outputGroup,
                                      PVOID* packetPointer, ULONG forceCopy, ULONG previousStartFrame,
                                      ULONG previousFrames)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    if (!m_RingsReady)
    {
        *packetPointer = nullptr;
        return;
    }
    if (packetFrames == 0)
    {
        packetFrames = 1;
    }
    const LONG frame = static_cast<LONG>(frameNumber);
    // A repeated request for the current frame may ask for more frames; the larger count is what
    // the next frame advances by.
    if (frame == m_LastFrameNumber && packetFrames > m_LastPacketFrames)
    {
        m_LastPacketFrames = packetFrames;
        if (m_ServedCount != 0)
        {
            m_ServedPackets[(m_ServedHead + m_ServedCount - 1) % ServedPacketCount].Frames = packetFrames;
        }
    }
    LONG delta = frame - m_LastFrameNumber;
    // No packet since the last reset. The frame counts as new, and taking over the previous start
    // frame keeps the check for an unserved slot from firing.
    if (m_LastPacketFrames == 0)
    {
        delta = 1;
        m_LastFrameNumber = static_cast<LONG>(previousStartFrame);
    }

    ULONG position = m_OutputReadPosition;
    if (delta > 0)
    {
        const LONG servedFrame = m_LastFrameNumber;
        const ULONG servedFrames = m_LastPacketFrames;
        m_LastPacketFrames = packetFrames;
        m_LastFrameNumber = frame;
        m_OutputReadPosition = AdvancePosition(m_OutputReadPosition, servedFrames);
        m_FramesServed += servedFrames;
        // Say frame 100 was served at position 0 with 48 frames and 102 is asked for next, its
        // previous slot being 101 with 48 frames. Position 48 is remembered for 101, and 102 is
        // served at 96.
        if (static_cast<LONG>(previousStartFrame) != servedFrame)
        {
            // The previous slot was not served: it starts after the last packet served; remember it for a
            // late request and step over it.
            m_RestartFrameNumber = static_cast<LONG>(previousStartFrame);
            m_RestartFrames = previousFrames;
            m_RestartPosition = m_OutputReadPosition;
            m_RestartServed = m_FramesServed;
            m_OutputReadPosition = AdvancePosition(m_OutputReadPosition, previousFrames);
            m_FramesServed += previousFrames;
        }
        position = m_OutputReadPosition;
        RecordServedPacket(frameNumber, m_FramesServed, packetFrames);
    }
    else if (delta < 0)
    {
        // Only the latest skipped slot can still be served late; an older frame has no known
        // position.
        if (frame != m_RestartFrameNumber)
        {
            *packetPointer = nullptr;
            return;
        }
        position = m_RestartPosition;
        RecordServedPacket(frameNumber, m_RestartServed, packetFrames);
    }

    // An unknown group falls back to the first one, and ReleaseOutputBuffer maps it the same way
    // so that the record is found again.
    const ULONG group = outputGroup < m_OutputRing.BufferCount() ? outputGroup : 0;
    const ULONG frameSize = m_OutputRing.FrameSize(group);
    PUCHAR base = m_OutputRing.Buffer(group);
    const ULONG offset = position * frameSize;
    PUCHAR ring = base + offset;
    if (*packetPointer == nullptr)
    {
        *packetPointer = ring;
        return;
    }
    const ULONG bytes = packetFrames * frameSize;
    // Offset 4000 with 192 bytes ends at 4192, in the next page, so such a packet is copied even
    // when no copy is forced.
    const bool crossesPage = (offset / PageBytes) != ((offset + bytes) / PageBytes);
    // One record stays unused, so that equal head and tail can only mean empty. With no record
    // left no copy is made, because RefreshPendingCopies could not keep it current.
    const bool pendingFull = (m_PendingHead + 1) % PendingCopyCount == m_PendingTail;
    if ((forceCopy == 0 && !crossesPage) || pendingFull)
    {
        *packetPointer = ring;
        return;
    }
    const ULONG toEnd = (m_OutputRing.RingLength() - position) * frameSize;
    const ULONG contiguous = Smaller(bytes, toEnd);
    // The record lets later writes reach this copy until ReleaseOutputBuffer drops it. For a
    // packet that does not wrap, WrapBytes is 0 and the second piece is empty.
    PendingCopy& copy = m_PendingCopies[m_PendingHead];
    copy.Group = group;
    copy.RingPointer = ring;
    copy.ContiguousBytes = contiguous;
    copy.WrapPointer = base;
    copy.WrapBytes = bytes - contiguous;
    copy.PacketBuffer = *packetPointer;
    copy.Refreshed = 0;
    PUCHAR packet = static_cast<PUCHAR>(*packetPointer);
    RtlCopyMemory(packet, ring, contiguous);
    RtlCopyMemory(packet + contiguous, base, bytes - contiguous);
    m_PendingHead = (m_PendingHead + 1) % PendingCopyCount;
}

// Ends the refreshing of a packet copy. It must run before the buffer is reused or freed, since
// RefreshPendingCopies writes to the buffer of any record still listed. A buffer without a record
// is ignored.
VOID AudioEngine::ReleaseOutputBuffer(ULONG outputGroup, PVOID packetBuffer)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    const ULONG group = outputGroup < m_OutputRing.BufferCount() ? outputGroup : 0;
    for (ULONG i = m_PendingTail; i != m_PendingHead; i = (i + 1) % PendingCopyCount)
    {
        if (m_PendingCopies[i].Group != group || m_PendingCopies[i].PacketBuffer != packetBuffer)
        {
            continue;
        }
        // Close the gap: every later record moves down by one.
        for (ULONG j = i; (j + 1) % PendingCopyCount != m_PendingHead; j = (j + 1) % PendingCopyCount)
        {
            m_PendingCopies[j] = m_PendingCopies[(j + 1) % PendingCopyCount];
        }
        // Adding the count before subtracting keeps the unsigned index from wrapping below zero.
        m_PendingHead = (m_PendingHead + PendingCopyCount - 1) % PendingCopyCount;
        return;
    }
}

ULONG AudioEngine::PendingCopies()
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    return (m_PendingHead + PendingCopyCount - m_PendingTail) % PendingCopyCount;
}

ULONG AudioEngine::WriteAheadPosition()
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    return m_WriteAheadPosition;
}

ULONG AudioEngine::JudgeableLag()
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    return JudgeableLagLocked();
}

// For example, write-ahead position 10 and read index 430 in a ring of 480 give a lead of 60; with
// 64 safety frames a lag up to 124 can be judged. The caller holds m_ConfigLock.
ULONG AudioEngine::JudgeableLagLocked() const
{
    // A chunk lag frames late lies lag frames before the write-ahead position, which is the write-ahead lead
    // past the read index; up to SafetyFrames behind the read index its free space says it is late.
    const ULONG length = m_OutputRing.RingLength();
    const ULONG lead = length == 0 ? 0 : (m_WriteAheadPosition + length - m_OutputRing.ReadIndex()) % length;
    return lead + m_Config.SafetyFrames;
}

// Switches the rate if configId is current and the index is valid and new; otherwise it hands back
// the current ID and rate. The router is notified after the lock is released, and only if the
// controller accepted the change.
ULONG AudioEngine::RequestSampleRate(ULONG* configId, ULONG rateIndex)
{
    bool applied = false;
    ULONG rate = 0;
    EngineRouter* router = nullptr;
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        router = m_Router;
        if (*configId != m_Config.ConfigId || rateIndex >= m_Config.SampleRateCount ||
            rateIndex == m_RateIndex)
        {
            *configId = m_Config.ConfigId;
            return m_Rate;
        }
        const bool routerRunning = router != nullptr && router->IsRunning();
        {
            // With the engine switch on, keep-alive is suspended for the change, and streaming
            // stops unless the router is running. m_SwitchLock is taken inside m_ConfigLock here,
            // so no path may nest them the other way round.
            QueuedSpinLockGuard switchLock(&m_SwitchLock);
            if (m_EngineSwitch)
            {
                m_KeepAlive.Set(false);
                if (!routerRunning)
                {
                    m_Controller->SetStreaming(0);
                }
            }
        }
        if (NT_SUCCESS(m_Controller->SetSampleRate(*configId, rateIndex)))
        {
            m_RateIndex = rateIndex;
            m_Rate = m_Config.SampleRates[rateIndex];
            applied = true;
        }
        {
            // Runs after a failed change too, so that streaming resumes at the old rate. The
            // switch is read again, as it may have been turned off meanwhile.
            QueuedSpinLockGuard switchLock(&m_SwitchLock);
            if (m_EngineSwitch)
            {
                m_KeepAlive.Set(true);
                m_Controller->SetStreaming(1);
            }
        }
        rate = m_Rate;
    }
    if (applied && router != nullptr)
    {
        router->NotifySampleRateApplied(*configId, rate);
    }
    return rate;
}

// Takes back a rate that RequestSampleRate had already recorded. A refusal for another
// configuration or for an index no longer current is stale and ignored, as is a running rate that
// is not in the list.
VOID AudioEngine::OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate)
{
    EngineRouter* router = nullptr;
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        if (configId != m_Config.ConfigId || rateIndex != m_RateIndex)
        {
            return;
        }
        ULONG running = 0;
        while (running < m_Config.SampleRateCount && m_Config.SampleRates[running] != runningRate)
        {
            ++running;
        }
        if (running == m_Config.SampleRateCount)
        {
            return;
        }
        m_RateIndex = running;
        m_Rate = runningRate;
        router = m_Router;
    }
    if (router != nullptr)
    {
        router->NotifySampleRateApplied(configId, runningRate);
    }
}

ULONG AudioEngine::GetRateInfo(ULONG* configId, ULONG* rateIndex)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    if (configId != nullptr)
    {
        *configId = m_Config.ConfigId;
    }
    if (rateIndex != nullptr)
    {
        *rateIndex = m_RateIndex;
    }
    return m_Rate;
}

VOID AudioEngine::GetConfig(DeviceConfigRecord* record)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    *record = m_Config;
}

HRESULT AudioEngine::RequestStreaming(ULONG code)
{
    switch (code)
    {
    case 0:
    {
        QueuedSpinLockGuard lock(&m_SwitchLock);
        // While keep-alive is on, a stop request succeeds without stopping the stream.
        if (!m_KeepAlive.Get())
        {
            m_Controller->SetStreaming(0);
        }
        return S_OK;
    }
    case 1:
    case 2:
        m_Controller->SetStreaming(code);
        return S_OK;
    default:
        return E_FAIL;
    }
}

HRESULT AudioEngine::SetEngineSwitch(bool on)
{
    {
        QueuedSpinLockGuard lock(&m_SwitchLock);
        if (m_EngineSwitch == on)
        {
            return S_FALSE;
        }
        // The lock is released before ApplyEngineSwitch, which takes m_ConfigLock. Holding it
        // would reverse the order used by RequestSampleRate and could deadlock.
        m_EngineSwitch = on;
    }
    ApplyEngineSwitch(on);
    return S_OK;
}

bool AudioEngine::GetEngineSwitch()
{
    QueuedSpinLockGuard lock(&m_SwitchLock);
    return m_EngineSwitch;
}

VOID AudioEngine::ApplyEngineSwitch(bool on)
{
    m_KeepAlive.Set(on);
    if (on)
    {
        m_Controller->SetStreaming(1);
        return;
    }
    EngineRouter* router = nullptr;
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        router = m_Router;
    }
    // Switching off leaves the stream alone while the router still needs it.
    if (router == nullptr || !router->IsRunning())
    {
        m_Controller->SetStreaming(0);
    }
}

// Forgets packets, counters and stream positions. A packet count of 0 makes the next output
// request start afresh, and the -1 positions are set again by the next input period. The ring
// contents and the output read position are left to ResetRings.
VOID AudioEngine::ResetStreamState(bool restart)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    m_LastPacketFrames = 0;
    m_LastFrameNumber = -1;
    m_FramesReceived = 0;
    m_FramesConsumed = 0;
    m_PendingHead = 0;
    m_PendingTail = 0;
    m_ServedHead = 0;
    m_ServedCount = 0;
    // Must be evaluated before m_Started is cleared: only a stream that had run can be restarted.
    m_Restarted = restart && m_Started;
    m_Started = false;
    m_ConsumedPosition = 0;
    m_FrameDeficit = 0;
    m_LoopbackPosition = -1;
    m_MonitorPosition = -1;
}

// Clears the running counts of served and consumed frames together with the packet records,
// because BusHasReached subtracts one count from the other.
VOID AudioEngine::ResetRings()
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    m_OutputReadPosition = 0;
    m_FramesServed = 0;
    m_RingFramesConsumed = 0;
    m_ServedHead = 0;
    m_ServedCount = 0;
    if (m_RingsReady)
    {
        m_OutputRing.Reset();
        m_PlaybackRing.Reset();
    }
}

ULONG AudioEngine::ReadMeters(ULONG table, ULONG* peaks, ULONG maxEntries)
{
    // The first read switches metering on, so peaks gather only from then on.
    m_MeteringEnabled.Set(true);
    QueuedSpinLockGuard lock(&m_ConfigLock);
    return (table == 0 ? m_PlaybackAndInputMeters : m_OutputMeters).Take(peaks, maxEntries);
}

HRESULT AudioEngine::WriteMatrixWindow(ULONG row, ULONG firstColumn, ULONG count, const LONG64* values)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    const HRESULT status = m_Matrix.WriteRow(row, firstColumn, count, values);
    if (status >= 0)
    {
        // The first successful write brings the matrix into use; before that WriteOutput copies
        // straight through and input is not mixed.
        m_MatrixEnabled.Set(true);
    }
    return status;
}

HRESULT AudioEngine::ReadMatrixWindow(ULONG row, ULONG firstColumn, ULONG count, LONG64* values)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    return m_Matrix.ReadRow(row, firstColumn, count, values);
}

// Clears the router and the readiness flag under the lock first, so that writers turn away before
// the memory goes. The rings are released outside the lock, which freeing their memory requires.
VOID AudioEngine::Teardown()
{
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        m_Router = nullptr;
        m_Rate = 0;
        m_RingsReady = false;
    }
    m_PlaybackAndInputMeters.Free();
    m_OutputMeters.Free();
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        m_Matrix.Free();
    }
    m_OutputRing.Release();
    m_PlaybackRing.Release();
}
