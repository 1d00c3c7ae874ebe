/*
 * Checks run-level conversion, mixing and peak scanning against small hand-computed buffers.
 * Typically a test fills an interleaved source, describes source and destination with ChannelRun
 * values, calls one run function and compares the whole result, so channels outside the run are
 * checked along with those inside it. Several destinations start with a non-zero filler, which
 * tells an overwrite from an add and an untouched channel from a cleared one. The tests share no
 * mutable state and can run in any order.
 */
#include "engine/RunConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// 0.5 in 32.32 fixed point, that is 0x80000000.
constexpr LONG64 Half = UNITY_GAIN / 2;

// Gives channel c of frame f the value scale × (100 × (c + 1) + f), so a sample shows where it
// came from: with scale 1, 201 is channel 1 of frame 1. A larger scale moves the values up so that
// narrowing or halving stays exact.
std::vector<LONG> Interleaved(ULONG channels, ULONG frames, LONG scale)
{
    std::vector<LONG> samples(channels * frames);
    for (ULONG f = 0; f < frames; ++f)
    {
        for (ULONG c = 0; c < channels; ++c)
        {
            samples[f * channels + c] = scale * LONG(100 * (c + 1) + f);
        }
    }
    return samples;
}

} // namespace

TEST(ConvertRunTest, MatchingFullFrameRunIsCopiedAsOneBlock)
{
    // 3-byte samples so that a per-channel walk and a block copy differ only if bytes go astray.
    std::vector<UCHAR> source(4 * 2 * 3);
    for (size_t i = 0; i < source.size(); ++i)
    {
        source[i] = static_cast<UCHAR>(i + 1);
    }
    // The run covers both channels of the buffer, 4 frames × 6 bytes = 24 bytes; the 4 filler
    // bytes behind them catch a copy that runs too far.
    std::vector<UCHAR> destination(source.size() + 4, 0xEE);
    const ChannelRun run = {SAMPLE_FORMAT_INT24_LE, 2, 0, 2};
    EXPECT_EQ(ConvertRun(4, FALSE, run, source.data(), run, destination.data(), nullptr), S_OK);
    EXPECT_EQ(0, memcmp(destination.data(), source.data(), source.size()));
    EXPECT_EQ(destination[source.size()], 0xEE);
}

TEST(ConvertRunTest, PartialRunConvertsIntoMatchingChannels)
{
    // Channel 1 of a 2-channel 32-bit source into channel 2 of a 4-channel 16-bit destination.
    const std::vector<LONG> source = Interleaved(2, 3, 0x10000);
    std::vector<SHORT> destination(4 * 3, 7);
    const ChannelRun sourceRun = {SAMPLE_FORMAT_INT32_LE, 2, 1, 1};
    const ChannelRun destinationRun = {SAMPLE_FORMAT_INT16_LE, 4, 2, 1};
    EXPECT_EQ(ConvertRun(3, FALSE, sourceRun, source.data(), destinationRun, destination.data(), nullptr),
              S_OK);
    // Channel 1 of frame f holds (200 + f) × 0x10000, so keeping the top 16 bits leaves exactly
    // 200 + f. The 7s belong to the three channels outside the run.
    const std::vector<SHORT> expected = {7, 7, 200, 7, 7, 7, 201, 7, 7, 7, 202, 7};
    EXPECT_EQ(destination, expected);

    // The second call adds onto the output of the first, so frame 1 goes from 201 to 402 while the
    // filler stays 7.
    EXPECT_EQ(ConvertRun(3, TRUE, sourceRun, source.data(), destinationRun, destination.data(), nullptr),
              S_OK);
    const std::vector<SHORT> doubled = {7, 7, 400, 7, 7, 7, 402, 7, 7, 7, 404, 7};
    EXPECT_EQ(destination, doubled);
}

TEST(ConvertRunTest, AccumulatingMatchingRunAddsInsteadOfCopying)
{
    // Both runs match in format and shape, which would suit a plain copy; accumulating must still
    // add. A copy would leave scale 1 here instead of the expected scale 2.
    const std::vector<LONG> source = Interleaved(2, 2, 1);
    std::vector<LONG> destination = Interleaved(2, 2, 1);
    const ChannelRun run = {SAMPLE_FORMAT_INT32_LE, 2, 0, 2};
    ConvertRun(2, TRUE, run, source.data(), run, destination.data(), nullptr);
    EXPECT_EQ(destination, Interleaved(2, 2, 2));
}

