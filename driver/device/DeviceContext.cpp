/*
 * Owns what the driver keeps for one device: the model with its streaming side, the MIDI engine,
 * the hardware id strings and the lists of open clients and audio filters. Create hands the
 * context to the device's object bag, whose free callback tears it down again. Plug and play and
 * power requests move a shared state and open or close the hardware, with a remove lock that holds
 * removal back until queued work is done. Notices from the model and the router come back here and
 * go out as events on the open control clients or through the optional component hooks.
 */
#include "device/DeviceContext.h"

#include <new>

#include "device/KernelMutexHold.h"
#include "device/MediaCategoryNames.h"
#include "device/ModelStart.h"
#include "PoolTags.h"
#include "router/StreamRouter.h"
#include "engine/QueuedSpinLock.h"

// Both values are global to the driver, not kept per device.
InterlockedValue CurrentAsioBufferSize{512};
// The rate the device returns to once streaming stops; zero means there is none to return to.
InterlockedValue CurrentSampleRate{44100};

namespace
{
constexpr ULONG OsVersionUnknown = 0xFFFFFFFF;
constexpr ULONG OsVersionVista = 0x06000000;
// The priority boost for threads that wake on a client's removal event.
constexpr KPRIORITY RemovalEventIncrement = 8;

// One queued power change. The work item's callback owns this record and the item in it, and frees
// both.
struct PowerWork
{
    PIO_WORKITEM Item;
    DeviceContext* Context;
    bool PowerUp;
};
} // namespace

// Ownership changes hands in the middle: until the bag has accepted the context a failure destroys
// it directly, afterwards only through the bag. Mixing the two would free it twice. The result
// stays null on every failure.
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
    context->m_osVersion = OsVersionUnknown;
    context->m_pendingPower = 0;
    context->ControlClients = nullptr;
    KeInitializeSpinLock(&context->ControlClientLock);
    KeInitializeSpinLock(&context->m_audioFilterLock);
    context->m_device = device;
    context->m_components = components;
    context->m_link.PhysicalDeviceObject = device->PhysicalDeviceObject;
    context->m_link.FunctionalDeviceObject = device->FunctionalDeviceObject;
    context->m_link.NextDeviceObject = device->NextDeviceObject;
    KeInitializeMutex(&context->m_deviceMutex, 0);

    // The object bag may only be changed while the device mutex is held.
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
        // TRUE makes the bag call its free callback, so Destroy runs here and the context is gone
        // after this line.
        KsRemoveItemFromObjectBag(device->Bag, context, TRUE);
        KsReleaseDevice(device);
        return status;
    }
    *result = context;
    return STATUS_SUCCESS;
}

// Builds the parts in order of dependence and cleans up nothing on failure: Create then destroys
// the context, and Teardown copes with whatever part was reached.
NTSTATUS DeviceContext::Init()
{
    KeInitializeEvent(&m_idleEvent, NotificationEvent, FALSE);
    m_link.PnpState.Reset(DevicePnpState::NotStarted);
    m_link.InitializeRemoveLock();
    BuildDriverRegistryBasePath(m_registryBasePath);

    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(TesselModel), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(memory, sizeof(TesselModel));
    m_model = new (memory) TesselModel(&m_link, m_registryBasePath);
    const NTSTATUS status = m_model->Initialize(m_components->CreateStreamingParts);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // Set only after the model has initialized, so its notices reach this context no earlier than
    // that.
    m_model->SetSink(this);

    m_router = m_model->GetController()->Router();
    if (m_router != nullptr)
    {
        m_router->SetSink(this);
    }
    if (const NTSTATUS midiStatus = CreateMidiEngine(); !NT_SUCCESS(midiStatus))
    {
        return midiStatus;
    }

    // Returns no status, since the device works without its id strings.
    ReadHardwareId();
    // True from Vista, 0x06000000, upwards.
    if (GetOsVersion() > 0x05FFFFFF)
    {
        WriteMediaCategoryNames();
    }
    return STATUS_SUCCESS;
}

