// Throughput of the sample kernels: every kernel of every family over one 2-channel interleaved run of 1024
// frames (each channel converted by its own kernel call, as ConvertRun and MixRun do), and ConvertRun's
// block-copy path against memcpy of the same bytes. Rates are samples per second (items_per_second).
#include "engine/RunConversion.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Two interleaved channels of 1024 frames make 2048 samples an iteration, the count that turns
// iterations into items per second throughout. Buffers are filled and kernels looked up before the
// timed loops, so neither is measured.
constexpr ULONG Channels = 2;
constexpr ULONG Frames = 1024;
constexpr LONG64 HalfGain = UNITY_GAIN / 2;

// One format code per sample layout.
const ULONG Layouts[] = {SAMPLE_FORMAT_INT16_LE, SAMPLE_FORMAT_INT24_LE, SAMPLE_FORMAT_INT32_LE,
                         SAMPLE_FORMAT_INT16_BE, SAMPLE_FORMAT_INT24_BE, SAMPLE_FORMAT_INT24_BE_IN_32};

// Fills one run with pseudo-random bytes from a generator that wraps at 32 bits. The seed is
// fixed, so a format gets the same bytes on each call and runs stay comparable. The top byte is
// taken because the low bits of such a generator repeat after short cycles.
std::vector<UCHAR> Interleaved(ULONG format)
{
    std::vector<UCHAR> bytes(static_cast<size_t>(Frames) * Channels * SampleFormatBytes(format));
    ULONG seed = 0x12345678;
    for (UCHAR& b : bytes)
    {
        seed = seed * 1664525 + 1013904223;
        b = static_cast<UCHAR>(seed >> 24);
    }
    return bytes;
}

// The text takes 10 characters and a terminator, which fits the 16. Code 0x1F becomes 0x0000001F.
std::string Hex(ULONG code)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", code);
    return text;
}

// Two independent choices: overwrite the destination or add to it, and with or without a gain.
enum class Family
{
    Store,
    Add,
    StoreGain,
    AddGain
};

