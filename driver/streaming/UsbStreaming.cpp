#include "streaming/UsbStreaming.h"

NTSTATUS UsbStreaming::StartTransfers(const UsbStreamCallbacks& callbacks, ULONG holdBack)
{
    return transfers_.StartTransfers(callbacks, holdBack);
}

NTSTATUS UsbStreaming::StopTransfers()
{
    return transfers_.StopTransfers();
}

bool UsbStreaming::IsRunning()
{
    return transfers_.IsRunning();
}

ULONGLONG UsbStreaming::FramesTransferred()
{
    return transfers_.FramesTransferred();
}

LONG UsbStreaming::GetCallbackDelay()
{
    return transfers_.GetCallbackDelay();
}

void UsbStreaming::SetCallbackDelay(LONG delay)
{
    transfers_.SetCallbackDelay(delay);
}

void UsbStreaming::SetMidiInputCallback(void (*routine)(PVOID context, PVOID data, ULONG bytes),
                                        PVOID context)
{
    midi_.SetMidiInputCallback(routine, context);
}

NTSTATUS UsbStreaming::StartMidiReads(UsbPipe* pipe, ULONG count)
{
    return midi_.StartMidiReads(pipe, count);
}

NTSTATUS UsbStreaming::StopMidiPipes()
{
    return midi_.StopMidiPipes();
}

bool UsbStreaming::MidiPipesStarted()
{
    return midi_.MidiPipesStarted();
}

LONG UsbStreaming::QueueMidiOutPacket(const UCHAR packet[4], ULONG cable)
{
    return midi_.QueueMidiOutPacket(packet, cable);
}

NTSTATUS UsbStreaming::FlushMidiOut()
{
    return midi_.FlushMidiOut();
}

UsbPipe* UsbStreaming::PendingMidiOutPipe()
{
    return midi_.PendingMidiOutPipe();
}

ULONG UsbStreaming::MidiOutTransfersInFlight(UsbPipe* pipe)
{
    return midi_.MidiOutTransfersInFlight(pipe);
}

void UsbStreaming::Teardown()
{
    // The controller stopped the streams when it closed the transport.
    delete this;
}
