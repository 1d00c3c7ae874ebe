// The stand-in's Plug and Play manager, for bus drivers, the user-mode side and tests.
//
// Installing a driver records what an INF installation records: a service key
// HKLM\SYSTEM\CurrentControlSet\Services\<name> with the image path of the driver (a shared library, the
// stand-in's ".sys") and the hardware IDs it serves. When a bus reports a new physical device object, the
// manager matches its hardware IDs against the installed services, loads the image and calls DriverEntry
// once (per image), lets the driver add its device to the stack and starts the stack. A surprise removal
// is followed by IRP_MN_REMOVE_DEVICE once the last file object of the device has closed (from the manager's
// worker); when the last device of a driver is removed and its last device object is gone the driver is
// unloaded and the pool its own code left allocated is reported.
//
// Every call here runs at PASSIVE_LEVEL on the caller's thread and is serialised with the others; queued work
// runs on the manager's own worker (SerialWorker), one piece at a time.
#pragma once

#include <wdm.h>

#include <cstdint>
#include <string>
#include <string_view>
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
// A bus cycles a port: the same as DeviceRemoved, then DeviceArrived for the new PDO, queued to the manager's
// worker (the bus calls it from its clock). WaitUntilIdle waits for every piece of queued work, the removals
// that last closes queued included.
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
// File objects on a device. Windows resolves a name, checks that the device is not being removed and takes a
// reference on the device object in one step before it builds the create request, and so does FileOpening,
// under the manager's lock: it counts the file object on its device and takes its reference on the device
// object. By a user-mode path it finds only an enabled interface (else STATUS_OBJECT_NAME_NOT_FOUND, so an
// open after the driver disabled its interfaces finds nothing); a device the manager no longer knows answers
// STATUS_NO_SUCH_DEVICE, a surprise-removed one STATUS_DELETE_PENDING. FileClosed undoes both after
// IRP_MJ_CLOSE, or after a create the driver failed; after the last file of a surprise-removed device it
// queues the removal (IRP_MN_REMOVE_DEVICE, then the driver's unload if that was its last device) to the
// manager's worker. A close on a device without a counted file stops the system.
NTSTATUS FileOpening(std::wstring_view path, DeviceInterface& found);
NTSTATUS FileOpening(PDEVICE_OBJECT pdo);
void FileClosed(PDEVICE_OBJECT pdo);

} // namespace tessel::km::pnp
