/*
 * Moves the calling thread between the ordinary scheduling class and the two lowest SCHED_FIFO
 * levels.
 */
#include <core/HostPriority.h>

#include <pthread.h>
#include <sched.h>

namespace tessel::core
{

void SetHostPriority(HostPriority priority)
{
    sched_param wanted{};
    if (priority == HostPriority::Normal)
    {
        int policy = SCHED_OTHER;
        sched_param current{};
        // A thread already in the ordinary class is left alone. The zeroed parameters fit, as
        // SCHED_OTHER requires priority 0.
        if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 && policy != SCHED_OTHER)
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &wanted);
        return;
    }
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    // Dispatch sits one level higher, so it preempts the other real-time threads.
    wanted.sched_priority = priority == HostPriority::Dispatch ? lowest + 1 : lowest;
    // Refused without the privilege: the thread then keeps its class.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted);
}

} // namespace tessel::core
