#include "Streaming.h"

#include "DemoReport.h"

#include <core/Clock.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

namespace tessel::demo
{

namespace
{

// How long the host waits for a buffer switch the device has begun before it calls the stream stalled.
constexpr std::chrono::seconds kStallTimeout{10};

class Progress
{
public:
    Progress() : terminal_(isatty(STDOUT_FILENO) != 0) {}
    ~Progress()
    {
        if (terminal_ && shown_)
            std::cout << "\n";
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Show(double elapsed, double total, AsioHost& host, uint64_t halves)
    {
        const uint64_t switches = host.Switches();
        const uint64_t behind = halves > switches ? halves - switches : 0;
        const std::string line = ProgressLine(elapsed, total, switches, behind, host.Messages());
        // On a terminal one line is rewritten in place; elsewhere a line a second.
        if (terminal_)
        {
            std::cout << "\r" << line << std::flush;
        }
        else if (elapsed >= nextLine_ || elapsed >= total)
        {
            std::cout << line << "\n";
            nextLine_ = elapsed + 1.0;
        }
        shown_ = true;
    }

private:
    bool terminal_;
    bool shown_ = false;
    double nextLine_ = 0;
};

// Reads the device's position on a thread of its own. On the virtual clock a request from the driving
// thread that had to wait for the buffer-switch thread's request would move time on while it waits; a
// request from another thread just waits.
class PositionReader
{
public:
    explicit PositionReader(AsioHost& host) : host_(host), thread_([this] { Serve(); }) {}
    ~PositionReader()
    {
        {
            std::lock_guard guard(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PositionReader(const PositionReader&) = delete;
    PositionReader& operator=(const PositionReader&) = delete;

    std::optional<uint64_t> Halves()
    {
        std::unique_lock guard(lock_);
        requested_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !requested_; });
        return answer_;
    }

private:
    void Serve()
    {
        std::unique_lock guard(lock_);
        for (;;)
        {
            changed_.wait(guard, [&] { return requested_ || ending_; });
            if (ending_)
                return;
            guard.unlock();
            const std::optional<uint64_t> answer = host_.DeviceHalves();
            guard.lock();
            answer_ = answer;
            requested_ = false;
            changed_.notify_all();
        }
    }

    AsioHost& host_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool requested_ = false;
    bool ending_ = false;
    std::optional<uint64_t> answer_;
    std::thread thread_;
};

} // namespace

StreamOutcome StreamOnVirtualClock(AsioHost& host, double seconds)
{
    core::Clock& clock = core::Clock::Get();
    const core::Time start = clock.Now();
    const core::Time end = start + static_cast<core::Time>(seconds * core::kTimePerSecond);
    PositionReader positions(host);
    Progress progress;
    StreamOutcome outcome;
    double shown = -1;
    while (clock.Now() < end)
    {
        if (!clock.RunNext(end))
            clock.AdvanceTo(end);
        // A half the host hands back may let the driver complete the next one at once (it had the input
        // waiting), so the host is done only when the device has begun no half beyond the switches delivered.
        std::optional<uint64_t> begun = positions.Halves();
        for (;;)
        {
            if (!begun || !host.WaitForSwitches(*begun, kStallTimeout))
            {
                outcome.missed = begun && *begun > host.Switches() ? *begun - host.Switches() : 0;
                return outcome;
            }
            const std::optional<uint64_t> now = positions.Halves();
            if (now == begun)
                break;
            begun = now;
        }
        const double elapsed = double(clock.Now() - start) / core::kTimePerSecond;
        if (elapsed - shown >= 0.1 || clock.Now() >= end)
        {
            progress.Show(elapsed, seconds, host, *begun);
            shown = elapsed;
        }
    }
    outcome.flowing = true;
    return outcome;
}

StreamOutcome StreamInRealTime(AsioHost& host, double seconds)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto end = start + duration_cast<steady_clock::duration>(duration<double>(seconds));
    StreamOutcome outcome;
    {
        Progress progress;
        uint64_t lastSwitches = 0;
        auto lastProgressAt = start;
        for (auto now = start; now < end; now = steady_clock::now())
        {
            std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(100), end - now));
            const std::optional<uint64_t> halves = host.DeviceHalves();
            if (!halves)
                return outcome;
            progress.Show(duration<double>(steady_clock::now() - start).count(), seconds, host, *halves);
            if (host.Switches() != lastSwitches)
            {
                lastSwitches = host.Switches();
                lastProgressAt = steady_clock::now();
            }
            else if (steady_clock::now() - lastProgressAt > kStallTimeout)
            {
                return outcome;
            }
        }
    }

    const auto spacing = std::max<steady_clock::duration>(
        microseconds(300), duration_cast<steady_clock::duration>(
                               duration<double>(double(host.BufferFrames()) / host.Rate() / 3)));
    std::optional<uint64_t> missed;
    for (int i = 0; i < 10 && missed != 0; ++i)
    {
        const std::optional<uint64_t> halves = host.DeviceHalves();
        const uint64_t switches = host.Switches();
        if (halves)
            missed = std::min(missed.value_or(UINT64_MAX), *halves > switches ? *halves - switches : 0);
        std::this_thread::sleep_for(spacing);
    }
    outcome.missed = missed.value_or(0);
    outcome.flowing = true;
    return outcome;
}

} // namespace tessel::demo
