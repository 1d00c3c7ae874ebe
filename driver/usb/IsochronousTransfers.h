// The isochronous half of the transport's streaming side: a ring of one-frame transfers kept in flight on
// the audio streaming pipes, each resubmitted from its completion at an exact USB frame. The primary pipe
// (the last input pipe, else the last output pipe) carries the stream: its input packet sizes are recorded
// and repeated on the output pipe (implicit feedback), its completions measure how late they arrive and
// adapt the callback delay, and a broken schedule stops the stream and asks the controller for a restart.
// Every completed frame of input and every frame of output goes to the controller's callbacks.
#pragma once

#include <wdm.h>

#include "usb/IsochronousFeedback.h"
#include "usb/StreamingLinks.h"
#include "usb/UsbTransport.h"

// Audio streaming pipes with transfers at the same time.
constexpr ULONG MaxStreamPipes = 4;

// Error flags handed to the engine with the next delivery.
constexpr ULONG StreamErrorOutput = 4; // an output transfer failed or was empty
constexpr ULONG StreamErrorInput = 8;  // an input transfer or packet failed

class IsochronousTransfers;
struct StreamPipe;

// One isochronous transfer: one USB frame of one pipe in one slot.
struct IsoTransfer
{
    PIRP Irp;
    PURB Urb;
    ULONG Slot;
    ULONG StartFrame; // AsapStartFrame: as soon as possible
    StreamPipe* Pipe;
    ULONG StartupCounter;
    IsochronousTransfers* Owner;
};

// The streaming state of one pipe with a format.
struct StreamPipe
{
    UsbPipe* Pipe;
    bool Output;
    bool Primary;
    ULONG ChannelPair;
    ULONG BytesPerSampleFrame;
    ULONG BufferBytes;
    // The transfer of each slot; secondary pipes clear theirs under the cancel lock before freeing it.
    IsoTransfer* Slots[MaxTransfersInFlight];
    volatile LONG Completions[MaxTransfersInFlight];
    // Submissions in progress per slot: a completion that sees it non-zero ran inside its own submission.
    volatile LONG Nesting[MaxTransfersInFlight];
    volatile LONG Outstanding;
    KEVENT Idle; // set when Outstanding reaches 0
};

// One transfer slot's schedule and output packet sizes.
struct SlotRecord
{
    ULONG NextStartFrame;
    USHORT Sizes[MaxSlotPackets];
    ULONG PacketCount;
    ULONG Total;             // sample frames of the transfer sized last
    ULONG PreviousTotals[2]; // [1] the transfer before it, [0] the one before that
    LONG Round;              // the completion count of the round that advanced the slot last
};

class IsochronousTransfers
{
public:
    static constexpr ULONG AsapStartFrame = 0xFFFFFFFF;

    // On an initialised transport, whose device it sends its transfers to.
    explicit IsochronousTransfers(UsbTransport* transport);
    IsochronousTransfers(const IsochronousTransfers&) = delete;
    IsochronousTransfers& operator=(const IsochronousTransfers&) = delete;

    // PASSIVE_LEVEL. Selects the streaming interfaces and puts the transfers in flight; holdBack transfers
    // run on the primary pipe alone before the other pipes join. A start that fails stops what it started.
    NTSTATUS StartTransfers(const UsbStreamCallbacks& callbacks, ULONG holdBack);
    // PASSIVE_LEVEL. Ends the stream, waits until every transfer has come back, frees them and deselects the
    // streaming interfaces. Both answer STATUS_DEVICE_NOT_READY inside another start or stop.
    NTSTATUS StopTransfers();
    bool IsRunning() const { return m_transport->TransfersRunning(); }
    // Sample frames completed on the primary pipe since the start.
    ULONGLONG FramesTransferred() const;
    // The callback delay in USB frames (PortCallbackDelay).
    LONG GetCallbackDelay() const;
    void SetCallbackDelay(LONG delay);

