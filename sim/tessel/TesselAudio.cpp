/*
 * Plays the device's side of both audio streams against one sample clock. Capture packets are
 * filled from the clock's absolute sample index, while playback packets are weighed against the
 * frames the clock consumed, with the surplus carried in level_. In loopback mode TakeOutPacket
 * queues samples that Generate later pops for the capture stream. PlaybackActive clears the
 * playback state, and SetRate goes through it as well.
 */
#include "TesselAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tessel::sim
{

ConverterPaths ConverterPathsAt(uint32_t rate)
{
    // The converters' filters and the firmware's half-millisecond queue on either side of them; the
    // queues' share is the same in both directions.
    struct Entry
    {
        uint32_t rate;
        ConverterPaths paths;
    };
    static constexpr Entry kPaths[] = {
        {44100, {76, 76}}, {48000, {75, 76}},  {88200, {76, 76}},
        {96000, {81, 82}}, {176400, {85, 85}}, {192000, {80, 80}},
    };
    for (const Entry& entry : kPaths)
    {
        if (entry.rate == rate)
            return entry.paths;
    }
    // A rate outside the table adds no converter delay; it is not reported as an error.
    return {0, 0};
}

TesselAudio::TesselAudio(usb::UsbSpeed speed) : interval_(speed == usb::UsbSpeed::High ? 1 : 8)
{
    clock_.Set(48000, 0);
}

void TesselAudio::SetRate(uint32_t rate)
{
    clock_.Set(rate, clock_.Ppm());
    // The device's buffer starts over at a new rate.
    PlaybackActive(playbackActive_);
}

void TesselAudio::SetClockOffsetPpm(int32_t ppm)
{
    // Unlike SetRate, this keeps the buffer level and the loopback queue, so drift builds up
    // across the change.
    clock_.Set(clock_.Rate(), ppm);
}

void TesselAudio::PlaybackActive(bool active)
{
    playbackActive_ = active;
    outStarted_ = false;
    level_ = 0;
    outOfTolerance_ = false;
    loopback_.clear();
    loopbackPrimed_ = false;
}

uint32_t TesselAudio::FramesInInterval(usb::Microframe when) const
{
    return clock_.SamplesBetween(when, when + interval_);
}

void TesselAudio::Generate(uint64_t n, int32_t* frame)
{
    switch (signal_)
    {
    case InputSignal::Silence:
        frame[0] = frame[1] = 0;
        break;
    case InputSignal::Sine:
    {
        double phase = std::fmod(double(n) * sineHz_ / double(clock_.Rate()), 1.0);
        // Half of 24-bit full scale, moved into the upper 24 bits. At 1000 Hz and a rate of 48000,
        // n = 12 gives phase 0.25 and the peak 0x3FFFFF00.
        auto v = static_cast<int32_t>(std::lround(std::sin(2.0 * std::numbers::pi * phase) * 0x3FFFFF));
        frame[0] = frame[1] = v * 256;
        break;
    }
    case InputSignal::Impulse:
        frame[0] = frame[1] = (n % impulsePeriod_ == 0) ? 0x7FFFFF00 : 0;
        break;
    case InputSignal::Counter:
        for (uint32_t c = 0; c < 2; ++c)
            frame[c] = static_cast<int32_t>(static_cast<uint32_t>((2 * n + c) & 0xFFFFFF) << 8);
        break;
    case InputSignal::Loopback:
        for (uint32_t c = 0; c < 2; ++c)
        {
            // Samples are queued in pairs, so taking one per channel keeps left and right in step;
            // an empty queue gives silence.
            if (loopback_.empty())
            {
                frame[c] = 0;
                continue;
            }
            frame[c] = loopback_.front();
            loopback_.pop_front();
        }
        break;
    }
}

size_t TesselAudio::FillInPacket(usb::Microframe when, std::span<uint8_t> packet)
{
    if (!captureActive_)
        return 0;
    // Indexing by time rather than by packets sent makes an interval without a packet show up as a
    // gap in the Counter signal.
    uint64_t first = clock_.SamplesBefore(when);
    uint32_t frames = std::min<uint32_t>(FramesInInterval(when), uint32_t(packet.size() / kBytesPerFrame));
    for (uint32_t i = 0; i < frames; ++i)
    {
        int32_t frame[2];
        Generate(first + i, frame);
        std::memcpy(packet.data() + i * kBytesPerFrame, frame, kBytesPerFrame);
    }
    return frames * kBytesPerFrame;
}

void TesselAudio::Report(OutAnomaly anomaly)
{
    ++anomalyCount_;
    if (anomalies_.size() < kAnomalyLimit)
        anomalies_.push_back(anomaly);
}

void TesselAudio::TakeOutPacket(usb::Microframe when, std::span<const uint8_t> packet)
{
    if (!playbackActive_)
        return;
    if (packet.size() % kBytesPerFrame != 0)
        Report({OutAnomaly::Kind::NotWholeFrames, when, 0, int64_t(packet.size())});
    auto frames = static_cast<int64_t>(packet.size() / kBytesPerFrame);

    // The device plays at its own clock from the first packet on; intervals the host skipped drain the
    // buffer.
    if (!outStarted_)
    {
        outStarted_ = true;
        nextOutInterval_ = when;
    }
    // At 48000 and high speed, eight skipped microframes take 48 frames off the level.
    if (when > nextOutInterval_)
        level_ -= clock_.SamplesBefore(when) - clock_.SamplesBefore(nextOutInterval_);
    nextOutInterval_ = when + interval_;

    int64_t expected = FramesInInterval(when);
    if (frames > expected + 1 || frames < expected - 1)
        Report({OutAnomaly::Kind::SizeOffClock, when, expected, frames});
    level_ += frames - expected;
    // The device's buffer holds one millisecond of frames either way of its target level.
    const auto tolerance = int64_t(clock_.Rate() / 1000);
    bool outside = level_ > tolerance || level_ < -tolerance;
    // Only the step out of tolerance is reported, so a long excursion gives one entry until the
    // level comes back. At 48000 a level of 48 is still inside and 49 is not.
    if (outside && !outOfTolerance_)
        Report({level_ > 0 ? OutAnomaly::Kind::Overrun : OutAnomaly::Kind::Underrun, when, 0, level_});
    outOfTolerance_ = outside;

    const auto* samples = reinterpret_cast<const uint8_t*>(packet.data());
    size_t count = static_cast<size_t>(frames) * 2;
    if (signal_ == InputSignal::Loopback)
    {
        // The delay is queued once as silence, ahead of the first samples. With a delay of 10 at
        // 48000 that is (10 + 75 + 76) * 2 = 322 zeros; a later SetLoopbackDelay waits for the
        // next reset.
        if (!loopbackPrimed_)
        {
            const ConverterPaths paths = ConverterPathsAt(clock_.Rate());
            loopback_.assign((size_t(loopbackDelay_) + paths.inputFrames + paths.outputFrames) * 2, 0);
            loopbackPrimed_ = true;
        }
        for (size_t i = 0; i < count; ++i)
        {
            int32_t v;
            std::memcpy(&v, samples + i * 4, 4);
            loopback_.push_back(v);
        }
    }
    // The limit is tested before appending, so the last packet is stored whole and may pass it.
    if (recorded_.size() / 2 < recordLimit_)
    {
        outPackets_.push_back(static_cast<uint32_t>(frames));
        size_t old = recorded_.size();
        recorded_.resize(old + count);
        std::memcpy(recorded_.data() + old, samples, count * 4);
    }
}

} // namespace tessel::sim
