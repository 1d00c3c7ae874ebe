// Runs calls that must not block the caller (device-parameter sends) on a worker thread of its own, in the
// order they were posted. A full queue degrades to calling on the caller's thread.
#pragma once

#include "Win32Objects.h"

#include <windows.h>

#include <cstddef>

namespace tessel::asio
{

class AsyncCallQueue
{
public:
    using Function = void (*)(void* context, ULONG_PTR argument);

    static constexpr std::size_t kCapacity = 16;
    // Post's answer when the worker is not running.
    static constexpr int kNotRunning = 22;

    AsyncCallQueue() = default;
    ~AsyncCallQueue();
    AsyncCallQueue(const AsyncCallQueue&) = delete;
    AsyncCallQueue& operator=(const AsyncCallQueue&) = delete;

    // Creates the worker; false (and nothing left behind) when that fails. True when it already runs.
    bool Start();
    // Ends the worker and waits for it, however long the call it is running takes; pending calls are dropped.
    void Stop();
    // 0 when the call was queued or, with the queue full, run at once; kNotRunning when the worker is not
    // running.
    int Post(Function function, void* context, ULONG_PTR argument);
    // Returns when every call posted before it has run.
    void Drain();

private:
    struct Entry
    {
        Function function;
        void* context;
        ULONG_PTR argument;
    };

    static DWORD WINAPI WorkerMain(LPVOID self);
    void RunWorker();

    CriticalSection lock_;
    Entry entries_[kCapacity] = {};
    std::size_t head_ = 0;  // next entry to run
    std::size_t count_ = 0; // entries waiting
    bool stopRequest_ = false;
    UniqueHandle wake_; // auto-reset: calls are waiting or stop was requested
    UniqueHandle idle_; // manual-reset: nothing waits and nothing runs
    UniqueHandle worker_;
};

} // namespace tessel::asio
