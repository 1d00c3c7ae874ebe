/*
 * Shares each device period among the render and capture nodes. DistributePeriod writes the chunks
 * that are due into the engine's rings, passes input to the attached clients and answers how many
 * frames may pass before the next service. m_ActiveCount counts running stream nodes and attached
 * clients together: the first one starts the engine's streaming and the last one stops it. Locks
 * nest as list, active, node. Owners are called with the list lock held during a walk, so they
 * must not create or destroy nodes from there.
 */
#include "router/StreamRouter.h"

StreamRouter::StreamRouter(AudioEngine* engine)
    : m_Engine(engine), m_Sink(nullptr), m_ListLock(), m_ActiveLock(), m_ConfigLock(), m_Config(),
      m_Clients(nullptr), m_Streams(nullptr), m_ActiveCount(0)
{
    KeInitializeSpinLock(&m_ListLock);
    KeInitializeSpinLock(&m_ActiveLock);
    KeInitializeSpinLock(&m_ConfigLock);
    // The configuration is copied before the engine learns of the router, so a call from the
    // engine finds it filled in.
    m_Engine->GetConfig(&m_Config);
    m_Engine->SetRouter(this);
}

StreamRouter::~StreamRouter()
{
    m_Engine->SetRouter(nullptr);
}

VOID StreamRouter::SetSink(StreamRouterSink* sink)
{
    m_Sink = sink;
}

ULONG StreamRouter::ConfigId()
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    return m_Config.ConfigId;
}

VOID StreamRouter::GetConfig(DeviceConfigRecord* record)
{
    QueuedSpinLockGuard lock(&m_ConfigLock);
    *record = m_Config;
}

VOID StreamRouter::OnConfigurationChange(const DeviceConfigRecord& record)
{
    {
        // Stored before the nodes are visited, so DistributePeriod turns away periods that carry
        // the old id.
        QueuedSpinLockGuard lock(&m_ConfigLock);
        m_Config = record;
    }
    const LONG configId = static_cast<LONG>(record.ConfigId);
    QueuedSpinLockGuard listLock(&m_ListLock);
    for (StreamNode* node = m_Streams; node != nullptr; node = node->m_Next)
    {
        bool stale = false;
        {
            QueuedSpinLockGuard lock(&node->m_Lock);
            // Stopped nodes are passed over. A running one stays running but loses its position,
            // which belonged to the old rings.
            stale = node->m_Running && node->m_Generation != configId;
            if (stale)
            {
                node->m_Position = -1;
            }
        }
        // The owner is told after the node lock is released, because SetFormat takes that lock.
        if (stale)
        {
            node->Owner->OnConfigurationChanged(node, record.ConfigId);
        }
    }
    bool stopStreaming = false;
    for (ClientNode* node = m_Clients; node != nullptr; node = node->m_Next)
    {
        bool stale = false;
        {
            QueuedSpinLockGuard activeLock(&m_ActiveLock);
            {
                QueuedSpinLockGuard lock(&node->m_Lock);
                stale = node->m_Attached && node->m_Generation != configId;
            }
            if (stale)
            {
                // The call stands first in the expression: the other way round, a true
                // stopStreaming would skip the detach of later clients.
                stopStreaming = DetachStaleClient(node) || stopStreaming;
            }
        }
        if (stale)
        {
            node->Owner->OnConfigurationChanged(node, record.ConfigId);
        }
    }
    if (stopStreaming)
    {
        m_Engine->RequestStreaming(0);
    }
}

bool StreamRouter::DetachStaleClient(ClientNode* node)
{
    // Detached here, under the active lock the caller holds, because its owner can only reconfigure a
    // detached node and must not take the router's locks from inside the callback.
    node->SetAttached(false);
    // True when this was the last active node. The caller then stops streaming once its walk is
    // done.
    return InterlockedDecrement(&m_ActiveCount) == 0;
}

