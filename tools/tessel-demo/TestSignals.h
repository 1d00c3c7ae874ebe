// The demo's test signals and what it measures from their loopback: an impulse train on output 1 gives the
// round-trip latency, a sine on output 2 gives the signal-to-noise ratio of the path.
//
// Samples are the ASIO driver's 32-bit integers; frame n of a stream is the n-th frame the host wrote (or
// read) since start, so that latency is the distance between the two timelines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessel::demo
{

inline constexpr double kFullScale = 2147483648.0; // 2^31: a 32-bit sample of 1.0
inline constexpr double kImpulseLevel = 0.5;       // -6 dBFS, one sample
inline constexpr double kSineLevel = 0.5;          // -6 dBFS
inline constexpr uint32_t kSineHz = 997;           // prime, so no short sample pattern repeats at any rate

// One full-level sample every `period` frames, the first at `period / 2`.
class ImpulseTrain
{
public:
    explicit ImpulseTrain(uint64_t period) : period_(period) {}
    uint64_t Period() const { return period_; }
    bool IsImpulse(uint64_t frame) const { return frame % period_ == period_ / 2; }
    int32_t Sample(uint64_t frame) const;
    // Frames at which impulses were emitted in [0, frames).
    std::vector<uint64_t> EmittedBefore(uint64_t frames) const;

private:
    uint64_t period_;
};

// The impulse period for a rate and buffer size: a tenth of a second, or more when the round trip could be
// longer (it is about two buffers plus the transfers in flight), so that every returned impulse belongs to
// the last one sent.
uint64_t ImpulsePeriodFor(uint32_t rate, uint32_t bufferFrames);
// The shortest run whose impulses can be judged: the first impulse goes out half a period in and may take up
// to half a period to come back.
double ShortestJudgedSeconds(uint32_t rate, uint32_t bufferFrames);

// A whole number of hertz repeats exactly every `rate` frames, so the phase is taken from the frame modulo
// the rate and stays exact over any length of run.
class SineWave
{
public:
    SineWave(uint32_t hz, uint32_t rate, double level);
    int32_t Sample(uint64_t frame) const;

private:
    uint32_t rate_;
    double step_; // radians per frame
    double level_;
};

struct ImpulseLatency
{
    std::vector<int64_t> latencies; // one per impulse that came back, in order
    unsigned missing = 0;           // emitted impulses that should be back by the end but were not found
    unsigned spurious = 0;          // peaks that belong to no emitted impulse
    bool Consistent() const;        // at least one came back, all at one latency, none missing or spurious
    std::optional<int64_t> Latency() const; // the common latency when consistent
};

// Finds the impulses of `train` in `recorded` (the input stream from frame 0). A peak is a sample above half
// the impulse level; it belongs to the last impulse emitted no more than `maxLatency` frames before it. An
// emitted impulse is missing when no peak belongs to it although the recording extends `maxLatency` frames
// beyond it.
ImpulseLatency MeasureImpulseLatency(const ImpulseTrain& train, std::span<const int32_t> recorded,
                                     uint64_t maxLatency);

// Least-squares fit of a sine of the known frequency (with a DC term) to `recorded[from, end)`; the
// residual is the noise. Empty when the window is too short or holds no signal.
std::optional<double> MeasureSineSnrDb(std::span<const int32_t> recorded, size_t from, uint32_t hz,
                                       uint32_t rate);

} // namespace tessel::demo
