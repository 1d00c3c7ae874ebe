// Thread: a thread that is always created suspended, configured, and then resumed. LThreadWorker: the
// unit of background work that a threader runs.
#pragma once

#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"

#include <windows.h>

#include <cstdint>

namespace Vosk
{

class Thread
{
public:
    // Creates the thread suspended. When creation fails the handle stays null and every later operation
    // fails quietly.
    Thread(LPTHREAD_START_ROUTINE routine, void* parameter);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Closes the handle only: the thread is neither waited for nor ended.
    virtual ~Thread();

    DWORD Resume();
    // True once the thread's start routine has returned (a wait of 0 ms finds the handle signalled).
    bool IsFinished() const;
    // True when the thread ended within the time (INFINITE waits without limit).
    bool Wait(DWORD milliseconds) const;
    bool SetPriority(std::int32_t priority);
    // enable false switches dynamic priority boosting off.
    bool SetPriorityBoost(bool enable);

    HANDLE GetHandle() const { return m_handle; }
    DWORD GetId() const { return m_id; }

private:
    HANDLE m_handle = nullptr;
    DWORD m_id = 0;
};

class LThreadWorker : public virtual LRefCountedObject
{
public:
    // Runs on the threader's thread with its argument slot.
    virtual std::int32_t Run(ConstRCPtr<LRefCountedObject>& argument) = 0;
};

} // namespace Vosk
