/*
 * Builds a device's audio engine, transfers and MIDI side and hands them over in one
 * StreamingParts, which is cleared first and filled in only on success. The MIDI side is created
 * last, so a failure leaves at most the other two to undo, each through its own Teardown.
 */
#include "streaming/StreamingParts.h"

#include "streaming/AudioEngineSide.h"
#include "usb/UsbDeviceController.h"
#include "streaming/UsbStreaming.h"

NTSTATUS CreateStreamingParts(UsbDeviceController* controller, UsbTransport* transport, StreamingParts* parts)
{
    *parts = StreamingParts{};
    auto* engine = new AudioEngineSide(controller);
    auto* streaming = new UsbStreaming(transport);
    MidiDeviceSide* midi = nullptr;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (engine != nullptr && streaming != nullptr)
    {
        status = MidiDeviceSide::Create(controller, Product::MidiInputPorts, Product::MidiOutputPorts, &midi);
    }
    if (!NT_SUCCESS(status))
    {
        if (streaming != nullptr)
        {
            streaming->Teardown();
        }
        if (engine != nullptr)
        {
            engine->Teardown();
        }
        return status;
    }
    *parts = StreamingParts{engine, streaming, midi, &engine->Router(), midi};
    return STATUS_SUCCESS;
}
