// The MIDI port client of one control client: the private MIDI ports of the device (those whose id is
// negative in the MIDI configuration), opened by index. The client writes time-stamped bytes from its
// own buffers to its input ports and reads events of its output ports with reads that are held until
// data arrives; one data event of its own wakes it.
//
// Port naming follows the client: an input port takes the client's bytes to the device (a private port
// of the configuration's output list); an output port brings the device's events to the client (one of
// its input list).
//
// Requests run at PASSIVE_LEVEL under the client's port mutex. The engine's callbacks run at up to
// DISPATCH_LEVEL with the engine's locks held, so they never open or close ports: a new configuration
// closes the ports at the client's next request.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "midi/EngineObject.h"

// What the port client asks of its device.
class MidiPortDevice
{
public:
    // The MIDI side of the engine; null while the device has none.
    virtual EngineObject* MidiEngine() = 0;
    // DeviceChangeEvent on every open control client.
    virtual void RaiseDeviceChange() = 0;

protected:
    ~MidiPortDevice() = default;
};

// The answer of a read: the events' time stamp (100-ns units), the bytes written and whether they form
// one complete short message.
struct MidiPortRead
{
    ULONGLONG TimeStamp;
    ULONG ByteCount;
    bool Complete;
};

class MidiPortClient final : public MidiReaderCallbacks, public MidiWriterCallbacks
{
public:
    static constexpr ULONG MaxPorts = 32;
    static constexpr ULONG WriteSlots = 16;
    static constexpr ULONG MaxReadBytes = 4096;

    explicit MidiPortClient(MidiPortDevice* device);
    MidiPortClient(const MidiPortClient&) = delete;
    MidiPortClient& operator=(const MidiPortClient&) = delete;

    ULONG InputPortCount();
    ULONG OutputPortCount();
    NTSTATUS OpenInputPort(ULONG index);
    NTSTATUS OpenOutputPort(ULONG index);
    void CloseInputPort(ULONG index);
    void CloseOutputPort(ULONG index);
    void CloseAllPorts();
    // Bit i: input port i is open; output port i is open; open output port i has data waiting.
    ULONG OpenInputPorts();
    ULONG OpenOutputPorts();
    ULONG PendingPorts();

    // STATUS_PENDING when the read is held (the IRP then belongs to the port until data, close or
    // cancel); the answer is written into the IRP's value buffer when it completes.
    NTSTATUS Read(PIRP irp, ULONG port, PVOID buffer, ULONG length, MidiPortRead* result);
    NTSTATUS Write(ULONG port, PVOID buffer, ULONG length);

    // MidiPortProperty::DataEvent: takes the event when none is held (a null handle holds none).
    NTSTATUS SetDataEvent(HANDLE handle);
    void ReleaseDataEvent();

    // The control client closes: every port closes and the data event goes.
    void Close();

    // MidiReaderCallbacks (the client's output ports).
    LONG OnMidiInput(MidiInputEndpoint* endpoint, LONGLONG timeStamp, const UCHAR* bytes, ULONG count,
                     bool isShort) override;
    void OnDataAvailable(MidiInputEndpoint* endpoint) override;
    void OnConfigurationChanged(MidiInputEndpoint* endpoint, LONG configId) override;
    // MidiWriterCallbacks (the client's input ports).
    void OnWriteDone(MidiOutputEndpoint* endpoint, const UCHAR* buffer) override;
    void OnConfigurationChanged(MidiOutputEndpoint* endpoint, LONG configId) override;

private:
    struct WriteSlot
    {
        PMDL Mdl;
        PUCHAR Buffer;
    };

    // The cancel routine of a held read: the read's locked buffer goes with it.
    static VOID CancelHeldRead(PDEVICE_OBJECT device, PIRP irp);

    void RefreshConfig();
    ULONG PrivatePortCount(bool outputList);
    // The list position of the index-th private port, or MaxPorts when there is none.
    ULONG PrivatePortPosition(bool outputList, ULONG index);
    void OnConfigurationChanged(LONG configId);
    void SignalDataEvent();
    bool HasHeldRead(ULONG port);
    // Completes the oldest held read of the port with one event, when the port has one.
    void ServeHeldRead(ULONG port);
    void CompleteRead(PIRP irp, const MidiPortRead* result);
    void CloseInputPortLocked(ULONG index);
    void CloseOutputPortLocked(ULONG index);
    void CloseAllPortsLocked();
    static ULONG TakeEvent(MidiInputEndpoint* endpoint, PVOID buffer, ULONG length, MidiPortRead* result);
    static void ReleaseMdl(PMDL mdl);

    MidiPortDevice* const m_device;
    KMUTEX m_portMutex{};

    // Changed under the port mutex; read by the callbacks.
    MidiInputEndpoint* volatile m_outputs[MaxPorts]{};
    MidiOutputEndpoint* volatile m_inputs[MaxPorts]{};
    MidiConfigRecord m_config{};
    volatile LONG m_staleConfig{};

    // One held-read queue per output port, each with its own lock.
    LIST_ENTRY m_heldReads[MaxPorts]{};
    KSPIN_LOCK m_heldReadLocks[MaxPorts]{};

    // The write buffers still held by the input ports.
    WriteSlot m_writes[MaxPorts][WriteSlots]{};
    KSPIN_LOCK m_writeLock{};

    PKEVENT m_dataEvent{};
    ULONGLONG m_dataEventHandle{};
    KSPIN_LOCK m_dataEventLock{};
};
