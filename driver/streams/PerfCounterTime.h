// Time conversions of the performance counter, used wherever the driver stamps MIDI and audio.
#pragma once

#include <wdm.h>

// counter x 10000000 / frequency without overflow: the counter's two 32-bit halves are scaled apart.
ULONGLONG PerfCounterTo100ns(ULONGLONG frequency, ULONGLONG counter);
// counter x 1000000000 / frequency, the same way.
ULONGLONG PerfCounterToNanoseconds(ULONGLONG frequency, ULONGLONG counter);
// The performance counter now, in 100-ns units.
ULONGLONG PerfCounterNow100ns();
