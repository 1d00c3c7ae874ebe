// The device context as the host of its MIDI filters: the engine object built on the controller's
// MIDI side, the list of open MIDI filters, and the device state the MIDI pins check.
#include "device/DeviceContext.h"

#include <new>

#include "midi/EngineObject.h"
#include "midi/MidiFilter.h"
#include "PoolTags.h"
#include "engine/QueuedSpinLock.h"

NTSTATUS DeviceContext::CreateMidiEngine()
{
    // Initialized before the early return below, because the filter list functions take this lock
    // whether or not there is an engine.
    KeInitializeSpinLock(&m_midiFilterLock);
    MidiDeviceSide* side = m_model->GetController()->MidiSide();
    if (side == nullptr)
    {
        return STATUS_SUCCESS; // a streaming side without MIDI byte streams: no MIDI filters
    }
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(EngineObject), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    m_midiEngine = new (memory) EngineObject(side);
    return STATUS_SUCCESS;
}

void DeviceContext::DestroyMidiEngine()
{
    if (m_midiEngine != nullptr)
    {
        // The engine was built with placement new in pool memory, so its destructor is called by
        // hand before the memory is freed. Clearing the pointer makes a second call harmless.
        m_midiEngine->~EngineObject();
        ExFreePoolWithTag(m_midiEngine, TagObject);
        m_midiEngine = nullptr;
    }
}

bool DeviceContext::IsMidiDeviceUsable()
{
    // Relies on the order of the enumeration: NotStarted (0) and Started (1) pass, while
    // everything from StopPending (2) to PoweredDown (8) is refused.
    return PnpState() <= DevicePnpState::Started;
}

bool DeviceContext::AcquireMidiRemoveLock()
{
    // The tag must match the one in ReleaseMidiRemoveLock.
    return m_link.AcquireRemoveLock(this);
}

void DeviceContext::ReleaseMidiRemoveLock()
{
    m_link.ReleaseRemoveLock(this);
}

PDEVICE_OBJECT DeviceContext::MidiFunctionalDevice()
{
    return m_link.FunctionalDeviceObject;
}

ULONG DeviceContext::MidiOsVersion()
{
    return GetOsVersion();
}

NTSTATUS DeviceContext::OnMidiFilterCreated(PKSFILTER filter)
{
    // Allocated before the count is raised, so a failure leaves nothing to undo.
    auto* node =
        static_cast<MidiFilterNode*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiFilterNode), TagObject));
    if (node == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The count is shared with the device's other filters; while it is above zero the idle event
    // stays unsignalled.
    if (InterlockedIncrement(&OpenFilterCount) > 0)
    {
        KeClearEvent(&m_idleEvent);
    }
    node->Filter = filter;
    QueuedSpinLockGuard hold(&m_midiFilterLock);
    node->Next = m_midiFilters;
    m_midiFilters = node;
    return STATUS_SUCCESS;
}

void DeviceContext::OnMidiFilterClosed(PKSFILTER filter)
{
    MidiFilterNode* found = nullptr;
    {
        QueuedSpinLockGuard hold(&m_midiFilterLock);
        // Walking the links rather than the nodes lets the head and a middle node be unlinked the
        // same way. The node is freed after the lock is dropped, when no walker can reach it any
        // more.
        for (MidiFilterNode** link = &m_midiFilters; *link != nullptr; link = &(*link)->Next)
        {
            if ((*link)->Filter == filter)
            {
                found = *link;
                *link = found->Next;
                break;
            }
        }
    }
    if (found != nullptr)
    {
        ExFreePoolWithTag(found, TagObject);
    }
    // Closing the last filter takes the count from 1 to 0 and signals idle.
    if (InterlockedDecrement(&OpenFilterCount) < 1)
    {
        KeSetEvent(&m_idleEvent, IO_NO_INCREMENT, FALSE);
    }
}

bool DeviceContext::IsMidiPinRegistered(PKSPIN pin)
{
    // Held across the whole walk, so no filter can leave the list while its pins are examined.
    // MidiFilterHoldsPin therefore runs at DISPATCH_LEVEL.
    QueuedSpinLockGuard hold(&m_midiFilterLock);
    for (MidiFilterNode* node = m_midiFilters; node != nullptr; node = node->Next)
    {
        if (MidiFilterHoldsPin(node->Filter, pin))
        {
            return true;
        }
    }
    return false;
}