TEST(ConvertRunTest, GainsApplyPerChannelAndUnityGainsTakeThePlainPath)
{
    // Scale 4 gives {400, 800, 404, 804}, which halves without a remainder, so rounding plays no
    // part in the expected values.
    const std::vector<LONG> source = Interleaved(2, 2, 4);
    const ChannelRun run = {SAMPLE_FORMAT_INT32_LE, 2, 0, 2};

    std::vector<LONG> unity(4, 0);
    const LONG64 unityGains[2] = {UNITY_GAIN, UNITY_GAIN};
    ConvertRun(2, FALSE, run, source.data(), run, unity.data(), unityGains);
    EXPECT_EQ(unity, source);

    // The initial 1s must disappear in the overwriting call: channel 1 becomes 800 × 0.5 = 400,
    // not 401.
    std::vector<LONG> mixed(4, 1);
    const LONG64 gains[2] = {UNITY_GAIN, Half};
    ConvertRun(2, FALSE, run, source.data(), run, mixed.data(), gains);
    EXPECT_EQ(mixed, (std::vector<LONG>{400, 400, 404, 402}));

    ConvertRun(2, TRUE, run, source.data(), run, mixed.data(), gains);
    EXPECT_EQ(mixed, (std::vector<LONG>{800, 800, 808, 804}));
}

TEST(ConvertRunTest, ZeroFramesLeaveDestinationUntouched)
{
    const std::vector<LONG> source = Interleaved(2, 2, 1);
    std::vector<LONG> destination(4, 9);
    const ChannelRun same = {SAMPLE_FORMAT_INT32_LE, 2, 0, 2};
    const ChannelRun narrow = {SAMPLE_FORMAT_INT16_BE, 2, 0, 2};
    // The zero gain matters here: storing with gain 0 clears samples, and with no frames it must
    // clear none.
    const LONG64 gains[2] = {Half, 0};
    ConvertRun(0, FALSE, same, source.data(), same, destination.data(), nullptr);
    ConvertRun(0, TRUE, same, source.data(), narrow, destination.data(), nullptr);
    ConvertRun(0, FALSE, same, source.data(), same, destination.data(), gains);
    // The matrix pointer is null, so with zero frames MixRun must not read a row.
    MixRun(0, nullptr, same, source.data(), 0, same, destination.data(), 0);
    EXPECT_EQ(destination, std::vector<LONG>(4, 9));
}

TEST(MixRunTest, EveryDestinationChannelReceivesTheWeightedSumOfAllSources)
{
    // Two source channels into channels 1 and 2 of a 3-channel destination, rows 1 and 2 of the matrix,
    // columns 1 and 2 of each row.
    const std::vector<LONG> source = {1000, 30, 2000, 60}; // 2 frames of 2 channels
    // A raw gain of -1 is -2^-32, which rounds to nothing on these samples. Reading row 0 or
    // column 0 by mistake would therefore lose a contribution and change the sums.
    const LONG64 unused[3] = {-1, -1, -1};
    const LONG64 row1[3] = {-1, UNITY_GAIN, Half};
    const LONG64 row2[3] = {-1, 0, 2 * UNITY_GAIN};
    const LONG64* rows[3] = {unused, row1, row2};
    std::vector<LONG> destination = {5, 5, 5, 5, 5, 5};
    const ChannelRun sourceRun = {SAMPLE_FORMAT_INT32_LE, 2, 0, 2};
    const ChannelRun destinationRun = {SAMPLE_FORMAT_INT32_LE, 3, 1, 2};
    EXPECT_EQ(MixRun(2, rows, sourceRun, source.data(), 1, destinationRun, destination.data(), 1), S_OK);
    // channel 1: 5 + 1.0 × s0 + 0 × s1; channel 2: 5 + 0.5 × s0 + 2 × s1
    EXPECT_EQ(destination, (std::vector<LONG>{5, 1005, 5 + 500 + 60, 5, 2005, 5 + 1000 + 120}));
}

