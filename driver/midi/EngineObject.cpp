/*
 * Connects client endpoints with the MIDI device side in both directions. An output endpoint
 * starts itself on a write and passes the bytes on; the releases of queued pieces come back
 * through OnOutputComplete, which tells the writer when the last one is in. Device events enter at
 * DeliverInput and end in the reader's callback or in the endpoint's queue. Separate locks cover
 * the endpoint lists, the running counts, the configuration, each endpoint's running flag and each
 * output's write records. EnsureRunning is called when the total of running endpoints leaves or
 * reaches zero.
 */
#include "midi/EngineObject.h"

#include <new>

#include "midi/MidiDeviceSide.h"
#include "engine/QueuedSpinLock.h"
#include "PoolTags.h"

// ---- MidiEndpoint ----

template <class Endpoint, class Callbacks>
MidiEndpoint<Endpoint, Callbacks>::MidiEndpoint(EngineObject* engine, Callbacks* callbacks, ULONG port)
    : m_Generation(-1), m_PortIndex(port), m_Running(false), m_Private(false), m_Magic(MidiEndpointMagic),
      m_Lock(0), m_Engine(engine), m_Callbacks(callbacks), m_Next(nullptr)
{
    KeInitializeSpinLock(&m_Lock);
}

template <class Endpoint, class Callbacks> bool MidiEndpoint<Endpoint, Callbacks>::IsRunning()
{
    QueuedSpinLockGuard guard(&m_Lock);
    return m_Running;
}

// IsRunning is defined in this source file, so both endpoint kinds are instantiated here for
// callers in other translation units.
template class MidiEndpoint<MidiOutputEndpoint, MidiWriterCallbacks>;
template class MidiEndpoint<MidiInputEndpoint, MidiReaderCallbacks>;

// ---- MidiOutputEndpoint ----

MidiOutputEndpoint::MidiOutputEndpoint(EngineObject* engine, MidiWriterCallbacks* callbacks, ULONG port)
    : MidiEndpoint(engine, callbacks, port), m_LastTimeStamp(0), m_LastData(nullptr),
      m_LastLength(0), m_WriterContext{0, nullptr}, m_PendingWrites(nullptr), m_FreeWrites(nullptr),
      m_WriteLock(0)
{
    KeInitializeSpinLock(&m_WriteLock);
}

MidiOutputEndpoint::~MidiOutputEndpoint()
{
    auto freeList = [](MidiWriteRecord* list)
    {
        while (list != nullptr)
        {
            MidiWriteRecord* next = list->Next;
            ExFreePoolWithTag(list, TagObject);
            list = next;
        }
    };
    freeList(m_PendingWrites);
    freeList(m_FreeWrites);
    m_Magic = 0;
}

HRESULT MidiOutputEndpoint::Write(LONGLONG timeStamp, const UCHAR* data, ULONG length)
{
    m_LastTimeStamp = timeStamp;
    m_LastData = data;
    m_LastLength = length;
    // This check only avoids needless calls: StartOutputEndpoint tests the flag again under the
    // locks, so two first writes at once count the endpoint once.
    if (!IsRunning())
    {
        m_Engine->StartOutputEndpoint(this);
    }
    return m_Engine->DeviceSide()->Write(m_Generation, m_PortIndex, timeStamp, data, length, this);
}

// ---- MidiInputEndpoint ----

MidiInputEndpoint::MidiInputEndpoint(EngineObject* engine, MidiReaderCallbacks* callbacks, ULONG port)
    : MidiEndpoint(engine, callbacks, port), m_Parser(this)
{
}

LONG MidiInputEndpoint::Read(LONGLONG* timeStamp, UCHAR* buffer, ULONG size, bool* isShort)
{
    const LONG result = m_Queue.Dequeue(timeStamp, buffer, size, isShort);
    // An empty queue is not an error to the caller: it becomes 0 bytes with time stamp 0. Other
    // results, including errors, pass through unchanged.
    if (result == E_FAIL)
    {
        *timeStamp = 0;
        return 0;
    }
    return result;
}

