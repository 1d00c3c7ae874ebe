/*
 * Turns the device's input into periods for one client: PushInput fills the client's current
 * buffers first, puts what is left into the ring, and only counts what the ring cannot hold.
 * NextBuffer closes a full period, opens the next and drains that backlog into it. A node is
 * configured while detached, and NextBuffer must open a period before input goes straight to the
 * client. m_Lock guards the fields and is released before the owner is called, so the owner can
 * call NextBuffer from inside OnPeriodComplete.
 */
#include "router/ClientNode.h"

#include "PoolTags.h"
#include "engine/ChannelRuns.h"
#include "engine/QueuedSpinLock.h"
#include "UlongMath.h"

namespace
{

// Counts the channels that are not reserved. The comparison keeps the unsigned difference from
// wrapping: groups of 8 channels with 2 reserved and 2 channels with 2 reserved give 6.
ULONG LiveInputChannels(const ChannelGroup* groups, ULONG count)
{
    ULONG live = 0;
    for (ULONG g = 0; g < count; ++g)
    {
        if (groups[g].ChannelCount > groups[g].ReservedChannelCount)
        {
            live += groups[g].ChannelCount - groups[g].ReservedChannelCount;
        }
    }
    return live;
}

} // namespace

// m_Ring takes the address of m_RingAllocator, so the allocator must stay declared before it in
// the class. No period is open yet, and NextBuffer fails until Configure has set a format.
ClientNode::ClientNode(ClientNodeOwner* owner)
    : Owner(owner), Magic(ENGINE_NODE_MAGIC), PositionCounter(0), m_Lock(), m_PushLock(), m_Generation(-1),
      m_Attached(false), m_ClientBuffers(), m_BufferFrames(0), m_ClientFormat(0), m_ChannelCount(0),
      m_ExplicitChannels(false), m_FirstChannel(0), m_Position(-1), m_Filled(CLIENT_NO_PERIOD),
      m_RingAllocator(NonPagedPool, TagClientRing), m_Ring(&m_RingAllocator, 1), m_Next(nullptr),
      m_InputGroups(), m_InputGroupCount(0), m_RingGroups(), m_RingGroupCount(0), m_WaitForPosition(false),
      m_DroppedFrames(0)
{
    KeInitializeSpinLock(&m_Lock);
    KeInitializeSpinLock(&m_PushLock);
}

VOID ClientNode::SetAttached(bool attached)
{
    QueuedSpinLockGuard lock(&m_Lock);
    m_Attached = attached;
    // Attaching resets nothing, so buffers handed over by NextBuffer beforehand stay in place.
    // After a detach, CLIENT_NO_PERIOD compares as full, which keeps PushInput from writing into
    // the client's old buffers.
    if (!attached)
    {
        m_Filled = CLIENT_NO_PERIOD;
        m_Ring.Reset();
        m_DroppedFrames = 0;
        m_Position = -1;
        PositionCounter = 0;
    }
}

HRESULT ClientNode::Configure(const DeviceConfigRecord& record, ULONG bufferFrames, ULONG bytesPerSample,
                              ULONG channelCount, ULONG firstChannel)
{
    QueuedSpinLockGuard lock(&m_Lock);
    if (m_Attached)
    {
        return E_FAIL;
    }
    m_Generation = static_cast<LONG>(record.ConfigId);
    // The size is stored minus one: 2 bytes give 0x80000001, 3 give 0x80000002. The top bit keeps
    // even the 1-byte format nonzero, and NextBuffer relies on that to tell a configured node.
    m_ClientFormat = ((bytesPerSample - 1) & 3) | 0x80000000;
    m_BufferFrames = bufferFrames;
    m_InputGroupCount = Smaller(record.InputGroupCount, MAX_CHANNEL_GROUPS);
    for (ULONG g = 0; g < m_InputGroupCount; ++g)
    {
        m_InputGroups[g] = record.InputGroups[g];
    }
    m_ExplicitChannels = channelCount != 0;
    m_ChannelCount = channelCount != 0 ? channelCount : record.InputChannelCount;
    m_FirstChannel = firstChannel;

    // The ring has the same layout as the client's buffers, one group per buffer, so m_RingGroups
    // also describes the target of direct delivery in PushInput.
    if (m_ExplicitChannels)
    {
        m_RingGroups[0] = {m_ClientFormat, m_ChannelCount, 0, 0};
        m_RingGroupCount = 1;
    }
    else
    {
        m_RingGroupCount = Smaller(m_ChannelCount, MAX_CHANNEL_GROUPS);
        for (ULONG c = 0; c < m_RingGroupCount; ++c)
        {
            m_RingGroups[c] = {m_ClientFormat, 1, 0, 0};
        }
    }
    // Small clients still get a ring of 388 frames: a 64-frame buffer asks for 388, a 512-frame
    // buffer for 512.
    const ULONG ringFrames = bufferFrames > MinRingFrames ? bufferFrames : MinRingFrames;
    m_DroppedFrames = 0;
    return m_Ring.Configure(ringFrames, m_RingGroupCount, m_RingGroups, 1);
}

