// The device's own sample clock: the selected rate, off from USB time by a fixed number of parts per million.
#pragma once

#include <UsbDevice.h>

#include <cstdint>

namespace tessel::sim
{

class SampleClock
{
public:
    // Sample 0 falls at bus time 0, so the same rate and offset always give the same packet sizes.
    void Set(uint32_t rate, int32_t ppm)
    {
        rate_ = rate;
        ppm_ = ppm;
    }

    uint32_t Rate() const { return rate_; }
    int32_t Ppm() const { return ppm_; }

    // Sample frames the clock has produced before the given microframe.
    uint64_t SamplesBefore(usb::Microframe m) const
    {
        using Wide = unsigned __int128;
        Wide numerator = Wide(rate_) * Wide(int64_t(1000000) + ppm_) * Wide(m);
        return static_cast<uint64_t>(numerator / Wide(8000ull * 1000000ull));
    }

    // Sample frames falling into [from, to).
    uint32_t SamplesBetween(usb::Microframe from, usb::Microframe to) const
    {
        return static_cast<uint32_t>(SamplesBefore(to) - SamplesBefore(from));
    }

private:
    uint32_t rate_ = 48000;
    int32_t ppm_ = 0;
};

} // namespace tessel::sim
