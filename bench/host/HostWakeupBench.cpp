// How late the host wakes a thread of the stand-in's dispatch class: the clock's thread sleeps until the next
// due entry and the DPC and buffer-switch threads until they are signalled, so every period of a stream
// depends on such wake-ups. The thread here sleeps the way the clock's thread does (a timed wait on a
// condition variable) until the next 125 us tick, a microframe of USB time, and records how late each wake-up
// comes. The figures set the floor under the demo's real-time runs: a wake-up later than the stream's margin
// drops samples whatever the driver does.
#include <core/HostPriority.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::microseconds(125);

void BM_DispatchThreadWakeup(benchmark::State& state)
{
    tessel::core::SetHostPriority(tessel::core::HostPriority::Dispatch);
    std::mutex mutex;
    std::condition_variable never;
    std::vector<double> lateness; // microseconds
    lateness.reserve(static_cast<size_t>(state.max_iterations));
    auto due = Clock::now();
    for (auto _ : state)
    {
        due += kTick;
        std::unique_lock lock(mutex);
        never.wait_until(lock, due, [] { return false; });
        const auto late = Clock::now() - due;
        lateness.push_back(std::chrono::duration<double, std::micro>(late).count());
    }
    tessel::core::SetHostPriority(tessel::core::HostPriority::Normal);

    std::sort(lateness.begin(), lateness.end());
    const auto at = [&](double fraction)
    { return lateness[std::min(lateness.size() - 1, static_cast<size_t>(fraction * lateness.size()))]; };
    const auto over = [&](double micros) {
        return static_cast<double>(lateness.end() -
                                   std::upper_bound(lateness.begin(), lateness.end(), micros));
    };
    state.counters["median_late_us"] = at(0.5);
    state.counters["p999_late_us"] = at(0.999);
    state.counters["max_late_us"] = lateness.back();
    state.counters["over_200us"] = over(200.0);
    state.counters["over_500us"] = over(500.0);
    state.counters["over_1ms"] = over(1000.0);
}

// Five seconds of ticks, as long as one of the demo's runs.
BENCHMARK(BM_DispatchThreadWakeup)->Iterations(40000)->Unit(benchmark::kMicrosecond);

} // namespace
