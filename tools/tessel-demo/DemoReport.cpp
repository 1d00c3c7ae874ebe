/*
 * Judge turns a StreamingResult into a list of problem sentences, and PrintReport writes the
 * figures of the same result followed by the verdict it is handed. PrintReport does not judge for
 * itself, so the caller passes it what Judge returned for that result. Both take selector names
 * from DescribeMessage and the reported round trip from RoundTripReported, which keeps the figures
 * and the problems in agreement. Nothing is kept between calls.
 */
#include "DemoReport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>

namespace tessel::demo
{

namespace
{

// Cuts its result to 255 characters, so text of open length, such as the leak report, goes
// straight to the stream instead. The values pass through C varargs and must match the format
// exactly, hence the PRIu64 and PRId64 macros.
std::string Format(const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The round trip the driver reports: input and output latencies and the converter delay.
int64_t RoundTripReported(const StreamingResult& result)
{
    // Callers check that `latencies` has a value first. Widening the first term makes the whole
    // sum 64-bit; 481 + 382 + 24 gives 887 frames.
    const auto [input, output] = *result.latencies;
    return int64_t(input) + output + result.converterDelay;
}

} // namespace

std::string DescribeMessage(AsioLong selector)
{
    switch (selector)
    {
    case kAsioResetRequest:
        return "reset request";
    case kAsioBufferSizeChange:
        return "buffer size change (status 0x10)";
    case kAsioResyncRequest:
        return "resync request";
    case kAsioLatenciesChanged:
        return "latencies changed";
    case kTesselMessageStatus01:
        return "status 0x01";
    case kTesselMessageInputDropped:
        return "input dropped (status 0x02)";
    case kTesselMessageOutputFailed:
        return "output transfer failed (status 0x04)";
    case kTesselMessageInputFailed:
        return "input transfer failed (status 0x08)";
    case kTesselMessageRemoval:
        return "device removed";
    case kTesselMessageClockOtherRate:
        return "clock at another rate (status 0x40)";
    case kTesselMessageNoClock:
        return "no valid clock (status 0x80)";
    // A selector without a name still shows, by its number, because Judge counts whatever the
    // driver sent.
    default:
        return "message " + std::to_string(selector);
    }
}

// Runs through all the checks instead of stopping at the first failure, so one cause can give
// several entries: with no switches and no impulses, both are listed. The order of the checks is
// the order in which PrintReport lists the problems.
Verdict Judge(const StreamingResult& result)
{
    Verdict verdict;
    auto problem = [&](std::string text) { verdict.problems.push_back(std::move(text)); };
    const StreamStats& stats = result.stats;

    if (result.stalled)
        problem("the driver stopped delivering buffer switches");
    if (stats.switches == 0)
        problem("no buffer switch was delivered");
    if (stats.missed > 0)
        problem(Format("%" PRIu64 " buffer switches missed", stats.missed));
    if (stats.outOfOrder > 0)
        problem(Format("%" PRIu64 " buffer halves delivered out of turn", stats.outOfOrder));
    // Any message counts against the run, a latency change included, with one entry per selector.
    for (const auto& [selector, count] : stats.messages)
        problem(DescribeMessage(selector) + Format(" x%" PRIu64, count));
    const ImpulseLatency& impulses = result.impulses;
    if (impulses.latencies.empty())
        problem("no impulse came back");
    else if (!impulses.Consistent())
        problem(Format("impulses came back unevenly (%zu back, %u missing, %u spurious)",
                       impulses.latencies.size(), impulses.missing, impulses.spurious));
    // Compared only when the impulses yield a latency and the driver reported its own. There is no
    // tolerance: against a reported 887, a measured 900 is 13 frames longer and 885 is 2 shorter.
    if (const std::optional<int64_t> latency = impulses.Latency(); latency && result.latencies)
    {
        const int64_t difference = *latency - RoundTripReported(result);
        if (difference != 0)
            problem(Format("the measured round trip is %" PRId64 " frames %s than the driver reports",
                           std::abs(difference), difference < 0 ? "shorter" : "longer"));
    }
    // A missing ratio is a problem of its own, so the comparison never reads an empty optional.
    // Exactly kMinimumSnrDb passes.
    if (!result.snrDb)
        problem("no sine came back");
    else if (*result.snrDb < kMinimumSnrDb)
        problem(Format("sine signal-to-noise ratio %.1f dB is below %.0f dB", *result.snrDb, kMinimumSnrDb));
    if (result.playbackAnomalies > 0)
        problem(Format("the device saw %" PRIu64 " playback stream faults", result.playbackAnomalies));
    if (!result.leakReport.empty())
        problem("the driver left pool memory allocated when it unloaded");
    // Derived from the list, so it has to come after the last check.
    verdict.clean = verdict.problems.empty();
    return verdict;
}

void PrintReport(std::ostream& out, const StreamingResult& result, const Verdict& verdict)
{
    const StreamStats& stats = result.stats;
    // At 48000 Hz this is 48 frames per millisecond, which makes 887 frames 18.48 ms.
    const double framesPerMs = result.rate / 1000.0;
    out << "\nReport (" << result.rate << " Hz, " << result.bufferFrames << " frames, "
        << Format("%.2f", result.seconds) << (result.virtualTime ? " virtual" : "") << " seconds)\n";
    out << Format("  buffer switches   %" PRIu64 " delivered, %" PRIu64 " missed", stats.switches,
                  stats.missed);
    if (stats.outOfOrder > 0)
        out << Format(", %" PRIu64 " out of turn", stats.outOfOrder);
    out << "\n";

    out << "  status flags      ";
    if (stats.messages.empty())
        out << "none";
    // Puts the comma before each entry but the first; the map yields the selectors in ascending
    // order.
    bool first = true;
    for (const auto& [selector, count] : stats.messages)
    {
        out << (first ? "" : ", ") << DescribeMessage(selector) << Format(" x%" PRIu64, count);
        first = false;
    }
    out << Format(" (%d status reads)\n", int(stats.statusReads));

    out << "  round trip        ";
    // Three outcomes: a latency to state, impulses that came back but give none, so their range is
    // shown, and no impulses at all. The middle test also guarantees min_element and max_element a
    // non-empty list to dereference.
    if (const std::optional<int64_t> latency = result.impulses.Latency())
        out << Format("%" PRId64 " frames (%.2f ms), measured from %zu impulses", *latency,
                      *latency / framesPerMs, result.impulses.latencies.size());
    else if (!result.impulses.latencies.empty())
        out << Format("uneven: %" PRId64 " to %" PRId64 " frames over %zu impulses, %u missing, %u spurious",
                      *std::min_element(result.impulses.latencies.begin(), result.impulses.latencies.end()),
                      *std::max_element(result.impulses.latencies.begin(), result.impulses.latencies.end()),
                      result.impulses.latencies.size(), result.impulses.missing, result.impulses.spurious);
    else
        out << "no impulse came back";
    out << "\n";
    if (result.latencies)
    {
        const auto [input, output] = *result.latencies;
        const int64_t reported = RoundTripReported(result);
        out << Format("  driver latency    input %d + output %d + converter delay %u = %" PRId64
                      " frames (%.2f ms)",
                      input, output, result.converterDelay, reported, reported / framesPerMs);
        // The same subtraction as in Judge, so a mismatch appears here beside the figures and
        // again among the problems.
        if (const std::optional<int64_t> latency = result.impulses.Latency())
        {
            const int64_t difference = *latency - reported;
            if (difference == 0)
                out << "; the measured round trip matches";
            else
                out << Format("; the measured round trip is %" PRId64 " frames %s", std::abs(difference),
                              difference < 0 ? "shorter" : "longer");
        }
        out << "\n";
    }
    // The converter delay is added as before; only the driver's two figures changed. The last
    // impulse is set beside the new sum because earlier ones may date from before the change. This
    // is shown for the reader only: Judge does not look at changedLatencies.
    if (result.changedLatencies)
    {
        const auto [input, output] = *result.changedLatencies;
        const int64_t reported = int64_t(input) + output + result.converterDelay;
        out << Format("  changed to        input %d + output %d + converter delay %u = %" PRId64 " frames",
                      input, output, result.converterDelay, reported);
        if (!result.impulses.latencies.empty())
            out << Format("; the last impulse came back after %" PRId64 " frames",
                          result.impulses.latencies.back());
        out << "\n";
    }
    if (result.snrDb)
        out << Format("  sine              %u Hz, signal to noise %.1f dB\n", kSineHz, *result.snrDb);
    else
        out << Format("  sine              %u Hz did not come back\n", kSineHz);
    out << Format("  CPU per switch    %.1f us in the driver on the buffer-switch thread (largest %.1f us), "
                  "%.1f us whole "
                  "process\n",
                  stats.threadCpuPerSwitchUs, stats.threadCpuMaxUs, stats.processCpuPerSwitchUs);
    out << "  device            " << result.playbackAnomalies << " playback stream faults\n";
    if (!result.leakReport.empty())
        out << "  driver unload     pool left allocated:\n" << result.leakReport;

    if (verdict.clean)
    {
        out << "\nStreaming was clean.\n";
        return;
    }
    out << "\nStreaming was not clean:\n";
    for (const std::string& problem : verdict.problems)
        out << "  - " << problem << "\n";
}

// The minimum widths of 6 and 8 keep the columns in place while the elapsed time and the switch
// count grow.
std::string ProgressLine(double elapsed, double total, uint64_t switches, uint64_t behind, uint64_t messages)
{
    return Format("streaming %6.2f / %.2f s   buffer switches %8" PRIu64 "   behind %" PRIu64
                  "   status messages %" PRIu64,
                  elapsed, total, switches, behind, messages);
}

} // namespace tessel::demo