TEST(MixRunTest, UnityGainGivesTheSameSamplesAsTheGainPath)
{
    // A 16-bit source into a 24-bit destination: unity through the plain add kernel must equal the
    // add-with-gain kernel at 1.0.
    const std::vector<SHORT> source = {-32768, 32767, 1234, -1};
    const ChannelRun sourceRun = {SAMPLE_FORMAT_INT16_LE, 1, 0, 1};
    const ChannelRun destinationRun = {SAMPLE_FORMAT_INT24_BE, 1, 0, 1};
    const LONG64 row[1] = {UNITY_GAIN};
    const LONG64* rows[1] = {row};
    // Four 3-byte samples per buffer, starting from a non-zero value so that the sum matters. The
    // second sample wraps: 0x7FFF0000 + 0x11111100 = 0x91101100, stored as 91 10 11.
    std::vector<UCHAR> viaMatrix(12, 0x11);
    std::vector<UCHAR> viaGain(12, 0x11);
    MixRun(4, rows, sourceRun, source.data(), 0, destinationRun, viaMatrix.data(), 0);
    // Kernel strides are in bytes (2 and 3), unlike ChannelRun::Stride, which counts channels.
    SelectGainKernel(SAMPLE_FORMAT_INT16_LE, SAMPLE_FORMAT_INT24_BE, TRUE)(source.data(), 2, viaGain.data(),
                                                                           3, 4, UNITY_GAIN);
    EXPECT_EQ(viaMatrix, viaGain);
}

TEST(PeakScanTest, RaisesThePeakOfEveryChannel)
{
    const std::vector<LONG> samples = {0, -2, 99, -1, 0, 7, 5, 0, 7}; // 3 frames of 3 channels
    const ChannelRun run = {SAMPLE_FORMAT_INT32_LE, 3, 0, 3};
    // The last peak starts above zero but below the 99 in its channel, so it must rise. Channel 1
    // peaks at 1 because the magnitude of -2 is its complement.
    ULONG peaks[3] = {0, 0, 10};
    EXPECT_EQ(PeakScan(3, run, samples.data(), peaks), S_OK);
    EXPECT_EQ(peaks[0], 5u);
    EXPECT_EQ(peaks[1], 1u);
    EXPECT_EQ(peaks[2], 99u);

    // A run from channel 1 fills the peaks from index 0.
    const ChannelRun tail = {SAMPLE_FORMAT_INT32_LE, 3, 1, 2};
    ULONG tailPeaks[2] = {0, 0};
    PeakScan(3, tail, samples.data(), tailPeaks);
    EXPECT_EQ(tailPeaks[0], 1u);
    EXPECT_EQ(tailPeaks[1], 99u);
}

TEST(PeakScanTest, NullBaseIsRejectedWithoutTouchingPeaks)
{
    // The run and the frame count are valid, so the null base alone causes the error.
    const ChannelRun run = {SAMPLE_FORMAT_INT16_LE, 2, 0, 2};
    ULONG peaks[2] = {3, 4};
    EXPECT_EQ(PeakScan(8, run, nullptr, peaks), E_INVALIDARG);
    EXPECT_EQ(peaks[0], 3u);
    EXPECT_EQ(peaks[1], 4u);
}

TEST(RunConversionDeathTest, UnlistedFormatStopsTheSystem)
{
    const LONG samples[2] = {};
    LONG destination[2] = {};
    ULONG peaks[2] = {};
    const ChannelRun good = {SAMPLE_FORMAT_INT32_LE, 2, 0, 2};
    // The code passes SampleFormatBytes as a 1-byte format, but LayoutIndex has no case for it.
    // EXPECT_DEATH runs the statement in a child process, so the test program itself goes on.
    const ChannelRun bad = {0x80000000, 2, 0, 2};
    const char* stop = "STOP: 0xDEADDEAD";
    EXPECT_DEATH(ConvertRun(2, TRUE, good, samples, bad, destination, nullptr), stop);
    EXPECT_DEATH(PeakScan(2, bad, samples, peaks), stop);
}
