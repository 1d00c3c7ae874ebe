// The audio engine of one device: the playback ring (the software channels, 32-bit) and the device output
// ring (the device's output wire format, after the routing matrix) that render streams and the ASIO client
// mix into, the per-period work of the USB completions (EngineProcessInput for every input period,
// EngineProcessOutput for every output packet), the meters, and the engine's side of rate changes and of
// the engine switch.
//
// Lock order (outer first): process lock, then the router's locks, then the config lock; the switch lock
// and the meter tables' locks are innermost. All are in-stack queued spin locks.
#pragma once

#include "engine/BufferAllocator.h"
#include "engine/ChannelBufferManager.h"
#include "engine/EngineLinks.h"
#include "engine/PeakMeterTable.h"
#include "engine/QueuedSpinLock.h"
#include "engine/RoutingMatrix.h"

// An output packet that was copied out of the output ring; refreshed when a later write lands in its range.
struct PendingCopy
{
    ULONG Group;
    PUCHAR RingPointer;
    ULONG ContiguousBytes;
    PUCHAR WrapPointer;
    ULONG WrapBytes;
    PVOID PacketBuffer;
    UCHAR Refreshed;
};

// An output packet handed to the bus: the USB frame it fills (at high speed the bus reads it across the
// frame's eight microframes, at full speed at the frame's start), and where its frames lie in the output
// ring, counted in frames served since the rings were reset.
struct ServedPacket
{
    ULONG FrameNumber;
    ULONG Start;
    ULONG Frames;
};

// rateIndex of ConfigureEngine that keeps the current rate.
constexpr ULONG KEEP_CURRENT_RATE = 0xFFFFFFFF;
// Timing results of the engine's writers.
constexpr HRESULT ENGINE_CHUNK_EARLY = -1;
constexpr HRESULT ENGINE_CHUNK_LATE = -2;
constexpr HRESULT ENGINE_RING_FAILED = -3;

class AudioEngine
{
public:
    static constexpr ULONG PendingCopyCount = 64;
    // Output packets remembered: more than the transfers in flight and the ones completed but not yet
    // consumed.
    static constexpr ULONG ServedPacketCount = 32;
    // Microframes past the bus's next packet whose packets are no longer written: the bus may start on its
    // next packet at any moment, and a write that starts now must end before the bus reaches what it wrote.
    static constexpr ULONG BusSafetyMicroframes = 1;
    static constexpr ULONG MicroframesPerFrame = 8;

    explicit AudioEngine(AudioEngineController* controller);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Set by the router's constructor; null detaches it.
    VOID SetRouter(EngineRouter* router);

    // PASSIVE_LEVEL: the rings are resized here. E_FAIL while the controller streams (nothing changes).
    HRESULT ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex);
    LONG EngineProcessInput(ULONG frameNumber, PVOID* inputBuffers, ULONG inputFrames, ULONG flags,
                            ULONG consumedFrames, ULONG lead);
    VOID EngineProcessOutput(ULONG frameNumber, ULONG packetFrames, ULONG outputGroup, PVOID* packetPointer,
                             ULONG forceCopy, ULONG previousStartFrame, ULONG previousFrames);
    // Removes the pending copy of a completed output packet.
    VOID ReleaseOutputBuffer(ULONG outputGroup, PVOID packetBuffer);
    // channelCount 0: buffers holds one mono buffer per playback channel. lag: how many frames of the
    // device's input the writer has let pass since this chunk was due at the write-ahead position (0 for a
    // writer on time). The ring can place a position only up to SafetyFrames behind the device's read point:
    // one further behind reads as one ahead. A writer lagging by more than the write-ahead lead plus
    // SafetyFrames is therefore late whatever its position reads.
    HRESULT WriteOutput(ULONG configId, LONG* position, const VOID* const* buffers, ULONG frames,
                        ULONG format, ULONG channelCount, ULONG firstChannel, ULONG lag = 0);

    ULONG RequestSampleRate(ULONG* configId, ULONG rateIndex);
    // The device refused the rate of the index: back to runningRate when it is listed and no other rate was
    // asked for since; the router hears of the rate in effect.
    VOID OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate);
    ULONG GetRateInfo(ULONG* configId, ULONG* rateIndex);
    VOID GetConfig(DeviceConfigRecord* record);
    HRESULT RequestStreaming(ULONG code);
    // Stores the requested engine switch state; S_FALSE when it did not change.
    HRESULT SetEngineSwitch(bool on);
    bool GetEngineSwitch();
    VOID ApplyEngineSwitch(bool on);

    VOID ResetStreamState(bool restart);
    VOID ResetRings();
    VOID Teardown();

    // Copies up to maxEntries peaks of meter table 0 (playback then inputs) or 1 (device outputs) and clears
    // the table; the first read turns metering on. Returns the entries copied.
    ULONG ReadMeters(ULONG table, ULONG* peaks, ULONG maxEntries);
    // Writes one row window of the routing matrix (turning the matrix on) or reads it. E_FAIL outside it.
    HRESULT WriteMatrixWindow(ULONG row, ULONG firstColumn, ULONG count, const LONG64* values);
    HRESULT ReadMatrixWindow(ULONG row, ULONG firstColumn, ULONG count, LONG64* values);

    // For tests and the router: state that the engine reads under its own locks.
    ULONG RingLength() const { return m_OutputRing.RingLength(); }
    ULONG WriteAheadPosition();
    // The largest lag WriteOutput can still judge from the ring: the write-ahead lead plus SafetyFrames.
    ULONG JudgeableLag();
    ULONG PendingCopies();

