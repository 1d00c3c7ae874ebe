/*
 * Answers what the ASIO channel and the MIDI port client ask of their device by passing each
 * question to the device context, its router or its model, with a fixed answer where the model is
 * missing. The client context hands one such view to both of them. Its destructor closes them
 * before it drops the removal event's reference.
 */
#include "control/ControlClientContext.h"

#include "control/ControlCaller.h"
#include "engine/QueuedSpinLock.h"

bool ControlClientDevice::IsOpen()
{
    return m_device->PnpState() == DevicePnpState::Started && m_device->IsStarted();
}

StreamRouter* ControlClientDevice::Router()
{
    return m_device->Router();
}

bool ControlClientDevice::ReadRateConfig(DeviceConfigRecord* record, ULONG* rateIndex, ULONG* granularity)
{
    DeviceModel* model = m_device->Model();
    // Without a model none of the outputs is written, so a caller may use them only after true.
    if (model == nullptr)
    {
        return false;
    }
    *rateIndex = ReadConsistentConfig(model, record);
    *granularity = model->GetBufferGranularity(*rateIndex);
    return true;
}

ULONG ControlClientDevice::UpdateClockState()
{
    DeviceModel* model = m_device->Model();
    return model != nullptr ? model->UpdateClockState() : 0;
}

void ControlClientDevice::RaiseDeviceChange()
{
    m_device->RaisePrivateEvent(DevicePropertySetGuid);
}

void ControlClientDevice::MarkBufferSizeChanged()
{
    // Holding the list lock keeps ControlFilterClose from unlinking and freeing a node that this
    // walk stands on.
    QueuedSpinLockGuard lock(&m_device->ControlClientLock);
    for (ControlClientNode* node = m_device->ControlClients; node != nullptr; node = node->Next)
    {
        ClientOf(node)->Channel.AddStatusFlags(AsioStatusFlags::BufferSizeChanged);
    }
}

NTSTATUS ControlClientDevice::AwaitDeviceStream()
{
    DeviceModel* model = m_device->Model();
    UsbDeviceController* controller = model != nullptr ? model->GetController() : nullptr;
    return controller != nullptr ? controller->AwaitStreaming() : STATUS_DEVICE_NOT_READY;
}

EngineObject* ControlClientDevice::MidiEngine()
{
    return m_device->MidiEngine();
}

// Members are built in declaration order, so DeviceView is complete before Channel and Midi
// receive its address, and Channel before AsioLink.
ControlClientContext::ControlClientContext(PKSFILTER filter, DeviceContext* device)
    : Filter(filter), Device(device), DeviceView(device), Channel(&DeviceView), AsioLink(&Channel),
      Midi(&DeviceView)
{
}

ControlClientContext::~ControlClientContext()
{
    Midi.Close();
    Channel.Close();
    // A client may close without releasing its event; the reference taken for it is then dropped
    // here.
    if (RemovalEvent != nullptr)
    {
        ObDereferenceObject(RemovalEvent);
    }
}
