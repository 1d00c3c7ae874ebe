// The Plug and Play manager: driver services, loading driver images, building and tearing down device
// stacks, and the Plug and Play and power requests that drive them.
#include "DeviceInterfaces.h"

#include <core/Dispatcher.h>
#include <km/standin/IoManager.h>
#include <km/standin/Pnp.h>
#include <km/standin/Pool.h>
#include <km/standin/SerialWorker.h>
#include <km/verifier.h>
#include <registry/RegistryStore.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace tessel::km::pnp
{

namespace
{

using tessel::registry::KeyId;
using tessel::registry::RegistryStore;
using tessel::registry::RegStatus;

constexpr std::wstring_view kServicesPath = L"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services";
constexpr std::wstring_view kEnumPath = L"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum";
constexpr ULONG kDriverVerifierDetectedViolation = 0xC4;

struct LoadedDriver
{
    std::wstring service;
    void* image = nullptr;
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::wstring name;
    std::wstring registryPath;
    int devices = 0;
    uint64_t poolMark = 0;
    const void* imageBase = nullptr; // where the loader mapped the image: its code is the driver's own
    bool unloadPending = false;      // its devices are removed, deleted device objects are still referenced
};

struct DeviceNode
{
    PDEVICE_OBJECT pdo = nullptr;
    std::wstring instanceId;
    LoadedDriver* driver = nullptr;
    bool started = false;
    bool surpriseRemoved = false;
    int openFiles = 0; // file objects counted at their open, until their close
};

void OnLastDeviceGone(PDRIVER_OBJECT driverObject);

struct Manager
{
    // Serialises Plug and Play work, as the real manager does. A dispatcher mutex, so that the thread driving
    // virtual time, waiting for it, runs what the holder waits for (a removal waits for the driver's work
    // items, and in virtual time only that thread runs them).
    tessel::core::MutexBody lock;
    std::map<PDEVICE_OBJECT, DeviceNode> nodes;
    std::map<std::wstring, std::unique_ptr<LoadedDriver>> drivers;
    std::map<std::wstring, std::string> leakReports;
    std::mutex queueLock;
    int pending = 0; // queued work and unloads waiting for device objects to go
    KEVENT idle;
    // The manager's own thread, as Windows' Plug and Play work runs on a system thread of its own: a removal
    // waiting for a driver's work items never waits behind them, nor on the thread that closed a last handle.
    tessel::km::SerialWorker worker;
    Manager()
    {
        tessel::core::InitializeMutex(&lock);
        KeInitializeEvent(&idle, NotificationEvent, TRUE);
        tessel::km::io::SetLastDeviceGoneHandler(OnLastDeviceGone);
    }

    // Work that WaitUntilIdle waits for begins and ends.
    void BeginWork()
    {
        std::lock_guard guard(queueLock);
        if (pending++ == 0)
            KeClearEvent(&idle);
    }
    void EndWork()
    {
        std::lock_guard guard(queueLock);
        if (--pending == 0)
            KeSetEvent(&idle, 0, FALSE);
    }

    // The node of a physical device object; null for one the manager does not know.
    DeviceNode* Find(PDEVICE_OBJECT pdo)
    {
        auto it = nodes.find(pdo);
        return it == nodes.end() ? nullptr : &it->second;
    }
};

// Holds the manager's lock for a scope; the owning thread may take it again.
class ManagerLock
{
public:
    explicit ManagerLock(Manager& manager) : manager_(manager)
    {
        tessel::core::WaitForObject(&manager_.lock.header, tessel::core::Deadline::Infinite());
    }
    ~ManagerLock() { tessel::core::ReleaseMutex(&manager_.lock); }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    Manager& manager_;
};

Manager& TheManager()
{
    static Manager* manager = new Manager; // lives for the process: drivers may outlive static destruction
    return *manager;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

NTSTATUS NTAPI InvalidRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS NTAPI SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends a Plug and Play or power request to the top of a device's stack and waits for it.
NTSTATUS SendRequest(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor,
                     void (*fill)(PIO_STACK_LOCATION, const void*), const void* argument)
{
    PDEVICE_OBJECT top = StackTop(pdo);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->MinorFunction = minor;
    if (fill != nullptr)
        fill(stack, argument);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minor)
{
    return SendRequest(pdo, IRP_MJ_PNP, minor, nullptr, nullptr);
}

std::vector<std::wstring> HardwareIdsOf(PDEVICE_OBJECT pdo)
{
    ULONG length = 0;
    IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &length);
    std::vector<WCHAR> buffer(length / sizeof(WCHAR) + 1, 0);
    if (length == 0 ||
        !NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, length, buffer.data(), &length)))
    {
        return {};
    }
    std::vector<std::wstring> ids;
    for (const WCHAR* at = buffer.data(); *at != 0; at += ids.back().size() + 1)
        ids.emplace_back(at);
    return ids;
}