// Asks for the size with an empty buffer first, then reads the id list. If only the short copy
// cannot be allocated, the full list is still kept.
void DeviceContext::ReadHardwareId()
{
    ULONG length = 0;
    if (IoGetDeviceProperty(m_link.PhysicalDeviceObject, DevicePropertyHardwareID, 0, nullptr, &length) !=
        STATUS_BUFFER_TOO_SMALL)
    {
        return;
    }
    // One extra zeroed character that the second query is not told about, so the text ends in a
    // zero whatever the property holds.
    const ULONG size = length + sizeof(WCHAR);
    auto* ids = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, size, TagWorkContext));
    if (ids == nullptr)
    {
        return;
    }
    RtlZeroMemory(ids, size);
    if (!NT_SUCCESS(
            IoGetDeviceProperty(m_link.PhysicalDeviceObject, DevicePropertyHardwareID, length, ids, &length)))
    {
        ExFreePoolWithTag(ids, TagWorkContext);
        return;
    }
    m_hardwareIds = ids;
    auto* copy = static_cast<WCHAR*>(
        ExAllocatePoolWithTag(NonPagedPool, HardwareIdCopyChars * sizeof(WCHAR), TagWorkContext));
    if (copy == nullptr)
    {
        return;
    }
    ULONG i = 0;
    // The property is a list of zero-terminated strings, so stopping at the first zero copies just
    // the first id. The limit leaves room for the terminator.
    for (; i < HardwareIdCopyChars - 1 && ids[i] != 0; ++i)
    {
        copy[i] = ids[i];
    }
    copy[i] = 0;
    m_hardwareIdCopy = copy;
}

// Runs for half-built contexts too, so each part is tested first, and each pointer freed here is
// cleared afterwards.
void DeviceContext::Teardown()
{
    if (m_hardwareIds != nullptr)
    {
        ExFreePoolWithTag(m_hardwareIds, TagWorkContext);
        m_hardwareIds = nullptr;
    }
    if (m_hardwareIdCopy != nullptr)
    {
        ExFreePoolWithTag(m_hardwareIdCopy, TagWorkContext);
        m_hardwareIdCopy = nullptr;
    }
    // The router goes with the streaming side; it tells this context nothing more.
    if (m_router != nullptr)
    {
        m_router->SetSink(nullptr);
        m_router = nullptr;
    }
    // Goes before the model, in the reverse of the order in which Init built them.
    DestroyMidiEngine();
    if (m_model != nullptr)
    {
        m_model->Teardown();
        ExFreePoolWithTag(m_model, TagObject);
        m_model = nullptr;
    }
}

// The free callback of the object bag, also called directly by Create when the bag refuses the
// context.
void DeviceContext::Destroy(PVOID context)
{
    auto* self = static_cast<DeviceContext*>(context);
    self->Teardown();
    ExFreePoolWithTag(self, TagObject);
}

NTSTATUS DeviceContext::Start()
{
    m_link.PnpState.Set(DevicePnpState::Started);
    // Kernel streaming has the device running already, so only the state needed to change.
    if (m_device->Started)
    {
        return STATUS_SUCCESS;
    }
    if (m_model == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const NTSTATUS status = StartModel(*m_model);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (m_components->UpdateFilterTopology != nullptr)
    {
        m_components->UpdateFilterTopology(this);
    }
    return status;
}

// The hardware is closed and the state set before the clients are woken, so a client that reacts
// at once already finds the device removed.
void DeviceContext::CloseForRemoval()
{
    m_model->CloseHardware(CloseReason::SurpriseRemoval);
    m_link.PnpState.Set(DevicePnpState::SurpriseRemoved);
    SignalClientRemovalEvents();
}

// Closing the hardware needs PASSIVE_LEVEL. At a higher level only the pending state is left
// behind, and Stop does the rest when it finds it.
void DeviceContext::SurpriseRemoval()
{
    m_link.PnpState.Set(DevicePnpState::SurpriseRemovePending);
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
    {
        CloseForRemoval();
    }
}

// The state ends as Stopped on both paths, also after a surprise removal that is finished here.
void DeviceContext::Stop()
{
    if (m_link.PnpState.Current() == DevicePnpState::SurpriseRemovePending)
    {
        CloseForRemoval();
    }
    else
    {
        m_model->CloseHardware(CloseReason::Stop);
    }
    // The factories keep their create items: each is enabled again at the next Start (the device
    // descriptor's by kernel streaming, the wave factories by the topology), and a factory without its
    // create item could never be opened again.
    KsAcquireDevice(m_device);
    // The list of filter factories is walked under the device mutex acquired above, so it cannot
    // change on the way.
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(m_device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory))
    {
        KsFilterFactorySetDeviceClassesState(factory, FALSE);
    }
    KsReleaseDevice(m_device);
    SignalClientRemovalEvents();
    m_link.PnpState.Set(DevicePnpState::Stopped);
}