void MidiInputEndpoint::Receive(LONGLONG timeStamp, const MidiEvent& event)
{
    const ULONG count = MidiEventByteCount(event.Code);
    if (count == 0)
    {
        return;
    }
    // These codes carry raw bytes of a MIDI stream. The parser keeps state between events and
    // hands finished messages back through DeliverMessage, so 90 3C 40 followed by 3E 41 gives a
    // second message 90 3E 41.
    if (event.Code >= 0x89 && event.Code <= 0x8B)
    {
        m_Parser.Feed(timeStamp, event.Bytes, count);
        return;
    }
    // Codes 4 to 7 carry system exclusive, except code 5 with a one-byte system common message.
    const bool complete =
        event.Code < 4 || event.Code > 7 || (event.Code == 5 && event.Bytes[0] != MidiSysExEnd);
    // For example, code 9 with 90 3C 40 is complete, and so is code 5 with F6, while code 5 with
    // F7 is passed on as the last piece of a system exclusive.
    DeliverMessage(timeStamp, event.Bytes, count, complete);
}

void MidiInputEndpoint::DeliverMessage(LONGLONG timeStamp, const UCHAR* bytes, ULONG count, bool complete)
{
    const bool hadData = m_Queue.HasReadableData();
    // The reader is offered a message directly only while the queue is empty. Once something waits
    // there, later messages have to queue behind it, or they would overtake it.
    if (m_Queue.IsEmpty() && m_Callbacks->OnMidiInput(this, timeStamp, bytes, count, complete) == 0)
    {
        return;
    }
    m_Queue.Enqueue(timeStamp, bytes, count, complete);
    // The reader is told only when the queue turns from unreadable to readable, so several
    // messages arriving before a read cause one call. After that call the reader should read until
    // nothing is left.
    if (!hadData && m_Queue.HasReadableData())
    {
        m_Callbacks->OnDataAvailable(this);
    }
}

// ---- EngineObject ----

EngineObject::EngineObject(MidiDeviceSide* deviceSide)
    : m_Config{}, m_DeviceSide(deviceSide), m_Inputs(nullptr), m_Outputs(nullptr), m_RunningOutputs(0),
      m_RunningInputs(0), m_PrivateOutputs(0), m_PrivateInputs(0), m_RunningPrivateOutputs(0),
      m_RunningPrivateInputs(0), m_InputPortCount(0), m_OutputPortCount(0), m_ListLock(0), m_RunningLock(0),
      m_ConfigLock(0)
{
    // The locks must be ready before AttachEngine, because from then on the device side knows this
    // object and can call its methods.
    KeInitializeSpinLock(&m_ListLock);
    KeInitializeSpinLock(&m_RunningLock);
    KeInitializeSpinLock(&m_ConfigLock);
    m_DeviceSide->AttachEngine(this);
    m_DeviceSide->GetPortCounts(&m_InputPortCount, &m_OutputPortCount);
    m_DeviceSide->GetMidiConfig(&m_Config);
}

EngineObject::~EngineObject()
{
    m_DeviceSide->DetachEngine();
}

ULONG EngineObject::ConfigId()
{
    QueuedSpinLockGuard guard(&m_ConfigLock);
    return m_Config.ConfigId;
}

void EngineObject::GetPortCounts(ULONG* inputs, ULONG* outputs) const
{
    *inputs = m_InputPortCount;
    *outputs = m_OutputPortCount;
}

bool EngineObject::IsPrivatePort(bool output, ULONG port)
{
    QueuedSpinLockGuard guard(&m_ConfigLock);
    const ULONG count = output ? m_Config.OutputPortCount : m_Config.InputPortCount;
    const LONG* ids = output ? m_Config.OutputPortIds : m_Config.InputPortIds;
    // A negative id marks a private port. With ids {0, -1}, port 1 is private; a port beyond the
    // count, or a configuration without ids, gives false.
    return ids != nullptr && port < count && ids[port] < 0;
}

