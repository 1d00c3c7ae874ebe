// What the host scheduler makes of a thread, for tests of the order the stand-in gives its threads.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <thread>

namespace tessel::testing
{

struct HostClass
{
    int policy;
    int priority;
};

inline HostClass HostClassOfThisThread()
{
    HostClass hostClass{-1, -1};
    sched_param current{};
    pthread_getschedparam(pthread_self(), &hostClass.policy, &current);
    hostClass.priority = current.sched_priority;
    return hostClass;
}

// Whether this process may use real-time scheduling (probed on a thread of its own).
inline bool HostAllowsRealTime()
{
    bool allowed = false;
    std::thread(
        [&]
        {
            sched_param probe{};
            probe.sched_priority = sched_get_priority_min(SCHED_FIFO);
            allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &probe) == 0;
        })
        .join();
    return allowed;
}

} // namespace tessel::testing
