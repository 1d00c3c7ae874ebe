// How the demo lets time pass while the ASIO driver streams: on the virtual clock, one scheduled event at a
// time with the host caught up after each, or in real time; both show a progress line.
#pragma once

#include "AsioHost.h"

#include <cstdint>

namespace tessel::demo
{

struct StreamOutcome
{
    bool flowing = false; // buffer switches kept coming until the end
    uint64_t missed = 0;  // buffer halves the device began that the host never got
};

// Virtual clock: the clock runs one event (a USB frame, a timer, a work item) at a time, and after each the
// host is given every buffer half the device has begun before time moves on, so each run is the same
// whatever the machine's load.
StreamOutcome StreamOnVirtualClock(AsioHost& host, double seconds);

// Real time: the host keeps up as the machine lets it; at the end, halves begun and switches delivered are
// compared several times over a few milliseconds, since a half still being delivered shows once and a lost
// one in every comparison.
StreamOutcome StreamInRealTime(AsioHost& host, double seconds);

} // namespace tessel::demo
