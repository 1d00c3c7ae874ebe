/*
 * Starts from one faultless result, CleanRun, and runs it through Judge and PrintReport together.
 * One test looks for the figures in the printed text; the other spoils one thing at a time and
 * expects an unclean verdict and the matching words in the report.
 */
#include "DemoReport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tessel::demo
{
namespace
{

// The figures have to agree with each other for Judge to find nothing: 481 + 382 + 24 is the 887
// frames of each impulse. One second at 48000 Hz holds 187 whole buffers of 256 frames. Fields
// left at their defaults mean no fault.
StreamingResult CleanRun()
{
    StreamingResult result;
    result.rate = 48000;
    result.bufferFrames = 256;
    result.seconds = 1;
    result.stats.switches = 187;
    result.stats.threadCpuPerSwitchUs = 12.5;
    result.latencies = std::pair{AsioLong(481), AsioLong(382)};
    result.converterDelay = 24;
    result.impulses.latencies = {887, 887, 887};
    result.snrDb = 140.2;
    return result;
}

TEST(DemoReport, ACleanRunPrintsItsFigures)
{
    const StreamingResult result = CleanRun();
    const Verdict verdict = Judge(result);
    EXPECT_TRUE(verdict.clean);
    std::ostringstream out;
    PrintReport(out, result, verdict);
    const std::string text = out.str();
    EXPECT_NE(text.find("187 delivered, 0 missed"), std::string::npos) << text;
    EXPECT_NE(text.find("887 frames (18.48 ms), measured from 3 impulses"), std::string::npos) << text;
    EXPECT_NE(text.find("input 481 + output 382 + converter delay 24 = 887 frames"), std::string::npos)
        << text;
    EXPECT_NE(text.find("the measured round trip matches"), std::string::npos) << text;
    EXPECT_NE(text.find("997 Hz, signal to noise 140.2 dB"), std::string::npos) << text;
    EXPECT_NE(text.find("Streaming was clean."), std::string::npos) << text;
}

TEST(DemoReport, EveryFaultMakesTheRunUnclean)
{
    struct Case
    {
        // Looked for in the whole report, so the figures as well as the problem list can satisfy
        // it.
        const char* problem;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(StreamingResult&);
    };
    // The input-dropped row writes its selector as 204, so it also pins the value of
    // kTesselMessageInputDropped.
    const Case cases[] = {
        {"stopped delivering", [](StreamingResult& r) { r.stalled = true; }},
        {"no buffer switch", [](StreamingResult& r) { r.stats.switches = 0; }},
        {"2 buffer switches missed", [](StreamingResult& r) { r.stats.missed = 2; }},
        {"out of turn", [](StreamingResult& r) { r.stats.outOfOrder = 1; }},
        {"input dropped (status 0x02) x3", [](StreamingResult& r) { r.stats.messages[204] = 3; }},
        {"reset request x1", [](StreamingResult& r) { r.stats.messages[kAsioResetRequest] = 1; }},
        {"no impulse came back", [](StreamingResult& r) { r.impulses.latencies.clear(); }},
        {"unevenly", [](StreamingResult& r) { r.impulses.latencies.back() = 901; }},
        {"the measured round trip is 13 frames longer",
         [](StreamingResult& r) {
             // The whole list is replaced with equal values; changing one entry would make the
             // impulses uneven and leave no single latency to compare. 900 - 887 gives the 13.
             r.impulses.latencies = {900, 900};
         }},
        {"the measured round trip is 2 frames shorter",
         [](StreamingResult& r) { r.impulses.latencies = {885}; }},
        {"1 missing", [](StreamingResult& r) { r.impulses.missing = 1; }},
        {"no sine came back", [](StreamingResult& r) { r.snrDb.reset(); }},
        {"ratio 41.0 dB", [](StreamingResult& r) { r.snrDb = 41.0; }},
        {"playback stream faults", [](StreamingResult& r) { r.playbackAnomalies = 1; }},
        {"pool memory", [](StreamingResult& r) { r.leakReport = "tag PcNw: 1 block\n"; }},
    };
    for (const Case& c : cases)
    {
        // A fresh result for each row keeps one fault from hiding behind another.
        StreamingResult result = CleanRun();
        c.spoil(result);
        const Verdict verdict = Judge(result);
        EXPECT_FALSE(verdict.clean) << c.problem;
        std::ostringstream out;
        PrintReport(out, result, verdict);
        EXPECT_NE(out.str().find(c.problem), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("Streaming was not clean"), std::string::npos);
    }
}

} // namespace
} // namespace tessel::demo
