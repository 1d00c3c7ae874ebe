#include "device/DeviceContext.h"

#include <new>

#include "device/KernelMutexHold.h"
#include "device/MediaCategoryNames.h"
#include "device/ModelStart.h"
#include "PoolTags.h"
#include "router/StreamRouter.h"
#include "engine/QueuedSpinLock.h"

InterlockedValue CurrentAsioBufferSize{512};
InterlockedValue CurrentSampleRate{44100};

namespace
{
constexpr ULONG OsVersionUnknown = 0xFFFFFFFF;
constexpr ULONG OsVersionVista = 0x06000000;
constexpr KPRIORITY RemovalEventIncrement = 8;

struct PowerWork
{
    PIO_WORKITEM Item;
    DeviceContext* Context;
    bool PowerUp;
};
} // namespace

NTSTATUS DeviceContext::Create(PKSDEVICE device, const DriverComponents* components, DeviceContext** result)
{
    *result = nullptr;
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(DeviceContext), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(memory, sizeof(DeviceContext));
    auto* context = new (memory) DeviceContext();
    context->osVersion_ = OsVersionUnknown;
    context->pendingPower_ = 0;
    context->ControlClients = nullptr;
    KeInitializeSpinLock(&context->ControlClientLock);
    KeInitializeSpinLock(&context->audioFilterLock_);
    context->device_ = device;
    context->components_ = components;
    context->link_.PhysicalDeviceObject = device->PhysicalDeviceObject;
    context->link_.FunctionalDeviceObject = device->FunctionalDeviceObject;
    context->link_.NextDeviceObject = device->NextDeviceObject;
    KeInitializeMutex(&context->deviceMutex_, 0);

    KsAcquireDevice(device);
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, Destroy);
    KsReleaseDevice(device);
    if (!NT_SUCCESS(status))
    {
        Destroy(context);
        return status;
    }
    device->Context = context;
    status = context->Init();
    if (!NT_SUCCESS(status))
    {
        // The device cannot work without its model and streaming side.
        device->Context = nullptr;
        KsAcquireDevice(device);
        KsRemoveItemFromObjectBag(device->Bag, context, TRUE);
        KsReleaseDevice(device);
        return status;
    }
    *result = context;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::Init()
{
    KeInitializeEvent(&idleEvent_, NotificationEvent, FALSE);
    link_.PnpState.Reset(DevicePnpState::NotStarted);
    link_.InitializeRemoveLock();
    BuildDriverRegistryBasePath(registryBasePath_);

    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(TesselModel), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(memory, sizeof(TesselModel));
    model_ = new (memory) TesselModel(&link_, registryBasePath_);
    const NTSTATUS status = model_->Initialize(components_->CreateStreamingParts);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    model_->SetSink(this);

    router_ = model_->GetController()->Router();
    if (router_ != nullptr)
    {
        router_->SetSink(this);
    }
    if (const NTSTATUS midiStatus = CreateMidiEngine(); !NT_SUCCESS(midiStatus))
    {
        return midiStatus;
    }

    ReadHardwareId();
    if (GetOsVersion() > 0x05FFFFFF)
    {
        WriteMediaCategoryNames();
    }
    return STATUS_SUCCESS;
}

void DeviceContext::ReadHardwareId()
{
    ULONG length = 0;
    if (IoGetDeviceProperty(link_.PhysicalDeviceObject, DevicePropertyHardwareID, 0, nullptr, &length) !=
        STATUS_BUFFER_TOO_SMALL)
    {
        return;
    }
    const ULONG size = length + sizeof(WCHAR);
    auto* ids = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, TagWorkContext));
    if (ids == nullptr)
    {
        return;
    }
    RtlZeroMemory(ids, size);
    if (!NT_SUCCESS(
            IoGetDeviceProperty(link_.PhysicalDeviceObject, DevicePropertyHardwareID, length, ids, &length)))
    {
        ExFreePoolWithTag(ids, TagWorkContext);
        return;
    }
    hardwareIds_ = ids;
    auto* copy = static_cast<WCHAR*>(
        ExAllocatePoolWithTag(NonPagedPool, HardwareIdCopyChars * sizeof(WCHAR), TagWorkContext));
    if (copy == nullptr)
    {
        return;
    }
    ULONG i = 0;
    for (; i < HardwareIdCopyChars - 1 && ids[i] != 0; ++i)
    {
        copy[i] = ids[i];
    }
    copy[i] = 0;
    hardwareIdCopy_ = copy;
}

void DeviceContext::Teardown()
{
    if (hardwareIds_ != nullptr)
    {
        ExFreePoolWithTag(hardwareIds_, TagWorkContext);
        hardwareIds_ = nullptr;
    }
    if (hardwareIdCopy_ != nullptr)
    {
        ExFreePoolWithTag(hardwareIdCopy_, TagWorkContext);
        hardwareIdCopy_ = nullptr;
    }
    // The router goes with the streaming side; it tells this context nothing more.
    if (router_ != nullptr)
    {
        router_->SetSink(nullptr);
        router_ = nullptr;
    }
    DestroyMidiEngine();
    if (model_ != nullptr)
    {
        model_->Teardown();
        ExFreePoolWithTag(model_, TagObject);
        model_ = nullptr;
    }
}