void EngineObject::OnConfigurationChange(const MidiConfigRecord& record)
{
    {
        // The configuration lock is released before the list lock is taken, so the two are not
        // nested and ConfigId can be called while the endpoints are being told.
        QueuedSpinLockGuard guard(&m_ConfigLock);
        m_Config = record;
    }
    const LONG configId = static_cast<LONG>(record.ConfigId);
    QueuedSpinLockGuard guard(&m_ListLock);
    TellStaleRunningEndpoints(m_Outputs, configId);
    TellStaleRunningEndpoints(m_Inputs, configId);
}

template <class Endpoint> void EngineObject::TellStaleRunningEndpoints(Endpoint* list, LONG configId)
{
    for (Endpoint* endpoint = list; endpoint != nullptr; endpoint = endpoint->m_Next)
    {
        if (endpoint->IsRunning() && endpoint->m_Generation != configId)
        {
            // The callback runs with m_ListLock held, so it must not open or close endpoints or
            // ask HasPrivateEndpoints, which take the same lock. It may call SetGeneration.
            endpoint->m_Callbacks->OnConfigurationChanged(endpoint, configId);
        }
    }
}

LONG EngineObject::DeliverInput(ULONG configId, LONGLONG timeStamp, ULONG port, const MidiEvent& event)
{
    if (!HasRunningEndpoints() || configId != ConfigId())
    {
        return -1;
    }
    // Holding the list lock for the whole walk keeps UnlinkEndpoint, and with it the freeing of an
    // endpoint, waiting until delivery is over. The reader's callbacks run under this lock too.
    QueuedSpinLockGuard guard(&m_ListLock);
    for (MidiInputEndpoint* endpoint = m_Inputs; endpoint != nullptr; endpoint = endpoint->m_Next)
    {
        // An endpoint of another generation is told whatever its port and even when stopped, and
        // gets no data until its owner calls SetGeneration.
        if (endpoint->m_Generation != static_cast<LONG>(configId))
        {
            endpoint->m_Callbacks->OnConfigurationChanged(endpoint, static_cast<LONG>(configId));
        }
        else if (endpoint->m_PortIndex == port && endpoint->IsRunning())
        {
            endpoint->Receive(timeStamp, event);
        }
    }
    return 0;
}

bool EngineObject::HasRunningEndpoints()
{
    QueuedSpinLockGuard guard(&m_RunningLock);
    return m_RunningOutputs + m_RunningInputs > 0;
}

bool EngineObject::HasRunningPrivateEndpoints()
{
    QueuedSpinLockGuard guard(&m_RunningLock);
    return m_RunningPrivateOutputs + m_RunningPrivateInputs > 0;
}

bool EngineObject::HasPrivateEndpoints()
{
    QueuedSpinLockGuard guard(&m_ListLock);
    return m_PrivateOutputs + m_PrivateInputs > 0;
}

MidiWriterContext* EngineObject::GetWriterContext(MidiOutputEndpoint* endpoint)
{
    return endpoint != nullptr && endpoint->m_Magic == MidiEndpointMagic ? &endpoint->m_WriterContext
                                                                         : nullptr;
}

HRESULT EngineObject::RegisterWrite(MidiOutputEndpoint* endpoint, ULONG parts, const UCHAR* buffer)
{
    if (parts <= 1)
    {
        return S_OK; // the single part's release completes the write
    }
    // Writes of one part leave no record. For more, the record must be in the list before the
    // first part is released, or OnOutputComplete would take that release for the end of the whole
    // buffer.
    QueuedSpinLockGuard guard(&endpoint->m_WriteLock);
    MidiWriteRecord* record = endpoint->m_FreeWrites;
    if (record != nullptr)
    {
        endpoint->m_FreeWrites = record->Next;
    }
    else
    {
        record = static_cast<MidiWriteRecord*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiWriteRecord), TagObject));
        if (record == nullptr)
        {
            return E_OUTOFMEMORY;
        }
    }
    record->Buffer = buffer;
    record->Parts = static_cast<LONG>(parts);
    record->Next = endpoint->m_PendingWrites;
    endpoint->m_PendingWrites = record;
    return S_OK;
}

