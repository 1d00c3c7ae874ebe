/*
 * Computes the two loopback test signals and judges the recordings they come back as. The
 * generators derive a sample from the frame number alone and keep no position, so frames can be
 * asked for in any order. MeasureImpulseLatency matches peaks against the frames EmittedBefore
 * lists, so it must be given a train with the period that was played. MeasureSineSnrDb needs no
 * delay: its fit, solved by Solve3, finds the phase itself.
 */
#include "TestSignals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tessel::demo
{

namespace
{

// The upper limit is one step below 1.0, because 1.0 would scale to 2^31, one more than int32_t
// holds; -1.0 scales to -2^31, which fits.
int32_t ToSample(double value)
{
    return static_cast<int32_t>(std::lround(std::clamp(value, -1.0, 1.0 - 1.0 / kFullScale) * kFullScale));
}

// Solves the 3x3 system m x = v by Gaussian elimination with partial pivoting; false when singular.
bool Solve3(std::array<std::array<double, 3>, 3> m, std::array<double, 3> v, std::array<double, 3>& x)
{
    for (int col = 0; col < 3; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < 3; ++row)
        {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                pivot = row;
        }
        // Checked before the division by this pivot below. A sine of 0 Hz, for example, makes the
        // first column all zeros and ends here.
        if (std::fabs(m[pivot][col]) < 1e-12)
            return false;
        std::swap(m[pivot], m[col]);
        std::swap(v[pivot], v[col]);
        for (int row = col + 1; row < 3; ++row)
        {
            const double factor = m[row][col] / m[col][col];
            for (int k = col; k < 3; ++k)
                m[row][k] -= factor * m[col][k];
            v[row] -= factor * v[col];
        }
    }
    // Back substitution runs from the last row up, since each row needs the x[k] of the rows below
    // it.
    for (int row = 2; row >= 0; --row)
    {
        double sum = v[row];
        for (int k = row + 1; k < 3; ++k)
            sum -= m[row][k] * x[k];
        x[row] = sum / m[row][row];
    }
    return true;
}

} // namespace

int32_t ImpulseTrain::Sample(uint64_t frame) const
{
    return IsImpulse(frame) ? ToSample(kImpulseLevel) : 0;
}

std::vector<uint64_t> ImpulseTrain::EmittedBefore(uint64_t frames) const
{
    std::vector<uint64_t> emitted;
    // Starts and steps as IsImpulse does, and needs a period above zero to end. With period 12000
    // and 30000 frames it gives 6000 and 18000; 30000 itself is outside the range.
    for (uint64_t at = period_ / 2; at < frames; at += period_)
        emitted.push_back(at);
    return emitted;
}

uint64_t ImpulsePeriodFor(uint32_t rate, uint32_t bufferFrames)
{
    // At 48000 Hz with 256 frames the tenth of a second wins (4800 over 2048); at 44100 Hz with
    // 2048 frames the buffers do (16384 over 4410).
    return std::max<uint64_t>(rate / 10, uint64_t(8) * bufferFrames);
}

double ShortestJudgedSeconds(uint32_t rate, uint32_t bufferFrames)
{
    return static_cast<double>(ImpulsePeriodFor(rate, bufferFrames)) / rate;
}

// The step is worked out left to right in double, so hz / rate is not an integer division, which
// would give 0 for 997 / 48000.
SineWave::SineWave(uint32_t hz, uint32_t rate, double level)
    : rate_(rate), step_(2.0 * std::numbers::pi * hz / rate), level_(level)
{
}

int32_t SineWave::Sample(uint64_t frame) const
{
    return ToSample(level_ * std::sin(step_ * static_cast<double>(frame % rate_)));
}

bool ImpulseLatency::Consistent() const
{
    // all_of holds for an empty list, so the first test is what keeps a silent recording from
    // passing and lets Latency() call front().
    return !latencies.empty() && missing == 0 && spurious == 0 &&
           std::all_of(latencies.begin(), latencies.end(), [&](int64_t l) { return l == latencies.front(); });
}

std::optional<int64_t> ImpulseLatency::Latency() const
{
    if (!Consistent())
        return std::nullopt;
    return latencies.front();
}

