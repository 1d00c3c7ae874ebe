/*
 * Connects the engine's MIDI endpoints with the USB controller's transfers. Output enters through
 * Write, waits in the port it names and leaves when the controller asks for NextOutputPacket;
 * input goes straight from DeliverInput to the engine. The ports call back here about their
 * writers, and the cookie they pass is the endpoint given to Write. The engine may be absent, in
 * which case those callbacks and the input path do without it. m_Lock guards the configuration
 * record and is held across a port write.
 */
#include "midi/MidiDeviceSide.h"

#include <new>

#include "midi/EngineObject.h"
#include "engine/QueuedSpinLock.h"
#include "PoolTags.h"

NTSTATUS MidiDeviceSide::Create(MidiControllerLink* controller, ULONG inputPorts, ULONG outputPorts,
                                MidiDeviceSide** deviceSide)
{
    *deviceSide = nullptr;
    // The object contains a spin lock, which must stay resident, so it cannot come from paged
    // pool.
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiDeviceSide), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* side = new (memory) MidiDeviceSide(controller, inputPorts, outputPorts);
    const NTSTATUS status = side->CreatePorts();
    if (!NT_SUCCESS(status))
    {
        // Ports built before the failure are freed along with the object, which must not be
        // touched afterwards.
        side->Teardown();
        return status;
    }
    *deviceSide = side;
    return STATUS_SUCCESS;
}

MidiDeviceSide::MidiDeviceSide(MidiControllerLink* controller, ULONG inputPorts, ULONG outputPorts)
    : m_Controller(controller), m_Engine(nullptr), m_Config{}, m_InputPortCount(inputPorts),
      m_OutputPortCount(outputPorts), m_Ports(nullptr), m_PortCount(0), m_Lock(0)
{
    KeInitializeSpinLock(&m_Lock);
    m_Config.ConfigId = 0xFFFFFFFF;
    m_Config.InputPortCount = inputPorts;
    m_Config.OutputPortCount = outputPorts;
}

void MidiDeviceSide::Teardown()
{
    // The object was built by placement new in pool memory, so the destructor and the free are
    // separate steps, in this order.
    this->~MidiDeviceSide();
    ExFreePoolWithTag(this, TagObject);
}

// The ports go first: they point to m_Pool, which as a member is destroyed only after this body
// has run.
MidiDeviceSide::~MidiDeviceSide()
{
    for (ULONG port = 0; port < m_PortCount; ++port)
    {
        m_Ports[port]->~MidiOutPort();
        ExFreePoolWithTag(m_Ports[port], TagObject);
    }
    if (m_Ports != nullptr)
    {
        ExFreePoolWithTag(m_Ports, TagMidiStreams);
    }
}

NTSTATUS MidiDeviceSide::CreatePorts()
{
    const ULONG count = m_OutputPortCount;
    if (count == 0)
    {
        return STATUS_SUCCESS;
    }
    m_Ports = static_cast<MidiOutPort**>(
        ExAllocatePoolWithTag(NonPagedPool, count * sizeof(MidiOutPort*), TagMidiStreams));
    if (m_Ports == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // m_PortCount rises only once memory for a port is there. If the third of four allocations
    // fails it stays at 2, and the destructor frees just those two and never reads the unset array
    // slots.
    while (m_PortCount < count)
    {
        void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiOutPort), TagObject);
        if (memory == nullptr)
        {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        m_Ports[m_PortCount++] = new (memory) MidiOutPort(this, &m_Pool);
    }
    return STATUS_SUCCESS;
}

void MidiDeviceSide::EnsureRunning()
{
    m_Controller->EnsureMidiRunning(0);
}

void MidiDeviceSide::OnChunkReleased(PVOID cookie, const UCHAR* buffer)
{
    if (m_Engine != nullptr)
    {
        m_Engine->OnOutputComplete(static_cast<MidiOutputEndpoint*>(cookie), buffer);
    }
}

MidiWriterContext* MidiDeviceSide::GetWriterContext(PVOID cookie)
{
    return m_Engine != nullptr ? m_Engine->GetWriterContext(static_cast<MidiOutputEndpoint*>(cookie))
                               : nullptr;
}