// Answers -1 when no node is active or the period belongs to another configuration, otherwise the
// frames until the next service, at least 1.
LONG StreamRouter::DistributePeriod(ULONG configId, PVOID* inputBuffers, ULONG frames, ULONG position,
                                    ULONG flags)
{
    {
        QueuedSpinLockGuard lock(&m_ActiveLock);
        if (m_ActiveCount == 0)
        {
            return -1;
        }
    }
    {
        QueuedSpinLockGuard lock(&m_ConfigLock);
        if (configId != m_Config.ConfigId)
        {
            return -1;
        }
    }
    // One second of frames; every client that needs service sooner lowers it.
    LONG result = static_cast<LONG>(m_Engine->GetRateInfo(nullptr, nullptr));
    const LONG generation = static_cast<LONG>(configId);
    const LONG judgeableLag = static_cast<LONG>(m_Engine->JudgeableLag());

    QueuedSpinLockGuard listLock(&m_ListLock);
    for (StreamNode* node = m_Streams; node != nullptr; node = node->m_Next)
    {
        // The action is chosen under the node lock and carried out after its release, since
        // ProcessStreamNode and the owners' calls back into the router take that lock again.
        enum class Action
        {
            None,
            Reconfigure,
            Process,
        } action = Action::None;
        bool repositioned = false;
        {
            QueuedSpinLockGuard lock(&node->m_Lock);
            if (!node->m_Running)
            {
                continue;
            }
            // Counts down whether or not a chunk is queued, and below zero it is the lag. After a
            // 480-frame chunk, periods of 128 leave 352, 224, 96 and -32, so the next chunk is due
            // in the fourth period with a lag of 32.
            node->m_FramesNeeded -= static_cast<LONG>(frames);
            if (node->m_Generation != generation)
            {
                // A stale node is reported again in each period until SetFormat gives it the new
                // generation.
                node->m_Position = -1;
                node->m_FramesNeeded = 0;
                action = Action::Reconfigure;
            }
            else
            {
                if (node->m_FramesNeeded < -judgeableLag)
                {
                    // The writer has fallen further behind than the rings can place its next chunk: every
                    // chunk at its position would be judged late, and a writer that cannot catch up in a
                    // burst would stay silent. The node starts afresh at the write-ahead position, as a new
                    // stream does, and the time it missed is reported as one loss. An unpositioned node
                    // only stops counting.
                    repositioned = node->m_Position >= 0;
                    node->m_Position = -1;
                    node->m_FramesNeeded = 0;
                }
                // The flag waits for TakeDiscontinuity, and a queued chunk is held back for this
                // period.
                if ((flags & PERIOD_FLAG_DISCONTINUITY) != 0)
                {
                    node->m_Discontinuity = true;
                }
                else if (node->m_Pending)
                {
                    // A new or restarted node takes its place from this period. With frames needed
                    // at 0, its chunk is written right away.
                    if (node->m_Position < 0)
                    {
                        node->m_Position = static_cast<LONG>(position);
                        node->m_FramesNeeded = 0;
                        result = 1;
                    }
                    if (node->m_FramesNeeded <= 0)
                    {
                        action = Action::Process;
                    }
                    else if (node->m_FramesNeeded < result)
                    {
                        result = node->m_FramesNeeded;
                    }
                }
            }
        }
        if (repositioned)
        {
            node->Owner->OnGlitch(node, 1);
        }
        if (action == Action::Reconfigure)
        {
            node->Owner->OnConfigurationChanged(node, configId);
        }
        else if (action == Action::Process)
        {
            // A chunk that is written clears m_Pending before the owner hears of it, so the owner
            // can hand over the next one from inside OnChunkConsumed.
            ProcessStreamNode(node, false);
            node->Owner->OnChunkConsumed(node);
        }
    }

    bool stopStreaming = false;
    for (ClientNode* node = m_Clients; node != nullptr; node = node->m_Next)
    {
        // Held for the whole step, callbacks included. A detach on another processor therefore
        // waits until delivery is over, and the ring can be freed after it. Owners must not attach
        // or detach a node from these callbacks, because that takes the same lock.
        QueuedSpinLockGuard activeLock(&m_ActiveLock);
        enum class Action
        {
            None,
            Reconfigure,
            Deliver,
        } action = Action::None;
        {
            QueuedSpinLockGuard lock(&node->m_Lock);
            if (!node->m_Attached)
            {
                continue;
            }
            if (node->m_Generation != generation)
            {
                // The node is detached before its owner is called, as Configure refuses an
                // attached node.
                action = Action::Reconfigure;
            }
            else if (node->m_WaitForPosition && node->m_Position < 0)
            {
                // Positioned now; data flows from the next period.
                node->m_Position = static_cast<LONG>(position);
            }
            else
            {
                action = Action::Deliver;
            }
        }
        if (action == Action::Reconfigure)
        {
            stopStreaming = DetachStaleClient(node) || stopStreaming;
            node->Owner->OnConfigurationChanged(node, configId);
        }
        else if (action == Action::Deliver)
        {
            // The period's flags reach the owner before the data they concern.
            if (flags != 0)
            {
                node->Owner->OnNotify(node, flags);
            }
            node->PushInput(frames, inputBuffers, configId);
            // Asked after the push, because the owner may have opened its next period from inside
            // OnPeriodComplete.
            const LONG lacking = node->FramesLacking();
            if (lacking < result)
            {
                result = lacking;
            }
        }
    }
    if (stopStreaming)
    {
        m_Engine->RequestStreaming(0);
    }
    return result < 1 ? 1 : result;
}

