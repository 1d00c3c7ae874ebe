// The demo's verdict and its printed report.
#pragma once

#include "AsioHost.h"
#include "TestSignals.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tessel::demo
{

// A loopback through the converters loses nothing audible: anything below this is a fault in the path.
inline constexpr double kMinimumSnrDb = 90.0;

struct StreamingResult
{
    uint32_t rate = 0;
    uint32_t bufferFrames = 0;
    double seconds = 0;
    bool virtualTime = false;
    bool stalled = false; // the host stopped hearing from the driver
    StreamStats stats;
    std::optional<std::pair<AsioLong, AsioLong>> latencies; // input, output frames as the driver reports them
    // What the driver reported after it told the host its latencies changed (a restart of the device's stream
    // with more transfers in flight).
    std::optional<std::pair<AsioLong, AsioLong>> changedLatencies;
    uint32_t converterDelay = 0;
    ImpulseLatency impulses;
    std::optional<double> snrDb;
    uint64_t playbackAnomalies = 0; // what the device noticed about the playback stream
    std::string leakReport;         // pool the driver left allocated at unload
};

struct Verdict
{
    bool clean = false;
    std::vector<std::string> problems; // empty when clean
};

Verdict Judge(const StreamingResult& result);

// "reset request", "input dropped (status 0x02)", ... for an asioMessage selector.
std::string DescribeMessage(AsioLong selector);

void PrintReport(std::ostream& out, const StreamingResult& result, const Verdict& verdict);

// One line of progress while streaming (no line end).
std::string ProgressLine(double elapsed, double total, uint64_t switches, uint64_t behind, uint64_t messages);

} // namespace tessel::demo
