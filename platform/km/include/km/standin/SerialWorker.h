// A worker that runs queued work one piece at a time, in order, at PASSIVE_LEVEL. In real time it is a thread
// of its own; in virtual time the driving thread runs the work, still one piece at a time: work queued while
// another piece waits (and so lets the driving thread run the scheduler) starts only after that one has
// returned. Work queued in virtual time and not yet run when real time resumes goes to the thread.
//
// The system's work items run on one; the Plug and Play manager has its own, so that a removal waiting for a
// driver's work items never waits behind them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tessel::km
{

class SerialWorker
{
public:
    // A worker lives for the process (its thread outlives static destruction): it belongs to an object made
    // with new and never deleted.
    SerialWorker() = default;
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void Queue(std::function<void()> work);

private:
    void MoveToRealQueue();
    void WakeRealWorker();
    void RealLoop();
    void ScheduleVirtualKick();
    void VirtualKick();

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void()>> realQueue_;
    std::thread thread_;
    std::deque<std::function<void()>> virtualQueue_;
    bool virtualBusy_ = false;
    bool virtualKickScheduled_ = false;
};

} // namespace tessel::km
