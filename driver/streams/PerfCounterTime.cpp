/*
 * Converts performance-counter ticks to 100-ns units or nanoseconds by one shared 64-bit long
 * division in base 2^32, which rounds down.
 */
#include "streams/PerfCounterTime.h"

namespace
{

ULONGLONG ScaleCounter(ULONGLONG frequency, ULONGLONG counter, ULONGLONG unitsPerSecond)
{
    const ULONGLONG high = (counter >> 32) * unitsPerSecond;
    const ULONGLONG upper = high / frequency;
    const ULONGLONG remainder = high % frequency;
    // The high half's remainder is carried into the low half: at 24000000 Hz, counter 0x100000000
    // gives upper 0, remainder 10000000 and lower 1789569706.
    const ULONGLONG lower = ((remainder << 32) + (counter & 0xFFFFFFFF) * unitsPerSecond) / frequency;
    return (upper << 32) + lower;
}

} // namespace

ULONGLONG PerfCounterTo100ns(ULONGLONG frequency, ULONGLONG counter)
{
    return ScaleCounter(frequency, counter, 10000000);
}

ULONGLONG PerfCounterToNanoseconds(ULONGLONG frequency, ULONGLONG counter)
{
    return ScaleCounter(frequency, counter, 1000000000);
}

ULONGLONG PerfCounterNow100ns()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    return PerfCounterTo100ns(static_cast<ULONGLONG>(frequency.QuadPart),
                              static_cast<ULONGLONG>(counter.QuadPart));
}