HRESULT StreamRouter::ProcessStreamNode(StreamNode* node, bool handedOverdue)
{
    // One write at a time for each node. Taking the flag also makes SetRunning wait until the
    // buffers are no longer in use.
    if (InterlockedExchange(&node->m_Busy, 1) != 0)
    {
        return E_FAIL;
    }
    LONG position = -1;
    LONG generation = -1;
    const VOID* const* buffers = nullptr;
    ULONG frames = 0;
    ULONG format = 0;
    ULONG channelCount = 0;
    ULONG firstChannel = 0;
    ULONG lag = 0;
    {
        // The fields are copied so that the write runs without the node lock; m_Busy protects the
        // buffers in the meantime.
        QueuedSpinLockGuard lock(&node->m_Lock);
        if (!node->m_Running)
        {
            InterlockedExchange(&node->m_Busy, 0);
            return E_FAIL;
        }
        // The chunk was due when frames needed reached 0: every frame of input since then is lag.
        lag = node->m_FramesNeeded < 0 ? static_cast<ULONG>(-node->m_FramesNeeded) : 0;
        position = node->m_Position;
        generation = node->m_Generation;
        buffers = node->m_Buffers;
        frames = node->m_Frames;
        format = node->m_Format;
        // Chunks that are not interleaved pass 0 here instead of their channel count.
        channelCount = node->m_Interleaved ? node->m_ChannelCount : 0;
        firstChannel = node->m_FirstChannel;
    }
    // Noted before the write, because the engine receives the position by address and can change
    // it.
    const bool positioned = position >= 0;
    const HRESULT status = m_Engine->WriteOutput(static_cast<ULONG>(generation), &position, buffers, frames,
                                                 format, channelCount, firstChannel, lag);
    // Given back before the owner is called. The node can be stopped from here on, which is why
    // m_Running is tested again below.
    InterlockedExchange(&node->m_Busy, 0);
    if (status == E_PENDING)
    {
        // A positioned write the engine refused belongs to a stale configuration: streaming restarts. An
        // unpositioned node only waits for its first period.
        if (positioned)
        {
            m_Engine->RequestStreaming(2);
        }
        return status;
    }
    if (status == ENGINE_CHUNK_LATE)
    {
        node->Owner->OnGlitch(node, 1);
    }
    QueuedSpinLockGuard lock(&node->m_Lock);
    if (status == ENGINE_CHUNK_LATE && handedOverdue && node->m_Running)
    {
        // The writer handed this chunk after it was due, and it came too late for its place: the writer is
        // behind the device, and at its own pace every chunk at its position would come too late. The node
        // starts afresh, and the chunk waits for the write-ahead position of the next period.
        node->m_Position = -1;
        node->m_FramesNeeded = 0;
        return E_PENDING;
    }
    // Adding to the old value, not replacing it, keeps the overshoot: -32 plus a 480-frame chunk
    // gives 448, so periods that do not divide the chunk cause no drift. Other results, failures
    // included, also use up the chunk.
    node->m_FramesNeeded += static_cast<LONG>(frames);
    node->m_Pending = false;
    // A node stopped during the write keeps the -1 that SetRunning gave it.
    if (node->m_Running)
    {
        node->m_Position = position;
    }
    return status;
}

StreamNode* StreamRouter::CreateStreamNode(StreamNodeOwner* owner)
{
    StreamNode* node = new StreamNode(owner);
    // The class's operator new answers null when the pool is exhausted, and the constructor is
    // then skipped.
    if (node == nullptr)
    {
        return nullptr;
    }
    QueuedSpinLockGuard lock(&m_ListLock);
    node->m_Next = m_Streams;
    m_Streams = node;
    return node;
}

