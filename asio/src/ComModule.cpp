#include "ComModule.h"

#include <atomic>

namespace tessel::asio
{

namespace
{
// Hosts lock and unlock the server from any thread, so both counters are atomic.
std::atomic<LONG> g_activeObjects{0};
std::atomic<LONG> g_serverLocks{0};
std::atomic<LONG> g_moduleThreads{0};
} // namespace

void CountActiveObject()
{
    ++g_activeObjects;
}

void UncountActiveObject()
{
    --g_activeObjects;
}

LONG ActiveObjectCount()
{
    return g_activeObjects;
}

void CountModuleThread()
{
    ++g_moduleThreads;
}

void UncountModuleThread()
{
    --g_moduleThreads;
}

LONG ModuleThreadCount()
{
    return g_moduleThreads;
}

void AddServerLock(bool lock)
{
    g_serverLocks += lock ? 1 : -1;
}

LONG ServerLockCount()
{
    return g_serverLocks;
}

} // namespace tessel::asio
