/*
 * Gives one client the device's private MIDI ports, moving bytes between the client's locked
 * buffers and the engine's endpoints. A client's input port is an engine output endpoint and the
 * reverse, so writes go through m_inputs and reads through m_outputs. Opening, reading and writing
 * take the port mutex and refresh the configuration first, which closes the ports if it has
 * changed. A read without data is held as a cancelable IRP until OnDataAvailable serves it, and a
 * write the engine keeps stays locked in a slot until OnWriteDone or the port's close releases it.
 * The engine's callbacks take only spin locks.
 */
#include "control/MidiPortClient.h"

#include "device/KernelMutexHold.h"
#include "control/ControlRecords.h"
#include "control/ControlRequests.h"
#include "midi/MidiDeviceSide.h"
#include "engine/QueuedSpinLock.h"
#include "streams/PerfCounterTime.h"

namespace
{

// The priority boost given to a thread that wakes on the data event.
constexpr KPRIORITY DataEventIncrement = 8;
// The id that makes RefreshConfig read the configuration anew.
constexpr ULONG NoConfiguration = 0xFFFFFFFF;
// Where a held read keeps its locked buffer and the bytes it may fill.
constexpr ULONG HeldMdlSlot = 0;
constexpr ULONG HeldLengthSlot = 1;

} // namespace

MidiPortClient::MidiPortClient(MidiPortDevice* device) : m_device(device)
{
    KeInitializeMutex(&m_portMutex, 0);
    for (ULONG port = 0; port < MaxPorts; ++port)
    {
        // A list head that points at itself is an empty queue, which is the test HasHeldRead
        // makes.
        m_heldReads[port].Flink = m_heldReads[port].Blink = &m_heldReads[port];
        KeInitializeSpinLock(&m_heldReadLocks[port]);
    }
    KeInitializeSpinLock(&m_writeLock);
    KeInitializeSpinLock(&m_dataEventLock);
    m_config.ConfigId = NoConfiguration;
}