NTSTATUS DeviceContext::Remove()
{
    m_link.PnpState.Set(DevicePnpState::Removed);
    // IoReleaseRemoveLockAndWaitEx gives up a reference of its caller, so one has to be taken
    // first. The tag must be the same in both calls.
    const NTSTATUS status =
        IoAcquireRemoveLockEx(&m_link.RemoveLock, this, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK));
    if (NT_SUCCESS(status))
    {
        // Waits until every queued work item and armed timer has let go of the device.
        IoReleaseRemoveLockAndWaitEx(&m_link.RemoveLock, this, sizeof(IO_REMOVE_LOCK));
        return STATUS_SUCCESS;
    }
    // A second removal: the first one already waited.
    return status == STATUS_DELETE_PENDING ? STATUS_SUCCESS : status;
}

void DeviceContext::CancelStop()
{
    if (m_link.PnpState.Current() == DevicePnpState::StopPending)
    {
        // Goes back to the state before the stop request, which need not have been Started.
        m_link.PnpState.Restore();
    }
}

void DeviceContext::CancelRemove()
{
    if (m_link.PnpState.Current() == DevicePnpState::RemovePending)
    {
        m_link.PnpState.Set(DevicePnpState::Started);
    }
}

// Only changes into or out of D0 count; a step from D1 to D3, for example, does nothing.
void DeviceContext::SetPower(DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    const bool powerDown = from == PowerDeviceD0 && to != PowerDeviceD0;
    const bool powerUp = from != PowerDeviceD0 && to == PowerDeviceD0;
    if (!powerDown && !powerUp)
    {
        return;
    }
    // Applied directly only when nothing is queued. The compare-exchange of 0 with 0 changes
    // nothing and serves as an atomic read of the count.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL && InterlockedCompareExchange(&m_pendingPower, 0, 0) == 0)
    {
        ApplyPowerChange(powerUp);
        return;
    }
    // Behind the changes already queued, so that none overtakes another.
    if (!m_link.AcquireRemoveLock(&m_deviceMutex))
    {
        return;
    }
    auto* work =
        static_cast<PowerWork*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PowerWork), TagWorkContext));
    // Stays null when the record could not be allocated, so the one test below covers both
    // failures.
    PIO_WORKITEM item = work ? IoAllocateWorkItem(m_link.FunctionalDeviceObject) : nullptr;
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagWorkContext);
        }
        // No work item will run, so the reference taken above is given back here, with the same
        // tag.
        m_link.ReleaseRemoveLock(&m_deviceMutex);
        return;
    }
    work->Item = item;
    work->Context = this;
    work->PowerUp = powerUp;
    // Counted before queueing, because the item may run and count down before IoQueueWorkItem
    // returns.
    InterlockedIncrement(&m_pendingPower);
    IoQueueWorkItem(item, OnPowerWorkItem, DelayedWorkQueue, work);
}

void DeviceContext::OnPowerWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<PowerWork*>(context);
    DeviceContext* self = work->Context;
    self->ApplyPowerChange(work->PowerUp);
    // Counted down only after the change is applied; until then SetPower keeps queueing behind it.
    InterlockedDecrement(&self->m_pendingPower);
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagWorkContext);
    // Must be the last use of self: once this reference is gone, Remove may stop waiting and the
    // context may be destroyed.
    self->m_link.ReleaseRemoveLock(&self->m_deviceMutex);
}

// The mutex keeps a direct change and a queued one from interleaving. On power-up the state is set
// before the hardware opens, on power-down after it has closed.
void DeviceContext::ApplyPowerChange(bool powerUp)
{
    KernelMutexHold hold(&m_deviceMutex);
    if (powerUp)
    {
        m_link.PnpState.Set(DevicePnpState::Started);
        m_model->LoadPortSettings(0);
        m_model->Open();
    }
    else
    {
        m_model->CloseHardware(CloseReason::PowerDown);
        m_link.PnpState.Set(DevicePnpState::PoweredDown);
    }
}

bool DeviceContext::IsRateSupported(ULONG rate)
{
    ULONG count = 0;
    const ULONG* rates = nullptr;
    m_model->GetStreamInfo(&count, &rates);
    for (ULONG i = 0; i < count; ++i)
    {
        if (rates[i] == rate)
        {
            return true;
        }
    }
    return false;
}

// IsRunning is called with the spin lock held, so it must not wait or take this lock itself. The
// lock keeps the nodes linked during the walk.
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
    QueuedSpinLockGuard hold(&m_audioFilterLock);
    for (AudioFilterNode* node = m_audioFilters; node != nullptr; node = node->Next)
    {
        if (node->Filter->AnyPinActive())
        {
            return true;
        }
    }
    return false;
}

// The two lists are checked one after the other, each under its own lock and never both at once,
// so the answer is a snapshot that may be out of date on return.
bool DeviceContext::IsBusy()
{
    return AnyAsioClientRunning() || AnyStreamActive() || (m_model != nullptr && m_model->IsExternalClock());
}

