// Holds a kernel mutex for a scope (PASSIVE_LEVEL; the owner may take it again).
#pragma once

#include <wdm.h>

class KernelMutexHold
{
public:
    explicit KernelMutexHold(PKMUTEX mutex) : mutex_(mutex)
    {
        KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr);
    }
    ~KernelMutexHold() { KeReleaseMutex(mutex_, FALSE); }
    KernelMutexHold(const KernelMutexHold&) = delete;
    KernelMutexHold& operator=(const KernelMutexHold&) = delete;

private:
    PKMUTEX mutex_;
};
