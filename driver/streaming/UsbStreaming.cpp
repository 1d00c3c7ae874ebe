#include "UsbStreaming.h"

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

// MIDI has no bulk transfers on this side yet: the controller sees MIDI I/O refused.
void UsbStreaming::SetMidiInputCallback(void (*)(PVOID, PVOID, ULONG), PVOID) {}

NTSTATUS UsbStreaming::StartMidiReads(UsbPipe*, ULONG)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS UsbStreaming::StopMidiPipes()
{
    return STATUS_SUCCESS;
}

bool UsbStreaming::MidiPipesStarted()
{
    return false;
}

LONG UsbStreaming::QueueMidiOutPacket(const UCHAR*, ULONG)
{
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS UsbStreaming::FlushMidiOut()
{
    return STATUS_NOT_SUPPORTED;
}

UsbPipe* UsbStreaming::PendingMidiOutPipe()
{
    return nullptr;
}

ULONG UsbStreaming::MidiOutTransfersInFlight(UsbPipe*)
{
    return 0;
}

void UsbStreaming::Teardown()
{
    // The controller closed the transport: any stream was stopped with it.
    transfers_.StopTransfers();
    delete this;
}
