// tessel-demo: a user's first hour with the Corvid Tessel, on the stand-in. It installs the package into a
// fresh registry, plugs in a Tessel whose outputs are looped back to its inputs, lets Plug and Play start the
// driver, and then streams through the ASIO driver as an ASIO host would: an impulse train and a sine go out,
// the inputs are recorded, and the report says whether streaming was clean.
#include "AsioHost.h"
#include "DemoOptions.h"
#include "DemoReport.h"
#include "PackageRegistration.h"
#include "SimulatedTessel.h"
#include "StateFolder.h"

#include <core/Clock.h>
#include <tessel/um/Control.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

namespace tessel::demo
{

namespace
{

// The delay of the simulated converters, from the output connectors back to the inputs.
constexpr uint32_t kConverterDelayFrames = 24;
// How long the host waits for a buffer switch the device has begun before it calls the stream stalled.
constexpr std::chrono::seconds kStallTimeout{10};
constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

std::string WindowsPath(const std::string& path)
{
    std::string windows = path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string Join(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

class Progress
{
public:
    Progress() : terminal_(isatty(STDOUT_FILENO) != 0) {}

    void Show(double elapsed, double total, AsioHost& host, uint64_t halves)
    {
        const uint64_t switches = host.Switches();
        const uint64_t behind = halves > switches ? halves - switches : 0;
        const std::string line = ProgressLine(elapsed, total, switches, behind, host.Messages());
        // On a terminal one line is rewritten in place; elsewhere a line a second.
        if (terminal_)
        {
            std::cout << "\r" << line << std::flush;
        }
        else if (elapsed >= nextLine_ || elapsed >= total)
        {
            std::cout << line << "\n";
            nextLine_ = elapsed + 1.0;
        }
    }
    void Finish()
    {
        if (terminal_)
            std::cout << "\n";
    }

private:
    bool terminal_;
    double nextLine_ = 0;
};

// Streams on the virtual clock: time moves a millisecond at a time, and after each step the host waits until
// it has been given every buffer half the device began, so each run is the same whatever the machine's load.
bool StreamVirtual(AsioHost& host, double seconds, uint64_t& missed)
{
    core::Clock& clock = core::Clock::Get();
    const core::Time start = clock.Now();
    const core::Time end = start + static_cast<core::Time>(seconds * core::kTimePerSecond);
    Progress progress;
    uint64_t halves = 0;
    double shown = -1;
    while (clock.Now() < end)
    {
        clock.Advance(std::min<core::Time>(core::kTimePerMillisecond, end - clock.Now()));
        // A half the host hands back may let the driver complete the next one at once (it had the input
        // waiting), so the host is done only when the device has begun no half beyond the switches delivered.
        std::optional<uint64_t> begun = host.DeviceHalves();
        for (;;)
        {
            if (!begun || !host.WaitForSwitches(*begun, kStallTimeout))
            {
                progress.Finish();
                missed = begun && *begun > host.Switches() ? *begun - host.Switches() : 0;
                return false;
            }
            const std::optional<uint64_t> now = host.DeviceHalves();
            if (now == begun)
                break;
            begun = now;
        }
        halves = *begun;
        const double elapsed = double(clock.Now() - start) / core::kTimePerSecond;
        if (elapsed - shown >= 0.1 || clock.Now() >= end)
        {
            progress.Show(elapsed, seconds, host, halves);
            shown = elapsed;
        }
    }
    progress.Finish();
    missed = 0;
    return true;
}

// Streams in real time, showing progress; at the end the halves the device began and the switches the host
// got are compared several times over a few milliseconds: a half still being delivered shows once, a lost
// one in every comparison.
bool StreamRealTime(AsioHost& host, double seconds, uint64_t& missed)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto end = start + duration_cast<steady_clock::duration>(duration<double>(seconds));
    Progress progress;
    uint64_t lastSwitches = 0;
    auto lastProgressAt = start;
    for (auto now = start; now < end; now = steady_clock::now())
    {
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(100), end - now));
        const std::optional<uint64_t> halves = host.DeviceHalves();
        if (!halves)
        {
            progress.Finish();
            return false;
        }
        progress.Show(duration<double>(steady_clock::now() - start).count(), seconds, host, *halves);
        if (host.Switches() != lastSwitches)
        {
            lastSwitches = host.Switches();
            lastProgressAt = steady_clock::now();
        }
        else if (steady_clock::now() - lastProgressAt > kStallTimeout)
        {
            progress.Finish();
            return false;
        }
    }
    progress.Finish();