VOID StreamRouter::DestroyStreamNode(StreamNode* node)
{
    // Stopping waits for a write in progress. Unlinking under the list lock then waits for a walk
    // in progress, so nothing in the router still holds the node when it is deleted.
    StopStreamNode(node);
    {
        QueuedSpinLockGuard lock(&m_ListLock);
        for (StreamNode** link = &m_Streams; *link != nullptr; link = &(*link)->m_Next)
        {
            if (*link == node)
            {
                *link = node->m_Next;
                break;
            }
        }
    }
    delete node;
}

HRESULT StreamRouter::SetStreamBuffer(StreamNode* node, const VOID* const* buffers, ULONG frames)
{
    QueuedSpinLockGuard lock(&node->m_Lock);
    if (node->m_Pending)
    {
        return E_FAIL;
    }
    // Only the pointer is kept: the array and the buffers must stay valid until the chunk is
    // consumed. A frame count of 0 keeps the previous size.
    node->m_Buffers = buffers;
    if (frames != 0)
    {
        node->m_Frames = frames;
    }
    return S_OK;
}

// Hands over the chunk set by SetStreamBuffer and starts the node if it is stopped. E_PENDING
// means the chunk is queued and OnChunkConsumed will follow; other results come at once, without
// that callback.
HRESULT StreamRouter::StartStreamNode(StreamNode* node)
{
    bool running = false;
    {
        QueuedSpinLockGuard lock(&node->m_Lock);
        if (node->m_Pending)
        {
            return E_FAIL;
        }
        running = node->m_Running;
    }
    if (!running)
    {
        LONG count = 0;
        {
            // The running state and the count change under one lock, so a stop on another
            // processor sees both or neither.
            QueuedSpinLockGuard activeLock(&m_ActiveLock);
            node->SetRunning(true);
            {
                QueuedSpinLockGuard lock(&node->m_Lock);
                node->m_Position = -1;
            }
            count = InterlockedIncrement(&m_ActiveCount);
        }
        // Later nodes find the engine already streaming.
        if (count == 1)
        {
            m_Engine->RequestStreaming(1);
        }
    }
    LONG framesNeeded = 0;
    {
        QueuedSpinLockGuard lock(&node->m_Lock);
        framesNeeded = node->m_FramesNeeded;
    }
    // The chunk is already due, so it is tried at once. A node just started has no position, and
    // when the engine answers E_PENDING its chunk is queued for the next period.
    if (framesNeeded <= 0)
    {
        const HRESULT status = ProcessStreamNode(node, true);
        if (status != E_PENDING)
        {
            return status;
        }
    }
    QueuedSpinLockGuard lock(&node->m_Lock);
    node->m_Pending = true;
    return E_PENDING;
}

HRESULT StreamRouter::StopStreamNode(StreamNode* node)
{
    LONG count = 0;
    {
        QueuedSpinLockGuard activeLock(&m_ActiveLock);
        // Tested under the active lock, so two stops at the same time lower the count only once.
        if (!node->IsRunning())
        {
            return 1;
        }
        node->SetRunning(false);
        count = InterlockedDecrement(&m_ActiveCount);
    }
    if (count == 0)
    {
        m_Engine->RequestStreaming(0);
    }
    return S_OK;
}

ClientNode* StreamRouter::CreateClientNode(ClientNodeOwner* owner)
{
    // Makes the kind of node that waits for a position. Other client nodes enter the list through
    // AddClientNode.
    ClientNode* node = new AsioClientNode(owner);
    if (node != nullptr)
    {
        AddClientNode(node);
    }
    return node;
}

VOID StreamRouter::AddClientNode(ClientNode* node)
{
    QueuedSpinLockGuard lock(&m_ListLock);
    node->m_Next = m_Clients;
    m_Clients = node;
}

VOID StreamRouter::UnlinkClientNode(ClientNode* node)
{
    QueuedSpinLockGuard lock(&m_ListLock);
    for (ClientNode** link = &m_Clients; *link != nullptr; link = &(*link)->m_Next)
    {
        if (*link == node)
        {
            *link = node->m_Next;
            return;
        }
    }
}