// The service whose recorded hardware IDs serve the device, most specific device ID first.
std::wstring MatchService(const std::vector<std::wstring>& deviceIds, std::string& imagePath)
{
    auto store = RegistryStore::Shared();
    KeyId services = 0;
    if (store->OpenKernelPath(kServicesPath, services) != RegStatus::Ok)
        return {};
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> candidates;
    std::wstring name;
    for (uint32_t i = 0; store->EnumKey(services, i, name) == RegStatus::Ok; ++i)
    {
        KeyId service = 0;
        tessel::registry::RegValue ids;
        if (store->OpenKey(services, name, tessel::registry::RegView::Native, service) == RegStatus::Ok &&
            store->GetValue(service, L"HardwareIds", ids) == RegStatus::Ok)
        {
            candidates.emplace_back(name, tessel::registry::MultiSzStrings(ids.data));
        }
    }
    for (const std::wstring& deviceId : deviceIds)
    {
        for (const auto& [service, ids] : candidates)
        {
            if (std::none_of(ids.begin(), ids.end(),
                             [&](const std::wstring& id) { return EqualNoCase(id, deviceId); }))
                continue;
            KeyId key = 0;
            tessel::registry::RegValue image;
            if (store->OpenKey(services, service, tessel::registry::RegView::Native, key) != RegStatus::Ok ||
                store->GetValue(key, L"ImagePath", image) != RegStatus::Ok)
            {
                continue;
            }
            const std::wstring wide = tessel::registry::SzText(image.data);
            imagePath.assign(wide.begin(), wide.end());
            return service;
        }
    }
    return {};
}

// "USB\VID_3E6D&PID_5C1B" from the least specific hardware ID, then the lowest instance number not in use.
std::wstring NewInstanceId(Manager& manager, const std::vector<std::wstring>& ids)
{
    const std::wstring deviceId = ids.back();
    for (int n = 1;; ++n)
    {
        const std::wstring candidate = deviceId + L"\\5&1&0&" + std::to_wstring(n);
        if (std::none_of(manager.nodes.begin(), manager.nodes.end(),
                         [&](const auto& entry) { return EqualNoCase(entry.second.instanceId, candidate); }))
        {
            return candidate;
        }
    }
}

void RecordDeviceNode(const DeviceNode& node, const std::wstring& service,
                      const std::vector<std::wstring>& ids)
{
    auto store = RegistryStore::Shared();
    KeyId key = 0;
    if (store->CreateKernelPath(std::wstring(kEnumPath) + L"\\" + node.instanceId, key) != RegStatus::Ok)
        return;
    store->SetValue(key, L"Service", tessel::registry::RegSz, tessel::registry::SzData(service));
    store->SetValue(key, L"HardwareID", tessel::registry::RegMultiSz, tessel::registry::MultiSzData(ids));
}

