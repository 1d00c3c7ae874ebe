/*
 * Hands calls from posting threads to one worker through a ring of entries guarded by lock_. Post
 * stores an entry and sets wake_; the worker takes entries from the front, runs each outside the
 * lock, and sets idle_ once none is left, which is what Drain waits for. A posted call must not
 * call Stop or Drain from the worker, since both would wait for that same call to end.
 */
#include "AsyncCallQueue.h"

namespace tessel::asio
{

AsyncCallQueue::~AsyncCallQueue()
{
    Stop();
}

bool AsyncCallQueue::Start()
{
    if (worker_)
        return true;
    head_ = 0;
    count_ = 0;
    stopRequest_ = false;
    wake_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Starts signalled, so Drain returns at once while nothing has been posted.
    idle_.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (wake_ && idle_)
        worker_.Reset(CreateThread(nullptr, 0, &AsyncCallQueue::WorkerMain, this, 0, nullptr));
    if (!worker_)
    {
        Stop();
        return false;
    }
    return true;
}

void AsyncCallQueue::Stop()
{
    if (worker_)
    {
        {
            CriticalSectionLock lock(lock_);
            stopRequest_ = true;
        }
        SetEvent(wake_.Get());
        // The worker may be inside a call into the device-control library: wait for it to return, so that
        // nothing runs on this queue's state (or in an unloaded module) afterwards.
        WaitForSingleObject(worker_.Get(), INFINITE);
        worker_.Reset();
    }
    wake_.Reset();
    idle_.Reset();
    head_ = 0;
    count_ = 0;
}

int AsyncCallQueue::Post(Function function, void* context, ULONG_PTR argument)
{
    if (!worker_)
        return kNotRunning;
    CriticalSectionLock lock(lock_);
    if (stopRequest_)
        return kNotRunning;
    if (count_ == kCapacity)
    {
        // The call runs here ahead of the sixteen still waiting, so posting order does not hold
        // for it.
        lock.Unlock();
        function(context, argument);
        return 0;
    }
    // The free slot lies count_ places after the head and wraps: head_ 14 and count_ 3 give 17 %
    // 16 = 1.
    entries_[(head_ + count_) % kCapacity] = Entry{function, context, argument};
    ++count_;
    ResetEvent(idle_.Get());
    lock.Unlock();
    SetEvent(wake_.Get());
    return 0;
}

void AsyncCallQueue::Drain()
{
    if (worker_)
        WaitForSingleObject(idle_.Get(), INFINITE);
}

DWORD WINAPI AsyncCallQueue::WorkerMain(LPVOID self)
{
    static_cast<AsyncCallQueue*>(self)->RunWorker();
    return 0;
}

void AsyncCallQueue::RunWorker()
{
    for (;;)
    {
        if (WaitForSingleObject(wake_.Get(), INFINITE) != WAIT_OBJECT_0)
            return;
        // Several posts can merge into one signal of the auto-reset wake_, so the ring is emptied
        // before the next wait.
        for (;;)
        {
            CriticalSectionLock lock(lock_);
            if (stopRequest_)
            {
                SetEvent(idle_.Get());
                return;
            }
            if (count_ == 0)
            {
                // Set under the lock, so that it cannot undo the reset made by a Post that has
                // just added an entry.
                SetEvent(idle_.Get());
                break;
            }
            const Entry entry = entries_[head_];
            entries_[head_] = Entry{};
            head_ = (head_ + 1) % kCapacity;
            --count_;
            lock.Unlock();
            entry.function(entry.context, entry.argument);
        }
    }
}

} // namespace tessel::asio