HRESULT ClientNode::PushInput(ULONG frames, PVOID const* inputBuffers, ULONG configId)
{
    bool completed = false;
    bool overflowed = false;
    {
        // Held across the callbacks below, so two pushes cannot report their periods out of order.
        // NextBuffer does not take this lock and can run inside them.
        QueuedSpinLockGuard pushLock(&m_PushLock);
        {
            QueuedSpinLockGuard lock(&m_Lock);
            if (static_cast<LONG>(configId) != m_Generation)
            {
                return E_FAIL;
            }
            // With every input channel reserved there is nothing to deliver. A client without
            // channels passes, because it only counts frames.
            if (m_ChannelCount != 0 && LiveInputChannels(m_InputGroups, m_InputGroupCount) == 0)
            {
                return S_FALSE;
            }
            if (inputBuffers == nullptr || !m_Attached)
            {
                return E_FAIL;
            }
            if (frames == 0)
            {
                return S_OK;
            }
            const ChannelGroupList inputGroups = {m_InputGroupCount, m_InputGroups};
            // Also true when no period is open, since CLIENT_NO_PERIOD is the largest ULONG.
            const bool wasFull = m_Filled >= m_BufferFrames;
            ULONG taken = 0;
            if (!wasFull)
            {
                // With a 256-frame buffer, 200 filled and 100 arriving, 56 go to the client and
                // the other 44 to the ring.
                taken = Smaller(frames, m_BufferFrames - m_Filled);
                if (m_ChannelCount != 0)
                {
                    // Straight from the packets into the client's buffers.
                    const ChannelGroupList clientGroups = {m_RingGroupCount, m_RingGroups};
                    DeliverGroups(taken, m_ChannelCount, inputGroups, inputBuffers, m_FirstChannel,
                                  clientGroups, m_ClientBuffers, m_Filled);
                }
                m_Filled += taken;
                completed = m_Filled >= m_BufferFrames;
            }
            const ULONG rest = frames - taken;
            if (m_Filled >= m_BufferFrames && rest != 0)
            {
                if (m_ChannelCount == 0)
                {
                    m_DroppedFrames += rest;
                }
                else
                {
                    const ULONG free = m_Ring.FreeFrames(m_Ring.RingLength());
                    ULONG kept = rest;
                    // The ring keeps the earlier frames and the excess is only counted: 100 left
                    // over with 60 free keeps 60 and adds 40 to the dropped count, so the client's
                    // timing still includes them.
                    if (rest > free)
                    {
                        m_DroppedFrames += rest - free;
                        overflowed = true;
                        kept = free;
                    }
                    if (kept != 0)
                    {
                        m_Ring.Write(kept, FALSE, 0, inputGroups, inputBuffers, m_FirstChannel,
                                     m_ChannelCount, taken);
                    }
                }
            }
            // The period was already full, or none was open, before this input came. Such a client
            // is prompted again at each push; a node that waits for a position is told only when a
            // period fills.
            if (wasFull && !m_WaitForPosition)
            {
                completed = true;
            }
        }
        if (overflowed)
        {
            Owner->OnNotify(this, CLIENT_NOTIFY_OVERFLOW);
        }
        if (completed)
        {
            Owner->OnPeriodComplete(this);
        }
    }
    return S_OK;
}

HRESULT ClientNode::NextBuffer(PVOID const* buffers, ULONG bufferFrames)
{
    bool complete = false;
    {
        QueuedSpinLockGuard lock(&m_Lock);
        // Tested against the old size, before bufferFrames can change it. A node without an open
        // period passes.
        if (m_ClientFormat == 0 || m_Filled < m_BufferFrames)
        {
            return E_FAIL;
        }
        if (bufferFrames != 0)
        {
            m_BufferFrames = bufferFrames;
        }
        for (ULONG b = 0; b < m_RingGroupCount; ++b)
        {
            m_ClientBuffers[b] = buffers != nullptr ? buffers[b] : nullptr;
        }
        // One frame of the ring stays unused, so a length of 389 with 300 free holds 88.
        const ULONG ringFill =
            m_ChannelCount == 0 ? 0 : m_Ring.RingLength() - 1 - m_Ring.FreeFrames(m_Ring.RingLength());
        const ULONG available = ringFill + m_DroppedFrames;
        if (available == 0)
        {
            m_Filled = 0;
        }
        else
        {
            // With a 256-frame buffer, 200 in the ring and 100 dropped, 300 are available: the
            // period completes at once, 200 come from the ring, 56 are made up from the dropped
            // count and 44 stay counted.
            complete = m_BufferFrames <= available;
            const ULONG surplus = complete ? available - m_BufferFrames : 0;
            const ULONG fromRing = Smaller(m_BufferFrames, ringFill);
            if (m_ChannelCount == 0)
            {
                m_DroppedFrames = surplus;
                m_Filled = available - surplus;
            }
            else
            {
                m_Ring.Read(m_ClientBuffers, fromRing);
                m_Filled = fromRing;
                if (ringFill == fromRing && m_DroppedFrames != 0)
                {
                    // Frames that were counted but not kept make up the rest of the period.
                    m_Filled = available - surplus;
                    m_DroppedFrames = surplus;
                }
            }
        }
    }
    // Called without the lock, since the owner may call NextBuffer again from here and so work
    // through a backlog of several periods.
    if (complete)
    {
        Owner->OnPeriodComplete(this);
    }
    return S_OK;
}

