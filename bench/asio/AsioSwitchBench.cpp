// The ASIO driver's own CPU time per buffer switch, on the virtual clock: from the moment the host's callback
// returns to the next callback, the buffer-switch thread runs only the driver (its wait, the signal from the
// device, the copy of the halves and the callback's call), so its thread CPU time over that stretch is the
// driver's cost of a switch. The host's own work in the callback is left out.
#include "AsioHost.h"
#include "Streaming.h"

#include <PackageRegistration.h>
#include <SimulatedTessel.h>
#include <StateFolder.h>

#include <core/Clock.h>
#include <tessel/um/Control.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>

namespace
{

using namespace tessel::demo;
using namespace tessel::machine;

constexpr uint32_t kConverterDelayFrames = 24;
constexpr double kSeconds = 2.0;

// One stream of kSeconds of virtual time at the rate and buffer size the arguments give.
void BM_AsioSwitch(benchmark::State& state)
{
    const auto rate = static_cast<uint32_t>(state.range(0));
    const auto frames = static_cast<uint32_t>(state.range(1));
    StateFolder folder{std::nullopt, "bench-asio-switch"};
    tessel::core::VirtualTimeScope virtualTime;
    RegisterPackage({TESSEL_DRIVER_IMAGE, WindowsPath(tessel::um::SystemDirectory())});
    SimulatedTessel tessel(kConverterDelayFrames);
    if (!tessel.Plug().started)
    {
        state.SkipWithError("the Tessel's driver did not start");
        return;
    }
    AsioHost host;
    std::string error;
    if (!host.Load(kAsioDriverName, error) ||
        !host.Prepare(rate, frames, uint64_t(kSeconds * rate) + 4 * frames, error) || !host.Start(error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    StreamStats stats;
    for (auto _ : state)
    {
        const StreamOutcome outcome = StreamOnVirtualClock(host, kSeconds);
        stats = host.Stop();
        if (!outcome.flowing || outcome.missed != 0)
            state.SkipWithError("the stream did not flow cleanly");
    }
    host.Unload();
    tessel.Unplug();
    state.counters["switches"] = double(stats.switches);
    state.counters["driver_us_per_switch"] = stats.threadCpuPerSwitchUs;
    state.counters["driver_us_max"] = stats.threadCpuMaxUs;
}
BENCHMARK(BM_AsioSwitch)
    ->Args({48000, 64})
    ->Args({192000, 32})
    ->Args({192000, 512})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
