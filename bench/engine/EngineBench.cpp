// The driver's CPU cost per USB frame of streaming at 48 kHz and 192 kHz, 2 channels of 32-bit samples, with
// one client whose finished input periods are written back as playback. The figure is the time per
// iteration, one iteration being one 1-ms USB frame:
// - EngineFrame: the engine and router alone: one EngineProcessInput (the router delivering to the client)
//   and one EngineProcessOutput;
// - TransferFrame: one input and one output completion of the isochronous transfers, with everything they
//   run: packet processing, schedule and feedback, the controller's callbacks into engine and router, and the
//   resubmission. The device is opened and streaming on the simulated bus; then the bus's isochronous
//   service is held back so that the benchmark completes each transfer itself, in virtual time.
#include "streaming/AudioEngineSide.h"
#include "testing/DeviceRig.h"
#include "streaming/StreamingParts.h"
#include "streaming/UsbStreaming.h"
#include "router/StreamRouter.h"
#include "testing/DevicelessController.h"
#include "testing/StereoDeviceConfig.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <vector>

namespace
{

// An ASIO-style client: each finished input period goes straight back out as playback.
class EchoClient : public ClientNodeOwner
{
public:
    EchoClient(StreamRouter* router, AudioEngine* engine, ULONG bufferFrames)
        : m_Router(router), m_Engine(engine), m_Halves{std::vector<LONG>(2 * bufferFrames),
                                                       std::vector<LONG>(2 * bufferFrames)},
          m_BufferFrames(bufferFrames)
    {
    }

    VOID OnPeriodComplete(ClientNode* node) override
    {
        ++Periods;
        std::vector<LONG>& done = m_Halves[m_Half];
        if (m_Position < 0)
        {
            m_Position = static_cast<LONG>(m_Engine->WriteAheadPosition());
        }
        const VOID* buffers[1] = {done.data()};
        m_Router->WriteOutput(&m_Position, buffers, m_BufferFrames, SAMPLE_FORMAT_INT32_LE, 2, 0);
        m_Half ^= 1;
        PVOID next[1] = {m_Halves[m_Half].data()};
        node->NextBuffer(next, 0);
    }
    VOID OnConfigurationChanged(ClientNode*, ULONG) override {}
    VOID OnNotify(ClientNode*, ULONG) override {}

    PVOID FirstBuffer() { return m_Halves[0].data(); }

    ULONG Periods = 0;

private:
    StreamRouter* m_Router;
    AudioEngine* m_Engine;
    std::vector<LONG> m_Halves[2];
    ULONG m_BufferFrames;
    ULONG m_Half = 0;
    LONG m_Position = -1;
};

void EngineFrame(benchmark::State& state)
{
    const ULONG rateIndex = static_cast<ULONG>(state.range(0));
    StereoDeviceConfig config(1);
    const DeviceConfigRecord& record = config.Record;

    DevicelessController controller;
    AudioEngine engine(&controller);
    StreamRouter router(&engine);
    engine.ConfigureEngine(record, rateIndex);
    const ULONG frames = record.SampleRates[rateIndex] / 1000;
    EchoClient client(&router, &engine, 256);
    ClientNode* node = router.CreateClientNode(&client);
    node->Configure(record, 256, 4, 2, 0);
    router.AttachClient(node, true);
    PVOID first[1] = {client.FirstBuffer()};

    std::vector<LONG> input(2 * frames, 0x123400);
    std::vector<UCHAR> packet(8 * frames);
    ULONG frame = 100;
    PVOID inputBuffers[1] = {input.data()};
    // Two periods position the node and open its first buffer.
    engine.EngineProcessInput(frame, inputBuffers, frames, 0, frames, 3 * frames);
    engine.EngineProcessInput(frame, inputBuffers, frames, 0, frames, 3 * frames);
    node->NextBuffer(first, 0);
    for (auto _ : state)
    {
        ++frame;
        inputBuffers[0] = input.data();
        benchmark::DoNotOptimize(
            engine.EngineProcessInput(frame, inputBuffers, frames, 0, frames, 3 * frames));
        PVOID out = packet.data();
        engine.EngineProcessOutput(frame, frames, 0, &out, 0, frame - 1, frames);
        engine.ReleaseOutputBuffer(0, packet.data());
        benchmark::DoNotOptimize(out);
    }
    state.counters["client periods per frame"] =
        benchmark::Counter(static_cast<double>(client.Periods), benchmark::Counter::kAvgIterations);
    state.SetLabel(std::to_string(record.SampleRates[rateIndex]) + " Hz, per 1-ms USB frame");
    router.ReleaseClientNode(node);
}

BENCHMARK(EngineFrame)->Arg(1)->Arg(5);

StreamingParts BenchParts;

NTSTATUS CreateBenchStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                                   StreamingParts* parts)
{
    const NTSTATUS status = CreateStreamingParts(controller, transport, parts);
    BenchParts = *parts;
    return status;
}

