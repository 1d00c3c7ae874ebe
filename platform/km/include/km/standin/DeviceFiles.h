// The I/O manager's side of user-mode device access: opening a device interface as a file object (a handle
// of the shared handle table), requests on it, and its cleanup and close when the handles and references go.
// kernel32's CreateFile, DeviceIoControl and ksuser's KsCreatePin are built on this.
#pragma once

// Free of the kernel headers, so that kernel32's sources can include it next to <windows.h>.
#include <basetsd.h>
#include <guiddef.h>
#include <ntdef.h>

#include <string>
#include <string_view>
#include <vector>

namespace tessel::km::files
{

// Opens an enabled device interface by its user-mode path: IRP_MJ_CREATE with the reference string as the
// file name. `requestor32Bit` marks every request through the handle as coming from a 32-bit process.
NTSTATUS OpenDeviceInterface(std::wstring_view path, ACCESS_MASK access, bool requestor32Bit, HANDLE* handle);
// Opens an object relative to an open device file (a pin on a filter): IRP_MJ_CREATE with the related file
// object and `name` (which may carry binary parameters: its length is in bytes).
NTSTATUS OpenRelated(HANDLE parent, const WCHAR* name, ULONG nameBytes, ACCESS_MASK access, HANDLE* handle);
// Sends IRP_MJ_DEVICE_CONTROL and waits for it, with the buffering of the code's method. Information
// receives the bytes the driver reports.
NTSTATUS DeviceIoControl(HANDLE file, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                         ULONG outputLength, ULONG_PTR* information);
// Whether a handle is an open device file.
bool IsDeviceFile(HANDLE handle);

// The device interfaces of a class (every class with null) as user mode names them; enabled ones only
// unless `all`.
struct InterfaceEntry
{
    GUID interfaceClass;
    std::wstring path;
    bool enabled;
};
std::vector<InterfaceEntry> ListInterfaces(const GUID* interfaceClass, bool all);

} // namespace tessel::km::files
