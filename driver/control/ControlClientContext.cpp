#include "control/ControlClientContext.h"

#include "control/ControlCaller.h"
#include "engine/QueuedSpinLock.h"

bool ControlClientDevice::IsOpen()
{
    return device_->PnpState() == DevicePnpState::Started && device_->IsStarted();
}

StreamRouter* ControlClientDevice::Router()
{
    return device_->Router();
}

bool ControlClientDevice::ReadRateConfig(DeviceConfigRecord* record, ULONG* rateIndex, ULONG* granularity)
{
    DeviceModel* model = device_->Model();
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
    DeviceModel* model = device_->Model();
    return model != nullptr ? model->UpdateClockState() : 0;
}

void ControlClientDevice::RaiseDeviceChange()
{
    device_->RaisePrivateEvent(DevicePropertySetGuid);
}

void ControlClientDevice::MarkBufferSizeChanged()
{
    QueuedSpinLockGuard lock(&device_->ControlClientLock);
    for (ControlClientNode* node = device_->ControlClients; node != nullptr; node = node->Next)
    {
        ClientOf(node)->Channel.AddStatusFlags(AsioStatusFlags::BufferSizeChanged);
    }
}

NTSTATUS ControlClientDevice::AwaitDeviceStream()
{
    DeviceModel* model = device_->Model();
    UsbDeviceController* controller = model != nullptr ? model->GetController() : nullptr;
    return controller != nullptr ? controller->AwaitStreaming() : STATUS_DEVICE_NOT_READY;
}

EngineObject* ControlClientDevice::MidiEngine()
{
    return device_->MidiEngine();
}

ControlClientContext::ControlClientContext(PKSFILTER filter, DeviceContext* device)
    : Filter(filter), Device(device), DeviceView(device), Channel(&DeviceView), AsioLink(&Channel),
      Midi(&DeviceView)
{
}

ControlClientContext::~ControlClientContext()
{
    Midi.Close();
    Channel.Close();
    if (RemovalEvent != nullptr)
    {
        ObDereferenceObject(RemovalEvent);
    }
}
