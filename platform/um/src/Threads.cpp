// kernel32 threads on the core's thread objects: a thread handle is signalled when the thread ends, and the
// driver can reference it like any thread object.
#include "Handles.h"
#include "LastError.h"

#include <core/HostPriority.h>
#include <processthreadsapi.h>
#include <winerror.h>
#include <winnt.h>

#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace tessel;
using namespace tessel::um;

namespace
{

// The start of a thread created suspended waits until its suspend count reaches 0.
struct Launch
{
    std::mutex mutex;
    std::condition_variable resumed;
    DWORD suspendCount = 0;
};

struct ThreadRecord
{
    std::shared_ptr<Launch> launch; // only while the thread has not started its routine
    int priority = THREAD_PRIORITY_NORMAL;
    bool boostDisabled = false;
};

std::mutex& RecordLock()
{
    static std::mutex lock;
    return lock;
}

// Keyed by thread id; entries of ended threads stay, as small as they are, since a handle may still ask.
std::map<uint64_t, ThreadRecord>& Records()
{
    static std::map<uint64_t, ThreadRecord> records;
    return records;
}

bool IsValidPriority(int priority)
{
    return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
           priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

// The host scheduler follows the calling thread's priority where the system allows it: time-critical runs in
// the real-time class, every other priority in the normal one.
void ApplyHostPriority(int priority)
{
    core::SetHostPriority(priority == THREAD_PRIORITY_TIME_CRITICAL ? core::HostPriority::RealTime
                                                                    : core::HostPriority::Normal);
}

} // namespace

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                                      LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (lpStartAddress == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    auto launch = std::make_shared<Launch>();
    launch->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // The routine needs its own id to drop the launch record; the id is known only once the object exists.
    auto id = std::make_shared<uint64_t>(0);
    auto idReady = std::make_shared<std::promise<void>>();
    std::shared_future<void> idKnown = idReady->get_future().share();
    core::ObjectRef<core::ThreadBody> thread = core::StartThread(
        [=]() -> uint32_t
        {
            idKnown.wait();
            {
                std::unique_lock lock(launch->mutex);
                launch->resumed.wait(lock, [&] { return launch->suspendCount == 0; });
            }
            {
                std::lock_guard lock(RecordLock());
                Records()[*id].launch.reset();
            }
            return lpStartAddress(lpParameter);
        });
    *id = thread->id;
    {
        std::lock_guard lock(RecordLock());
        Records()[*id].launch = launch;
    }
    idReady->set_value();
    if (lpThreadId != nullptr)
        *lpThreadId = static_cast<DWORD>(thread->id);
    return core::InsertHandle(thread.get(), THREAD_ALL_ACCESS);
}

extern "C" DWORD WINAPI ResumeThread(HANDLE hThread)
{
    auto thread = Reference<core::ThreadBody>(hThread, THREAD_ALL_ACCESS, &core::ThreadObjectType);
    if (!thread)
        return static_cast<DWORD>(-1);
    std::shared_ptr<Launch> launch;
    {
        std::lock_guard lock(RecordLock());
        auto it = Records().find(thread->id);
        if (it != Records().end())
            launch = it->second.launch;
    }
    if (launch == nullptr)
        return 0; // running or ended: never suspended
    std::lock_guard lock(launch->mutex);
    const DWORD previous = launch->suspendCount;
    if (launch->suspendCount > 0 && --launch->suspendCount == 0)
        launch->resumed.notify_all();
    return previous;
}

extern "C" HANDLE WINAPI GetCurrentThread(void)
{
    return kCurrentThread;
}

extern "C" DWORD WINAPI GetCurrentThreadId(void)
{
    return static_cast<DWORD>(core::CurrentThread()->id);
}

extern "C" DWORD WINAPI GetThreadId(HANDLE Thread)
{
    auto thread = Reference<core::ThreadBody>(Thread, 0, &core::ThreadObjectType);
    return thread ? static_cast<DWORD>(thread->id) : 0;
}

// The priority is recorded for the thread; the host scheduler follows it for the calling thread, and for a
// thread created suspended when it starts.
extern "C" BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
{
    auto thread = Reference<core::ThreadBody>(hThread, THREAD_ALL_ACCESS, &core::ThreadObjectType);
    if (!thread)
        return FALSE;
    if (!IsValidPriority(nPriority))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    {
        std::lock_guard lock(RecordLock());
        Records()[thread->id].priority = nPriority;
    }
    if (thread.get() == core::CurrentThread())
        ApplyHostPriority(nPriority);
    return TRUE;
}

extern "C" int WINAPI GetThreadPriority(HANDLE hThread)
{
    auto thread = Reference<core::ThreadBody>(hThread, THREAD_ALL_ACCESS, &core::ThreadObjectType);
    if (!thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lock(RecordLock());
    return Records()[thread->id].priority;
}

extern "C" BOOL WINAPI SetThreadPriorityBoost(HANDLE hThread, BOOL bDisablePriorityBoost)
{
    auto thread = Reference<core::ThreadBody>(hThread, THREAD_ALL_ACCESS, &core::ThreadObjectType);
    if (!thread)
        return FALSE;
    std::lock_guard lock(RecordLock());
    Records()[thread->id].boostDisabled = bDisablePriorityBoost != FALSE;
    return TRUE;
}

extern "C" BOOL WINAPI GetThreadPriorityBoost(HANDLE hThread, PBOOL pDisablePriorityBoost)
{
    if (pDisablePriorityBoost == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto thread = Reference<core::ThreadBody>(hThread, THREAD_ALL_ACCESS, &core::ThreadObjectType);
    if (!thread)
        return FALSE;
    std::lock_guard lock(RecordLock());
    *pDisablePriorityBoost = Records()[thread->id].boostDisabled ? TRUE : FALSE;
    return TRUE;
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    if (lpExitCode == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto thread = Reference<core::ThreadBody>(hThread, THREAD_ALL_ACCESS, &core::ThreadObjectType);
    if (!thread)
        return FALSE;
    *lpExitCode = thread->exitCode.load();
    return TRUE;
}

extern "C" HANDLE WINAPI GetCurrentProcess(void)
{
    return kCurrentProcess;
}

extern "C" DWORD WINAPI GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}
