// The streaming half of a device's USB transport as the USB device controller sees it: the isochronous
// audio transfers, and the MIDI bulk transfers.
#pragma once

#include "usb/IsochronousTransfers.h"
#include "usb/StreamingLinks.h"
#include "usb/UsbMidiTransfers.h"
#include "router/RouterNodes.h"

// Holds both transfer engines by value, so they live exactly as long as this object. Its creator
// receives it from new and gives it up through Teardown.
class UsbStreaming final : public UsbStreamingLink, public RouterPoolObject
{
public:
    explicit UsbStreaming(UsbTransport* transport) : m_transfers(transport), m_midi(transport) {}
    // A copy would duplicate the transfer state of a running stream, so there is one object per
    // creation.
    UsbStreaming(const UsbStreaming&) = delete;
    UsbStreaming& operator=(const UsbStreaming&) = delete;

    // Direct access to the concrete engines, for callers that need more than the link interface
    // offers; the references end with Teardown.
    IsochronousTransfers& Transfers() { return m_transfers; }
    UsbMidiTransfers& Midi() { return m_midi; }

    // UsbStreamingLink
    NTSTATUS StartTransfers(const UsbStreamCallbacks& callbacks, ULONG holdBack) override;
    NTSTATUS StopTransfers() override;
    bool IsRunning() override;
    ULONGLONG FramesTransferred() override;
    LONG GetCallbackDelay() override;
    void SetCallbackDelay(LONG delay) override;
    void SetMidiInputCallback(void (*routine)(PVOID context, PVOID data, ULONG bytes),
                              PVOID context) override;
    NTSTATUS StartMidiReads(UsbPipe* pipe, ULONG count) override;
    NTSTATUS StopMidiPipes() override;
    bool MidiPipesStarted() override;
    LONG QueueMidiOutPacket(const UCHAR packet[4], ULONG cable) override;
    NTSTATUS FlushMidiOut() override;
    UsbPipe* PendingMidiOutPipe() override;
    ULONG MidiOutTransfersInFlight(UsbPipe* pipe) override;
    void Teardown() override;

private:
    // Private, so outside code can neither delete the object nor place it on the stack; Teardown
    // is the way out.
    ~UsbStreaming() = default;

    IsochronousTransfers m_transfers;
    UsbMidiTransfers m_midi;
};
