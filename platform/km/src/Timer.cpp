// Kernel timers on the stand-in's clock, and the timer resolution requests.
#include <core/Clock.h>
#include <core/Dispatcher.h>
#include <km/standin/TimerResolution.h>
#include <km/verifier.h>
#include <wdm.h>

#include <mutex>
#include <unordered_map>

namespace core = tessel::core;

static_assert(sizeof(KTIMER) == 64, "KTIMER layout");

namespace
{

// Guards the scheduling fields of every KTIMER and its expiry. Taken before the dispatcher lock and
// the DPC queue's lock.
std::mutex& TimerLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// The armed timers and the expiry each one waits for, under TimerLock. An expiry that the clock has already
// taken off its schedule when the timer is cancelled finds its entry gone here, and so never touches a timer
// whose owner may have freed it as soon as KeCancelTimer returned.
std::unordered_map<PKTIMER, ULONGLONG>& ArmedTimers()
{
    static auto* armed = new std::unordered_map<PKTIMER, ULONGLONG>;
    return *armed;
}

ULONGLONG nextExpiry = 0;

core::DispatcherHeader* Header(PKTIMER timer)
{
    return reinterpret_cast<core::DispatcherHeader*>(&timer->Header);
}

void Expire(PKTIMER timer, ULONGLONG generation);

void ScheduleExpiry(PKTIMER timer, core::Time due)
{
    timer->DueTime.QuadPart = static_cast<ULONGLONG>(due);
    const ULONGLONG generation = ++nextExpiry;
    timer->Generation = generation;
    ArmedTimers()[timer] = generation;
    timer->ScheduleId = core::Clock::Get().Schedule(due, [timer, generation] { Expire(timer, generation); });
}

void Expire(PKTIMER timer, ULONGLONG generation)
{
    // All of the expiry happens under the timer lock, so that once KeCancelTimer (or KeSetTimerEx)
    // has returned the timer is no longer touched and its DPC, if it expired, is already queued.
    std::lock_guard lock(TimerLock());
    const auto armed = ArmedTimers().find(timer);
    if (armed == ArmedTimers().end() || armed->second != generation)
        return; // set again or cancelled since this expiry was scheduled
    ArmedTimers().erase(armed);
    PKDPC dpc = timer->Dpc;
    const auto due = static_cast<core::Time>(timer->DueTime.QuadPart);
    if (timer->Period > 0)
    {
        // A periodic timer keeps its cadence, except that one a whole period or more behind (set with a
        // due time in the past, such as an absolute 0, or expired late) starts a new period from now.
        // Queuing every missed period instead would put them all ahead of every other clock entry.
        const core::Time period = timer->Period * core::kTimePerMillisecond;
        const core::Time now = core::Clock::Get().Now();
        ScheduleExpiry(timer, due + period > now ? due + period : now + period);
    }
    else
        timer->ScheduleId = 0;
    core::SignalObject(Header(timer));
    if (dpc != nullptr)
    {
        const core::Time systemTime = core::Clock::Get().SystemTime();
        KeInsertQueueDpc(dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime & 0xFFFFFFFF)),
                         reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime >> 32)));
    }
}

// Unschedules the timer; true when it was queued.
bool Dequeue(PKTIMER timer)
{
    const bool queued = timer->ScheduleId != 0 && core::Clock::Get().Cancel(timer->ScheduleId);
    timer->ScheduleId = 0;
    ArmedTimers().erase(timer);
    return queued;
}

struct TimerResolution
{
    std::mutex mutex;
    ULONG active = 0;
    ULONG unmatchedReleases = 0;
    ULONG finest = 0;
};

TimerResolution& Resolution()
{
    static auto* resolution = new TimerResolution;
    return *resolution;
}

constexpr ULONG kDefaultResolution = core::kTimeIncrement;
constexpr ULONG kFinestResolution = 5'000;

} // namespace

extern "C"
{

    VOID NTAPI KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type)
    {
        *Timer = KTIMER{};
        core::InitializeTimerHeader(Header(Timer), Type == SynchronizationTimer);
    }

    VOID NTAPI KeInitializeTimer(PKTIMER Timer)
    {
        KeInitializeTimerEx(Timer, NotificationTimer);
    }

    BOOLEAN NTAPI KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc)
    {
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "KeSetTimerEx");
        core::Clock& clock = core::Clock::Get();
        const core::Time due = DueTime.QuadPart < 0 ? clock.Now() - DueTime.QuadPart
                                                    : clock.SystemTimeToInterruptTime(DueTime.QuadPart);
        std::lock_guard lock(TimerLock());
        const bool wasQueued = Dequeue(Timer);
        core::UnsignalObject(Header(Timer));
        Timer->Period = Period;
        Timer->Dpc = Dpc;
        ScheduleExpiry(Timer, due);
        return wasQueued ? TRUE : FALSE;
    }

    BOOLEAN NTAPI KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc)
    {
        return KeSetTimerEx(Timer, DueTime, 0, Dpc);
    }

    BOOLEAN NTAPI KeCancelTimer(PKTIMER Timer)
    {
        KmAssertIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer");
        std::lock_guard lock(TimerLock());
        return Dequeue(Timer) ? TRUE : FALSE;
    }

    BOOLEAN NTAPI KeReadStateTimer(PKTIMER Timer)
    {
        return core::ReadSignalState(Header(Timer)) > 0 ? TRUE : FALSE;
    }

    ULONG NTAPI ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution)
    {
        TimerResolution& r = Resolution();
        std::lock_guard lock(r.mutex);
        if (SetResolution)
        {
            const ULONG wanted = DesiredTime < kFinestResolution ? kFinestResolution : DesiredTime;
            r.finest = r.active == 0 || wanted < r.finest ? wanted : r.finest;
            ++r.active;
        }
        else if (r.active == 0)
        {
            ++r.unmatchedReleases;
        }
        else
        {
            --r.active;
        }
        return r.active == 0 || r.finest > kDefaultResolution ? kDefaultResolution : r.finest;
    }

    ULONG KmActiveTimerResolutionRequests(VOID)
    {
        std::lock_guard lock(Resolution().mutex);
        return Resolution().active;
    }

    ULONG KmUnmatchedTimerResolutionReleases(VOID)
    {
        std::lock_guard lock(Resolution().mutex);
        return Resolution().unmatchedReleases;
    }

} // extern "C"
