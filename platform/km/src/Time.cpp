// The kernel's clocks, all read from the stand-in's clock (real or virtual time).
#include <core/Clock.h>
#include <wdm.h>

namespace core = tessel::core;

extern "C"
{

    // The frequency is optional, and a null pointer just skips it.
    LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency)
    {
        if (PerformanceFrequency != nullptr)
            PerformanceFrequency->QuadPart = core::kPerformanceFrequency;
        LARGE_INTEGER counter;
        counter.QuadPart = core::Clock::Get().PerformanceCounter();
        return counter;
    }

    // Counts in units of 100 ns, the same scale on which waits and timers are scheduled.
    ULONGLONG NTAPI KeQueryInterruptTime(VOID)
    {
        return static_cast<ULONGLONG>(core::Clock::Get().Now());
    }

    VOID NTAPI KeQueryTickCount(PLARGE_INTEGER CurrentCount)
    {
        CurrentCount->QuadPart = static_cast<LONGLONG>(core::Clock::Get().TickCount());
    }

    // The length of one tick in 100 ns units: 156,250 is 15.625 ms.
    ULONG NTAPI KeQueryTimeIncrement(VOID)
    {
        return core::kTimeIncrement;
    }

    // Reads the clock that also converts absolute time-outs, so a deadline computed from this
    // value expires when expected.
    VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime)
    {
        CurrentTime->QuadPart = core::Clock::Get().SystemTime();
    }

} // extern "C"
