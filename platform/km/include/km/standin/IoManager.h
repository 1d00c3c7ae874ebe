// Stand-in controls of the I/O manager for bus drivers, the user-mode side and tests.
#pragma once

#include <wdm.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tessel::km::io
{

// A driver object as the loader makes it: every MajorFunction entry completes the request with
// STATUS_INVALID_DEVICE_REQUEST until the driver sets its own; DriverExtension present. Deleting
// one that still has devices stops the system.
PDRIVER_OBJECT CreateDriverObject(std::wstring_view name);
void DeleteDriverObject(PDRIVER_OBJECT driverObject);

// Makes DeviceObject a physical device object (if it was not one) and sets one of its properties:
// a registry type (REG_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY) and its data as IoGetDeviceProperty
// is to return it (text as WCHAR cells).
void SetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY property, ULONG type,
                       const void* data, ULONG length);
// Sets DevicePropertyHardwareID to the given IDs as a REG_MULTI_SZ.
void SetHardwareIds(PDEVICE_OBJECT deviceObject, std::initializer_list<std::wstring_view> ids);

// The references a file object holds on the device object it was opened on, and a queued work item on its
// device object (ReferenceCount). IoDeleteDevice of a device object still referenced defers its free to the
// last DereferenceDevice, and the device object stays on its driver's list until then: a driver is not
// unloaded while one of its device objects is referenced.
// A reference on a deleted device object, and a dereference without a reference, stop the system.
void ReferenceDevice(PDEVICE_OBJECT deviceObject);
void DereferenceDevice(PDEVICE_OBJECT deviceObject);

// Whether a driver object still has device objects, deleted ones that are still referenced included; and
// whether it has one it has not deleted.
bool HasDeviceObjects(PDRIVER_OBJECT driverObject);
bool HasUndeletedDeviceObjects(PDRIVER_OBJECT driverObject);
// Called when the last device object of a driver object is freed after its IoDeleteDevice, because a
// reference or an attached device kept it: the Plug and Play manager unloads a driver then (it registers
// itself).
void SetLastDeviceGoneHandler(void (*handler)(PDRIVER_OBJECT driverObject));

// Marks a request as coming from a 32-bit process (IoIs32bitProcess answers TRUE). The user-mode
// side sets it on every request sent through a handle that a 32-bit process opened.
void SetRequestorIs32Bit(PIRP irp, bool is32Bit);

// The kernel registry name of a device interface's "Device Parameters" key, from its symbolic link
// ("\??\USB#VID_3E6D&PID_5C1B#5&1#{guid}\ref" or the "\\?\" form):
// \Registry\Machine\SYSTEM\CurrentControlSet\Control\DeviceClasses\{guid}\##?#USB#VID_3E6D&PID_5C1B#5&1#{guid}\#ref\Device
// Parameters The interface instance key is the path without its last level. Empty for a malformed link.
std::wstring DeviceInterfaceParametersPath(std::wstring_view symbolicLink);

} // namespace tessel::km::io
