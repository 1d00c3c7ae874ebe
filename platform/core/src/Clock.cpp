/*
 * Keeps a time in 100-ns units and runs callbacks when they fall due, in either real or virtual
 * time. In real time a background thread sleeps until the earliest entry and runs it; in virtual
 * time that thread stands idle, and the thread that entered virtual time runs entries itself and
 * moves the time forward. Both modes share one queue, so entries survive a switch. Callbacks run
 * with the mutex released and may therefore schedule or cancel others.
 */
#include <core/Clock.h>
#include <core/FatalStop.h>
#include <core/HostPriority.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tessel::core
{

namespace
{
// The interrupt time when the stand-in starts: a machine that has been up for a minute.
constexpr Time kStartOffset = 60 * kTimePerSecond;
// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr Time kUnixEpochAsSystemTime = 116'444'736'000'000'000;

// Converts to 100-ns units, dropping any remainder: 1 ms becomes 10,000.
Time ToTime(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::duration<Time, std::ratio<1, 10'000'000>>>(d).count();
}
} // namespace

// The mutex guards the queue, the id counter, the driving thread and the grace period. The atomics
// are written under it too, except for their initial values, but can be read without it.
struct Clock::State
{
    using Key = std::pair<Time, ScheduleId>;

    mutable std::mutex mutex;
    std::condition_variable wake; // the real-time clock thread
    // Ordered by due time and then by id, so entries due at the same moment run in the order they
    // were scheduled.
    std::map<Key, std::function<void()>> entries;
    // Leads from an id to its due time, which Cancel needs to build the key for entries. Both maps
    // must gain and lose an id under the same lock.
    std::unordered_map<ScheduleId, Time> dueOf;
    ScheduleId nextId = 1;
    std::atomic<uint64_t> scheduleCount{0};

    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    std::atomic<Time> realOffset{kStartOffset}; // Now() = realOffset + (steady now - origin) in real time
    std::atomic<bool> isVirtual{false};
    std::atomic<Time> virtualNow{0};
    std::thread::id drivingThread;
    std::chrono::milliseconds virtualWaitGrace{5000};

    std::thread thread;

    std::chrono::steady_clock::time_point SteadyAt(Time time) const
    {
        // Keep far-off due times representable.
        constexpr Time kCentury = 100LL * 365 * 24 * 3600 * kTimePerSecond;
        // A century is about 3.15e18 ns, which still fits a signed 64-bit nanosecond count (about
        // 9.2e18). A wait cut short by this limit does no harm, as Run compares the due time
        // again.
        Time fromOrigin = std::min(time - realOffset, kCentury);
        return origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<Time, std::ratio<1, 10'000'000>>(fromOrigin));
    }

    Time RealNow() const
    {
        return realOffset.load(std::memory_order_acquire) + ToTime(std::chrono::steady_clock::now() - origin);
    }

    // Real time: runs entries as they come due, until the clock is destroyed. The thread plays the machine's
    // timer and its devices, so it runs before every thread, as interrupts do.
    void Run()
    {
        SetHostPriority(HostPriority::Dispatch);
        std::unique_lock lock(mutex);
        for (;;)
        {
            if (isVirtual || entries.empty())
            {
                // No predicate is needed: after any wake-up, even a spurious one, the loop checks
                // the mode and the queue afresh.
                wake.wait(lock);
                continue;
            }
            auto first = entries.begin();
            Time due = first->first.first;
            if (due > RealNow())
            {
                // A notification ends this wait early when an earlier entry arrives or the mode
                // changes. Cancel does not notify, so the thread may wake for an entry that is
                // gone and simply looks at the new first one.
                wake.wait_until(lock, SteadyAt(due));
                continue;
            }
            // The entry leaves both maps before its callback starts, so a Cancel from then on
            // returns false.
            std::function<void()> callback = std::move(first->second);
            dueOf.erase(first->first.second);
            entries.erase(first);
            lock.unlock();
            callback();
            // Destroys the callback's captures while the mutex is free, since their destructors
            // may call back into the clock.
            callback = nullptr;
            lock.lock();
        }
    }
};

Clock& Clock::Get()
{
    // Immortal, like the stand-in's other process-wide services: its thread may still be running a
    // callback while the process exits.
    static Clock* clock = new Clock;
    return *clock;
}

Clock::Clock() : state_(new State)
{
    auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
    // Now() already starts at kStartOffset, so that amount is subtracted here; the base plus Now()
    // then gives the wall-clock time.
    systemTimeBase_ =
        kUnixEpochAsSystemTime +
        std::chrono::duration_cast<std::chrono::duration<Time, std::ratio<1, 10'000'000>>>(sinceUnixEpoch)
            .count() -
        kStartOffset;
}

Time Clock::Now() const
{
    // Lock-free: the performance counter is read on every USB frame.
    if (state_->isVirtual.load(std::memory_order_acquire))
        return state_->virtualNow.load(std::memory_order_acquire);
    return state_->RealNow();
}