LoadedDriver* LoadDriver(Manager& manager, const std::wstring& service, const std::string& imagePath,
                         NTSTATUS& status)
{
    auto found = manager.drivers.find(service);
    if (found != manager.drivers.end())
        return found->second.get();

    auto driver = std::make_unique<LoadedDriver>();
    driver->poolMark = tessel::km::pool::Mark();
    driver->image = dlopen(imagePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (driver->image == nullptr)
    {
        std::fprintf(stderr, "pnp: cannot load %s: %s\n", imagePath.c_str(), dlerror());
        status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(driver->image, "DriverEntry"));
    Dl_info where{};
    if (entry == nullptr || dladdr(reinterpret_cast<void*>(entry), &where) == 0)
    {
        dlclose(driver->image);
        status = STATUS_INVALID_DEVICE_REQUEST;
        return nullptr;
    }
    driver->imageBase = where.dli_fbase;
    driver->service = service;
    driver->name = L"\\Driver\\" + service;
    driver->registryPath = std::wstring(kServicesPath) + L"\\" + service;
    DRIVER_OBJECT& object = driver->object;
    object.Type = IO_TYPE_DRIVER;
    object.Size = sizeof(DRIVER_OBJECT);
    object.DriverExtension = &driver->extension;
    driver->extension.DriverObject = &object;
    RtlInitUnicodeString(&driver->extension.ServiceKeyName, service.c_str());
    RtlInitUnicodeString(&object.DriverName, driver->name.c_str());
    object.DriverInit = entry;
    for (PDRIVER_DISPATCH& dispatch : object.MajorFunction)
        dispatch = InvalidRequest;
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, driver->registryPath.c_str());
    status = entry(&object, &registryPath);
    if (!NT_SUCCESS(status))
    {
        dlclose(driver->image);
        return nullptr;
    }
    LoadedDriver* loaded = driver.get();
    manager.drivers[service] = std::move(driver);
    return loaded;
}

// The last device of a driver is gone: the driver unloads and what it left in the pool is reported.
void UnloadDriver(Manager& manager, LoadedDriver* driver)
{
    if (driver->object.DriverUnload != nullptr)
        driver->object.DriverUnload(&driver->object);
    auto leaks = tessel::km::pool::LeaksSince(driver->poolMark);
    // Only what the driver's own code asked for: blocks of other drivers, of the bus or of the system made
    // while it was loaded are not its leaks.
    std::erase_if(leaks,
                  [&](const tessel::km::pool::Allocation& block)
                  {
                      Dl_info where{};
                      return dladdr(block.caller, &where) == 0 || where.dli_fbase != driver->imageBase;
                  });
    std::string report = tessel::km::pool::FormatLeaks(leaks);
    if (!leaks.empty())
    {
        std::string service(driver->service.begin(), driver->service.end());
        std::fprintf(stderr, "pnp: driver %s left pool allocated at unload:\n%s", service.c_str(),
                     report.c_str());
    }
    manager.leakReports[driver->service] = std::move(report);
    dlclose(driver->image);
    manager.drivers.erase(driver->service);
}

// Whether a driver is to unload: its last device is removed and its last device object is gone. One whose
// deleted device objects are still referenced (by a work item finishing) unloads when the I/O manager frees
// the last of them (OnLastDeviceGone), and WaitUntilIdle waits for that; one that never deleted a device
// object stays loaded, as on Windows.
void UnloadIfUnused(Manager& manager, LoadedDriver* driver)
{
    if (driver->devices != 0)
        return;
    if (!tessel::km::io::HasDeviceObjects(&driver->object))
    {
        if (std::exchange(driver->unloadPending, false))
            manager.EndWork();
        UnloadDriver(manager, driver);
    }
    else if (!driver->unloadPending && !tessel::km::io::HasUndeletedDeviceObjects(&driver->object))
    {
        driver->unloadPending = true;
        manager.BeginWork();
    }
}

// Tears the stack down and forgets the device.
void RemoveNode(Manager& manager, DeviceNode& node)
{
    PDEVICE_OBJECT pdo = node.pdo;
    LoadedDriver* driver = node.driver;
    SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
    ForgetDeviceInterfaces(pdo);
    manager.nodes.erase(pdo);
    if (driver != nullptr)
    {
        --driver->devices;
        UnloadIfUnused(manager, driver);
    }
}

// Whether this thread is running the manager's queued work.
thread_local bool t_inQueuedWork = false;