void RunKernel(benchmark::State& state, Family family, ULONG sourceFormat, ULONG destinationFormat)
{
    const std::vector<UCHAR> source = Interleaved(sourceFormat);
    // The destination is filled once and not reset between iterations, so the adding families keep
    // working on the result of earlier passes.
    std::vector<UCHAR> destination = Interleaved(destinationFormat);
    const ULONG sourceBytes = SampleFormatBytes(sourceFormat);
    const ULONG destinationBytes = SampleFormatBytes(destinationFormat);
    const BOOLEAN accumulate = family == Family::Add || family == Family::AddGain;
    // Both kernels are looked up, but only the one matching the family is called.
    const ConvertKernel plain = SelectConvertKernel(sourceFormat, destinationFormat, accumulate);
    const GainKernel weighted = SelectGainKernel(sourceFormat, destinationFormat, accumulate);
    const bool gain = family == Family::StoreGain || family == Family::AddGain;

    for (auto _ : state)
    {
        for (ULONG c = 0; c < Channels; ++c)
        {
            // Channels start one sample apart and step by a whole frame, both in bytes. With
            // 3-byte samples, channel 1 starts at byte 3 and steps by 6.
            const UCHAR* s = source.data() + c * sourceBytes;
            UCHAR* d = destination.data() + c * destinationBytes;
            if (gain)
            {
                weighted(s, Channels * sourceBytes, d, Channels * destinationBytes, Frames, HalfGain);
            }
            else
            {
                plain(s, Channels * sourceBytes, d, Channels * destinationBytes, Frames);
            }
        }
        // Makes the compiler treat the written samples as read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Frames * Channels);
}

void RunPeak(benchmark::State& state, ULONG format)
{
    const std::vector<UCHAR> source = Interleaved(format);
    const ChannelRun run = {format, Channels, 0, Channels};
    // The peaks are not cleared between iterations; each scan is handed the values the last one
    // left.
    ULONG peaks[Channels] = {};
    for (auto _ : state)
    {
        PeakScan(Frames, run, source.data(), peaks);
        benchmark::DoNotOptimize(peaks);
    }
    state.SetItemsProcessed(state.iterations() * Frames * Channels);
}

// The block-copy comparison uses one pair of buffers for both contenders, half a page apart in their low
// address bits, so that neither is favoured or hurt by where the heap happened to place its buffers.
struct CopyBuffers
{
    // Sized for 4 bytes a sample, 1024 * 2 * 4 = 8192; a wider format would overrun the source.
    static constexpr size_t Bytes = static_cast<size_t>(Frames) * Channels * 4;
    alignas(4096) UCHAR Source[Bytes];
    // The extra 2048 bytes let a full copy start at offset 2048 and end at 10240, the exact size
    // of the array.
    alignas(4096) UCHAR Destination[Bytes + 2048];
};

// The static pair lasts for the whole program and is shared by the block-copy benchmarks. Each
// call overwrites the start of the source with the samples of its own format.
CopyBuffers& SharedCopyBuffers(ULONG format)
{
    static CopyBuffers buffers;
    const std::vector<UCHAR> samples = Interleaved(format);
    std::memcpy(buffers.Source, samples.data(), samples.size());
    return buffers;
}

void RunBlockCopy(benchmark::State& state, ULONG format)
{
    CopyBuffers& buffers = SharedCopyBuffers(format);
    const ChannelRun run = {format, Channels, 0, Channels};
    const size_t bytes = static_cast<size_t>(Frames) * Channels * SampleFormatBytes(format);
    for (auto _ : state)
    {
        // The same run describes both sides, so the samples need no change of format or layout.
        ConvertRun(Frames, FALSE, run, buffers.Source, run, buffers.Destination + 2048, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Frames * Channels);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The baseline for RunBlockCopy: same addresses and same byte count, so the gap between their
// rates is what ConvertRun adds to or saves over a plain copy.
void RunMemcpy(benchmark::State& state, ULONG format)
{
    CopyBuffers& buffers = SharedCopyBuffers(format);
    const size_t bytes = static_cast<size_t>(Frames) * Channels * SampleFormatBytes(format);
    for (auto _ : state)
    {
        std::memcpy(buffers.Destination + 2048, buffers.Source, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Frames * Channels);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Registers 4 families * 6 sources * 6 destinations = 144 kernel benchmarks, 6 peak scans and 3
// pairs of copies, 156 in all. It runs during static initialisation and reads Layouts, which must
// therefore stay defined above Registered.
void RegisterAll()
{
    const struct
    {
        const char* Name;
        Family Kind;
    } families[] = {{"Store", Family::Store},
                    {"Add", Family::Add},
                    {"StoreGain", Family::StoreGain},
                    {"AddGain", Family::AddGain}};
    for (const auto& family : families)
    {
        for (ULONG source : Layouts)
        {
            for (ULONG destination : Layouts)
            {
                const std::string name =
                    std::string(family.Name) + "/" + Hex(source) + "->" + Hex(destination);
                // The trailing arguments are stored with the benchmark and passed to RunKernel
                // after the state. At 0.05 seconds each, the 144 combinations need at least 7.2
                // seconds of measuring.
                benchmark::RegisterBenchmark(name.c_str(), RunKernel, family.Kind, source, destination)
                    ->MinTime(0.05);
            }
        }
    }
    for (ULONG format : Layouts)
    {
        benchmark::RegisterBenchmark(("Peak/" + Hex(format)).c_str(), RunPeak, format)->MinTime(0.05);
    }
    for (ULONG format : {SAMPLE_FORMAT_INT16_LE, SAMPLE_FORMAT_INT24_LE, SAMPLE_FORMAT_INT32_LE})
    {
        // Each format's two contenders are registered together, so their results are listed side
        // by side.
        benchmark::RegisterBenchmark(("BlockCopy/ConvertRun/" + Hex(format)).c_str(), RunBlockCopy, format)
            ->MinTime(0.2);
        benchmark::RegisterBenchmark(("BlockCopy/memcpy/" + Hex(format)).c_str(), RunMemcpy, format)
            ->MinTime(0.2);
    }
}

// Registered before benchmark_main's main runs.
const bool Registered = (RegisterAll(), true);

} // namespace