// The node belongs to the caller and must stay in nonpaged memory until it is unlinked, as the
// list is walked under a spin lock.
void DeviceContext::LinkAudioFilter(AudioFilterNode* node)
{
    QueuedSpinLockGuard hold(&m_audioFilterLock);
    node->Next = m_audioFilters;
    m_audioFilters = node;
}

void DeviceContext::UnlinkAudioFilter(AudioFilterNode* node)
{
    QueuedSpinLockGuard hold(&m_audioFilterLock);
    // Walks the links rather than the nodes, so the head needs no case of its own. A node that is
    // not in the list leaves it unchanged.
    for (AudioFilterNode** link = &m_audioFilters; *link != nullptr; link = &(*link)->Next)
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
    if (m_osVersion == OsVersionUnknown)
    {
        // Ordered from newest to oldest, because the test also holds for every later system. On
        // Windows 7 the first entry fails and 0x06010000 matches; a system that matches none keeps
        // 0x05000000. The answer is cached after the first call.
        const ULONG candidates[] = {0x06020000,     0x06010000, 0x06000100,
                                    OsVersionVista, 0x05020000, 0x05010000};
        m_osVersion = 0x05000000;
        for (ULONG version : candidates)
        {
            if (RtlIsNtDdiVersionAvailable(version))
            {
                m_osVersion = version;
                break;
            }
        }
    }
    return m_osVersion;
}

void DeviceContext::SignalClientRemovalEvents()
{
    QueuedSpinLockGuard hold(&ControlClientLock);
    for (ControlClientNode* node = ControlClients; node != nullptr; node = node->Next)
    {
        if (node->RemovalEvent != nullptr)
        {
            // The last argument must be FALSE: TRUE would announce a wait right after the call,
            // which is not possible under the spin lock.
            KeSetEvent(node->RemovalEvent, RemovalEventIncrement, FALSE);
        }
    }
}

void DeviceContext::RaisePrivateEvent(const GUID& set)
{
    QueuedSpinLockGuard hold(&ControlClientLock);
    for (ControlClientNode* node = ControlClients; node != nullptr; node = node->Next)
    {
        // Raises event 0 of the set without data or a callback that picks listeners, so clients
        // learn that something changed and have to ask what it was.
        KsGenerateEvents(node->Filter, &set, 0, 0, nullptr, nullptr, nullptr);
    }
}

void DeviceContext::OnClockChanged(const ULONG*, ULONG, ULONG)
{
    RaisePrivateEvent(DevicePropertySetGuid);
}

void DeviceContext::OnConfigurationApplied()
{
    if (m_components->BuildFilterTopology != nullptr)
    {
        m_components->BuildFilterTopology(this);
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

// The event goes out in any case. The return to the wanted rate follows only when the flag is
// zero, no rate hold is set, a rate is known and the router is still there.
VOID DeviceContext::OnRouterConfigurationChanged(ULONG flag)
{
    RaisePrivateEvent(DevicePropertySetGuid);
    const ULONG rate = CurrentSampleRate.Get();
    if (flag != 0 || RateHold || rate == 0 || m_router == nullptr)
    {
        return;
    }
    // Streaming stopped: the device returns to the rate the ASIO clients asked for.
    DeviceConfigRecord config{};
    m_router->GetConfig(&config);
    for (ULONG i = 0; i < config.SampleRateCount; ++i)
    {
        if (config.SampleRates[i] == rate)
        {
            // The router takes an index, not a rate: with rates {44100, 48000} and 48000 wanted, i
            // is 1. The index is valid only for the configuration it was read from, so that
            // configuration's id goes with it. A rate missing from the list requests nothing.
            ULONG configId = config.ConfigId;
            m_router->RequestSampleRate(&configId, i);
            return;
        }
    }
}

VOID DeviceContext::OnSampleRateApplied(ULONG rate)
{
    // Called for its side effect: the version is cached before the hook runs.
    GetOsVersion();
    if (m_components->SyncEndpointFormats != nullptr)
    {
        m_components->SyncEndpointFormats(this, rate);
    }
}

// Key paths are relative to the Control key of the current control set. A write that fails does
// not stop the others, and the result is STATUS_SUCCESS either way.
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
        // The size is in bytes and includes the terminator, as REG_SZ expects: a name of 4
        // characters is written as 10 bytes.
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, entry.KeyPath, L"Name", REG_SZ,
                              const_cast<WCHAR*>(entry.Name), (length + 1) * sizeof(WCHAR));
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, entry.KeyPath, L"Display", REG_BINARY,
                              const_cast<UCHAR*>(display), sizeof(display));
    }
    return STATUS_SUCCESS;
}