private:
    HRESULT MixInputToOutput(LONG* position, PVOID* inputBuffers, ULONG frames);
    VOID RefreshPendingCopies(ULONG position, ULONG frames);
    VOID ScanPeaks(ChannelBufferManager& ring, ULONG position, ULONG frames, ULONG* peaks, ULONG count);
    ULONG AdvancePosition(ULONG position, ULONG frames) const;
    // JudgeableLag under the config lock.
    ULONG JudgeableLagLocked() const;
    // Free frames from position up to one frame before the read index; sets the write index to position.
    ULONG PrepareWrite(ULONG position);
    // A write from position would land in a packet whose frame the bus has reached or is about to reach.
    bool BusHasReached(ULONG position);
    VOID RecordServedPacket(ULONG frameNumber, ULONG start, ULONG frames);

    AudioEngineController* m_Controller;
    EngineRouter* m_Router;

    KSPIN_LOCK m_ConfigLock;
    KSPIN_LOCK m_ProcessLock;
    KSPIN_LOCK m_SwitchLock;

    DeviceConfigRecord m_Config;
    ChannelGroup m_OutputGroups[MAX_CHANNEL_GROUPS];
    ChannelGroup m_InputGroups[MAX_CHANNEL_GROUPS];
    ULONG m_HardwareInputGroups;
    ULONG m_InputRows;
    ULONG m_RateIndex;
    ULONG m_Rate;

    ContiguousAllocator m_ContiguousAllocator;
    PoolAllocator m_PoolAllocator;
    ChannelBufferManager m_OutputRing;
    ChannelBufferManager m_PlaybackRing;
    // The output ring holds memory and may be used; cleared while ConfigureEngine resizes the rings.
    bool m_RingsReady;

    LONG m_LoopbackPosition;
    LONG m_MonitorPosition;
    ULONG m_ConsumedPosition;
    ULONG m_FrameDeficit;
    ULONG m_WriteAheadPosition;

    LONG m_LastFrameNumber;
    ULONG m_LastPacketFrames;
    ULONG m_OutputReadPosition;
    LONG m_RestartFrameNumber;
    ULONG m_RestartFrames;
    ULONG m_RestartPosition;

    ULONG m_FramesReceived;
    ULONG m_FramesConsumed;
    bool m_Started;
    bool m_Restarted;

    // Frames served to the bus and consumed by the device since the rings were reset: m_OutputReadPosition,
    // the output ring's read index and m_RestartPosition without the ring's wrap.
    ULONG m_FramesServed;
    ULONG m_RingFramesConsumed;
    ULONG m_RestartServed;
    ServedPacket m_ServedPackets[ServedPacketCount];
    ULONG m_ServedHead;
    ULONG m_ServedCount;

    PendingCopy m_PendingCopies[PendingCopyCount];
    ULONG m_PendingHead;
    ULONG m_PendingTail;

    RoutingMatrix m_Matrix;
    PeakMeterTable m_PlaybackAndInputMeters;
    PeakMeterTable m_OutputMeters;

    bool m_EngineSwitch;
    InterlockedFlag m_KeepAlive;
    InterlockedFlag m_MeteringEnabled;
    InterlockedFlag m_MatrixEnabled;
};