void DeviceContext::Destroy(PVOID context)
{
    auto* self = static_cast<DeviceContext*>(context);
    self->Teardown();
    ExFreePoolWithTag(self, TagObject);
}

NTSTATUS DeviceContext::Start()
{
    link_.PnpState.Set(DevicePnpState::Started);
    if (device_->Started)
    {
        return STATUS_SUCCESS;
    }
    if (model_ == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const NTSTATUS status = StartModel(*model_);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (components_->UpdateFilterTopology != nullptr)
    {
        components_->UpdateFilterTopology(this);
    }
    return status;
}

void DeviceContext::CloseForRemoval()
{
    model_->CloseHardware(CloseReason::SurpriseRemoval);
    link_.PnpState.Set(DevicePnpState::SurpriseRemoved);
    SignalClientRemovalEvents();
}

void DeviceContext::SurpriseRemoval()
{
    link_.PnpState.Set(DevicePnpState::SurpriseRemovePending);
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
    {
        CloseForRemoval();
    }
}

void DeviceContext::Stop()
{
    if (link_.PnpState.Current() == DevicePnpState::SurpriseRemovePending)
    {
        CloseForRemoval();
    }
    else
    {
        model_->CloseHardware(CloseReason::Stop);
    }
    // The factories keep their create items: each is enabled again at the next Start (the device
    // descriptor's by kernel streaming, the wave factories by the topology), and a factory without its
    // create item could never be opened again.
    KsAcquireDevice(device_);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device_); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory))
    {
        KsFilterFactorySetDeviceClassesState(factory, FALSE);
    }
    KsReleaseDevice(device_);
    SignalClientRemovalEvents();
    link_.PnpState.Set(DevicePnpState::Stopped);
}

NTSTATUS DeviceContext::Remove()
{
    link_.PnpState.Set(DevicePnpState::Removed);
    const NTSTATUS status =
        IoAcquireRemoveLockEx(&link_.RemoveLock, this, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK));
    if (NT_SUCCESS(status))
    {
        // Waits until every queued work item and armed timer has let go of the device.
        IoReleaseRemoveLockAndWaitEx(&link_.RemoveLock, this, sizeof(IO_REMOVE_LOCK));
        return STATUS_SUCCESS;
    }
    // A second removal: the first one already waited.
    return status == STATUS_DELETE_PENDING ? STATUS_SUCCESS : status;
}

void DeviceContext::CancelStop()
{
    if (link_.PnpState.Current() == DevicePnpState::StopPending)
    {
        link_.PnpState.Restore();
    }
}

void DeviceContext::CancelRemove()
{
    if (link_.PnpState.Current() == DevicePnpState::RemovePending)
    {
        link_.PnpState.Set(DevicePnpState::Started);
    }
}

void DeviceContext::SetPower(DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    const bool powerDown = from == PowerDeviceD0 && to != PowerDeviceD0;
    const bool powerUp = from != PowerDeviceD0 && to == PowerDeviceD0;
    if (!powerDown && !powerUp)
    {
        return;
    }
    if (KeGetCurrentIrql() == PASSIVE_LEVEL && InterlockedCompareExchange(&pendingPower_, 0, 0) == 0)
    {
        ApplyPowerChange(powerUp);
        return;
    }
    // Behind the changes already queued, so that none overtakes another.
    if (!link_.AcquireRemoveLock(&deviceMutex_))
    {
        return;
    }
    auto* work =
        static_cast<PowerWork*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PowerWork), TagWorkContext));
    PIO_WORKITEM item = work ? IoAllocateWorkItem(link_.FunctionalDeviceObject) : nullptr;
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagWorkContext);
        }
        link_.ReleaseRemoveLock(&deviceMutex_);
        return;
    }
    work->Item = item;
    work->Context = this;
    work->PowerUp = powerUp;
    InterlockedIncrement(&pendingPower_);
    IoQueueWorkItem(item, OnPowerWorkItem, DelayedWorkQueue, work);
}

void DeviceContext::OnPowerWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<PowerWork*>(context);
    DeviceContext* self = work->Context;
    self->ApplyPowerChange(work->PowerUp);
    InterlockedDecrement(&self->pendingPower_);
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagWorkContext);
    self->link_.ReleaseRemoveLock(&self->deviceMutex_);
}

void DeviceContext::ApplyPowerChange(bool powerUp)
{
    KernelMutexHold hold(&deviceMutex_);
    if (powerUp)
    {
        link_.PnpState.Set(DevicePnpState::Started);
        model_->LoadPortSettings(0);
        model_->Open();
    }
    else
    {
        model_->CloseHardware(CloseReason::PowerDown);
        link_.PnpState.Set(DevicePnpState::PoweredDown);
    }
}

bool DeviceContext::IsRateSupported(ULONG rate)
{
    ULONG count = 0;
    const ULONG* rates = nullptr;
    model_->GetStreamInfo(&count, &rates);
    for (ULONG i = 0; i < count; ++i)
    {
        if (rates[i] == rate)
        {
            return true;
        }
    }
    return false;
}

