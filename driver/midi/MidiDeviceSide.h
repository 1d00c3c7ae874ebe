// The device side of the MIDI byte streams, inside the USB device controller: one output port per
// device MIDI output, the shared message pool, and the way in for device events.
#pragma once

#include <wdm.h>

#include "DeviceConfig.h"
#include "MidiOutPort.h"

class EngineObject;
class MidiOutputEndpoint;

// What the device side asks of the USB device controller.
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

class MidiDeviceSide final : public MidiPortOwner
{
public:
    MidiDeviceSide(MidiControllerLink* controller, const MidiConfigRecord& record);
    // Frees every port with its queued messages (completing the writes they reference) and the pool.
    ~MidiDeviceSide();
    MidiDeviceSide(const MidiDeviceSide&) = delete;
    MidiDeviceSide& operator=(const MidiDeviceSide&) = delete;

    // One output port per output of the configuration. STATUS_INSUFFICIENT_RESOURCES.
    NTSTATUS Initialize();

    void EnsureRunning();
    void OnChunkReleased(PVOID cookie, const UCHAR* buffer) override;
    MidiWriterContext* GetWriterContext(PVOID cookie) override;
    HRESULT RegisterWrite(PVOID cookie, ULONG parts, const UCHAR* buffer) override;
    HRESULT GetMidiConfig(MidiConfigRecord* record);
    // The port's write under the device-side lock; E_PENDING for a stale configId or a port beyond
    // the output ports.
    HRESULT Write(LONG configId, ULONG port, LONGLONG timeStamp, const UCHAR* data, ULONG length,
                  MidiOutputEndpoint* endpoint);
    // E_FAIL while the controller's MIDI transfers run.
    HRESULT ApplyMidiConfig(const MidiConfigRecord& record);

    void AttachEngine(EngineObject* engine) { m_Engine = engine; }
    void DetachEngine() { m_Engine = nullptr; }
    // Every port, last to first.
    void CancelWriter(PVOID cookie);
    // Drops queued system exclusive on every port (the hardware closes).
    void DropExclusive();

    // For the controller's MIDI tick and input.
    ULONG OutputStreamCount() const { return m_PortCount; }
    // An engine is attached and some endpoint runs.
    bool IsSinkActive();
    // The next event of the port due by deadline (100-ns units); *notYetDue when the port has nothing
    // more due by then. STATUS_INVALID_PARAMETER for a port beyond the output ports.
    NTSTATUS NextOutputPacket(ULONG port, LONGLONG deadline, UCHAR packet[4], bool* notYetDue);
    // One device event {code index number, 3 bytes} of the cable; negative when nobody takes MIDI.
    LONG DeliverInput(LONGLONG timeStamp, ULONG cable, const UCHAR packet[4]);
    void GetPortCounts(ULONG* inputs, ULONG* outputs) const;

private:
    MidiControllerLink* m_Controller;
    EngineObject* m_Engine;
    MidiConfigRecord m_Config;
    MidiMessagePool m_Pool;
    MidiOutPort** m_Ports;
    ULONG m_PortCount;
    KSPIN_LOCK m_Lock;
};
