// The driver image of the MIDI end-to-end tests: the device lifecycle with the USB device controller,
// the MIDI transfers on the device's bulk pipes, the MIDI device side and the MIDI filter. Audio is
// left to the recording engine of the lifecycle tests and moves nothing.
#include <new>

#include "DeviceContext.h"
#include "DeviceDispatch.h"
#include "MidiDeviceSide.h"
#include "MidiFilter.h"
#include "TestStreamingParts.h"
#include "UsbDeviceController.h"
#include "UsbMidiTransfers.h"

namespace
{
constexpr ULONG ImageTag = 0x6D695554; // "TUim"

// The transport's streaming half with the MIDI transfers alone.
class MidiOnlyStreaming final : public UsbStreamingLink
{
public:
    // Only the MIDI transfers keep the transport pointer, so the transport has to outlive this
    // object.
    explicit MidiOnlyStreaming(UsbTransport* transport) : midi_(transport) {}

    // Starting audio is refused, yet stopping it succeeds and IsRunning stays false, so a shutdown
    // path can stop unconditionally without seeing an error.
    NTSTATUS StartTransfers(const UsbStreamCallbacks&, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS StopTransfers() override { return STATUS_SUCCESS; }
    bool IsRunning() override { return false; }
    ULONGLONG FramesTransferred() override { return 0; }
    LONG GetCallbackDelay() override { return delay_; }
    void SetCallbackDelay(LONG delay) override { delay_ = delay; }
    void SetMidiInputCallback(void (*routine)(PVOID, PVOID, ULONG), PVOID context) override
    {
        midi_.SetMidiInputCallback(routine, context);
    }
    NTSTATUS StartMidiReads(UsbPipe* pipe, ULONG count) override { return midi_.StartMidiReads(pipe, count); }
    NTSTATUS StopMidiPipes() override { return midi_.StopMidiPipes(); }
    bool MidiPipesStarted() override { return midi_.MidiPipesStarted(); }
    LONG QueueMidiOutPacket(const UCHAR packet[4], ULONG cable) override
    {
        return midi_.QueueMidiOutPacket(packet, cable);
    }
    NTSTATUS FlushMidiOut() override { return midi_.FlushMidiOut(); }
    UsbPipe* PendingMidiOutPipe() override { return midi_.PendingMidiOutPipe(); }
    ULONG MidiOutTransfersInFlight(UsbPipe* pipe) override { return midi_.MidiOutTransfersInFlight(pipe); }
    // The object ends its own life. It was built with placement new in pool memory, so the
    // destructor is called by hand and the block is freed with the tag it was allocated under. The
    // pointer is dead once this returns.
    void Teardown() override
    {
        this->~MidiOnlyStreaming();
        ExFreePoolWithTag(this, ImageTag);
    }

private:
    // Private, so that outside code cannot delete the object or put it on the stack; Teardown is
    // the way to destroy it.
    ~MidiOnlyStreaming() = default;

    UsbMidiTransfers midi_;
    LONG delay_ = 0;
};

NTSTATUS CreateMidiStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                                  StreamingParts* parts)
{
    *parts = StreamingParts{};
    // Nonpaged memory stays resident, so the object can be touched at raised IRQL, where a page
    // fault is not allowed.
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiOnlyStreaming), ImageTag);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* streaming = new (memory) MidiOnlyStreaming(transport);
    MidiDeviceSide* side = nullptr;
    const NTSTATUS status =
        MidiDeviceSide::Create(controller, Product::MidiInputPorts, Product::MidiOutputPorts, &side);
    // The streaming object has not been handed out yet and still belongs to this function, which
    // must tear it down. The caller gets the error with parts still empty.
    if (!NT_SUCCESS(status))
    {
        streaming->Teardown();
        return status;
    }
    parts->Engine = new TestEngine(controller);
    parts->Streaming = streaming;
    // One object fills both the Midi and the MidiSide slot, so the two must not be destroyed
    // separately.
    parts->Midi = side;
    parts->MidiSide = side;
    return STATUS_SUCCESS;
}

NTSTATUS UpdateMidiTopology(DeviceContext* context)
{
    return CreateMidiFilterFactories(context->KsDevice(), context);
}

// Static storage keeps this table valid after DriverEntry has returned, since InitializeDriver
// receives only its address.
const DriverComponents Components = {.CreateStreamingParts = CreateMidiStreamingParts,
                                     .UpdateFilterTopology = UpdateMidiTopology};
} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return InitializeDriver(driverObject, registryPath, &Components);
}
