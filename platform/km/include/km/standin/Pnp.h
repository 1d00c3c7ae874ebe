// The stand-in's Plug and Play manager, for bus drivers, the user-mode side and tests.
//
// Installing a driver records what an INF installation records: a service key
// HKLM\SYSTEM\CurrentControlSet\Services\<name> with the image path of the driver (a shared library, the
// stand-in's ".sys") and the hardware IDs it serves. When a bus reports a new physical device object, the
// manager matches its hardware IDs against the installed services, loads the image and calls DriverEntry
// once (per image), lets the driver add its device to the stack and starts the stack. A surprise removal
// is followed by IRP_MN_REMOVE_DEVICE once the last file object of the device has closed; when the last
// device of a driver is gone the driver is unloaded and the pool it left allocated is reported.
//
// Every call here runs at PASSIVE_LEVEL on the caller's thread and is serialised with the others.
#pragma once

#include <wdm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::km::pnp
{

// Writes the service key of a driver.
void InstallDriverService(const std::wstring& serviceName, const std::string& imagePath,
                          const std::vector<std::wstring>& hardwareIds);

// A bus reports a new device: its PDO carries its hardware IDs (DevicePropertyHardwareID). Answers the
// status of loading, adding and starting; STATUS_NO_SUCH_DEVICE when no installed service matches.
NTSTATUS DeviceArrived(PDEVICE_OBJECT pdo);
// A bus reports that a device is gone: surprise removal now, removal after its last file object closes.
void DeviceRemoved(PDEVICE_OBJECT pdo);
// A bus cycles a port: the same as DeviceRemoved, then DeviceArrived for the new PDO, queued to a work item
// (the bus calls it from its clock). PumpUntilIdle waits for such queued work.
void QueueDeviceRemoved(PDEVICE_OBJECT pdo);
void QueueDeviceArrived(PDEVICE_OBJECT pdo);
void WaitUntilIdle();

// Resource rebalancing: query-stop and stop, then start again.
NTSTATUS StopDevice(PDEVICE_OBJECT pdo);
NTSTATUS StartDevice(PDEVICE_OBJECT pdo);
// A device power transition (IRP_MN_SET_POWER for a device power state).
NTSTATUS SetDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state);

// The device instance ID ("USB\VID_3E6D&PID_5C1B\5&1&0&1") of a device the manager knows, else empty.
std::wstring InstanceId(PDEVICE_OBJECT pdo);
// Whether a device has been removed completely (its stack torn down).
bool IsStarted(PDEVICE_OBJECT pdo);
// Drivers loaded now (service names).
std::vector<std::wstring> LoadedDrivers();
// The pool a driver left allocated when it was last unloaded ("" when none).
std::string LastUnloadLeakReport(const std::wstring& serviceName);

// The top of a device's stack, where requests for it enter.
PDEVICE_OBJECT StackTop(PDEVICE_OBJECT pdo);

// Device interfaces as user mode sees them.
struct DeviceInterface
{
    GUID interfaceClass;
    std::wstring path;      // "\\?\USB#VID_3E6D&PID_5C1B#5&1&0&1#{class}\ref"
    std::wstring reference; // the reference string ("" without one)
    PDEVICE_OBJECT pdo;
    bool enabled;
};
// The interfaces of a class (every class with null), enabled ones only unless `all`.
std::vector<DeviceInterface> Interfaces(const GUID* interfaceClass, bool all = false);
// The enabled interface a user-mode path names (case-insensitive; "\\?\" or "\\.\" prefix).
bool FindEnabledInterface(std::wstring_view path, DeviceInterface& found);

// File objects opened on a device: the manager removes a surprise-removed device after the last closes.
void FileOpened(PDEVICE_OBJECT pdo);
void FileClosed(PDEVICE_OBJECT pdo);

} // namespace tessel::km::pnp
