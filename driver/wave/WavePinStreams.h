// The streaming pins of the wave filters. Each pin's context moves the pin's frames between kernel
// streaming and the stream router with stream pointers: the leading edge is cloned for every frame handed
// to the router and advanced past it, and deleting the clone when the router is done completes the frame.
// A capture pin receives the device's input through a ClientNode, a render pin plays through a StreamNode.
#pragma once

#include "KsMediaHeaders.h"

#include "model/DeviceConfig.h"
#include "device/DeviceTimers.h"
#include "router/RouterNodes.h"

class DeviceContext;
class StreamRouter;
class WaveFilterContext;

class WavePinContext
{
public:
    // Allocates the pin's context (capture or render kind), puts it into the pin's bag, makes it the pin's
    // context, saves the pin's wave format and registers the pin with its filter.
    static NTSTATUS Create(PKSPIN pin, WaveFilterContext* filter, bool capture);
    static WavePinContext* FromPin(PKSPIN pin) { return static_cast<WavePinContext*>(pin->Context); }

    // Operations in slot order.
    virtual ~WavePinContext();
    virtual bool IsStreamActive() = 0;
    virtual bool IsCapture() = 0;
    virtual bool HasStreamNode() = 0;
    virtual void SetFirstChannel(ULONG firstChannel);

    virtual NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) = 0;
    virtual NTSTATUS Process() = 0;
    // The pin's Close: lets go of the router and of the filter's list.
    virtual void Close() = 0;

    // KSPROPERTY_AUDIO_POSITION.
    void GetPosition(KSAUDIO_POSITION* position);
    void SetPosition(const KSAUDIO_POSITION& position);

    ULONG PinId() const { return m_pin->Id; }
    const WAVEFORMATEXTENSIBLE& Format() const { return *m_format; }
    // A format accepted on a stopped pin.
    void ReplaceFormat(WAVEFORMATEXTENSIBLE* format) { m_format = format; }
    KSSTATE State() { return static_cast<KSSTATE>(InterlockedCompareExchange(&m_state, 0, 0)); }

protected:
    WavePinContext(PKSPIN pin, WaveFilterContext* filter);
    virtual NTSTATUS Initialize() = 0;

    bool IsDeviceUsable();
    StreamRouter* Router();
    void SetState(KSSTATE state) { InterlockedExchange(&m_state, state); }
    // Bytes handed to the router and bytes completed to the client move the position.
    void CountHanded(ULONG bytes);
    void CountCompleted(ULONG bytes);
    // Deletes every clone, completing its frame; with the device gone each carries
    // STATUS_DEVICE_NOT_CONNECTED, else failure (success: the frame completes as it stands).
    void FlushClones(NTSTATUS failure = STATUS_SUCCESS);

    PKSPIN m_pin;
    WaveFilterContext* m_filter;
    DeviceContext* m_device;
    WAVEFORMATEXTENSIBLE* m_format{};
    ULONG m_blockAlign{};
    ULONG m_firstChannel{};
    volatile LONG m_state{};
    KSPIN_LOCK m_pinLock{};
    KSPIN_LOCK m_cloneLock{};
    KSPIN_LOCK m_positionLock{};
    KSAUDIO_POSITION m_position{};
    ULONGLONG m_positionTime{};
};

class WaveCaptureStream final : public WavePinContext, public ClientNodeOwner
{
public:
    WaveCaptureStream(PKSPIN pin, WaveFilterContext* filter) : WavePinContext(pin, filter) {}
    ~WaveCaptureStream() override;

    bool IsStreamActive() override;
    bool IsCapture() override { return true; }
    bool HasStreamNode() override { return m_node != nullptr; }
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    NTSTATUS Process() override;
    void Close() override;

