#include "AsyncCallQueue.h"

#include <initializer_list>

namespace tessel::asio
{

AsyncCallQueue::AsyncCallQueue()
{
    InitializeCriticalSection(&lock_);
}

AsyncCallQueue::~AsyncCallQueue()
{
    Stop();
    DeleteCriticalSection(&lock_);
}

bool AsyncCallQueue::Start()
{
    if (worker_ != nullptr)
        return true;
    head_ = 0;
    count_ = 0;
    stopRequest_ = false;
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    idle_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (wake_ != nullptr && idle_ != nullptr)
        worker_ = CreateThread(nullptr, 0, &AsyncCallQueue::WorkerMain, this, 0, nullptr);
    if (worker_ == nullptr)
    {
        Stop();
        return false;
    }
    return true;
}

void AsyncCallQueue::Stop()
{
    if (worker_ != nullptr)
    {
        EnterCriticalSection(&lock_);
        stopRequest_ = true;
        LeaveCriticalSection(&lock_);
        SetEvent(wake_);
        // The worker may be inside a call into the device-control library: wait for it to return, so that
        // nothing runs on this queue's state (or in an unloaded module) afterwards.
        WaitForSingleObject(worker_, INFINITE);
        CloseHandle(worker_);
        worker_ = nullptr;
    }
    for (HANDLE* event : {&wake_, &idle_})
    {
        if (*event != nullptr)
        {
            CloseHandle(*event);
            *event = nullptr;
        }
    }
    head_ = 0;
    count_ = 0;
}

int AsyncCallQueue::Post(Function function, void* context, ULONG_PTR argument)
{
    if (worker_ == nullptr)
        return kNotRunning;
    EnterCriticalSection(&lock_);
    if (stopRequest_)
    {
        LeaveCriticalSection(&lock_);
        return kNotRunning;
    }
    if (count_ == kCapacity)
    {
        LeaveCriticalSection(&lock_);
        function(context, argument);
        return 0;
    }
    entries_[(head_ + count_) % kCapacity] = Entry{function, context, argument};
    ++count_;
    ResetEvent(idle_);
    LeaveCriticalSection(&lock_);
    SetEvent(wake_);
    return 0;
}

void AsyncCallQueue::Drain()
{
    if (worker_ != nullptr)
        WaitForSingleObject(idle_, INFINITE);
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
        if (WaitForSingleObject(wake_, INFINITE) != WAIT_OBJECT_0)
            return;
        for (;;)
        {
            EnterCriticalSection(&lock_);
            if (stopRequest_)
            {
                SetEvent(idle_);
                LeaveCriticalSection(&lock_);
                return;
            }
            if (count_ == 0)
            {
                SetEvent(idle_);
                LeaveCriticalSection(&lock_);
                break;
            }
            const Entry entry = entries_[head_];
            entries_[head_] = Entry{};
            head_ = (head_ + 1) % kCapacity;
            --count_;
            LeaveCriticalSection(&lock_);
            entry.function(entry.context, entry.argument);
        }
    }
}

} // namespace tessel::asio
