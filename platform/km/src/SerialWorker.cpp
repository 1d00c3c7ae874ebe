#include <core/Clock.h>
#include <km/standin/SerialWorker.h>

namespace core = tessel::core;

namespace tessel::km
{

void SerialWorker::Queue(std::function<void()> work)
{
    core::Clock& clock = core::Clock::Get();
    std::unique_lock lock(mutex_);
    if (!clock.IsVirtual())
    {
        MoveToRealQueue();
        realQueue_.push_back(std::move(work));
        WakeRealWorker();
        return;
    }
    virtualQueue_.push_back(std::move(work));
    if (!virtualBusy_ && !virtualKickScheduled_)
    {
        virtualKickScheduled_ = true;
        lock.unlock();
        ScheduleVirtualKick();
    }
}

// Under mutex_, in real time: work queued in virtual time that no driving thread ran goes to the thread, in
// its order and before any work queued since.
void SerialWorker::MoveToRealQueue()
{
    for (auto& work : virtualQueue_)
        realQueue_.push_back(std::move(work));
    virtualQueue_.clear();
}

void SerialWorker::WakeRealWorker()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { RealLoop(); });
    work_.notify_one();
}

void SerialWorker::RealLoop()
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        work_.wait(lock, [&] { return !realQueue_.empty(); });
        std::function<void()> work = std::move(realQueue_.front());
        realQueue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

void SerialWorker::ScheduleVirtualKick()
{
    core::Clock& clock = core::Clock::Get();
    clock.Schedule(clock.Now(), [this] { VirtualKick(); });
}

void SerialWorker::VirtualKick()
{
    std::unique_lock lock(mutex_);
    virtualKickScheduled_ = false;
    if (!core::Clock::Get().IsVirtual())
    {
        // Real time came back before the driving thread ran the work, and this kick runs on the clock's
        // thread: work run here would stop the clock for as long as it waits. The thread takes it.
        MoveToRealQueue();
        if (!realQueue_.empty())
            WakeRealWorker();
        return;
    }
    if (virtualBusy_ || virtualQueue_.empty())
        return;
    std::function<void()> work = std::move(virtualQueue_.front());
    virtualQueue_.pop_front();
    virtualBusy_ = true;
    lock.unlock();
    work();
    lock.lock();
    virtualBusy_ = false;
    if (!virtualQueue_.empty() && !virtualKickScheduled_)
    {
        virtualKickScheduled_ = true;
        lock.unlock();
        ScheduleVirtualKick();
    }
}

} // namespace tessel::km
