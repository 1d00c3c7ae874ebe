// The driver's CPU cost per USB frame of streaming: one input completion (EngineProcessInput with the router
// delivering to one attached client, whose finished periods are written back as playback) and one output
// completion (EngineProcessOutput) at 48 kHz and 192 kHz, 2 channels of 32-bit samples. The figure is the
// time per iteration, one iteration being one 1-ms USB frame.
#include "router/StreamRouter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

class BenchController : public AudioEngineController
{
public:
    bool IsStreaming() override { return false; }
    VOID SetDeviceConfig(const DeviceConfigRecord&) override {}
    NTSTATUS SetSampleRate(ULONG, ULONG) override { return STATUS_SUCCESS; }
    VOID SetStreaming(ULONG) override {}
    ULONG GetFixedValue() override { return 400; }
    LONG GetCallbackDelay() override { return 3; }
};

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
    ChannelGroup groups[1] = {{SAMPLE_FORMAT_INT32_LE, 2, 0, 0}};
    ULONG rates[6] = {44100, 48000, 88200, 96000, 176400, 192000};
    ULONG framesPerMs[6] = {46, 50, 91, 99, 180, 195};
    ULONG minFrames[6] = {16, 16, 16, 16, 16, 16};
    DeviceConfigRecord record{};
    record.ConfigId = 1;
    record.PlaybackChannelCount = 2;
    record.OutputGroupCount = 1;
    record.OutputGroups = groups;
    record.InputHardwareChannelCount = 2;
    record.InputChannelCount = 2;
    record.InputGroupCount = 1;
    record.InputGroups = groups;
    record.SampleRateCount = 6;
    record.SampleRates = rates;
    record.FramesPerMillisecond = framesPerMs;
    record.MinClientBufferFrames = minFrames;
    record.SafetyFrames = 512;

    BenchController controller;
    AudioEngine engine(&controller);
    StreamRouter router(&engine);
    engine.ConfigureEngine(record, rateIndex);
    const ULONG frames = rates[rateIndex] / 1000;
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
    state.SetLabel(std::to_string(rates[rateIndex]) + " Hz, per 1-ms USB frame");
    router.ReleaseClientNode(node);
}

BENCHMARK(EngineFrame)->Arg(1)->Arg(5);

} // namespace