VOID StreamRouter::DestroyClientNode(ClientNode* node)
{
    // The order matters: detaching ends delivery, unlinking hides the node from later walks, and
    // only then can the ring and the node be freed.
    AttachClient(node, false);
    UnlinkClientNode(node);
    node->ReleaseRing();
    delete node;
}

VOID StreamRouter::ReleaseClientNode(ClientNode* node)
{
    AttachClient(node, false);
    UnlinkClientNode(node);
    node->ClearFields();
    node->ReleaseRing();
    delete node;
}

HRESULT StreamRouter::AttachClient(ClientNode* node, bool attach)
{
    if (node->IsAttached() == attach)
    {
        // Already in the state asked for, so the active count must not change.
        return 1;
    }
    if (attach)
    {
        ULONG rateIndex = 0;
        m_Engine->GetRateInfo(nullptr, &rateIndex);
        DeviceConfigRecord config;
        GetConfig(&config);
        // A buffer below the minimum for the current rate is refused, for example 64 frames where
        // the table asks for 128. So is a rate index outside the table.
        if (config.MinClientBufferFrames == nullptr || rateIndex >= config.SampleRateCount ||
            node->BufferFrames() < config.MinClientBufferFrames[rateIndex])
        {
            return E_FAIL;
        }
    }
    LONG count = 0;
    {
        // DistributePeriod takes the same lock, so it cannot meet an attached client that is not
        // counted yet.
        QueuedSpinLockGuard lock(&m_ActiveLock);
        node->SetAttached(attach);
        count = attach ? InterlockedIncrement(&m_ActiveCount) : InterlockedDecrement(&m_ActiveCount);
    }
    if (attach)
    {
        // The first active node starts streaming. One that joins others passes 2, the same request
        // ProcessStreamNode makes to restart it.
        m_Engine->RequestStreaming(count == 1 ? 1 : 2);
    }
    else if (count == 0)
    {
        m_Engine->RequestStreaming(0);
    }
    return S_OK;
}

VOID StreamRouter::NotifySampleRateApplied(ULONG configId, ULONG rate)
{
    UNREFERENCED_PARAMETER(configId);
    if (m_Sink != nullptr)
    {
        m_Sink->OnSampleRateApplied(rate);
    }
}

bool StreamRouter::IsRunning()
{
    // Read without the active lock: the engine asks under its config lock, which lies inside the router's.
    return ReadAcquire(&m_ActiveCount) != 0;
}

bool StreamRouter::IsActive()
{
    return IsRunning();
}

VOID StreamRouter::Notify(ULONG code, ULONG value1, ULONG value2)
{
    UNREFERENCED_PARAMETER(value1);
    UNREFERENCED_PARAMETER(value2);
    // The sink is called before the list lock is taken; the node owners below are called with it
    // held.
    if (m_Sink != nullptr)
    {
        m_Sink->OnRouterConfigurationChanged(code);
    }
    QueuedSpinLockGuard lock(&m_ListLock);
    for (StreamNode* node = m_Streams; node != nullptr; node = node->m_Next)
    {
        node->Owner->OnNotify(code);
    }
    // Stream owners hear every code, client owners only a failed start.
    if (code != ROUTER_NOTIFY_START_FAILED)
    {
        return;
    }
    // The clients that wait for periods get none.
    for (ClientNode* node = m_Clients; node != nullptr; node = node->m_Next)
    {
        if (node->IsAttached())
        {
            node->Owner->OnNotify(node, CLIENT_NOTIFY_START_FAILED);
        }
    }
}

HRESULT StreamRouter::WriteOutput(LONG* position, const VOID* const* buffers, ULONG frames, ULONG format,
                                  ULONG channelCount, ULONG firstChannel, ULONG lag)
{
    // Uses the router's current configuration id, where ProcessStreamNode passes the node's own
    // generation. ConfigId releases its lock before the engine is entered.
    return m_Engine->WriteOutput(ConfigId(), position, buffers, frames, format, channelCount, firstChannel,
                                 lag);
}

ULONG StreamRouter::RequestSampleRate(ULONG* configId, ULONG rateIndex)
{
    // While a node is active the rate stays as it is: the request is dropped and the current rate
    // answered, so the caller must compare the result with what it asked for.
    if (IsActive())
    {
        return m_Engine->GetRateInfo(configId, nullptr);
    }
    return m_Engine->RequestSampleRate(configId, rateIndex);
}
