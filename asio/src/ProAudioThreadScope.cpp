#include "ProAudioThreadScope.h"

#include "Win32Objects.h"

#include <windows.h>

#include <avrt.h>
#include <mmsystem.h>

namespace tessel::asio
{

namespace
{

using SetCharacteristicsFunction = HANDLE(WINAPI*)(LPCSTR, LPDWORD);
using SetPriorityFunction = BOOL(WINAPI*)(HANDLE, AVRT_PRIORITY);

// What the live buffer-switch threads of the process share: their number and the scheduler library, loaded by
// the first and freed by the last. Threads of several driver objects start and end at once, so every change
// takes the lock.
class SchedulerModule
{
public:
    SchedulerModule() = default;
    SchedulerModule(const SchedulerModule&) = delete;
    SchedulerModule& operator=(const SchedulerModule&) = delete;

    static SchedulerModule& Instance()
    {
        static SchedulerModule module;
        return module;
    }

    // Counts a thread; answers the scheduler's two functions, or nulls without the library.
    void Enter(SetCharacteristicsFunction& setCharacteristics, SetPriorityFunction& setPriority)
    {
        CriticalSectionLock lock(lock_);
        if (threads_++ == 0)
        {
            timeBeginPeriod(1);
            library_ = LoadLibraryA("avrt.dll");
            if (library_ != nullptr)
            {
                setCharacteristics_ = reinterpret_cast<SetCharacteristicsFunction>(
                    reinterpret_cast<void (*)()>(GetProcAddress(library_, "AvSetMmThreadCharacteristicsA")));
                setPriority_ = reinterpret_cast<SetPriorityFunction>(
                    reinterpret_cast<void (*)()>(GetProcAddress(library_, "AvSetMmThreadPriority")));
            }
        }
        setCharacteristics = setCharacteristics_;
        setPriority = setPriority_;
    }

    void Leave()
    {
        CriticalSectionLock lock(lock_);
        if (--threads_ == 0)
        {
            if (library_ != nullptr)
                FreeLibrary(library_);
            library_ = nullptr;
            setCharacteristics_ = nullptr;
            setPriority_ = nullptr;
            timeEndPeriod(1);
        }
    }

private:
    CriticalSection lock_;
    int threads_ = 0;
    HMODULE library_ = nullptr;
    SetCharacteristicsFunction setCharacteristics_ = nullptr;
    SetPriorityFunction setPriority_ = nullptr;
};

} // namespace

ProAudioThreadScope::ProAudioThreadScope()
{
    SetCharacteristicsFunction setCharacteristics = nullptr;
    SetPriorityFunction setPriority = nullptr;
    SchedulerModule::Instance().Enter(setCharacteristics, setPriority);
    if (setCharacteristics != nullptr && setPriority != nullptr)
    {
        DWORD taskIndex = 0;
        task_ = setCharacteristics("Pro Audio", &taskIndex);
        if (task_ != nullptr)
            setPriority(task_, AVRT_PRIORITY_HIGH);
    }
    else
    {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }
}

ProAudioThreadScope::~ProAudioThreadScope()
{
    SchedulerModule::Instance().Leave();
}

} // namespace tessel::asio