    // ClientNodeOwner: the router filled the buffer it was given (OnBufferFilled).
    VOID OnPeriodComplete(ClientNode* node) override;
    VOID OnConfigurationChanged(ClientNode* node, ULONG configId) override;
    VOID OnNotify(ClientNode* node, ULONG flags) override;

private:
    enum class BufferKind
    {
        None,
        Direct,
        Scratch,
    };
    // The next buffer for the router, chosen under the clone lock; frames 0 when none.
    struct NextBufferChoice
    {
        PVOID Buffer;
        ULONG Frames;
    };

    NTSTATUS Initialize() override;
    static void OnTimer(PVOID argument);
    bool ConfigureNode();
    // Detaches the node and completes every queued frame, with failure when the device is there.
    void DetachAndFlush(NTSTATUS failure = STATUS_SUCCESS);
    ULONG MinimumRequest();
    // Under the clone lock: completes the frame the filled buffer finished and picks the next buffer.
    NextBufferChoice TakeFilledBuffer();
    NextBufferChoice ChooseNextBuffer();
    void CompleteFirstClone(PKSSTREAM_POINTER clone, ULONG bytes);
    // Gives the router the next buffer and attaches the client; outside the clone lock.
    void SupplyBuffer(const NextBufferChoice& choice);

    ClientNode* m_node{};
    PeriodTimer m_timer{};
    bool m_timerReady{};
    UCHAR* m_scratch{};
    ULONG m_scratchCapacity{}; // bytes
    ULONG m_scratchBytes{};    // captured bytes in the scratch not yet copied into a frame
    ULONG m_scratchRequest{};  // bytes of the scratch the router is filling
    ULONG m_writeOffset{};     // bytes of the first clone's frame already filled
    BufferKind m_outstanding{BufferKind::None};
    ULONG m_outstandingFrames{};
    PVOID m_clientBuffer[1]{};
    volatile LONG m_completions{};
    volatile LONG m_restart{};
    // The device could not start the stream the node waited for.
    volatile LONG m_startFailed{};
    volatile LONG m_notifications{};
};

class WaveRenderStream final : public WavePinContext, public StreamNodeOwner
{
public:
    WaveRenderStream(PKSPIN pin, WaveFilterContext* filter) : WavePinContext(pin, filter) {}

    bool IsStreamActive() override;
    bool IsCapture() override { return false; }
    bool HasStreamNode() override;
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    NTSTATUS Process() override;
    void Close() override;

    // StreamNodeOwner.
    VOID OnChunkConsumed(StreamNode* node) override;
    VOID OnConfigurationChanged(StreamNode* node, ULONG configId) override;
    VOID OnGlitch(StreamNode* node, ULONG kind) override;
    VOID OnNotify(ULONG code) override;

private:
    NTSTATUS Initialize() override;
    HRESULT ConfigureNode();
    NTSTATUS BringRateIntoEffect();
    // Hands the next part of the queued frames to the node while nothing is in flight; the node lock is held.
    void Feed();
    // The chunk in flight was written: it counts as completed, its frame completes when used up.
    void FinishChunk();
    // Deletes the first clone, completing its frame, and starts the next frame afresh.
    void CompleteFirstFrame();
    // Under the node lock: forgets the chunk in flight and the frame's progress; answers the node, which
    // stays the pin's unless forgetNode.
    StreamNode* DropChunks(bool forgetNode);
    // Destroys the node.
    void StopNode();
    // Stops the node (which stays the pin's) and completes every queued frame, with failure when the device
    // is there.
    void HaltAndFlush(NTSTATUS failure = STATUS_SUCCESS);

    StreamNode* m_node{};
    KSPIN_LOCK m_nodeLock{};
    volatile LONG m_inFlight{};
    ULONG m_inFlightBytes{};
    ULONG m_bytesLeft{}; // of the first clone's frame
    ULONG m_fedOffset{}; // bytes of the first clone's frame handed over
    ULONG m_largestRequest{};
    bool m_resetOnRun{};
    bool m_exclusive{};
    ULONG m_configId{};
    const VOID* m_chunk[1]{};
};