    // What the last start chose and what the stream measured.
    ULONG TransfersInFlightCount() const { return m_transfersInFlight; }
    ULONG StartupRoundCount() const { return m_startupRounds; }
    ULONG StreamStartFrame() const { return m_streamStartFrame; }
    ULONG MeasuredRate();

private:
    // What a completion needs of its slot after the schedule advanced.
    struct SlotSnapshot
    {
        ULONG NextStartFrame;
        ULONG PacketCount;
        USHORT Sizes[MaxSlotPackets];
        ULONG Total;
        ULONG PreviousSlotStartFrame;
        ULONG PreviousSlotTotal;
    };

    NTSTATUS Start(const UsbStreamCallbacks& callbacks, ULONG holdBack);
    NTSTATUS Stop();
    void CollectPipes();
    IsoTransfer* CreateTransfer(StreamPipe& pipe, ULONG slot, ULONG startFrame, ULONG startupCounter);
    static void FreeTransfer(IsoTransfer* transfer);
    void Prepare(IsoTransfer* transfer, const SlotSnapshot& slot);
    NTSTATUS Submit(IsoTransfer* transfer, PIO_COMPLETION_ROUTINE routine, bool counted);
    void TakeSnapshot(ULONG slot, SlotSnapshot* snapshot);
    void AdvanceSchedule(IsoTransfer* transfer, SlotSnapshot* snapshot);
    ULONG SlotOutputTotal(const IsoTransfer* transfer);
    NTSTATUS ProcessPackets(IsoTransfer* transfer);
    NTSTATUS ProcessInput(IsoTransfer* transfer, NTSTATUS result);
    bool JoinSecondaries(ULONG slot, const SlotSnapshot& snapshot);
    void Retire(IsoTransfer* transfer);
    void BreakSchedule();
    void SetErrorFlag(ULONG flag) { InterlockedOr(&m_errorFlags, static_cast<LONG>(flag)); }
    ULONG TakeErrorFlags() { return static_cast<ULONG>(InterlockedExchange(&m_errorFlags, 0)); }
    bool AcquireCancelLock(KIRQL* oldIrql);
    void ReleaseCancelLock(bool acquired, KIRQL oldIrql);
    void CancelTransfers(bool allPipes);
    bool WaitIdle(StreamPipe& pipe, bool limited);
    void FreePrimaryTransfers();

    static NTSTATUS OnPrimaryComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
    static NTSTATUS OnSecondaryComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

    UsbTransport* m_transport;
    DeviceLink* m_device;
    UsbStreamCallbacks m_callbacks{};
    // Transfers are in flight or wait to be collected by the stop.
    bool m_active = false;
    // A start or stop is under way. Their waits may run other work on the same thread (a restart of the
    // controller's), which must not start or free transfers underneath them.
    bool m_changing = false;
    bool m_hasInput = false;
    bool m_hasOutput = false;
    ULONG m_packetsPerFrame = 1;
    ULONG m_packetsPerBuffer = 4;
    ULONG m_transfersInFlight = 0;
    ULONG m_startupRounds = 1;
    StreamPipe m_pipes[MaxStreamPipes]{};
    ULONG m_pipeCount = 0;
    StreamPipe* m_primary = nullptr;

    // Guarded by the schedule lock.
    KSPIN_LOCK m_scheduleLock;
    SlotRecord m_slots[MaxTransfersInFlight]{};
    ULONG m_totalInFlight = 0;
    ULONG m_streamStartFrame = 0;
    LONG m_startOffset = -1;
    FeedbackHistory m_history;
    PacketSizer m_sizer;
    LatenessTracker m_lateness;
    // The frame the primary pipe's next completion must start at for its samples to follow the last ones
    // delivered; unknown until the first steady-state completion.
    ULONG m_nextDeliveryFrame = 0;
    bool m_deliveryKnown = false;

    volatile LONG m_callbackDelay = 0;
    volatile LONG m_errorFlags = 0;
    volatile LONG64 m_completedFrames = 0;

    // Orders the primary completions' last steps and the secondary slots against the stop.
    KSPIN_LOCK m_cancelLock;
    PKTHREAD volatile m_cancelHolder = nullptr;
};
