// The MIDI side of the streaming engine: routes MIDI between the clients' endpoints and the device
// side. Output endpoints write byte streams to the device's output ports; input endpoints receive
// the device's events for one input port into their queues.
#pragma once

#include <wdm.h>

#include "model/DeviceConfig.h"
#include "midi/MidiInputQueue.h"
#include "midi/MidiOutPort.h"
#include "midi/MidiTables.h"

class EngineObject;
class MidiDeviceSide;
class MidiInputEndpoint;
class MidiOutputEndpoint;

class MidiWriterCallbacks
{
public:
    // Every byte of buffer has been sent or dropped; the writer may release it.
    virtual void OnWriteDone(MidiOutputEndpoint* endpoint, const UCHAR* buffer) = 0;
    virtual void OnConfigurationChanged(MidiOutputEndpoint* endpoint, LONG configId) = 0;

protected:
    ~MidiWriterCallbacks() = default;
};

class MidiReaderCallbacks
{
public:
    // 0 when the reader took the message, non-zero to have it queued.
    virtual LONG OnMidiInput(MidiInputEndpoint* endpoint, LONGLONG timeStamp, const UCHAR* bytes, ULONG count,
                             bool isShort) = 0;
    virtual void OnDataAvailable(MidiInputEndpoint* endpoint) = 0;
    virtual void OnConfigurationChanged(MidiInputEndpoint* endpoint, LONG configId) = 0;

protected:
    ~MidiReaderCallbacks() = default;
};

constexpr ULONG MidiEndpointMagic = 0xABCD1234;

// A written buffer that several queued messages still reference.
struct MidiWriteRecord
{
    const UCHAR* Buffer;
    LONG volatile Parts;
    MidiWriteRecord* Next;
};

// What an output and an input endpoint have alike: the port, the configuration generation it works with,
// whether it runs and whether its port is private, its owner's callbacks and its link in the engine's list
// of its kind. The engine keeps these fields; the endpoint reads them.
template <class Endpoint, class Callbacks> class MidiEndpoint
{
public:
    bool IsRunning();
    LONG Generation() const { return m_Generation; }
    // The owner stores the configuration id it now works with.
    void SetGeneration(LONG configId) { m_Generation = configId; }
    ULONG PortIndex() const { return m_PortIndex; }

protected:
    MidiEndpoint(EngineObject* engine, Callbacks* callbacks, ULONG port);
    ~MidiEndpoint() = default;
    MidiEndpoint(const MidiEndpoint&) = delete;
    MidiEndpoint& operator=(const MidiEndpoint&) = delete;

    friend class EngineObject;

    LONG m_Generation;
    ULONG m_PortIndex;
    bool m_Running;
    bool m_Private;
    ULONG m_Magic;
    KSPIN_LOCK m_Lock;
    EngineObject* m_Engine;
    Callbacks* m_Callbacks;
    Endpoint* m_Next;
};

class MidiOutputEndpoint : public MidiEndpoint<MidiOutputEndpoint, MidiWriterCallbacks>
{
public:
    MidiOutputEndpoint(EngineObject* engine, MidiWriterCallbacks* callbacks, ULONG port);
    ~MidiOutputEndpoint();

    // 0: the writer may release data at once; 1: data stays referenced until OnWriteDone; E_PENDING:
    // the configuration is stale or the port does not exist; E_INVALIDARG.
    HRESULT Write(LONGLONG timeStamp, const UCHAR* data, ULONG length);

private:
    friend class EngineObject;

    LONGLONG m_LastTimeStamp;
    const UCHAR* m_LastData;
    ULONG m_LastLength;
    MidiWriterContext m_WriterContext;
    MidiWriteRecord* m_PendingWrites;
    MidiWriteRecord* m_FreeWrites;
    KSPIN_LOCK m_WriteLock;
};