// Queues Plug and Play work to the manager's worker; WaitUntilIdle waits for it.
void QueueWork(std::function<void()> work)
{
    Manager& manager = TheManager();
    manager.BeginWork();
    manager.worker.Queue(
        [work = std::move(work)]
        {
            t_inQueuedWork = true;
            work();
            t_inQueuedWork = false;
            TheManager().EndWork();
        });
}

// The last file object of a surprise-removed device has closed: the removal that waited for it.
void FinishRemoval(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    DeviceNode* node = manager.Find(pdo);
    if (node != nullptr && node->surpriseRemoved && node->openFiles == 0)
        RemoveNode(manager, *node);
}

void OnLastDeviceGone(PDRIVER_OBJECT driverObject)
{
    QueueWork(
        [driverObject]
        {
            Manager& manager = TheManager();
            ManagerLock guard(manager);
            // Compared by address only: the driver may have unloaded since.
            for (auto& [service, driver] : manager.drivers)
            {
                if (&driver->object == driverObject)
                {
                    UnloadIfUnused(manager, driver.get());
                    break;
                }
            }
        });
}

} // namespace

void InstallDriverService(const std::wstring& serviceName, const std::string& imagePath,
                          const std::vector<std::wstring>& hardwareIds)
{
    auto store = RegistryStore::Shared();
    KeyId key = 0;
    if (store->CreateKernelPath(std::wstring(kServicesPath) + L"\\" + serviceName, key) != RegStatus::Ok)
        return;
    store->SetValue(key, L"ImagePath", tessel::registry::RegExpandSz,
                    tessel::registry::SzData(std::wstring(imagePath.begin(), imagePath.end())));
    store->SetValue(key, L"Type", tessel::registry::RegDword,
                    tessel::registry::DwordData(1)); // kernel driver
    store->SetValue(key, L"Start", tessel::registry::RegDword, tessel::registry::DwordData(3)); // on demand
    store->SetValue(key, L"ErrorControl", tessel::registry::RegDword, tessel::registry::DwordData(1));
    store->SetValue(key, L"HardwareIds", tessel::registry::RegMultiSz,
                    tessel::registry::MultiSzData(hardwareIds));
}

NTSTATUS DeviceArrived(PDEVICE_OBJECT pdo)
{
    // Events are handled in order: a device reported while the removal of one that left is still queued
    // arrives after it (and a device back on its port finds its instance ID free again).
    if (!t_inQueuedWork)
        WaitUntilIdle();
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    if (manager.nodes.count(pdo) != 0)
        return STATUS_SUCCESS;
    const std::vector<std::wstring> ids = HardwareIdsOf(pdo);
    if (ids.empty())
        return STATUS_NO_SUCH_DEVICE;
    std::string imagePath;
    const std::wstring service = MatchService(ids, imagePath);
    if (service.empty())
        return STATUS_NO_SUCH_DEVICE;

    DeviceNode node;
    node.pdo = pdo;
    node.instanceId = NewInstanceId(manager, ids);
    manager.nodes[pdo] = node;
    RecordDeviceNode(node, service, ids);

    NTSTATUS status = STATUS_SUCCESS;
    LoadedDriver* driver = LoadDriver(manager, service, imagePath, status);
    if (driver == nullptr)
    {
        manager.nodes.erase(pdo);
        return status;
    }
    ++driver->devices;
    if (std::exchange(driver->unloadPending, false))
        manager.EndWork(); // a new device keeps the driver
    manager.nodes[pdo].driver = driver;
    status = driver->extension.AddDevice != nullptr ? driver->extension.AddDevice(&driver->object, pdo)
                                                    : STATUS_INVALID_DEVICE_REQUEST;
    if (NT_SUCCESS(status))
        status = SendPnp(pdo, IRP_MN_START_DEVICE);
    if (!NT_SUCCESS(status))
    {
        // A stack that did not start is removed again.
        RemoveNode(manager, manager.nodes[pdo]);
        return status;
    }
    manager.nodes[pdo].started = true;
    return STATUS_SUCCESS;
}

void DeviceRemoved(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    DeviceNode* node = manager.Find(pdo);
    if (node == nullptr || node->surpriseRemoved)
        return;
    node->surpriseRemoved = true;
    node->started = false;
    SendPnp(pdo, IRP_MN_SURPRISE_REMOVAL);
    if (node->openFiles == 0)
        RemoveNode(manager, *node);
}

