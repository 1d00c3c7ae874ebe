// The device side of the MIDI byte streams, inside the USB device controller: one output port per
// device MIDI output, the shared message pool, and the way in for device events.
#pragma once

#include <wdm.h>

#include "model/DeviceConfig.h"
#include "midi/MidiOutPort.h"
#include "usb/StreamingLinks.h"

class EngineObject;
class MidiOutputEndpoint;

class MidiDeviceSide final : public MidiPortOwner, public MidiDeviceSideLink
{
public:
    // One output port per output port of the controller; the configuration id stays -1 until a
    // configuration is applied. STATUS_INSUFFICIENT_RESOURCES.
    static NTSTATUS Create(MidiControllerLink* controller, ULONG inputPorts, ULONG outputPorts,
                           MidiDeviceSide** deviceSide);
    // Frees every port with its queued messages (completing the writes they reference), the pool and
    // the device side itself.
    void Teardown() override;

    void EnsureRunning();
    void OnChunkReleased(PVOID cookie, const UCHAR* buffer) override;
    MidiWriterContext* GetWriterContext(PVOID cookie) override;
    HRESULT RegisterWrite(PVOID cookie, ULONG parts, const UCHAR* buffer) override;
    void GetMidiConfig(MidiConfigRecord* record) override;
    // The port's write under the device-side lock; E_PENDING for a stale configId or a port beyond
    // the output ports.
    HRESULT Write(LONG configId, ULONG port, LONGLONG timeStamp, const UCHAR* data, ULONG length,
                  MidiOutputEndpoint* endpoint);
    // E_FAIL while the controller's MIDI transfers run.
    HRESULT ApplyMidiConfig(const MidiConfigRecord& record) override;

    void AttachEngine(EngineObject* engine) { m_Engine = engine; }
    void DetachEngine() { m_Engine = nullptr; }
    // Every port, last to first.
    void CancelWriter(PVOID cookie);
    // Drops queued system exclusive on every port: the writers' buffers are completed.
    void DropExclusive();
    // After a surprise removal nothing queued can reach the device any more.
    void Reset() override { DropExclusive(); }

    // For the controller's MIDI tick and input.
    ULONG OutputStreamCount() override { return m_PortCount; }
    // An engine is attached and some endpoint runs.
    bool IsSinkActive() override;
    // The next event of the port due by deadline (100-ns units); *notYetDue when the port has nothing
    // more due by then. STATUS_INVALID_PARAMETER for a port beyond the output ports.
    NTSTATUS NextOutputPacket(ULONG port, LONGLONG deadline, UCHAR packet[4], bool* notYetDue) override;
    // One device event {code index number, 3 bytes} of the cable; negative when nobody takes MIDI.
    LONG DeliverInput(LONGLONG timeStamp, ULONG cable, const UCHAR packet[4]) override;
    void GetPortCounts(ULONG* inputs, ULONG* outputs) const;

private:
    MidiDeviceSide(MidiControllerLink* controller, ULONG inputPorts, ULONG outputPorts);
    ~MidiDeviceSide();
    NTSTATUS CreatePorts();

    MidiControllerLink* m_Controller;
    EngineObject* m_Engine;
    MidiConfigRecord m_Config;
    ULONG m_InputPortCount;
    ULONG m_OutputPortCount;
    MidiMessagePool m_Pool;
    MidiOutPort** m_Ports;
    ULONG m_PortCount;
    KSPIN_LOCK m_Lock;
};