HRESULT MidiDeviceSide::RegisterWrite(PVOID cookie, ULONG parts, const UCHAR* buffer)
{
    return m_Engine != nullptr
               ? m_Engine->RegisterWrite(static_cast<MidiOutputEndpoint*>(cookie), parts, buffer)
               : E_FAIL;
}

void MidiDeviceSide::GetMidiConfig(MidiConfigRecord* record)
{
    QueuedSpinLockGuard guard(&m_Lock);
    *record = m_Config;
}

void MidiDeviceSide::GetPortCounts(ULONG* inputs, ULONG* outputs) const
{
    *inputs = m_InputPortCount;
    *outputs = m_OutputPortCount;
}

HRESULT MidiDeviceSide::Write(LONG configId, ULONG port, LONGLONG timeStamp, const UCHAR* data, ULONG length,
                              MidiOutputEndpoint* endpoint)
{
    // Holding the lock over both the check and the write keeps ApplyMidiConfig from replacing the
    // configuration between them.
    QueuedSpinLockGuard guard(&m_Lock);
    if (configId != static_cast<LONG>(m_Config.ConfigId) || port >= m_PortCount)
    {
        return E_PENDING;
    }
    return m_Ports[port]->Write(timeStamp, data, length, endpoint);
}

HRESULT MidiDeviceSide::ApplyMidiConfig(const MidiConfigRecord& record)
{
    if (m_Controller->IsMidiRunning())
    {
        return E_FAIL;
    }
    {
        // The lock covers only the copy. GetMidiConfig and Write take the same lock, so an engine
        // calling either from OnConfigurationChange would deadlock if it were still held. Storing
        // the record first also means such a call sees the new configuration.
        QueuedSpinLockGuard guard(&m_Lock);
        m_Config = record;
    }
    if (m_Engine != nullptr)
    {
        m_Engine->OnConfigurationChange(record);
    }
    m_Controller->SetMidiConfig(record);
    return S_OK;
}

void MidiDeviceSide::CancelWriter(PVOID cookie)
{
    // The test comes before the decrement, so three ports are visited as 2, 1, 0, and with no
    // ports the unsigned index never reaches the body.
    for (ULONG port = m_PortCount; port-- > 0;)
    {
        m_Ports[port]->CancelWriter(cookie);
    }
}

void MidiDeviceSide::DropExclusive()
{
    for (ULONG port = 0; port < m_PortCount; ++port)
    {
        m_Ports[port]->DropExclusive();
    }
}

bool MidiDeviceSide::IsSinkActive()
{
    return m_Engine != nullptr && m_Engine->HasRunningEndpoints();
}

NTSTATUS MidiDeviceSide::NextOutputPacket(ULONG port, LONGLONG deadline, UCHAR packet[4], bool* notYetDue)
{
    if (port >= m_PortCount)
    {
        return STATUS_INVALID_PARAMETER;
    }
    MidiEvent event;
    LONGLONG wait;
    // The packet is filled in whether or not an event was due, so callers must go by *notYetDue: a
    // wait above zero means nothing was due by the deadline. For an invalid port neither output is
    // written.
    m_Ports[port]->NextPacket(deadline, &event, &wait);
    packet[0] = event.Code;
    packet[1] = event.Bytes[0];
    packet[2] = event.Bytes[1];
    packet[3] = event.Bytes[2];
    *notYetDue = wait > 0;
    return STATUS_SUCCESS;
}

LONG MidiDeviceSide::DeliverInput(LONGLONG timeStamp, ULONG cable, const UCHAR packet[4])
{
    if (m_Engine == nullptr)
    {
        return -1;
    }
    const MidiEvent event = {packet[0], {packet[1], packet[2], packet[3]}};
    ULONG configId;
    {
        // Only the id is read under the lock; the engine is called after its release, so it may
        // call back into this object.
        QueuedSpinLockGuard guard(&m_Lock);
        configId = m_Config.ConfigId;
    }
    return m_Engine->DeliverInput(configId, timeStamp, cable, event);
}