// Stands between the transfers and the bus: isochronous URBs wait here for the benchmark to complete them.
class HeldTransfers
{
public:
    explicit HeldTransfers(PDEVICE_OBJECT pdo) : driver_(pdo->DriverObject)
    {
        bus_ = driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL];
        active_ = this;
        driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = Dispatch;
    }
    ~HeldTransfers()
    {
        driver_->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = bus_;
        active_ = nullptr;
        // The transfers end as a stop would end them.
        while (!in_.empty() || !out_.empty())
        {
            std::deque<PIRP>& queue = in_.empty() ? out_ : in_;
            PIRP irp = queue.front();
            queue.pop_front();
            Complete(irp, USBD_STATUS_CANCELED, STATUS_CANCELLED, 0);
        }
    }

    size_t Inputs() const { return in_.size(); }
    size_t Outputs() const { return out_.size(); }

    // The oldest input transfer, its packets filled with frames of input each.
    void CompleteInput(ULONG framesPerPacket)
    {
        PIRP irp = in_.front();
        in_.pop_front();
        Complete(irp, USBD_STATUS_SUCCESS, STATUS_SUCCESS, framesPerPacket * 8);
    }
    void CompleteOutput()
    {
        PIRP irp = out_.front();
        out_.pop_front();
        Complete(irp, USBD_STATUS_SUCCESS, STATUS_SUCCESS, 0);
    }

private:
    static PURB UrbOf(PIRP irp)
    {
        return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    }

    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp)
    {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB &&
            UrbOf(irp)->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER)
        {
            IoMarkIrpPending(irp);
            const bool input =
                (UrbOf(irp)->UrbIsochronousTransfer.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
            (input ? active_->in_ : active_->out_).push_back(irp);
            return STATUS_PENDING;
        }
        return active_->bus_(device, irp);
    }

    static void Complete(PIRP irp, USBD_STATUS urbStatus, NTSTATUS status, ULONG inputBytes)
    {
        auto& iso = UrbOf(irp)->UrbIsochronousTransfer;
        for (ULONG i = 0; i < iso.NumberOfPackets; ++i)
        {
            iso.IsoPacket[i].Status = urbStatus;
            if (inputBytes != 0)
            {
                iso.IsoPacket[i].Length = inputBytes;
            }
        }
        iso.Hdr.Status = urbStatus;
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        KIRQL irql;
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        KeLowerIrql(irql);
    }

    static HeldTransfers* active_;
    PDRIVER_OBJECT driver_;
    PDRIVER_DISPATCH bus_;
    std::deque<PIRP> in_;
    std::deque<PIRP> out_;
};

HeldTransfers* HeldTransfers::active_ = nullptr;

void TransferFrame(benchmark::State& state)
{
    const ULONG rate = static_cast<ULONG>(state.range(0));
    tessel::driver_test::DeviceRig rig;
    rig.CreateModel(CreateBenchStreamingParts);
    if (!NT_SUCCESS(rig.Start()))
    {
        state.SkipWithError("the simulated device did not start");
        return;
    }
    AudioEngineSide& side = *AudioEngineSide::FromLink(BenchParts.Engine);
    ULONG configId = 0;
    ULONG index = 0;
    side.GetRateInfo(&configId, &index);
    for (ULONG i = 0; i < MaxSampleRates; ++i)
    {
        if (Product::SampleRates[i] == rate)
        {
            side.RequestSampleRate(&configId, i);
        }
    }
    DeviceConfigRecord config;
    side.GetConfig(&config);
    EchoClient client(&side.Router(), &side.Engine(), 256);
    ClientNode* node = new ClientNode(&client);
    side.Router().AddClientNode(node);
    node->Configure(config, 256, 4, 2, 0);
    side.Router().AttachClient(node, true);
    rig.Advance(200 * tessel::core::kTimePerMillisecond);
    {
        HeldTransfers held(rig.Link().NextDeviceObject);
        // The transfers on the bus come round once more and stay; time stands still from here on, so that
        // none of them is late.
        const ULONG inFlight =
            static_cast<UsbStreaming*>(BenchParts.Streaming)->Transfers().TransfersInFlightCount();
        rig.Advance((inFlight + 1) * tessel::core::kTimePerMillisecond);
        const ULONG framesPerPacket = rate / 8000;
        for (auto _ : state)
        {
            if (held.Inputs() == 0 || held.Outputs() == 0)
            {
                state.SkipWithError("the stream stopped");
                break;
            }
            held.CompleteInput(framesPerPacket);
            held.CompleteOutput();
        }
        state.counters["client periods per frame"] =
            benchmark::Counter(static_cast<double>(client.Periods), benchmark::Counter::kAvgIterations);
        state.SetLabel(std::to_string(rate) + " Hz, per 1-ms USB frame");
    }
    side.Router().DestroyClientNode(node);
}

BENCHMARK(TransferFrame)->Arg(48000)->Arg(192000);

} // namespace
