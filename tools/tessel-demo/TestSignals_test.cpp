/*
 * Checks the signal generators and both measurements on synthetic recordings whose right answer is
 * known. Loopback and SineLoopback play a generator back after a chosen delay, and the tests then
 * damage the copy by dropping, doubling or shifting samples, or by adding noise. Most impulse
 * tests use a period of 1000, which puts the impulses at 500, 1500 and so on.
 */
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessel::demo
{
namespace
{

// The loopback of an impulse train: what the host would record `delay` frames later.
std::vector<int32_t> Loopback(const ImpulseTrain& train, size_t frames, int64_t delay)
{
    std::vector<int32_t> recorded(frames, 0);
    for (size_t n = 0; n < frames; ++n)
    {
        // The subtraction is signed so that frames before the delay come out negative and stay
        // silent instead of wrapping.
        if (int64_t(n) - delay >= 0)
            recorded[n] = train.Sample(uint64_t(int64_t(n) - delay));
    }
    return recorded;
}

TEST(ImpulseLatency, EveryReturnedImpulseGivesTheDelay)
{
    const ImpulseTrain train(1000);
    // 499 is the longest delay at which all ten impulses return: the last, sent at 9500, arrives
    // at 9999, the final frame.
    for (int64_t delay : {0, 1, 137, 499})
    {
        const ImpulseLatency found = MeasureImpulseLatency(train, Loopback(train, 10000, delay), 500);
        EXPECT_TRUE(found.Consistent()) << delay;
        EXPECT_EQ(found.Latency(), delay);
        EXPECT_EQ(found.latencies.size(), 10u) << delay;
    }
}

TEST(ImpulseLatency, LostDoubledAndUnevenImpulsesAreCaught)
{
    const ImpulseTrain train(1000);

    std::vector<int32_t> lost = Loopback(train, 10000, 200);
    // Frame 3700 is where the impulse sent at 3500 returns. Nine equal latencies remain, yet one
    // missing impulse is enough to withhold the result.
    lost[3500 + 200] = 0;
    ImpulseLatency found = MeasureImpulseLatency(train, lost, 500);
    EXPECT_EQ(found.missing, 1u);
    EXPECT_FALSE(found.Latency());

    std::vector<int32_t> doubled = Loopback(train, 10000, 200);
    // The copy at 3760 is within reach of the impulse at 3500, but that one was already answered
    // at 3700.
    doubled[3500 + 260] = doubled[3500 + 200];
    found = MeasureImpulseLatency(train, doubled, 500);
    EXPECT_EQ(found.spurious, 1u);
    EXPECT_FALSE(found.Consistent());

    // A glitch that shifts the stream by one frame moves every later impulse.
    std::vector<int32_t> shifted = Loopback(train, 10000, 200);
    // The first five impulses keep latency 200 and the last five get 201. Dropping the final
    // sample keeps the length at 10000.
    shifted.insert(shifted.begin() + 5000, 0);
    shifted.pop_back();
    found = MeasureImpulseLatency(train, shifted, 500);
    EXPECT_EQ(found.missing, 0u);
    EXPECT_FALSE(found.Consistent());

    // Noise before the first impulse was sent belongs to nothing.
    std::vector<int32_t> early = Loopback(train, 10000, 200);
    // Frame 700 holds the first returned impulse, so this puts a full-level peak ahead of the
    // first emission at 500.
    early[10] = early[700];
    EXPECT_EQ(MeasureImpulseLatency(train, early, 500).spurious, 1u);
}

TEST(ImpulseLatency, ImpulsesTooCloseToTheEndAreNotCountedMissing)
{
    const ImpulseTrain train(1000);
    // The last impulse (frame 9500) would be back at 9700: beyond a recording of 9650 frames.
    const ImpulseLatency found = MeasureImpulseLatency(train, Loopback(train, 9650, 200), 400);
    // 9500 + 400 lies past the end, so that impulse is not judged; the nine up to 8500 are.
    EXPECT_EQ(found.missing, 0u);
    EXPECT_EQ(found.Latency(), 200);
    EXPECT_EQ(found.latencies.size(), 9u);

    const ImpulseLatency silent = MeasureImpulseLatency(train, std::vector<int32_t>(9650, 0), 400);
    EXPECT_EQ(silent.missing, 9u);
    EXPECT_FALSE(silent.Consistent());

    // A round trip longer than allowed belongs to no impulse.
    const ImpulseLatency late = MeasureImpulseLatency(train, Loopback(train, 9650, 300), 150);
    // Each of the nine peaks is refused at latency 300, which leaves its impulse unanswered, so
    // both counts rise. The impulse at 9500 is in neither: 9500 + 150 is 9650, just outside the
    // recording.
    EXPECT_EQ(late.spurious, 9u);
    EXPECT_EQ(late.missing, 9u);
}

TEST(ImpulseTrain, PeriodCoversTheLongestRoundTrip)
{
    EXPECT_EQ(ImpulsePeriodFor(48000, 256), 4800u);
    EXPECT_EQ(ImpulsePeriodFor(44100, 2048), 16384u);
    EXPECT_DOUBLE_EQ(ShortestJudgedSeconds(48000, 256), 0.1);
    EXPECT_DOUBLE_EQ(ShortestJudgedSeconds(44100, 2048), 16384.0 / 44100);
    const ImpulseTrain train(12000);
    EXPECT_EQ(train.EmittedBefore(30000), (std::vector<uint64_t>{6000, 18000}));
    EXPECT_EQ(train.Sample(6000), 1 << 30);
    EXPECT_EQ(train.Sample(6001), 0);
}

std::vector<int32_t> SineLoopback(uint32_t rate, size_t frames, size_t delay)
{
    const SineWave sine(kSineHz, rate, kSineLevel);
    std::vector<int32_t> recorded(frames, 0);
    for (size_t n = delay; n < frames; ++n)
        recorded[n] = sine.Sample(n - delay);
    return recorded;
}

TEST(SineSnr, AClean24BitPathIsFarAboveTheLimit)
{
    for (uint32_t rate : {44100u, 192000u})
    {
        // The measurement below starts at frame 300 too, as the silence before the delayed sine
        // would count as noise.
        std::vector<int32_t> recorded = SineLoopback(rate, rate / 2, 300);
        for (int32_t& sample : recorded)
            sample &= ~0xFF; // the converters keep 24 bits
        const std::optional<double> snr = MeasureSineSnrDb(recorded, 300, kSineHz, rate);
        ASSERT_TRUE(snr);
        // Dropping 8 bits leaves an error spread over one step of 2^-23, which puts the ratio near
        // 140 dB; its constant part goes into the DC term.
        EXPECT_GT(*snr, 130.0) << rate;
    }
}

TEST(SineSnr, NoiseOfKnownLevelIsMeasured)
{
    const uint32_t rate = 48000;
    std::vector<int32_t> recorded = SineLoopback(rate, rate, 0);
    // White noise 60 dB below the sine's power.
    std::mt19937 random(7);
    // The sine's power is 0.125, and 1e-6 of it is 60 dB less. normal_distribution takes a
    // standard deviation, hence the square root.
    const double sinePower = kSineLevel * kSineLevel / 2;
    std::normal_distribution<double> noise(0.0, std::sqrt(sinePower * 1e-6));
    for (int32_t& sample : recorded)
        sample += int32_t(std::lround(noise(random) * kFullScale));
    const std::optional<double> snr = MeasureSineSnrDb(recorded, 0, kSineHz, rate);
    ASSERT_TRUE(snr);
    EXPECT_NEAR(*snr, 60.0, 0.5);
}

TEST(SineSnr, AGlitchInTheStreamRuinsTheRatio)
{
    const uint32_t rate = 48000;
    std::vector<int32_t> recorded = SineLoopback(rate, rate / 2, 0);
    // 32 frames are about 0.66 of a cycle, so the phase jumps there and no single sine fits both
    // sides; the mismatch is measured as noise.
    recorded.erase(recorded.begin() + 10000, recorded.begin() + 10032); // a lost period
    const std::optional<double> snr = MeasureSineSnrDb(recorded, 0, kSineHz, rate);
    ASSERT_TRUE(snr);
    EXPECT_LT(*snr, 40.0);
}

TEST(SineSnr, SilenceOrTooShortAWindowGivesNothing)
{
    // Silence passes the length check and is refused for its zero signal power. The two windows
    // below fail on length: one has 10 frames left, the other starts past the end.
    EXPECT_FALSE(MeasureSineSnrDb(std::vector<int32_t>(4800, 0), 0, kSineHz, 48000));
    const std::vector<int32_t> recorded = SineLoopback(48000, 4800, 0);
    EXPECT_FALSE(MeasureSineSnrDb(recorded, 4790, kSineHz, 48000));
    EXPECT_FALSE(MeasureSineSnrDb(recorded, 5000, kSineHz, 48000));
}

} // namespace
} // namespace tessel::demo