void EngineObject::OnOutputComplete(MidiOutputEndpoint* endpoint, const UCHAR* buffer)
{
    // A buffer without a record had a single part, so its one release completes it. With a record
    // of 2 parts, the first release leaves 1 and reports nothing; the second reaches 0 and reports
    // the buffer.
    bool done = true;
    {
        QueuedSpinLockGuard guard(&endpoint->m_WriteLock);
        for (MidiWriteRecord** link = &endpoint->m_PendingWrites; *link != nullptr; link = &(*link)->Next)
        {
            MidiWriteRecord* record = *link;
            if (record->Buffer != buffer)
            {
                continue;
            }
            done = InterlockedDecrement(&record->Parts) == 0;
            if (done)
            {
                *link = record->Next;
                // The finished record is kept for the next RegisterWrite; the endpoint's
                // destructor frees both lists.
                record->Next = endpoint->m_FreeWrites;
                endpoint->m_FreeWrites = record;
            }
            break;
        }
    }
    // The writer is called after the write lock is released, so it may start another write from
    // the callback.
    if (done)
    {
        endpoint->m_Callbacks->OnWriteDone(endpoint, buffer);
    }
}

template <class Endpoint, class Callbacks>
Endpoint* EngineObject::OpenEndpoint(Callbacks* callbacks, ULONG port, bool output, Endpoint** list,
                                     LONG* privateCount)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(Endpoint), TagObject);
    if (memory == nullptr)
    {
        return nullptr;
    }
    // The endpoint is built in pool memory, so the Close methods end it with an explicit
    // destructor call and ExFreePoolWithTag, not with delete.
    auto* endpoint = new (memory) Endpoint(this, callbacks, port);
    // Privacy is fixed at opening. A later configuration does not change the flag, so closing
    // lowers exactly the counts that opening raised.
    endpoint->m_Private = IsPrivatePort(output, port);
    endpoint->m_Generation = static_cast<LONG>(ConfigId());
    // The endpoint is linked only after its generation and private flag are set, since
    // DeliverInput can find it as soon as it is in the list.
    QueuedSpinLockGuard guard(&m_ListLock);
    endpoint->m_Next = *list;
    *list = endpoint;
    if (endpoint->m_Private)
    {
        ++*privateCount;
    }
    return endpoint;
}

MidiOutputEndpoint* EngineObject::OpenOutputEndpoint(MidiWriterCallbacks* callbacks, ULONG port)
{
    return OpenEndpoint(callbacks, port, true, &m_Outputs, &m_PrivateOutputs);
}

MidiInputEndpoint* EngineObject::OpenInputEndpoint(MidiReaderCallbacks* callbacks, ULONG port)
{
    return OpenEndpoint(callbacks, port, false, &m_Inputs, &m_PrivateInputs);
}

bool EngineObject::ChangeRunning(bool output, bool isPrivate, bool run)
{
    QueuedSpinLockGuard guard(&m_RunningLock);
    const LONG before = m_RunningOutputs + m_RunningInputs;
    const LONG step = run ? 1 : -1;
    (output ? m_RunningOutputs : m_RunningInputs) += step;
    if (isPrivate)
    {
        (output ? m_RunningPrivateOutputs : m_RunningPrivateInputs) += step;
    }
    const LONG after = m_RunningOutputs + m_RunningInputs;
    // True for a total going from 0 to 1 or from 1 to 0, false for 1 to 2. Inputs and outputs
    // count together.
    return (before == 0) != (after == 0);
}