bool DeviceContext::AnyAsioClientRunning()
{
    QueuedSpinLockGuard hold(&ControlClientLock);
    for (ControlClientNode* node = ControlClients; node != nullptr; node = node->Next)
    {
        if (node->Asio != nullptr && node->Asio->IsRunning())
        {
            return true;
        }
    }
    return false;
}

bool DeviceContext::AnyStreamActive()
{
    QueuedSpinLockGuard hold(&audioFilterLock_);
    for (AudioFilterNode* node = audioFilters_; node != nullptr; node = node->Next)
    {
        if (node->Filter->AnyPinActive())
        {
            return true;
        }
    }
    return false;
}

bool DeviceContext::IsBusy()
{
    return AnyAsioClientRunning() || AnyStreamActive() || (model_ != nullptr && model_->IsExternalClock());
}

void DeviceContext::LinkAudioFilter(AudioFilterNode* node)
{
    QueuedSpinLockGuard hold(&audioFilterLock_);
    node->Next = audioFilters_;
    audioFilters_ = node;
}

void DeviceContext::UnlinkAudioFilter(AudioFilterNode* node)
{
    QueuedSpinLockGuard hold(&audioFilterLock_);
    for (AudioFilterNode** link = &audioFilters_; *link != nullptr; link = &(*link)->Next)
    {
        if (*link == node)
        {
            *link = node->Next;
            node->Next = nullptr;
            return;
        }
    }
}

ULONG DeviceContext::GetOsVersion()
{
    if (osVersion_ == OsVersionUnknown)
    {
        const ULONG candidates[] = {0x06020000,     0x06010000, 0x06000100,
                                    OsVersionVista, 0x05020000, 0x05010000};
        osVersion_ = 0x05000000;
        for (ULONG version : candidates)
        {
            if (RtlIsNtDdiVersionAvailable(version))
            {
                osVersion_ = version;
                break;
            }
        }
    }
    return osVersion_;
}

void DeviceContext::SignalClientRemovalEvents()
{
    QueuedSpinLockGuard hold(&ControlClientLock);
    for (ControlClientNode* node = ControlClients; node != nullptr; node = node->Next)
    {
        if (node->RemovalEvent != nullptr)
        {
            KeSetEvent(node->RemovalEvent, RemovalEventIncrement, FALSE);
        }
    }
}

void DeviceContext::RaisePrivateEvent(const GUID& set)
{
    QueuedSpinLockGuard hold(&ControlClientLock);
    for (ControlClientNode* node = ControlClients; node != nullptr; node = node->Next)
    {
        KsGenerateEvents(node->Filter, &set, 0, 0, nullptr, nullptr, nullptr);
    }
}

void DeviceContext::OnClockChanged(const ULONG*, ULONG, ULONG)
{
    RaisePrivateEvent(DevicePropertySetGuid);
}

void DeviceContext::OnConfigurationApplied()
{
    if (components_->BuildFilterTopology != nullptr)
    {
        components_->BuildFilterTopology(this);
    }
}

void DeviceContext::OnClockRateChanged(const ULONG*, ULONG, ULONG)
{
    RaisePrivateEvent(DevicePropertySetGuid);
}

void DeviceContext::OnHardwareOpened()
{
    RaisePrivateEvent(UsbRequestPropertySetGuid);
}

void DeviceContext::OnDeviceNotice()
{
    RaisePrivateEvent(DevicePropertySetGuid);
}

VOID DeviceContext::OnRouterConfigurationChanged(ULONG flag)
{
    RaisePrivateEvent(DevicePropertySetGuid);
    const ULONG rate = CurrentSampleRate.Get();
    if (flag != 0 || RateHold || rate == 0 || router_ == nullptr)
    {
        return;
    }
    // Streaming stopped: the device returns to the rate the ASIO clients asked for.
    DeviceConfigRecord config{};
    router_->GetConfig(&config);
    for (ULONG i = 0; i < config.SampleRateCount; ++i)
    {
        if (config.SampleRates[i] == rate)
        {
            ULONG configId = config.ConfigId;
            router_->RequestSampleRate(&configId, i);
            return;
        }
    }
}

VOID DeviceContext::OnSampleRateApplied(ULONG rate)
{
    GetOsVersion();
    if (components_->SyncEndpointFormats != nullptr)
    {
        components_->SyncEndpointFormats(this, rate);
    }
}

NTSTATUS WriteMediaCategoryNames()
{
    static const UCHAR display[4] = {};
    for (const MediaCategoryName& entry : MediaCategoryNames)
    {
        ULONG length = 0;
        while (entry.Name[length] != 0)
        {
            ++length;
        }
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, entry.KeyPath, L"Name", REG_SZ,
                              const_cast<WCHAR*>(entry.Name), (length + 1) * sizeof(WCHAR));
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, entry.KeyPath, L"Display", REG_BINARY,
                              const_cast<UCHAR*>(display), sizeof(display));
    }
    return STATUS_SUCCESS;
}
