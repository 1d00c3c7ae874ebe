// The pin stream objects of the MIDI pins: they move kernel-streaming frames between the pins and the
// engine object's MIDI endpoints with stream pointers. The leading edge is cloned for every frame
// (capture) or event (render) handed to the engine; deleting the clone completes the frame.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "midi/EngineObject.h"
#include "midi/MidiDeviceHost.h"
#include "streams/MidiFrameFormats.h"

class MidiFilterContext;

class MidiPinStream
{
public:
    virtual ~MidiPinStream() = default;
    // An engine MIDI stream is attached and active.
    virtual bool IsStreamActive() = 0;
    // An engine MIDI stream is attached.
    virtual bool HasStream() = 0;

    virtual NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) = 0;
    virtual NTSTATUS Process() = 0;

    // Allocates a zeroed stream of the kind (MidiRenderStream or MidiCaptureStream), puts it into the pin's
    // object bag and makes it the pin's context.
    template <class Stream>
    static NTSTATUS Create(PKSPIN pin, MidiFilterContext* filter, MidiDeviceHost* host, ULONG port);

protected:
    MidiPinStream(PKSPIN pin, MidiFilterContext* filter, MidiDeviceHost* host, ULONG port);

    // Deletes every clone, completing its frame; with the device gone each carries
    // STATUS_DEVICE_NOT_CONNECTED; captured frames give no data.
    void FlushClones(bool zeroDataUsed);
    bool IsRunning() const { return m_State == KSSTATE_RUN; }

    PKSPIN m_Pin;
    MidiFilterContext* m_Filter;
    MidiDeviceHost* m_Host;
    EngineObject* m_Engine;
    volatile LONG m_State;
    KSPIN_LOCK m_PinLock;
    KSPIN_LOCK m_CloneLock;
    MidiDataMode m_Mode;
    ULONG m_Port;
};

class MidiRenderStream final : public MidiPinStream, public MidiWriterCallbacks
{
public:
    ~MidiRenderStream() override;

    bool IsStreamActive() override;
    bool HasStream() override { return m_Endpoint != nullptr; }
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    NTSTATUS Process() override;

    // The engine has sent the bytes of the oldest event it kept: its frame may complete.
    void OnWriteDone(MidiOutputEndpoint* endpoint, const UCHAR* buffer) override;
    void OnConfigurationChanged(MidiOutputEndpoint* endpoint, LONG configId) override;

private:
    friend class MidiPinStream;
    MidiRenderStream(PKSPIN pin, MidiFilterContext* filter, MidiDeviceHost* host, ULONG port)
        : MidiPinStream(pin, filter, host, port), m_Endpoint(nullptr)
    {
    }
    void OnMidiFrameConsumed();
    // Hands one event to the engine with a clone of the leading edge that it may keep.
    void HandOver(PKSSTREAM_POINTER leading, LONGLONG time, const UCHAR* bytes, ULONG count);

    MidiOutputEndpoint* m_Endpoint;
};

class MidiCaptureStream final : public MidiPinStream, public MidiReaderCallbacks
{
public:
    ~MidiCaptureStream() override;

    bool IsStreamActive() override;
    bool HasStream() override { return m_Endpoint != nullptr; }
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    NTSTATUS Process() override;

    LONG OnMidiInput(MidiInputEndpoint* endpoint, LONGLONG timeStamp, const UCHAR* bytes, ULONG count,
                     bool isShort) override;
    void OnDataAvailable(MidiInputEndpoint* endpoint) override;
    void OnConfigurationChanged(MidiInputEndpoint* endpoint, LONG configId) override;

    // Delivers queued events into queued frames (the delivery work item's job).
    void Deliver();

private:
    friend class MidiPinStream;
    MidiCaptureStream(PKSPIN pin, MidiFilterContext* filter, MidiDeviceHost* host, ULONG port);
    // Fills the clone's frame with the event and completes it; the clone lock is held.
    void FillClone(PKSSTREAM_POINTER clone, LONGLONG timeStamp, const UCHAR* bytes, ULONG count,
                   bool isShort);
    void QueueDelivery();
    static void DeliveryWorkItem(PDEVICE_OBJECT device, PVOID context);

    MidiInputEndpoint* m_Endpoint;
    ULONG m_MaxEventBytes;
    ULONG m_MaxEventsPerRound;
    bool m_BeforeVista;
    LONGLONG m_RunStart;
    volatile LONG m_Delivering;
};