void EngineObject::StartOutputEndpoint(MidiOutputEndpoint* endpoint)
{
    bool changed;
    {
        // The running lock is taken first and the endpoint's lock inside it. The stopping paths
        // release the endpoint's lock before ChangeRunning takes the running lock, so the two nest
        // in one order only.
        QueuedSpinLockGuard running(&m_RunningLock);
        {
            QueuedSpinLockGuard own(&endpoint->m_Lock);
            if (endpoint->m_Running)
            {
                return;
            }
            endpoint->m_Running = true;
        }
        const LONG before = m_RunningOutputs + m_RunningInputs;
        ++m_RunningOutputs;
        if (endpoint->m_Private)
        {
            ++m_RunningPrivateOutputs;
        }
        changed = before == 0;
    }
    // EnsureRunning is called with both locks released, so the device side may ask
    // HasRunningEndpoints, which takes the running lock itself.
    if (changed)
    {
        m_DeviceSide->EnsureRunning();
    }
}

LONG EngineObject::StopOutputEndpoint(MidiOutputEndpoint* endpoint)
{
    if (!endpoint->IsRunning())
    {
        return 1;
    }
    // Queued output is cancelled while the endpoint still counts as running and no lock is held,
    // because releasing the queued parts leads to OnOutputComplete and the writer's callback.
    m_DeviceSide->CancelWriter(endpoint);
    {
        QueuedSpinLockGuard own(&endpoint->m_Lock);
        // Two stops can both pass the first check; only the one that clears the flag here may
        // lower the counts.
        if (!endpoint->m_Running)
        {
            return 1;
        }
        endpoint->m_Running = false;
    }
    if (ChangeRunning(true, endpoint->m_Private, false))
    {
        m_DeviceSide->EnsureRunning();
    }
    return 0;
}

LONG EngineObject::SetInputEndpointRunning(MidiInputEndpoint* endpoint, bool run)
{
    {
        QueuedSpinLockGuard own(&endpoint->m_Lock);
        if (endpoint->m_Running == run)
        {
            return 0;
        }
        endpoint->m_Running = run;
    }
    if (ChangeRunning(false, endpoint->m_Private, run))
    {
        m_DeviceSide->EnsureRunning();
    }
    return 1;
}

template <class Endpoint>
void EngineObject::UnlinkEndpoint(Endpoint* endpoint, Endpoint** list, LONG* privateCount)
{
    QueuedSpinLockGuard guard(&m_ListLock);
    // The walk keeps the address of the link that points to each endpoint, so removing the first
    // entry needs no special case.
    for (Endpoint** link = list; *link != nullptr; link = &(*link)->m_Next)
    {
        if (*link == endpoint)
        {
            *link = endpoint->m_Next;
            break;
        }
    }
    if (endpoint->m_Private)
    {
        --*privateCount;
    }
}

void EngineObject::CloseOutputEndpoint(MidiOutputEndpoint* endpoint)
{
    StopOutputEndpoint(endpoint);
    UnlinkEndpoint(endpoint, &m_Outputs, &m_PrivateOutputs);
    endpoint->~MidiOutputEndpoint();
    ExFreePoolWithTag(endpoint, TagObject);
}

void EngineObject::CloseInputEndpoint(MidiInputEndpoint* endpoint)
{
    SetInputEndpointRunning(endpoint, false);
    UnlinkEndpoint(endpoint, &m_Inputs, &m_PrivateInputs);
    // By now the endpoint is out of the list, and UnlinkEndpoint has waited for any delivery under
    // the list lock, so DeliverInput can no longer reach the callbacks through it.
    endpoint->m_Callbacks = nullptr;
    endpoint->m_Magic = 0;
    endpoint->~MidiInputEndpoint();
    ExFreePoolWithTag(endpoint, TagObject);
}
