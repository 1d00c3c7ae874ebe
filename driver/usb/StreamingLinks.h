// What the USB device controller and the device model ask of the streaming side of a device: the
// audio engine with its stream router, the isochronous and MIDI half of the transport, and the MIDI
// side of the engine. The streaming side implements these and is created with the controller.
#pragma once

#include <wdm.h>

#include "model/DeviceConfig.h"
#include "engine/EngineResult.h"

class MidiDeviceSide;
class StreamRouter;
class UsbDeviceController;
class UsbTransport;
struct UsbPipe;

// The audio engine and the router attached to it.
class AudioEngineLink
{
public:
    // Applies a configuration; rateIndex 0xFFFFFFFF keeps the current rate when it is listed.
    // 0, E_FAIL, E_INVALIDARG, E_OUTOFMEMORY, or -3 when a ring cannot be configured.
    virtual HRESULT ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex) = 0;
    // The rate in effect (Hz) with its configuration id and rate index.
    virtual ULONG GetRateInfo(ULONG* configId, ULONG* rateIndex) = 0;
    // Asks for a rate of the configuration; answers the rate in effect afterwards.
    virtual ULONG RequestSampleRate(ULONG* configId, ULONG rateIndex) = 0;
    // PASSIVE_LEVEL: the device refused the rate of the index that RequestSampleRate took; the engine runs at
    // runningRate again (when listed; 0 when the device's rate is unknown) unless another rate was asked for
    // since.
    virtual void OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate) = 0;
    // Copies the configuration in effect.
    virtual void GetConfig(DeviceConfigRecord* record) = 0;
    // Input start-up window in milliseconds.
    virtual void SetStartupWindow(ULONG milliseconds) = 0;
    virtual void ResetStreamState(bool restart) = 0;
    virtual void ResetRings() = 0;
    // StreamRouter::Notify when a router is attached: 2 start (rate, frames per USB frame), 0 stop,
    // 1 a stop that keeps state, 3 the device could not start the stream that 2 announced.
    virtual void NotifyRouter(ULONG code, ULONG rate, ULONG maxFramesPerMillisecond) = 0;
    virtual bool IsRouterRunning() = 0;
    // The largest callback delay whose write-ahead (delay x framesPerMillisecond ahead of the device's read
    // point) the engine's rings hold with room for a period of writing.
    virtual LONG LargestCallbackDelay(ULONG framesPerMillisecond) = 0;
    virtual LONG ProcessInput(ULONG frameNumber, PVOID* inputBuffers, ULONG inputFrames, ULONG flags,
                              ULONG consumedFrames, ULONG lead) = 0;
    virtual void ProcessOutput(ULONG frameNumber, ULONG packetFrames, ULONG outputGroup, PVOID* packet,
                               ULONG forceCopy, ULONG previousStartFrame, ULONG previousFrames) = 0;
    // An output packet that pointed into the engine's ring has completed.
    virtual void ReleaseOutputBuffer(ULONG frameNumber, ULONG frames, ULONG channelPair, PVOID buffer) = 0;
    // Copies one row stretch of the routing matrix to (write false) or from (write true) values;
    // false when the stretch lies outside the matrix.
    virtual bool CopyMatrixRow(ULONG row, ULONG firstColumn, ULONG columnCount, ULONGLONG* values,
                               bool write) = 0;
    // Copies up to maxEntries peaks of meter table 0 (playback and inputs) or 1 (device outputs)
    // and clears them.
    virtual void ReadMeters(ULONG table, ULONG* peaks, ULONG maxEntries) = 0;
    virtual bool GetEngineSwitch() = 0;
    virtual HRESULT SetEngineSwitch(bool on) = 0;
    // Frees the rings, meters and matrix; the last call.
    virtual void Teardown() = 0;

protected:
    ~AudioEngineLink() = default;
};

// Callbacks the transport's completion routines make into the controller.
struct UsbStreamCallbacks
{
    void (*OutputFrame)(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair, PVOID* buffer,
                        ULONG forceCopy, ULONG previousStartFrame, ULONG previousFrames);
    void (*OutputBufferDone)(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair, PVOID buffer);
    void (*InputFrame)(PVOID context, ULONG startFrame, ULONG frames, ULONG channelPair, PVOID data,
                       ULONG flags, ULONG outputFrames, LONG callbackDelay);
    void (*TransferFailure)(PVOID context);
    PVOID Context;
};