// The pages must be unlocked before their MDL is freed. Each MDL is released once, by whoever took
// it out of its write slot or IRP, and must not be null.
void MidiPortClient::ReleaseMdl(PMDL mdl)
{
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

// ---- Configuration and ports (port mutex held) ----

void MidiPortClient::RefreshConfig()
{
    // A configuration that changed since the last request closes every port first.
    if (InterlockedExchange(&m_staleConfig, 0) != 0)
    {
        // The flag was cleared by the exchange before this close, so a change reported meanwhile
        // sets it again and is handled by the next request.
        CloseAllPortsLocked();
        m_config.ConfigId = NoConfiguration;
    }
    EngineObject* engine = m_device->MidiEngine();
    // Without an engine the id stays NoConfiguration, and the next request tries again.
    if (m_config.ConfigId == NoConfiguration && engine != nullptr)
    {
        engine->DeviceSide()->GetMidiConfig(&m_config);
    }
}

// A port is private when its id is negative. The count is capped at MaxPorts because the port
// arrays have that many places, so an index below it is a valid array index.
ULONG MidiPortClient::PrivatePortCount(bool outputList)
{
    const ULONG count = outputList ? m_config.OutputPortCount : m_config.InputPortCount;
    const LONG* ids = outputList ? m_config.OutputPortIds : m_config.InputPortIds;
    ULONG privatePorts = 0;
    for (ULONG i = 0; ids != nullptr && i < count; ++i)
    {
        if (ids[i] < 0)
        {
            ++privatePorts;
        }
    }
    return privatePorts < MaxPorts ? privatePorts : MaxPorts;
}

// Turns a client's port index into the position in the engine's full list. With ids 3, -1, 5, -2,
// index 0 gives position 1 and index 1 gives position 3; an index past the private ports gives
// MaxPorts.
ULONG MidiPortClient::PrivatePortPosition(bool outputList, ULONG index)
{
    const ULONG count = outputList ? m_config.OutputPortCount : m_config.InputPortCount;
    const LONG* ids = outputList ? m_config.OutputPortIds : m_config.InputPortIds;
    ULONG seen = 0;
    for (ULONG i = 0; ids != nullptr && i < count; ++i)
    {
        // The order of the two tests matters: seen advances only on a negative id, so the other
        // ports are not counted.
        if (ids[i] < 0 && seen++ == index)
        {
            return i;
        }
    }
    return MaxPorts;
}

ULONG MidiPortClient::InputPortCount()
{
    KernelMutexHold hold(&m_portMutex);
    RefreshConfig();
    // The client's inputs are what the device plays out, hence the output list.
    return PrivatePortCount(true);
}

ULONG MidiPortClient::OutputPortCount()
{
    KernelMutexHold hold(&m_portMutex);
    RefreshConfig();
    return PrivatePortCount(false);
}

NTSTATUS MidiPortClient::OpenInputPort(ULONG index)
{
    KernelMutexHold hold(&m_portMutex);
    RefreshConfig();
    EngineObject* engine = m_device->MidiEngine();
    // The count is tested first because it bounds the index for m_inputs. A port that is already
    // open is refused, so a slot holds one endpoint at a time.
    if (index >= PrivatePortCount(true) || m_inputs[index] != nullptr || engine == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    MidiOutputEndpoint* endpoint = engine->OpenOutputEndpoint(this, PrivatePortPosition(true, index));
    if (endpoint == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    m_inputs[index] = endpoint;
    return STATUS_SUCCESS;
}

NTSTATUS MidiPortClient::OpenOutputPort(ULONG index)
{
    KernelMutexHold hold(&m_portMutex);
    RefreshConfig();
    EngineObject* engine = m_device->MidiEngine();
    if (index >= PrivatePortCount(false) || m_outputs[index] != nullptr || engine == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    MidiInputEndpoint* endpoint = engine->OpenInputEndpoint(this, PrivatePortPosition(false, index));
    if (endpoint == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    // In its slot before it runs, so that its first data finds it.
    m_outputs[index] = endpoint;
    engine->SetInputEndpointRunning(endpoint, true);
    return STATUS_SUCCESS;
}

void MidiPortClient::CloseInputPortLocked(ULONG index)
{
    EngineObject* engine = m_device->MidiEngine();
    if (index >= MaxPorts || m_inputs[index] == nullptr || engine == nullptr)
    {
        return;
    }
    // Writes the engine still holds are reported done while the port closes.
    engine->CloseOutputEndpoint(m_inputs[index]);
    // Cleared only after the engine has closed the endpoint, because OnWriteDone finds the port by
    // looking for that endpoint in m_inputs.
    m_inputs[index] = nullptr;
    WriteSlot held[WriteSlots];
    {
        QueuedSpinLockGuard guard(&m_writeLock);
        for (ULONG slot = 0; slot < WriteSlots; ++slot)
        {
            // Whoever empties a slot under the lock owns its MDL, so this close and OnWriteDone
            // cannot both release it.
            held[slot] = m_writes[index][slot];
            m_writes[index][slot] = {};
        }
    }
    for (const WriteSlot& slot : held)
    {
        if (slot.Mdl != nullptr)
        {
            // Writes that were not reported done get the completion mark as well, so the client
            // sees its buffer returned: a first byte of 0x90 becomes 0x6F.
            slot.Buffer[0] = static_cast<UCHAR>(~slot.Buffer[0]);
            ReleaseMdl(slot.Mdl);
        }
    }
}

void MidiPortClient::CloseOutputPortLocked(ULONG index)
{
    EngineObject* engine = m_device->MidiEngine();
    if (index >= MaxPorts || m_outputs[index] == nullptr || engine == nullptr)
    {
        return;
    }
    engine->CloseInputEndpoint(m_outputs[index]);
    m_outputs[index] = nullptr;
    // One removal empties the queue, since Read refuses a second read while one is held.
    PIRP irp = KsRemoveIrpFromCancelableQueue(&m_heldReads[index], &m_heldReadLocks[index], KsListEntryHead,
                                              KsAcquireAndRemove);
    if (irp != nullptr)
    {
        // Without a result the read completes successfully with no record, which tells the client
        // that the port closed without data.
        CompleteRead(irp, nullptr);
    }
}

void MidiPortClient::CloseAllPortsLocked()
{
    for (ULONG port = 0; port < MaxPorts; ++port)
    {
        CloseOutputPortLocked(port);
    }
    for (ULONG port = 0; port < MaxPorts; ++port)
    {
        CloseInputPortLocked(port);
    }
}

// Takes the mutex that callers of the Locked variant already hold.
void MidiPortClient::CloseInputPort(ULONG index)
{
    KernelMutexHold hold(&m_portMutex);
    CloseInputPortLocked(index);
}

void MidiPortClient::CloseOutputPort(ULONG index)
{
    KernelMutexHold hold(&m_portMutex);
    CloseOutputPortLocked(index);
}

void MidiPortClient::CloseAllPorts()
{
    KernelMutexHold hold(&m_portMutex);
    CloseAllPortsLocked();
}

ULONG MidiPortClient::OpenInputPorts()
{
    ULONG mask = 0;
    for (ULONG port = 0; port < MaxPorts; ++port)
    {
        // Bit n stands for port n, so open ports 0 and 2 give 5.
        mask |= m_inputs[port] != nullptr ? 1u << port : 0;
    }
    return mask;
}

ULONG MidiPortClient::OpenOutputPorts()
{
    ULONG mask = 0;
    for (ULONG port = 0; port < MaxPorts; ++port)
    {
        mask |= m_outputs[port] != nullptr ? 1u << port : 0;
    }
    return mask;
}

ULONG MidiPortClient::PendingPorts()
{
    KernelMutexHold hold(&m_portMutex);
    ULONG mask = 0;
    for (ULONG port = 0; port < MaxPorts; ++port)
    {
        mask |= m_outputs[port] != nullptr && m_outputs[port]->HasReadableData() ? 1u << port : 0;
    }
    return mask;
}

// ---- Reads ----

ULONG MidiPortClient::TakeEvent(MidiInputEndpoint* endpoint, PVOID buffer, ULONG length, MidiPortRead* result)
{
    LONGLONG timeStamp = 0;
    bool isShort = false;
    // A short message that does not fit stays queued and gives nothing.
    const LONG taken = endpoint->Read(&timeStamp, static_cast<UCHAR*>(buffer), length, &isShort);
    // Zero or a negative result both mean that nothing was taken, and the time stamp and the
    // complete mark are then cleared too.
    const ULONG count = taken > 0 ? static_cast<ULONG>(taken) : 0;
    result->TimeStamp = count != 0 ? static_cast<ULONGLONG>(timeStamp) : 0;
    result->ByteCount = count;
    result->Complete = count != 0 && isShort;
    return count;
}

NTSTATUS MidiPortClient::Read(PIRP irp, ULONG port, PVOID buffer, ULONG length, MidiPortRead* result)
{
    KernelMutexHold hold(&m_portMutex);
    RefreshConfig();
    *result = {};
    // The port range is tested before the arrays are indexed, and a port holds at most one waiting
    // read.
    if (port >= MaxPorts || m_outputs[port] == nullptr || buffer == nullptr || length == 0 ||
        HasHeldRead(port))
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG bytes = length < MaxReadBytes ? length : MaxReadBytes;
    // Locked here, in the client's own context, because a held read may be filled later from an
    // engine callback running in another process.
    PMDL mdl = LockUserBuffer(buffer, bytes, IoWriteAccess);
    if (mdl == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    MidiInputEndpoint* endpoint = m_outputs[port];
    if (endpoint->HasReadableData())
    {
        // If the buffer cannot be mapped, no event is taken: it stays queued, and the read answers
        // with zero bytes.
        const PVOID system = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
        if (system != nullptr)
        {
            TakeEvent(endpoint, system, bytes, result);
        }
        ReleaseMdl(mdl);
        return STATUS_SUCCESS;
    }
    // Held until data arrives: the IRP carries its locked buffer, so a cancel releases it.
    irp->Tail.Overlay.DriverContext[HeldMdlSlot] = mdl;
    irp->Tail.Overlay.DriverContext[HeldLengthSlot] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(bytes));
    // From here on the IRP may be canceled or completed at any moment, so its context slots are
    // filled before this call and it is not touched after it.
    KsAddIrpToCancelableQueue(&m_heldReads[port], &m_heldReadLocks[port], irp, KsListEntryTail,
                              CancelHeldRead);
    // Data that arrived while the read was being queued found no read to complete.
    ServeHeldRead(port);
    return STATUS_PENDING;
}

bool MidiPortClient::HasHeldRead(ULONG port)
{
    KIRQL irql;
    KeAcquireSpinLock(&m_heldReadLocks[port], &irql);
    const bool held = m_heldReads[port].Flink != &m_heldReads[port];
    KeReleaseSpinLock(&m_heldReadLocks[port], irql);
    return held;
}

VOID MidiPortClient::CancelHeldRead(PDEVICE_OBJECT device, PIRP irp)
{
    auto* mdl = static_cast<PMDL>(irp->Tail.Overlay.DriverContext[HeldMdlSlot]);
    irp->Tail.Overlay.DriverContext[HeldMdlSlot] = nullptr;
    // KsCancelRoutine completes the IRP, which must not be touched afterwards, so the MDL is taken
    // out of it first.
    KsCancelRoutine(device, irp);
    if (mdl != nullptr)
    {
        ReleaseMdl(mdl);
    }
}

// Finishes a read already removed from its queue. The MIDI bytes are in the client's buffer by
// now; the system buffer receives only the record that describes them.
void MidiPortClient::CompleteRead(PIRP irp, const MidiPortRead* result)
{
    auto* mdl = static_cast<PMDL>(irp->Tail.Overlay.DriverContext[HeldMdlSlot]);
    irp->Tail.Overlay.DriverContext[HeldMdlSlot] = nullptr;
    if (mdl != nullptr)
    {
        ReleaseMdl(mdl);
    }
    irp->IoStatus.Information = 0;
    if (result != nullptr)
    {
        MidiPortRecords::MidiReadResult answer = {result->TimeStamp, result->ByteCount,
                                                  result->Complete ? 1u : 0u};
        RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, &answer, sizeof(answer));
        irp->IoStatus.Information = sizeof(answer);
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    KsCompletePendingRequest(irp);
}

void MidiPortClient::ServeHeldRead(ULONG port)
{
    MidiInputEndpoint* endpoint = m_outputs[port];
    if (endpoint == nullptr || !endpoint->HasReadableData())
    {
        return;
    }
    // Read and OnDataAvailable can both come here for the same read, and a cancel can come too.
    // Removal from the queue decides who owns the IRP, and the others find null.
    PIRP irp = KsRemoveIrpFromCancelableQueue(&m_heldReads[port], &m_heldReadLocks[port], KsListEntryHead,
                                              KsAcquireAndRemove);
    if (irp == nullptr)
    {
        return;
    }
    auto* mdl = static_cast<PMDL>(irp->Tail.Overlay.DriverContext[HeldMdlSlot]);
    const auto bytes =
        static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.DriverContext[HeldLengthSlot]));
    MidiPortRead result = {};
    const PVOID system = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
    if (system != nullptr)
    {
        TakeEvent(endpoint, system, bytes, &result);
    }
    CompleteRead(irp, &result);
}

// ---- Writes ----

NTSTATUS MidiPortClient::Write(ULONG port, PVOID buffer, ULONG length)
{
    KernelMutexHold hold(&m_portMutex);
    RefreshConfig();
    if (port >= MaxPorts || m_inputs[port] == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    ULONG free = WriteSlots;
    {
        QueuedSpinLockGuard guard(&m_writeLock);
        // The test comes before the decrement, so the unsigned index runs from WriteSlots - 1 down
        // to 0 without wrapping.
        for (ULONG slot = WriteSlots; slot-- > 0;)
        {
            if (m_writes[port][slot].Mdl == nullptr)
            {
                free = slot;
                break;
            }
        }
    }
    if (free == WriteSlots)
    {
        // Every slot holds a buffer the engine still uses, so the client must wait for a
        // completion before it writes again.
        return STATUS_UNSUCCESSFUL;
    }
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    const LONGLONG timeStamp = static_cast<LONGLONG>(PerfCounterTo100ns(
        static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(counter.QuadPart)));

    // A write of length zero reaches the port with a null buffer and occupies no slot.
    PMDL mdl = nullptr;
    PUCHAR bytes = nullptr;
    if (length != 0)
    {
        // Modify access: the first byte is written back as the completion mark.
        mdl = LockUserBuffer(buffer, length, IoModifyAccess);
        bytes = mdl != nullptr ? static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority))
                               : nullptr;
        if (bytes == nullptr)
        {
            if (mdl != nullptr)
            {
                ReleaseMdl(mdl);
            }
            return STATUS_UNSUCCESSFUL;
        }
    }
    // The slot is taken before the port sees the buffer: its completion may come at once.
    if (mdl != nullptr)
    {
        QueuedSpinLockGuard guard(&m_writeLock);
        m_writes[port][free] = {mdl, bytes};
    }
    const HRESULT result = m_inputs[port]->Write(timeStamp, bytes, length);
    // A result of 1 means that the engine keeps the buffer. The slot then holds the locked pages
    // until OnWriteDone or the port's close releases them.
    if (result == 1)
    {
        return STATUS_SUCCESS;
    }
    // Not kept: released now, unless its completion has released it already.
    bool release = false;
    if (mdl != nullptr)
    {
        QueuedSpinLockGuard guard(&m_writeLock);
        // The port mutex keeps another Write from reusing the slot in the meantime, so a matching
        // MDL is still this write's own.
        release = m_writes[port][free].Mdl == mdl;
        if (release)
        {
            m_writes[port][free] = {};
        }
    }
    if (release)
    {
        if (result >= 0)
        {
            // The bytes were taken at once, so the completion mark is set here. A refused write
            // leaves the first byte as the client wrote it.
            bytes[0] = static_cast<UCHAR>(~bytes[0]);
        }
        ReleaseMdl(mdl);
    }
    // The port refused the bytes (a stale configuration or no such port): nothing was sent.
    return result >= 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// ---- Data event and close ----

NTSTATUS MidiPortClient::SetDataEvent(HANDLE handle)
{
    KernelMutexHold hold(&m_portMutex);
    {
        QueuedSpinLockGuard guard(&m_dataEventLock);
        // The first registration stands: a later one succeeds but changes nothing until
        // ReleaseDataEvent has run.
        if (m_dataEventHandle != 0 || m_dataEvent != nullptr)
        {
            return STATUS_SUCCESS;
        }
    }
    // The spin lock is released before the handle is referenced, as that needs PASSIVE_LEVEL. The
    // port mutex still keeps a second registration out.
    PVOID object = nullptr;
    // An event that cannot be referenced is not held; the request still succeeds.
    if (handle != nullptr && !NT_SUCCESS(ObReferenceObjectByHandle(
                                 handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr)))
    {
        object = nullptr;
    }
    QueuedSpinLockGuard guard(&m_dataEventLock);
    m_dataEventHandle = reinterpret_cast<ULONG_PTR>(handle);
    m_dataEvent = static_cast<PKEVENT>(object);
    return STATUS_SUCCESS;
}

// The pointer is cleared under the lock and the reference dropped after it. SignalDataEvent sets
// the event under the same lock, so it cannot use an event that is already released.
void MidiPortClient::ReleaseDataEvent()
{
    PKEVENT event;
    {
        QueuedSpinLockGuard guard(&m_dataEventLock);
        event = m_dataEvent;
        m_dataEvent = nullptr;
        m_dataEventHandle = 0;
    }
    if (event != nullptr)
    {
        ObDereferenceObject(event);
    }
}

void MidiPortClient::SignalDataEvent()
{
    QueuedSpinLockGuard guard(&m_dataEventLock);
    if (m_dataEvent != nullptr)
    {
        KeSetEvent(m_dataEvent, DataEventIncrement, FALSE);
    }
}

// The ports close first because writes reported done during the close still signal the data event;
// its reference is therefore dropped last.
void MidiPortClient::Close()
{
    CloseAllPorts();
    m_device->RaiseDeviceChange();
    ReleaseDataEvent();
}

// ---- The engine's callbacks ----

LONG MidiPortClient::OnMidiInput(MidiInputEndpoint*, LONGLONG, const UCHAR*, ULONG, bool)
{
    // Always queued: the client takes events with its reads.
    return 1;
}

void MidiPortClient::OnDataAvailable(MidiInputEndpoint* endpoint)
{
    if (!endpoint->HasReadableData())
    {
        return;
    }
    // Signaled whether or not a read is held, so a client that waits on the event can then ask
    // PendingPorts which port has data.
    SignalDataEvent();
    for (ULONG port = 0; port < MaxPorts; ++port)
    {
        if (m_outputs[port] == endpoint)
        {
            ServeHeldRead(port);
            return;
        }
    }
}

void MidiPortClient::OnWriteDone(MidiOutputEndpoint* endpoint, const UCHAR* buffer)
{
    ULONG port = 0;
    while (port < MaxPorts && m_inputs[port] != endpoint)
    {
        ++port;
    }
    if (port == MaxPorts || buffer == nullptr)
    {
        return;
    }
    PMDL mdl = nullptr;
    {
        QueuedSpinLockGuard guard(&m_writeLock);
        for (ULONG slot = WriteSlots; slot-- > 0;)
        {
            // The engine knows a write by the mapped address it was given, so that address
            // identifies the slot.
            if (m_writes[port][slot].Mdl != nullptr && m_writes[port][slot].Buffer == buffer)
            {
                mdl = m_writes[port][slot].Mdl;
                m_writes[port][slot] = {};
                break;
            }
        }
    }
    if (mdl == nullptr)
    {
        return;
    }
    // The buffer is the client's, mapped for modify access.
    PUCHAR bytes = const_cast<PUCHAR>(buffer);
    // The mark goes in while the pages are still mapped and before the event is set, so a client
    // that wakes finds the byte already inverted.
    bytes[0] = static_cast<UCHAR>(~bytes[0]);
    SignalDataEvent();
    ReleaseMdl(mdl);
}

void MidiPortClient::OnConfigurationChanged(LONG configId)
{
    if (static_cast<ULONG>(configId) != m_config.ConfigId)
    {
        // Only marks the change. Closing the ports needs the port mutex, which this callback does
        // not take, so the next request does it in RefreshConfig.
        InterlockedExchange(&m_staleConfig, 1);
    }
}

void MidiPortClient::OnConfigurationChanged(MidiInputEndpoint* endpoint, LONG configId)
{
    OnConfigurationChanged(configId);
    // The endpoint takes the new id at once, although its port stays open until the next request
    // closes it.
    endpoint->SetGeneration(configId);
}

void MidiPortClient::OnConfigurationChanged(MidiOutputEndpoint* endpoint, LONG configId)
{
    OnConfigurationChanged(configId);
    endpoint->SetGeneration(configId);
}
