// Holds a kernel mutex for a scope (PASSIVE_LEVEL; the owner may take it again).
#pragma once

#include <wdm.h>

class KernelMutexHold
{
public:
    explicit KernelMutexHold(PKMUTEX mutex) : m_mutex(mutex)
    {
        KeWaitForSingleObject(m_mutex, Executive, KernelMode, FALSE, nullptr);
    }
    ~KernelMutexHold() { KeReleaseMutex(m_mutex, FALSE); }
    KernelMutexHold(const KernelMutexHold&) = delete;
    KernelMutexHold& operator=(const KernelMutexHold&) = delete;

private:
    PKMUTEX m_mutex;
};