// The isochronous and MIDI transfers of the transport.
class UsbStreamingLink
{
public:
    // Selects the streaming interfaces and keeps transfers in flight; holdBack transfers run on the
    // primary pipe alone.
    virtual NTSTATUS StartTransfers(const UsbStreamCallbacks& callbacks, ULONG holdBack) = 0;
    virtual NTSTATUS StopTransfers() = 0;
    virtual bool IsRunning() = 0;
    virtual ULONGLONG FramesTransferred() = 0;
    // PortCallbackDelay: loaded by the controller, adapted while streaming.
    virtual LONG GetCallbackDelay() = 0;
    virtual void SetCallbackDelay(LONG delay) = 0;
    virtual void SetMidiInputCallback(void (*routine)(PVOID context, PVOID data, ULONG bytes),
                                      PVOID context) = 0;
    virtual NTSTATUS StartMidiReads(UsbPipe* pipe, ULONG count) = 0;
    virtual NTSTATUS StopMidiPipes() = 0;
    virtual bool MidiPipesStarted() = 0;
    // 0 queued, 1 queued and a transfer submitted, negative failure.
    virtual LONG QueueMidiOutPacket(const UCHAR packet[4], ULONG cable) = 0;
    virtual NTSTATUS FlushMidiOut() = 0;
    // The pipe of the partly filled MIDI output transfer, or null.
    virtual UsbPipe* PendingMidiOutPipe() = 0;
    virtual ULONG MidiOutTransfersInFlight(UsbPipe* pipe) = 0;
    virtual void Teardown() = 0;

protected:
    ~UsbStreamingLink() = default;
};

// The MIDI side of the engine: output byte streams per port and the sink of MIDI input.
class MidiDeviceSideLink
{
public:
    virtual HRESULT ApplyMidiConfig(const MidiConfigRecord& record) = 0;
    virtual void GetMidiConfig(MidiConfigRecord* record) = 0;
    virtual ULONG OutputStreamCount() = 0;
    // false when there is no sink or it reports itself inactive.
    virtual bool IsSinkActive() = 0;
    // The next 4-byte USB-MIDI event of the port due before deadline (100-ns units). STATUS_SUCCESS
    // with a packet; notYetDue tells that the stream's next event lies beyond the deadline.
    virtual NTSTATUS NextOutputPacket(ULONG port, LONGLONG deadline, UCHAR packet[4], bool* notYetDue) = 0;
    // Delivers one input event {code index number, 3 bytes}; negative on failure.
    virtual LONG DeliverInput(LONGLONG timeStamp, ULONG cable, const UCHAR packet[4]) = 0;
    // Forgets the ports' state after a surprise removal.
    virtual void Reset() = 0;
    virtual void Teardown() = 0;

protected:
    ~MidiDeviceSideLink() = default;
};

// What the MIDI side asks of the USB device controller (its operations of the same names).
class MidiControllerLink
{
public:
    // Starts MIDI input and output unless they run.
    virtual void EnsureMidiRunning(ULONG value) = 0;
    virtual bool IsMidiRunning() = 0;
    virtual void SetMidiConfig(const MidiConfigRecord& record) = 0;

protected:
    ~MidiControllerLink() = default;
};

struct StreamingParts
{
    AudioEngineLink* Engine = nullptr;
    UsbStreamingLink* Streaming = nullptr;
    MidiDeviceSideLink* Midi = nullptr;
    // The stream router on the engine behind Engine, owned with it; null when the streaming side has
    // none (the device then has no router).
    StreamRouter* Router = nullptr;
    // The device side behind Midi, on which the device builds its MIDI engine object; null when the
    // streaming side has none (the device then has no MIDI filters). Owned through Midi.
    MidiDeviceSide* MidiSide = nullptr;
};

// Creates the streaming side of a controller; every part or a failure.
using CreateStreamingPartsRoutine = NTSTATUS (*)(UsbDeviceController* controller, UsbTransport* transport,
                                                 StreamingParts* parts);
