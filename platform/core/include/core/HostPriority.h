// The order in which the host runs the stand-in's threads, following Windows: interrupt and DPC work (the
// clock's thread, which plays the timer and the host controller, and the DPC processors) before every thread,
// and real-time threads (time-critical ones and those of a multimedia task) before normal ones. Where the
// host grants real-time scheduling these are SCHED_FIFO priorities; without the privilege every thread stays
// in the normal class and the order is the host's own.
#pragma once

namespace tessel::core
{

enum class HostPriority
{
    Normal,
    RealTime,
    Dispatch,
};

// Moves the calling thread into the class.
void SetHostPriority(HostPriority priority);

} // namespace tessel::core