class MidiInputEndpoint final : public MidiEndpoint<MidiInputEndpoint, MidiReaderCallbacks>,
                                public MidiMessageSink
{
public:
    MidiInputEndpoint(EngineObject* engine, MidiReaderCallbacks* callbacks, ULONG port);

    // The next message, or a piece of system exclusive: the bytes delivered, 0 (with time stamp 0)
    // when nothing is queued, E_INVALIDARG when a short message does not fit.
    LONG Read(LONGLONG* timeStamp, UCHAR* buffer, ULONG size, bool* isShort);
    bool HasReadableData() { return m_Queue.HasReadableData(); }

    // One device event of this endpoint's port.
    void Receive(LONGLONG timeStamp, const MidiEvent& event);
    void DeliverMessage(LONGLONG timeStamp, const UCHAR* bytes, ULONG count, bool complete) override;

private:
    friend class EngineObject;

    MidiInputQueue m_Queue;
    MidiByteParser m_Parser;
};

class EngineObject
{
public:
    // Registers itself with the device side and copies its configuration.
    explicit EngineObject(MidiDeviceSide* deviceSide);
    ~EngineObject();
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;

    // A new configuration; running endpoints of another generation are told.
    void OnConfigurationChange(const MidiConfigRecord& record);
    // Hands a device event to every running input endpoint of the port: 0, or -1 when no endpoint
    // runs or configId is stale.
    LONG DeliverInput(ULONG configId, LONGLONG timeStamp, ULONG port, const MidiEvent& event);
    bool HasRunningEndpoints();
    bool HasRunningPrivateEndpoints();
    bool HasPrivateEndpoints();
    // A queued piece of a written buffer has been sent or dropped.
    void OnOutputComplete(MidiOutputEndpoint* endpoint, const UCHAR* buffer);
    // parts queued messages reference buffer. E_OUTOFMEMORY when the write cannot be tracked.
    HRESULT RegisterWrite(MidiOutputEndpoint* endpoint, ULONG parts, const UCHAR* buffer);
    MidiWriterContext* GetWriterContext(MidiOutputEndpoint* endpoint);

    MidiOutputEndpoint* OpenOutputEndpoint(MidiWriterCallbacks* callbacks, ULONG port);
    MidiInputEndpoint* OpenInputEndpoint(MidiReaderCallbacks* callbacks, ULONG port);
    void CloseOutputEndpoint(MidiOutputEndpoint* endpoint);
    void CloseInputEndpoint(MidiInputEndpoint* endpoint);
    // 0, or 1 when the endpoint was not running.
    LONG StopOutputEndpoint(MidiOutputEndpoint* endpoint);
    // 1, or 0 when unchanged.
    LONG SetInputEndpointRunning(MidiInputEndpoint* endpoint, bool run);

    ULONG ConfigId();
    void GetPortCounts(ULONG* inputs, ULONG* outputs) const;
    MidiDeviceSide* DeviceSide() const { return m_DeviceSide; }

private:
    friend class MidiOutputEndpoint;

    void StartOutputEndpoint(MidiOutputEndpoint* endpoint);
    // Changes the running counts under the running lock; true when the total left or reached 0.
    bool ChangeRunning(bool output, bool isPrivate, bool run);
    bool IsPrivatePort(bool output, ULONG port);
    // Makes an endpoint of the port and puts it at the front of its list (and its private count).
    template <class Endpoint, class Callbacks>
    Endpoint* OpenEndpoint(Callbacks* callbacks, ULONG port, bool output, Endpoint** list,
                           LONG* privateCount);
    // Takes a stopped endpoint out of its list (and its private count).
    template <class Endpoint> void UnlinkEndpoint(Endpoint* endpoint, Endpoint** list, LONG* privateCount);
    // Tells the running endpoints of a list that do not work with configId of the change.
    template <class Endpoint> static void TellStaleRunningEndpoints(Endpoint* list, LONG configId);

    MidiConfigRecord m_Config;
    MidiDeviceSide* m_DeviceSide;
    MidiInputEndpoint* m_Inputs;
    MidiOutputEndpoint* m_Outputs;
    LONG m_RunningOutputs;
    LONG m_RunningInputs;
    LONG m_PrivateOutputs;
    LONG m_PrivateInputs;
    LONG m_RunningPrivateOutputs;
    LONG m_RunningPrivateInputs;
    ULONG m_InputPortCount;
    ULONG m_OutputPortCount;
    KSPIN_LOCK m_ListLock;
    KSPIN_LOCK m_RunningLock;
    KSPIN_LOCK m_ConfigLock;
};