    const auto spacing = std::max<steady_clock::duration>(
        microseconds(300), duration_cast<steady_clock::duration>(
                               duration<double>(double(host.BufferFrames()) / host.Rate() / 3)));
    missed = UINT64_MAX;
    for (int i = 0; i < 10 && missed > 0; ++i)
    {
        const std::optional<uint64_t> halves = host.DeviceHalves();
        const uint64_t switches = host.Switches();
        if (halves)
            missed = std::min(missed, *halves > switches ? *halves - switches : 0);
        std::this_thread::sleep_for(spacing);
    }
    if (missed == UINT64_MAX)
        missed = 0;
    return true;
}

void PrintFacts(const DriverFacts& facts)
{
    std::cout << "ASIO driver \"" << facts.name << "\", version " << facts.version << "\n";
    std::cout << "  channels        " << facts.inputs << " in (" << Join(facts.inputNames) << "), "
              << facts.outputs << " out (" << Join(facts.outputNames) << ")\n";
    std::cout << "  buffer sizes    " << facts.minSize << " to " << facts.maxSize << " frames, preferred "
              << facts.preferredSize << ", granularity " << facts.granularity << "\n";
    std::cout << "  sample rate     " << facts.currentRate << " Hz now; accepts";
    for (const auto& [rate, accepted] : facts.rates)
    {
        if (accepted)
            std::cout << " " << rate;
    }
    std::cout << "\n";
}

int RunDemo(const DemoOptions& options)
{
    StateFolder state(options.state);
    std::cout << "State folder " << state.Path().string() << (state.Temporary() ? " (temporary)" : "")
              << ": fresh registry store " << state.RegistryFile().filename().string() << "\n";
    std::optional<core::VirtualTimeScope> virtualTime;
    if (options.virtualTime)
        virtualTime.emplace();

    std::cout << "Registering the package:\n";
    for (const std::string& line :
         RegisterPackage({TESSEL_DEMO_DRIVER_IMAGE, WindowsPath(tessel::um::SystemDirectory())}))
    {
        std::cout << "  " << line << "\n";
    }

    SimulatedTessel tessel(kConverterDelayFrames);
    const SimulatedTessel::Arrival arrival = tessel.Plug();
    if (!arrival.started)
    {
        std::cout << "The Tessel was plugged in but its driver did not start (drivers loaded: "
                  << Join(arrival.loadedDrivers) << ")\n";
        return 1;
    }
    std::cout << "Plugged in a Corvid Tessel (outputs looped back to inputs, converter delay "
              << kConverterDelayFrames << " frames): device " << arrival.instanceId << ", driver "
              << Join(arrival.loadedDrivers) << " started\n";

    AsioHost host;
    std::string error;
    if (!host.Load(kAsioDriverName, error))
    {
        std::cout << error << "\n";
        return 1;
    }
    const DriverFacts facts = host.Facts({std::begin(kRates), std::end(kRates)});
    PrintFacts(facts);
    if (facts.inputs < 2 || facts.outputs < 2)
    {
        std::cout << "The driver offers fewer than 2 inputs and 2 outputs\n";
        return 1;
    }

    const uint32_t buffer = options.buffer.value_or(uint32_t(std::max<AsioLong>(facts.preferredSize, 1)));
    const uint64_t recordFrames = uint64_t(options.seconds * options.rate) + 4 * uint64_t(buffer);
    if (!host.Prepare(options.rate, buffer, recordFrames, error))
    {
        std::cout << error << "\n";
        return 1;
    }
    const auto latencies = host.Latencies();
    std::cout << "Buffers for inputs " << Join({facts.inputNames.begin(), facts.inputNames.begin() + 2})
              << " and outputs " << Join({facts.outputNames.begin(), facts.outputNames.begin() + 2}) << ": "
              << buffer << " frames at " << options.rate << " Hz";
    if (latencies)
        std::cout << "; latency " << latencies->first << " in, " << latencies->second << " out";
    std::cout << "\n";
    std::cout << "Playing an impulse every " << host.Impulses().Period() << " frames on output 1 and a "
              << kSineHz << " Hz sine on output 2 for " << options.seconds << " s"
              << (options.virtualTime ? " of virtual time" : "") << "\n";

    if (!host.Start(error))
    {
        std::cout << error << "\n";
        return 1;
    }
    uint64_t missed = 0;
    const bool flowing = options.virtualTime ? StreamVirtual(host, options.seconds, missed)
                                             : StreamRealTime(host, options.seconds, missed);
    StreamingResult result;
    result.stats = host.Stop();
    result.stats.missed = missed;
    result.stalled = !flowing;
    result.rate = options.rate;
    result.bufferFrames = buffer;
    result.seconds = options.seconds;
    result.virtualTime = options.virtualTime;
    result.latencies = latencies;
    result.converterDelay = kConverterDelayFrames;
    const uint64_t maxLatency = host.Impulses().Period() / 2;
    result.impulses = MeasureImpulseLatency(host.Impulses(), host.Recorded(0), maxLatency);
    // The sine is judged once it is certainly back: a buffer after the round trip (or the longest round trip
    // the impulses allow, when they did not tell it).
    const uint64_t sineBack = result.impulses.Latency().value_or(maxLatency) + buffer;
    result.snrDb = MeasureSineSnrDb(host.Recorded(1), size_t(sineBack), kSineHz, options.rate);
    result.playbackAnomalies = tessel.PlaybackAnomalies();
    host.Unload();
    std::cout << "Stopped, buffers disposed, ASIO driver released\n";

    result.leakReport = tessel.Unplug();
    std::cout << "Unplugged the Tessel; the driver unloaded\n";

    const Verdict verdict = Judge(result);
    PrintReport(std::cout, result, verdict);
    return verdict.clean ? 0 : 1;
}

} // namespace

} // namespace tessel::demo

int main(int argc, char** argv)
{
    using namespace tessel::demo;
    const ParsedOptions parsed = ParseDemoOptions({argv + 1, argv + argc});
    if (std::holds_alternative<HelpRequested>(parsed))
    {
        std::cout << kDemoUsage;
        return 0;
    }
    if (const auto* error = std::get_if<OptionsError>(&parsed))
    {
        std::cerr << "tessel-demo: " << error->message << "\n" << kDemoUsage;
        return 2;
    }
    try
    {
        return RunDemo(std::get<DemoOptions>(parsed));
    }
    catch (const std::exception& failure)
    {
        std::cout.flush();
        std::cerr << "tessel-demo: " << failure.what() << "\n";
        return 1;
    }
}