VOID ClientNode::ReleaseRing()
{
    QueuedSpinLockGuard lock(&m_Lock);
    m_Ring.Release();
}

// With the format zeroed, NextBuffer fails until the node is configured again. The ring and the
// group tables are left alone.
VOID ClientNode::ClearFields()
{
    QueuedSpinLockGuard lock(&m_Lock);
    m_Generation = -1;
    m_BufferFrames = 0;
    m_ClientFormat = 0;
    m_ChannelCount = 0;
    m_FirstChannel = 0;
    m_Filled = CLIENT_NO_PERIOD;
    m_DroppedFrames = 0;
    for (ULONG b = 0; b < MAX_CHANNEL_GROUPS; ++b)
    {
        m_ClientBuffers[b] = nullptr;
    }
}

bool ClientNode::IsAttached()
{
    QueuedSpinLockGuard lock(&m_Lock);
    return m_Attached;
}

ULONG ClientNode::BufferFrames()
{
    QueuedSpinLockGuard lock(&m_Lock);
    return m_BufferFrames;
}

ULONG ClientNode::Filled()
{
    QueuedSpinLockGuard lock(&m_Lock);
    return m_Filled;
}

ULONG ClientNode::DroppedFrames()
{
    QueuedSpinLockGuard lock(&m_Lock);
    return m_DroppedFrames;
}

ULONG ClientNode::RingFill()
{
    QueuedSpinLockGuard lock(&m_Lock);
    // A ring of length 0 must answer 0, or the subtraction would wrap.
    return m_Ring.RingLength() == 0 ? 0 : m_Ring.RingLength() - 1 - m_Ring.FreeFrames(m_Ring.RingLength());
}

LONG ClientNode::FramesLacking()
{
    QueuedSpinLockGuard lock(&m_Lock);
    LONG lacking = 0;
    // An open period of 256 with 200 filled lacks 56. Once it is full, the next period is
    // measured: with 100 frames waiting it lacks 156. A larger backlog turns the signed difference
    // negative and answers 1.
    if (m_Filled < m_BufferFrames)
    {
        lacking = static_cast<LONG>(m_BufferFrames - m_Filled);
    }
    else
    {
        const ULONG ringFill = m_ChannelCount == 0 || m_Ring.RingLength() == 0
                                   ? 0
                                   : m_Ring.RingLength() - 1 - m_Ring.FreeFrames(m_Ring.RingLength());
        lacking = static_cast<LONG>(m_BufferFrames) - static_cast<LONG>(ringFill + m_DroppedFrames);
    }
    return lacking < 1 ? 1 : lacking;
}

ULONG ClientNode::Backlog()
{
    QueuedSpinLockGuard lock(&m_Lock);
    // A full period already belongs to the client and counts as 0, as does a node without a
    // period.
    const ULONG open = m_Filled < m_BufferFrames ? m_Filled : 0;
    const ULONG ringFill =
        m_Ring.RingLength() == 0 ? 0 : m_Ring.RingLength() - 1 - m_Ring.FreeFrames(m_Ring.RingLength());
    return open + ringFill + m_DroppedFrames;
}

LONG ClientNode::Position()
{
    QueuedSpinLockGuard lock(&m_Lock);
    return m_Position;
}

VOID ClientNode::SetPosition(LONG position)
{
    QueuedSpinLockGuard lock(&m_Lock);
    m_Position = position;
}

AsioClientNode::AsioClientNode(ClientNodeOwner* owner) : ClientNode(owner), m_AttachFlag(0)
{
    // Makes the router position this node before it delivers, and keeps PushInput from repeating
    // the completion of a full period.
    m_WaitForPosition = true;
}

VOID AsioClientNode::SetAttached(bool attached)
{
    // Taken before the base class takes m_Lock, so one attach or detach ends before the next
    // begins.
    while (InterlockedExchange(&m_AttachFlag, 1) != 0)
    {
        // Another processor is attaching or detaching this node; it is short.
    }
    ClientNode::SetAttached(attached);
    InterlockedExchange(&m_AttachFlag, 0);
}
