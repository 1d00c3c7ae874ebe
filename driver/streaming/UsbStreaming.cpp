/*
 * Gives the controller one interface over two independent transfer engines: stream control, frame
 * counts and callback delay go to the isochronous transfers, and everything about MIDI goes to the
 * bulk transfers. Each call passes its arguments and result through unchanged, and no state is
 * kept here beyond those two members.
 */
#include "streaming/UsbStreaming.h"

NTSTATUS UsbStreaming::StartTransfers(const UsbStreamCallbacks& callbacks, ULONG holdBack)
{
    return m_transfers.StartTransfers(callbacks, holdBack);
}

NTSTATUS UsbStreaming::StopTransfers()
{
    return m_transfers.StopTransfers();
}

bool UsbStreaming::IsRunning()
{
    return m_transfers.IsRunning();
}

ULONGLONG UsbStreaming::FramesTransferred()
{
    return m_transfers.FramesTransferred();
}

LONG UsbStreaming::GetCallbackDelay()
{
    return m_transfers.GetCallbackDelay();
}

void UsbStreaming::SetCallbackDelay(LONG delay)
{
    m_transfers.SetCallbackDelay(delay);
}

void UsbStreaming::SetMidiInputCallback(void (*routine)(PVOID context, PVOID data, ULONG bytes),
                                        PVOID context)
{
    m_midi.SetMidiInputCallback(routine, context);
}

NTSTATUS UsbStreaming::StartMidiReads(UsbPipe* pipe, ULONG count)
{
    return m_midi.StartMidiReads(pipe, count);
}

NTSTATUS UsbStreaming::StopMidiPipes()
{
    return m_midi.StopMidiPipes();
}

bool UsbStreaming::MidiPipesStarted()
{
    return m_midi.MidiPipesStarted();
}

LONG UsbStreaming::QueueMidiOutPacket(const UCHAR packet[4], ULONG cable)
{
    return m_midi.QueueMidiOutPacket(packet, cable);
}

NTSTATUS UsbStreaming::FlushMidiOut()
{
    return m_midi.FlushMidiOut();
}

UsbPipe* UsbStreaming::PendingMidiOutPipe()
{
    return m_midi.PendingMidiOutPipe();
}

ULONG UsbStreaming::MidiOutTransfersInFlight(UsbPipe* pipe)
{
    return m_midi.MidiOutTransfersInFlight(pipe);
}

// Ends the object's life, so it has to have been created with new, and the caller must drop its
// pointer afterwards. Both transfer members are destroyed with it.
void UsbStreaming::Teardown()
{
    // The controller stopped the streams when it closed the transport.
    delete this;
}
