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
    KeInitializeSpinLock(&midiFilterLock_);
    MidiDeviceSide* side = model_->GetController()->MidiSide();
    if (side == nullptr)
    {
        return STATUS_SUCCESS; // a streaming side without MIDI byte streams: no MIDI filters
    }
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(EngineObject), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    midiEngine_ = new (memory) EngineObject(side);
    return STATUS_SUCCESS;
}

void DeviceContext::DestroyMidiEngine()
{
    if (midiEngine_ != nullptr)
    {
        midiEngine_->~EngineObject();
        ExFreePoolWithTag(midiEngine_, TagObject);
        midiEngine_ = nullptr;
    }
}

bool DeviceContext::IsMidiDeviceUsable()
{
    return PnpState() <= DevicePnpState::Started;
}

bool DeviceContext::AcquireMidiRemoveLock()
{
    return link_.AcquireRemoveLock(this);
}

void DeviceContext::ReleaseMidiRemoveLock()
{
    link_.ReleaseRemoveLock(this);
}

PDEVICE_OBJECT DeviceContext::MidiFunctionalDevice()
{
    return link_.FunctionalDeviceObject;
}

ULONG DeviceContext::MidiOsVersion()
{
    return GetOsVersion();
}

NTSTATUS DeviceContext::OnMidiFilterCreated(PKSFILTER filter)
{
    auto* node =
        static_cast<MidiFilterNode*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiFilterNode), TagObject));
    if (node == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (InterlockedIncrement(&OpenFilterCount) > 0)
    {
        KeClearEvent(&idleEvent_);
    }
    node->Filter = filter;
    QueuedSpinLockGuard hold(&midiFilterLock_);
    node->Next = midiFilters_;
    midiFilters_ = node;
    return STATUS_SUCCESS;
}

void DeviceContext::OnMidiFilterClosed(PKSFILTER filter)
{
    MidiFilterNode* found = nullptr;
    {
        QueuedSpinLockGuard hold(&midiFilterLock_);
        for (MidiFilterNode** link = &midiFilters_; *link != nullptr; link = &(*link)->Next)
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
    if (InterlockedDecrement(&OpenFilterCount) < 1)
    {
        KeSetEvent(&idleEvent_, IO_NO_INCREMENT, FALSE);
    }
}

bool DeviceContext::IsMidiPinRegistered(PKSPIN pin)
{
    QueuedSpinLockGuard hold(&midiFilterLock_);
    for (MidiFilterNode* node = midiFilters_; node != nullptr; node = node->Next)
    {
        if (MidiFilterHoldsPin(node->Filter, pin))
        {
            return true;
        }
    }
    return false;
}