ImpulseLatency MeasureImpulseLatency(const ImpulseTrain& train, std::span<const int32_t> recorded,
                                     uint64_t maxLatency)
{
    // Half the impulse level is 2^29. Magnitudes are taken in double or int64_t because the lowest
    // int32_t has no positive counterpart.
    const double threshold = kImpulseLevel * kFullScale / 2;
    const std::vector<uint64_t> emitted = train.EmittedBefore(recorded.size());
    std::vector<bool> answered(emitted.size(), false);
    ImpulseLatency result;

    for (size_t at = 0; at < recorded.size(); ++at)
    {
        if (std::fabs(static_cast<double>(recorded[at])) < threshold)
            continue;
        // One peak: the largest sample of a run above the threshold.
        size_t peak = at;
        while (at + 1 < recorded.size() && std::fabs(static_cast<double>(recorded[at + 1])) >= threshold)
        {
            ++at;
            if (std::abs(int64_t(recorded[at])) > std::abs(int64_t(recorded[peak])))
                peak = at;
        }
        // Its impulse: the last one emitted at or before the peak.
        const auto owner = std::upper_bound(emitted.begin(), emitted.end(), uint64_t(peak));
        // upper_bound gives the first impulse after the peak, so the owner is the one before it.
        // With impulses at 500 and 1500, a peak at 700 belongs to 500, at latency 200.
        if (owner == emitted.begin())
        {
            ++result.spurious;
            continue;
        }
        const size_t index = size_t(owner - emitted.begin()) - 1;
        const uint64_t latency = peak - emitted[index];
        // The first peak in reach claims the impulse; a second one counts as spurious and adds no
        // latency.
        if (latency > maxLatency || answered[index])
        {
            ++result.spurious;
            continue;
        }
        answered[index] = true;
        result.latencies.push_back(int64_t(latency));
    }
    for (size_t i = 0; i < emitted.size(); ++i)
    {
        // A latency equal to maxLatency is still accepted, so an impulse is judged only if the
        // recording includes that last possible frame.
        if (!answered[i] && emitted[i] + maxLatency < recorded.size())
            ++result.missing;
    }
    return result;
}

std::optional<double> MeasureSineSnrDb(std::span<const int32_t> recorded, size_t from, uint32_t hz,
                                       uint32_t rate)
{
    constexpr size_t kMinimumFrames = 64;
    // The first test must come first: with `from` past the end, the unsigned subtraction would
    // wrap to a huge count.
    if (from >= recorded.size() || recorded.size() - from < kMinimumFrames)
        return std::nullopt;
    const double step = 2.0 * std::numbers::pi * hz / rate;

    // Normal equations of x[n] ~ a sin(wn) + b cos(wn) + c.
    std::array<std::array<double, 3>, 3> m{};
    std::array<double, 3> v{};
    for (size_t n = from; n < recorded.size(); ++n)
    {
        // Phase counts from frame 0 of the recording, not from the sine's start; a and b together
        // absorb the difference. The second pass must use the same phase.
        const double phase = step * static_cast<double>(n % rate);
        const std::array<double, 3> basis{std::sin(phase), std::cos(phase), 1.0};
        const double x = recorded[n] / kFullScale;
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                m[i][j] += basis[i] * basis[j];
            v[i] += basis[i] * x;
        }
    }
    std::array<double, 3> fit{};
    if (!Solve3(m, v, fit))
        return std::nullopt;

    double noise = 0;
    for (size_t n = from; n < recorded.size(); ++n)
    {
        const double phase = step * static_cast<double>(n % rate);
        const double model = fit[0] * std::sin(phase) + fit[1] * std::cos(phase) + fit[2];
        const double error = recorded[n] / kFullScale - model;
        noise += error * error;
    }
    noise /= static_cast<double>(recorded.size() - from);
    // The mean power of a sin + b cos is (a² + b²) / 2, so a level of 0.5 gives 0.125. The DC term
    // counts as neither signal nor noise.
    const double signal = (fit[0] * fit[0] + fit[1] * fit[1]) / 2;
    if (signal <= 0)
        return std::nullopt;
    // Below the resolution of 32-bit samples the residual is rounding only.
    constexpr double kFloor = 1e-20;
    // The floor also prevents a division by zero; it caps a sine of level 0.5 at about 191 dB.
    return 10.0 * std::log10(signal / std::max(noise, kFloor));
}

} // namespace tessel::demo
