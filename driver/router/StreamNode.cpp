/*
 * Keeps the state of one render pin's chunk for StreamRouter, which reads and changes the fields
 * directly. m_Lock guards the fields, while m_Busy marks a write that goes on after the lock is
 * released. A position of -1 means that the node has no place in the rings yet.
 */
#include "router/StreamNode.h"

#include "engine/QueuedSpinLock.h"

StreamNode::StreamNode(StreamNodeOwner* owner)
    : Owner(owner), Magic(ENGINE_NODE_MAGIC), m_Lock(), m_Busy(0), m_Generation(-1), m_Running(false),
      m_Buffers(nullptr), m_Frames(0), m_Format(0), m_ChannelCount(0), m_Interleaved(false),
      m_FirstChannel(0), m_Position(-1), m_FramesNeeded(0), m_Pending(false), m_Discontinuity(false),
      m_Next(nullptr)
{
    KeInitializeSpinLock(&m_Lock);
}

VOID StreamNode::SetFormat(LONG generation, ULONG format, ULONG channelCount, bool interleaved,
                           ULONG firstChannel)
{
    QueuedSpinLockGuard lock(&m_Lock);
    m_Generation = generation;
    m_Format = format;
    m_ChannelCount = channelCount;
    m_Interleaved = interleaved;
    m_FirstChannel = firstChannel;
}

VOID StreamNode::SetRunning(bool running)
{
    // Once a stop has passed this wait, no earlier write is still reading the pin's buffers, and a
    // later one finds m_Running false.
    while (InterlockedExchange(&m_Busy, 1) != 0)
    {
        // A write of this node is in progress on another processor; it is short.
    }
    {
        QueuedSpinLockGuard lock(&m_Lock);
        m_Running = running;
        if (!running)
        {
            m_Position = -1;
            m_FramesNeeded = 0;
            m_Pending = false;
        }
    }
    InterlockedExchange(&m_Busy, 0);
}

bool StreamNode::IsRunning()
{
    QueuedSpinLockGuard lock(&m_Lock);
    return m_Running;
}

// Reading clears the flag, so one discontinuity is reported once.
bool StreamNode::TakeDiscontinuity()
{
    QueuedSpinLockGuard lock(&m_Lock);
    const bool flag = m_Discontinuity;
    m_Discontinuity = false;
    return flag;
}

LONG StreamNode::Position()
{
    QueuedSpinLockGuard lock(&m_Lock);
    return m_Position;
}
