// The clock of the stand-in and its scheduler, in real time or virtual time.
//
// Time is counted in 100-ns units, as Windows counts it. Clock::Now() is the interrupt time: the
// time since the stand-in started, plus a start offset of one minute so that no caller sees 0.
// The other clocks derive from it: the performance counter runs at kPerformanceFrequency (24 MHz,
// deliberately not 10 MHz so that conversions are exercised), the tick count advances every
// kTimeIncrement (15.625 ms), and the system time is the wall-clock time at start plus the
// interrupt time elapsed since.
//
// Scheduler
//   ScheduleId id = Clock::Get().Schedule(due, [] { ... });   // due: absolute interrupt time
//   Clock::Get().Cancel(id);                                   // true when it was still pending
// A periodic source (a USB bus's 1 ms frames or 125 us microframes) schedules its next event from
// inside the callback at the previous due time plus the period, so that it keeps its cadence in
// both modes and virtual time replays it exactly.
// Entries run in order of due time, entries with the same due time in the order they were
// scheduled (each Schedule call takes the next sequence number, which is the ScheduleId). An
// entry due in the past runs as soon as possible. A callback runs once, without any lock of the
// clock held, so it may schedule and cancel entries; Cancel never waits for a callback that is
// already running. Callbacks must not block: they stand for the hardware clock interrupt and run
// at no particular IRQL; kernel-mode users raise the IRQL themselves (timer DPCs, USB frame
// completions run at DISPATCH_LEVEL by raising to it inside the callback).
//
// Real time (the default): Now() follows the monotonic wall clock, and one clock thread runs each
// entry when its due time has come.
//
// Virtual time (tests): time stands still until the driving thread moves it. The driving thread
// is the one that entered virtual time (VirtualTimeScope).
//   - Advance(d) / AdvanceTo(t) run, on the driving thread, every entry due by the new time in due
//     order, moving Now() to each entry's due time as it runs it, then set Now() to the new time.
//     RunDue() runs what is due now without moving time. Time never goes back: when a callback
//     waits (a work item sleeping, see below) and so moves time beyond t, what falls due by then
//     runs as well.
//   - Entries scheduled from other threads wait for the driving thread.
//   - Timer DPCs, DPCs and work items therefore run on the driving thread, in due order, DPCs at
//     DISPATCH_LEVEL and work items at PASSIVE_LEVEL, one work item at a time. Being on that thread
//     they share its identity: a work item run inside a wait of a thread that holds a KMUTEX
//     acquires that mutex recursively instead of blocking on it.
//   - A wait with a time-out made on the driving thread (KeWaitForSingleObject,
//     KeDelayExecutionThread, WaitForSingleObject, ...) runs the scheduler itself: it advances to
//     the next entry due before the time-out, runs it and checks the wait again, until the wait is
//     satisfied or time reaches the time-out. It does not wait for other real threads. An infinite
//     wait on the driving thread does the same; when nothing is scheduled it waits in real time up
//     to virtualWaitGrace (default 5 s) for another thread to satisfy it or schedule something, and
//     then stops the process with a message, as it does when the wait has let more than ten
//     virtual minutes pass.
//   - Waits on other threads block in real time; their time-outs are scheduler entries, so they
//     expire when the driving thread moves time past them.
// Switch modes only while nothing waits; entries already scheduled carry over (their due times are
// interrupt times, and Now() stays continuous across a switch).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tessel::core
{

using Time = int64_t; // 100-ns units
inline constexpr Time kTimePerMicrosecond = 10;
inline constexpr Time kTimePerMillisecond = 10'000;
inline constexpr Time kTimePerSecond = 10'000'000;
inline constexpr Time kInfiniteTime = INT64_MAX;
inline constexpr int64_t kPerformanceFrequency = 24'000'000;
inline constexpr uint32_t kTimeIncrement = 156'250;

using ScheduleId = uint64_t; // 0 is never a valid id

class Clock
{
public:
    static Clock& Get();

    Time Now() const;
    int64_t PerformanceCounter() const { return PerformanceCounterAt(Now()); }
    static int64_t PerformanceCounterAt(Time interruptTime)
    {
        return interruptTime / 5 * 12 + interruptTime % 5 * 12 / 5;
    }
    uint64_t TickCount() const { return static_cast<uint64_t>(Now()) / kTimeIncrement; }
    // 100-ns units since 1601-01-01 UTC, as KeQuerySystemTime and GetSystemTimeAsFileTime report it.
    Time SystemTime() const { return systemTimeBase_ + Now(); }
    Time SystemTimeToInterruptTime(Time systemTime) const { return systemTime - systemTimeBase_; }

    ScheduleId Schedule(Time due, std::function<void()> callback);
    bool Cancel(ScheduleId id);
    // The due time of the earliest pending entry.
    std::optional<Time> NextDue() const;

    bool IsVirtual() const;
    // True only in virtual time, on the driving thread.
    bool IsDrivingThread() const;
    void EnterVirtualTime(std::chrono::milliseconds virtualWaitGrace = std::chrono::seconds(5));
    void LeaveVirtualTime();

    // Virtual time, driving thread only (anything else stops the process).
    void Advance(Time delta) { AdvanceTo(Now() + delta); }
    void AdvanceTo(Time time);
    void RunDue() { AdvanceTo(Now()); }
    // Runs the earliest entry due at or before `limit`, moving Now() to its due time; false when
    // there is none. The wait engine's step on the driving thread.
    bool RunNext(Time limit);
    // Counts Schedule calls, so that a driving thread blocked in an infinite wait notices new work.
    uint64_t ScheduleCount() const;
    std::chrono::milliseconds VirtualWaitGrace() const;

    // The steady-clock instant at which real time reaches `time` (for real-time waits).
    std::chrono::steady_clock::time_point ToSteady(Time time) const;

private:
    Clock();
    struct State;
    State* state_;
    Time systemTimeBase_;
};

// Switches the process to virtual time for its lifetime, with the constructing thread driving.
class VirtualTimeScope
{
public:
    explicit VirtualTimeScope(std::chrono::milliseconds virtualWaitGrace = std::chrono::seconds(5))
    {
        Clock::Get().EnterVirtualTime(virtualWaitGrace);
    }
    ~VirtualTimeScope() { Clock::Get().LeaveVirtualTime(); }
    VirtualTimeScope(const VirtualTimeScope&) = delete;
    VirtualTimeScope& operator=(const VirtualTimeScope&) = delete;

    Time Now() const { return Clock::Get().Now(); }
    void Advance(Time delta) { Clock::Get().Advance(delta); }
    void AdvanceTo(Time time) { Clock::Get().AdvanceTo(time); }
    void RunDue() { Clock::Get().RunDue(); }
};

} // namespace tessel::core
