// tessel-demo: a user's first hour with the Corvid Tessel, on the stand-in. It installs the package into a
// fresh registry, plugs in a Tessel whose outputs are looped back to its inputs, lets Plug and Play start the
// driver, and then streams through the ASIO driver as an ASIO host would: an impulse train and a sine go out,
// the inputs are recorded, and the report says whether streaming was clean.
#include "AsioHost.h"
#include "DemoOptions.h"
#include "DemoReport.h"
#include "Streaming.h"
#include "TestSignals.h"

#include <PackageRegistration.h>
#include <SimulatedTessel.h>
#include <StateFolder.h>

#include <core/Clock.h>
#include <tessel/um/Control.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace tessel::demo
{

namespace
{

using machine::kAsioDriverName;
using machine::SimulatedTessel;
using machine::StateFolder;
using machine::WindowsPath;

// The delay of the simulated converters, from the output connectors back to the inputs.
constexpr uint32_t kConverterDelayFrames = 24;
// Only for the facts printed at the start: the driver is asked about each of these rates. The rate
// streamed comes from the options.
constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

std::string Join(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : ", ") + item;
    return joined;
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

// Returns the exit code: 0 for a clean verdict, 1 for a step that failed or a verdict that is not
// clean, 2 for a duration too short to judge. Exceptions are left to main. On each return the
// locals go in reverse order, so the host is destroyed before the Tessel, and both before the
// clock scope and the state folder.
int RunDemo(const DemoOptions& options)
{
    StateFolder state(options.state, "tessel-demo");
    std::cout << "State folder " << state.Path().string() << (state.Temporary() ? " (temporary)" : "") << ": "
              << (state.FreshStore() ? "fresh" : "existing") << " registry store "
              << state.RegistryFile().filename().string() << "\n";
    // An optional, so that the scope is made only on request and still lasts to the end of the
    // function rather than to the end of the if.
    std::optional<core::VirtualTimeScope> virtualTime;
    if (options.virtualTime)
        virtualTime.emplace();

    // Has to come before Plug: Plug and Play starts the driver from what is installed here.
    machine::UseInstallationOrRegisterPackage(
        {TESSEL_DRIVER_IMAGE, WindowsPath(tessel::um::SystemDirectory())}, std::cout);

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
    // The code below relies on two channels each way: it takes the first two names of both lists
    // and measures recordings 0 and 1.
    if (facts.inputs < 2 || facts.outputs < 2)
    {
        std::cout << "The driver offers fewer than 2 inputs and 2 outputs\n";
        return 1;
    }

    // A preferred size of zero or less becomes 1, so that a negative one does not turn into a huge
    // unsigned count. A size from the options is taken as given.
    const uint32_t buffer = options.buffer.value_or(uint32_t(std::max<AsioLong>(facts.preferredSize, 1)));
    // A run shorter than the impulse train needs would be judged "not clean" for want of impulses.
    if (const double shortest = ShortestJudgedSeconds(options.rate, buffer); options.seconds < shortest)
    {
        std::cout.flush();
        std::cerr << "tessel-demo: --seconds " << options.seconds
                  << " is too short to judge the stream: an impulse goes out every "
                  << ImpulsePeriodFor(options.rate, buffer) << " frames at " << options.rate << " Hz with "
                  << buffer << "-frame buffers, so stream for at least " << shortest << " s\n";
        return 2;
    }
    // Room for the whole run and four buffers more: 2 s at 48000 Hz with 256-frame buffers makes
    // 96000 + 1024 = 97024 frames.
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
    // Has to follow the same option as the clock scope above, since the virtual stream needs the
    // virtual clock in place.
    const StreamOutcome outcome = options.virtualTime ? StreamOnVirtualClock(host, options.seconds)
                                                      : StreamInRealTime(host, options.seconds);
    StreamingResult result;
    const auto log = host.MessageLog();
    // The latencies read before Start no longer count once the driver has announced a change. They
    // are read again only in that case, and before Stop.
    if (std::any_of(log.begin(), log.end(),
                    [](const auto& message) { return message.first == kAsioLatenciesChanged; }))
        result.changedLatencies = host.Latencies();
    result.stats = host.Stop();
    // Set after the assignment from Stop, which replaces the whole of stats and would wipe out a
    // count stored earlier.
    result.stats.missed = outcome.missed;
    result.stalled = !outcome.flowing;
    result.rate = options.rate;
    result.bufferFrames = buffer;
    result.seconds = options.seconds;
    result.virtualTime = options.virtualTime;
    result.latencies = latencies;
    result.converterDelay = kConverterDelayFrames;
    // Half the distance between two impulses, so that a returning impulse is not matched to its
    // neighbour: a period of 4096 frames allows latencies up to 2048.
    const uint64_t maxLatency = host.Impulses().Period() / 2;
    result.impulses = MeasureImpulseLatency(host.Impulses(), host.Recorded(0), maxLatency);
    // The sine is judged once it is certainly back: a buffer after the round trip (or the longest round trip
    // the impulses allow, when they did not tell it).
    const uint64_t sineBack = result.impulses.Latency().value_or(maxLatency) + buffer;
    // Output 2 is looped back to recording 1, as the impulses of output 1 are to recording 0. With
    // a latency of 600 frames and 256-frame buffers, sineBack is 856.
    result.snrDb = MeasureSineSnrDb(host.Recorded(1), size_t(sineBack), kSineHz, options.rate);
    result.playbackAnomalies = tessel.PlaybackAnomalies();
    // By now the recordings have been measured, and the ASIO driver is released before its device
    // is unplugged.
    host.Unload();
    std::cout << "Stopped, buffers disposed, ASIO driver released\n";

    result.leakReport = tessel.Unplug();
    std::cout << "Unplugged the Tessel; the driver unloaded\n";

    // Judged only here because the leak report, the last part of the result, comes from Unplug.
    const Verdict verdict = Judge(result);
    PrintReport(std::cout, result, verdict);
    return verdict.clean ? 0 : 1;
}

} // namespace

} // namespace tessel::demo

// Help goes to standard output with exit code 0, and wrong options go to standard error with 2. An
// exception from the run gives 1; otherwise the code of RunDemo is passed on.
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
        // The run may have printed some of its lines before it failed; they go out ahead of the
        // message.
        std::cout.flush();
        std::cerr << "tessel-demo: " << failure.what() << "\n";
        return 1;
    }
}
