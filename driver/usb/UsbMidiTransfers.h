// The MIDI half of the transport's streaming side: bulk (or interrupt) reads kept pending on the
// MIDI input pipes and handed to the input callback, and MIDI output transfers filled with 4-byte
// USB-MIDI event packets and sent on the MIDI output pipe. Reads run from StartMidiReads to
// StopMidiPipes; output is queued and flushed from the controller's 1-ms MIDI tick.
#pragma once

#include <wdm.h>

#include "device/DeviceLink.h"
#include "usb/UsbTransport.h"

// Reads kept pending per MIDI input pipe.
constexpr ULONG MidiReadsPerPipe = 2;
// A read that fails this many times in a row without a terminal status is not resubmitted again.
constexpr ULONG MidiReadErrorLimit = 4;
// MIDI pipes with transfers under way at the same time.
constexpr ULONG MaxMidiPipes = 4;

struct MidiTransfer;

// A MIDI pipe with reads or output transfers under way.
struct MidiPipeState
{
    UsbPipe* Pipe;
    volatile LONG Outstanding;     // reads; the pipe's idle event is set when it reaches 0
    volatile LONG OutputsInFlight; // output transfers; likewise
    bool Stopping;                 // reads end instead of being resubmitted
    MidiTransfer* Reads[MidiReadsPerPipe];
};

class UsbMidiTransfers
{
public:
    // On an initialised transport, whose device it sends its transfers to.
    explicit UsbMidiTransfers(UsbTransport* transport);
    // Frees the idle output transfer; reads and output transfers have ended (StopMidiPipes).
    ~UsbMidiTransfers();
    UsbMidiTransfers(const UsbMidiTransfers&) = delete;
    UsbMidiTransfers& operator=(const UsbMidiTransfers&) = delete;

    // The routine every completed read's data goes to (at DISPATCH_LEVEL).
    void SetMidiInputCallback(void (*routine)(PVOID context, PVOID data, ULONG bytes), PVOID context);
    // Issues count (at most 2) reads on a MIDI input pipe and marks the MIDI pipes started.
    // STATUS_INVALID_PARAMETER for any other pipe; STATUS_INSUFFICIENT_RESOURCES.
    NTSTATUS StartMidiReads(UsbPipe* pipe, ULONG count);
    // PASSIVE_LEVEL. Waits for the output transfers under way (1 s, then the pipe is aborted and
    // waited for another second), cancels the reads and waits for them, and frees both.
    NTSTATUS StopMidiPipes();
    bool MidiPipesStarted() const { return m_pipesStarted; }
    // Appends a packet {code index number, 3 bytes} with the cable number to the output transfer
    // being filled: 0 queued, 1 queued and the full transfer submitted, negative failure.
    LONG QueueMidiOutPacket(const UCHAR packet[4], ULONG cable);
    // Submits the output transfer being filled when it holds data. At PASSIVE_LEVEL it waits at most
    // 0.5 s for the completion (STATUS_IO_TIMEOUT, and the transfer is cancelled); above it does not.
    NTSTATUS FlushMidiOut();
    // The pipe of the output transfer being filled, or null.
    UsbPipe* PendingMidiOutPipe();
    ULONG MidiOutTransfersInFlight(UsbPipe* pipe);

private:
    MidiPipeState* FindPipeState(UsbPipe* pipe, bool create);
    void ReleasePipeState(MidiPipeState* state);
    UsbPipe* LastMidiOutputPipe();
    MidiTransfer* CreateTransfer(UsbPipe* pipe);
    PIRP AllocateIrp();
    static void FreeTransfer(MidiTransfer* transfer);
    static void ReleaseTransfer(MidiTransfer* transfer);
    void PrepareRead(MidiTransfer* read);
    void EndRead(MidiTransfer* read);
    void StopReads(MidiPipeState* state);
    void WaitForOutputs(MidiPipeState* state);
    static NTSTATUS OnReadComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
    static NTSTATUS OnWriteComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

    UsbTransport* m_transport;
    DeviceLink* m_device;
    void (*m_inputRoutine)(PVOID context, PVOID data, ULONG bytes);
    PVOID m_inputContext;
    volatile bool m_pipesStarted;
    // The output transfer being filled; only the MIDI tick and the stop touch it.
    MidiTransfer* m_pending;
    MidiPipeState m_pipes[MaxMidiPipes];
    // Guards the pipe-state table, the reads' Stopping flags and their hand-over between the
    // completion routine and the stop.
    KSPIN_LOCK m_stateLock;
};