void QueueDeviceRemoved(PDEVICE_OBJECT pdo)
{
    QueueWork([pdo] { DeviceRemoved(pdo); });
}

void QueueDeviceArrived(PDEVICE_OBJECT pdo)
{
    QueueWork([pdo] { DeviceArrived(pdo); });
}

void WaitUntilIdle()
{
    KeWaitForSingleObject(&TheManager().idle, Executive, KernelMode, FALSE, nullptr);
}

NTSTATUS StopDevice(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    DeviceNode* node = manager.Find(pdo);
    if (node == nullptr || !node->started)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS status = SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE);
    if (!NT_SUCCESS(status))
    {
        SendPnp(pdo, IRP_MN_CANCEL_STOP_DEVICE);
        return status;
    }
    SendPnp(pdo, IRP_MN_STOP_DEVICE);
    node->started = false;
    return STATUS_SUCCESS;
}

NTSTATUS StartDevice(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    DeviceNode* node = manager.Find(pdo);
    if (node == nullptr || node->surpriseRemoved)
        return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = SendPnp(pdo, IRP_MN_START_DEVICE);
    if (NT_SUCCESS(status))
        node->started = true;
    return status;
}

NTSTATUS SetDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    if (manager.nodes.count(pdo) == 0)
        return STATUS_NO_SUCH_DEVICE;
    return SendRequest(
        pdo, IRP_MJ_POWER, IRP_MN_SET_POWER,
        [](PIO_STACK_LOCATION stack, const void* argument)
        {
            stack->Parameters.Power.Type = DevicePowerState;
            stack->Parameters.Power.State.DeviceState = *static_cast<const DEVICE_POWER_STATE*>(argument);
            stack->Parameters.Power.ShutdownType = PowerActionNone;
        },
        &state);
}

std::wstring InstanceId(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    DeviceNode* node = manager.Find(pdo);
    return node == nullptr ? std::wstring() : node->instanceId;
}

bool IsStarted(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    DeviceNode* node = manager.Find(pdo);
    return node != nullptr && node->started;
}

std::vector<std::wstring> LoadedDrivers()
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    std::vector<std::wstring> names;
    for (const auto& entry : manager.drivers)
        names.push_back(entry.first);
    return names;
}

std::string LastUnloadLeakReport(const std::wstring& serviceName)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    auto it = manager.leakReports.find(serviceName);
    return it == manager.leakReports.end() ? std::string() : it->second;
}

PDEVICE_OBJECT StackTop(PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT top = pdo;
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    return top;
}

namespace
{

// Under the manager's lock: counts a file object on a device and takes its reference on the device object.
NTSTATUS CountFile(Manager& manager, PDEVICE_OBJECT pdo)
{
    DeviceNode* node = manager.Find(pdo);
    if (node == nullptr)
        return STATUS_NO_SUCH_DEVICE;
    if (node->surpriseRemoved)
        return STATUS_DELETE_PENDING;
    ++node->openFiles;
    tessel::km::io::ReferenceDevice(pdo);
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS FileOpening(std::wstring_view path, DeviceInterface& found)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    if (!FindEnabledInterface(path, found))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    return CountFile(manager, found.pdo);
}

NTSTATUS FileOpening(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    return CountFile(manager, pdo);
}

void FileClosed(PDEVICE_OBJECT pdo)
{
    Manager& manager = TheManager();
    ManagerLock guard(manager);
    DeviceNode* node = manager.Find(pdo);
    if (node == nullptr || node->openFiles == 0)
    {
        KmVerifierStop(
            kDriverVerifierDetectedViolation,
            "a file object closed on a device that the Plug and Play manager counts no open file for",
            reinterpret_cast<ULONG_PTR>(pdo), 0, 0, 0);
    }
    tessel::km::io::DereferenceDevice(pdo);
    if (--node->openFiles == 0 && node->surpriseRemoved)
        QueueWork([pdo] { FinishRemoval(pdo); });
}

} // namespace tessel::km::pnp
