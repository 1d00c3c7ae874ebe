// Mutex: the foundation's lock, a critical section that its owning thread may enter again; MutexLocker
// holds one for a scope.
#pragma once

#include <windows.h>

namespace Vosk
{

class Mutex
{
public:
    Mutex() { InitializeCriticalSection(&m_section); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    virtual ~Mutex() { DeleteCriticalSection(&m_section); }

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

class MutexLocker
{
public:
    explicit MutexLocker(Mutex& mutex) : m_mutex(mutex) { m_mutex.Enter(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;
    ~MutexLocker() { m_mutex.Leave(); }

private:
    Mutex& m_mutex;
};

// Locks a mutex that may be absent (null: no locking).
class OptionalMutexLocker
{
public:
    explicit OptionalMutexLocker(Mutex* mutex) : m_mutex(mutex)
    {
        if (m_mutex != nullptr)
        {
            m_mutex->Enter();
        }
    }
    OptionalMutexLocker(const OptionalMutexLocker&) = delete;
    OptionalMutexLocker& operator=(const OptionalMutexLocker&) = delete;
    ~OptionalMutexLocker()
    {
        if (m_mutex != nullptr)
        {
            m_mutex->Leave();
        }
    }

private:
    Mutex* m_mutex;
};

} // namespace Vosk
