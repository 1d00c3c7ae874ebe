// The Tessel's audio path: its sample clock, what it sends on the capture endpoint and what it makes of the
// playback stream. Not locked: the device serialises calls.
#pragma once

#include "SampleClock.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tessel::sim
{

enum class InputSignal
{
    Silence,
    Sine,     // a sine of the configured frequency on both channels
    Impulse,  // one full-scale sample every impulse period
    Counter,  // sample n of channel c carries ((2n + c) mod 2^24) in the upper 24 bits
    Loopback, // the playback stream, delayed
};

// The time a sample takes through the device's own converter paths at a rate, in sample frames: from the
// capture converter to the capture stream, and from the playback stream to the playback converter.
struct ConverterPaths
{
    uint32_t inputFrames;
    uint32_t outputFrames;
};
ConverterPaths ConverterPathsAt(uint32_t rate);

// Something the device noticed about the playback stream.
struct OutAnomaly
{
    enum class Kind
    {
        NotWholeFrames, // the packet does not hold a whole number of sample frames
        SizeOffClock,   // the packet's frame count is more than one off the device clock's count for its
                        // interval
        Overrun,        // the host has sent more frames than the device consumed, beyond its buffer
        Underrun,       // the host has sent fewer frames than the device consumed, beyond its buffer
    };
    Kind kind;
    usb::Microframe when;
    int64_t expected; // frames the clock asked for (for Overrun and Underrun: 0)
    int64_t actual;   // frames in the packet (for Overrun and Underrun: the buffer level)
};

class TesselAudio
{
public:
    static constexpr uint32_t kBytesPerFrame = 8; // 2 channels of 4-byte subslots
    static constexpr size_t kAnomalyLimit = 256;

    explicit TesselAudio(usb::UsbSpeed speed);

    void SetRate(uint32_t rate);
    uint32_t Rate() const { return clock_.Rate(); }
    void SetClockOffsetPpm(int32_t ppm);

    void SetInputSignal(InputSignal signal) { signal_ = signal; }
    void SetSineFrequency(double hz) { sineHz_ = hz; }
    void SetImpulsePeriod(uint32_t frames) { impulsePeriod_ = frames ? frames : 1; }
    // The playback stream comes back on the capture stream through both converter paths and the analogue
    // loop between the output and the input, which delays it by `frames`.
    void SetLoopbackDelay(uint32_t frames) { loopbackDelay_ = frames; }
    void SetOutRecordLimit(size_t frames) { recordLimit_ = frames; }

    // The streaming alternate settings were selected (true) or left (false).
    void PlaybackActive(bool active);
    void CaptureActive(bool active) { captureActive_ = active; }

    size_t FillInPacket(usb::Microframe when, std::span<uint8_t> packet);
    void TakeOutPacket(usb::Microframe when, std::span<const uint8_t> packet);

    // Sample frames per packet interval at the current rate, from the device clock.
    uint32_t FramesInInterval(usb::Microframe when) const;

    const std::vector<int32_t>& RecordedOutput() const { return recorded_; }
    const std::vector<uint32_t>& OutPacketFrames() const { return outPackets_; }
    const std::vector<OutAnomaly>& OutAnomalies() const { return anomalies_; }
    uint64_t OutAnomalyCount() const { return anomalyCount_; }
    int64_t OutBufferLevel() const { return level_; }

private:
    void Generate(uint64_t sampleIndex, int32_t* frame);
    void Report(OutAnomaly anomaly);

    uint32_t interval_; // microframes per packet
    SampleClock clock_;
    InputSignal signal_ = InputSignal::Silence;
    double sineHz_ = 1000.0;
    uint32_t impulsePeriod_ = 4800;
    uint32_t loopbackDelay_ = 0;
    bool captureActive_ = false;
    bool playbackActive_ = false;

    // Playback stream bookkeeping since the playback alternate setting was selected.
    bool outStarted_ = false;
    usb::Microframe nextOutInterval_ = 0;
    int64_t level_ = 0; // frames received minus frames the clock consumed
    bool outOfTolerance_ = false;
    std::deque<int32_t> loopback_; // interleaved samples on their way back to the capture endpoint
    bool loopbackPrimed_ = false;

    size_t recordLimit_ = 1u << 22;
    std::vector<int32_t> recorded_;
    std::vector<uint32_t> outPackets_;
    std::vector<OutAnomaly> anomalies_;
    uint64_t anomalyCount_ = 0;
};

} // namespace tessel::sim