ScheduleId Clock::Schedule(Time due, std::function<void()> callback)
{
    ScheduleId id;
    bool wakeThread;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
        // The thread needs waking only if the new entry becomes the first. If it sleeps until 500,
        // an entry due at 300 wakes it, while one due at 500 or 700 does not.
        wakeThread =
            !state_->isVirtual && (state_->entries.empty() || due < state_->entries.begin()->first.first);
        state_->entries.emplace(State::Key{due, id}, std::move(callback));
        state_->dueOf.emplace(id, due);
        state_->scheduleCount.fetch_add(1, std::memory_order_release);
        // The thread is started by the first entry scheduled in real time; a clock used purely in
        // virtual time never has one.
        if (!state_->isVirtual && !state_->thread.joinable())
            state_->thread = std::thread([s = state_] { s->Run(); });
    }
    if (wakeThread)
        state_->wake.notify_all();
    return id;
}

// Returns true if the entry was still queued, and its callback will then not run. False means the
// id is unknown or its callback was already taken out to run; the call does not wait for that
// callback to finish.
bool Clock::Cancel(ScheduleId id)
{
    std::lock_guard lock(state_->mutex);
    auto it = state_->dueOf.find(id);
    if (it == state_->dueOf.end())
        return false;
    state_->entries.erase(State::Key{it->second, id});
    state_->dueOf.erase(it);
    return true;
}

std::optional<Time> Clock::NextDue() const
{
    std::lock_guard lock(state_->mutex);
    if (state_->entries.empty())
        return std::nullopt;
    return state_->entries.begin()->first.first;
}

bool Clock::IsVirtual() const
{
    return state_->isVirtual.load(std::memory_order_acquire);
}

bool Clock::IsDrivingThread() const
{
    if (!IsVirtual())
        return false;
    // The mode may have changed since the unlocked check, and drivingThread may be read only under
    // the mutex, so both are tested again here.
    std::lock_guard lock(state_->mutex);
    return state_->isVirtual && state_->drivingThread == std::this_thread::get_id();
}

void Clock::EnterVirtualTime(std::chrono::milliseconds virtualWaitGrace)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->isVirtual)
            FatalStop("clock: virtual time entered twice");
        // Virtual time continues from the current real time. It must be stored before isVirtual is
        // set, because Now() reads the two without the lock and takes virtualNow as soon as it
        // sees the flag.
        state_->virtualNow = state_->RealNow();
        state_->drivingThread = std::this_thread::get_id();
        state_->virtualWaitGrace = virtualWaitGrace;
        state_->isVirtual.store(true, std::memory_order_release);
    }
    state_->wake.notify_all();
}

void Clock::LeaveVirtualTime()
{
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->isVirtual)
            FatalStop("clock: leaving virtual time that was not entered");
        if (state_->drivingThread != std::this_thread::get_id())
            FatalStop("clock: virtual time left by a thread that does not drive it");
        // Chosen so that real time goes on from the virtual time reached. With virtualNow at 900 s
        // and 10 s passed since origin, the offset becomes 890 s and RealNow() gives 900 s.
        state_->realOffset.store(state_->virtualNow -
                                     ToTime(std::chrono::steady_clock::now() - state_->origin),
                                 std::memory_order_release);
        state_->drivingThread = {};
        state_->isVirtual.store(false, std::memory_order_release);
        // Entries added in virtual time did not start the thread, so it may have to be started now
        // for those left over.
        if (!state_->entries.empty() && !state_->thread.joinable())
            state_->thread = std::thread([s = state_] { s->Run(); });
    }
    state_->wake.notify_all();
}

// Runs at most one entry, the earliest, and returns false if none is due by limit. Time moves to
// the entry's due time before its callback runs, so the callback sees that time in Now().
bool Clock::RunNext(Time limit)
{
    std::function<void()> callback;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->isVirtual || state_->drivingThread != std::this_thread::get_id())
            FatalStop("clock: virtual time is moved only by its driving thread");
        if (state_->entries.empty())
            return false;
        auto first = state_->entries.begin();
        Time due = first->first.first;
        if (due > limit)
            return false;
        // An overdue entry does not turn time back: at 100, an entry due at 80 runs with the time
        // still 100.
        if (due > state_->virtualNow)
            state_->virtualNow.store(due, std::memory_order_release);
        callback = std::move(first->second);
        state_->dueOf.erase(first->first.second);
        state_->entries.erase(first);
    }
    callback();
    return true;
}

// The limit is worked out anew for each entry. When going to 200, if a callback moves time to 250,
// an entry due at 230 runs as well.
void Clock::AdvanceTo(Time time)
{
    // A callback that waits moves time on; what falls due meanwhile runs too, since time never
    // goes back.
    while (RunNext(std::max(time, Now())))
    {
    }
    std::lock_guard lock(state_->mutex);
    // Covers the stretch after the last entry that ran, or the whole way if none was due. Time
    // that a callback has already moved further is left alone.
    if (time > state_->virtualNow)
        state_->virtualNow.store(time, std::memory_order_release);
}

// Counts calls to Schedule and is not lowered when entries run or are cancelled, so a changed
// value between two reads means something was scheduled.
uint64_t Clock::ScheduleCount() const
{
    return state_->scheduleCount.load(std::memory_order_acquire);
}

std::chrono::milliseconds Clock::VirtualWaitGrace() const
{
    std::lock_guard lock(state_->mutex);
    return state_->virtualWaitGrace;
}

// Uses the present real-time offset, which LeaveVirtualTime changes, so a result should not be
// kept across that call.
std::chrono::steady_clock::time_point Clock::ToSteady(Time time) const
{
    std::lock_guard lock(state_->mutex);
    return state_->SteadyAt(time);
}

} // namespace tessel::core
