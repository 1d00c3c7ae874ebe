// kernel32's device access: the opener of device interface paths for CreateFile and DeviceIoControl, over the
// I/O manager's device files; and ksuser's KsCreatePin.
#include <windows.h>

#include <fileapi.h>
#include <ioapiset.h>
#include <ks.h>
#include <ntstatus.h>

#include <km/standin/DeviceFiles.h>
#include <tessel/um/Control.h>
#include <tessel/um/DeviceOpener.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Translates the status codes of the device side into the error codes an application reads.
// Several statuses may share one error, so the translation cannot be reversed.
DWORD Win32ErrorOf(NTSTATUS status)
{
    switch (status)
    {
    case STATUS_SUCCESS:
        return ERROR_SUCCESS;
    // A warning, not an error: the output buffer holds as much as fitted, and the caller is told
    // that there is more.
    case STATUS_BUFFER_OVERFLOW:
        return ERROR_MORE_DATA;
    case STATUS_BUFFER_TOO_SMALL:
        return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_INVALID_BUFFER_SIZE:
        return ERROR_INVALID_USER_BUFFER;
    case STATUS_NOT_FOUND:
        return ERROR_NOT_FOUND;
    case STATUS_NO_MATCH:
        return ERROR_NO_MATCH;
    case STATUS_INVALID_PARAMETER:
        return ERROR_INVALID_PARAMETER;
    case STATUS_INVALID_DEVICE_REQUEST:
    case STATUS_NOT_IMPLEMENTED:
        return ERROR_INVALID_FUNCTION;
    case STATUS_UNSUCCESSFUL:
        return ERROR_GEN_FAILURE;
    case STATUS_CANCELLED:
        return ERROR_OPERATION_ABORTED;
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_NO_SUCH_DEVICE:
        return ERROR_FILE_NOT_FOUND;
    case STATUS_INVALID_HANDLE:
    case STATUS_OBJECT_TYPE_MISMATCH:
        return ERROR_INVALID_HANDLE;
    case STATUS_ACCESS_DENIED:
    case STATUS_DELETE_PENDING:
        return ERROR_ACCESS_DENIED;
    case STATUS_ACCESS_VIOLATION:
        return ERROR_NOACCESS;
    case STATUS_INSUFFICIENT_RESOURCES:
        return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_NOT_SUPPORTED:
        return ERROR_NOT_SUPPORTED;
    case STATUS_DEVICE_NOT_CONNECTED:
        return ERROR_DEVICE_NOT_CONNECTED;
    case STATUS_DEVICE_NOT_READY:
        return ERROR_NOT_READY;
    case STATUS_INVALID_DEVICE_STATE:
        return ERROR_BAD_COMMAND;
    default:
        // The answer for a status without a mapping, the same one Windows gives; a new status
        // needs its own case above to be told apart.
        return ERROR_MR_MID_NOT_FOUND;
    }
}

// CreateFile hands device interface paths to this opener.
HANDLE OpenDevice(std::wstring_view path, DWORD access, DWORD disposition, DWORD flags)
{
    // Devices exist or not; asynchronous handles are not offered.
    if (disposition != OPEN_EXISTING || (flags & FILE_FLAG_OVERLAPPED) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = nullptr;
    // The opener is told whether the process counts as 32-bit, along with the path and the wanted
    // access.
    NTSTATUS status =
        tessel::km::files::OpenDeviceInterface(path, access, tessel::um::ProcessIs32Bit(), &handle);
    if (!NT_SUCCESS(status))
    {
        SetLastError(Win32ErrorOf(status));
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// The variable exists for its initialiser, which installs the opener during static initialisation,
// so CreateFile can reach devices without any call from the program.
[[maybe_unused]] const bool g_deviceOpenerInstalled = []
{
    tessel::um::SetDeviceOpener(OpenDevice);
    return true;
}();

} // namespace

extern "C" BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                       DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                       LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped)
{
    // OpenDevice gives out no asynchronous handles, so a request with an OVERLAPPED is refused
    // before it reaches the device.
    if (lpOverlapped != nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONG_PTR information = 0;
    NTSTATUS status = tessel::km::files::DeviceIoControl(hDevice, dwIoControlCode, lpInBuffer, nInBufferSize,
                                                         lpOutBuffer, nOutBufferSize, &information);
    // Written before the status is looked at: with ERROR_MORE_DATA the call returns FALSE, yet the
    // caller still needs the count.
    if (lpBytesReturned != nullptr)
        *lpBytesReturned = static_cast<DWORD>(information);
    // Compared with STATUS_SUCCESS rather than NT_SUCCESS, so any other status, even an
    // informational one, makes the call return FALSE.
    if (status != STATUS_SUCCESS)
    {
        SetLastError(Win32ErrorOf(status));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The pin's create name: the pin name string, a backslash, then KSPIN_CONNECT and its data format.
extern "C" ULONG KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK DesiredAccess,
                             PHANDLE ConnectionHandle)
{
    // Errors are this function's return value; it does not set the last error itself.
    if (Connect == nullptr || ConnectionHandle == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The data format must follow KSPIN_CONNECT directly in memory, with FormatSize readable
    // bytes, because both are copied as one block below.
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(Connect + 1);
    const size_t parameterBytes = sizeof(KSPIN_CONNECT) + format->FormatSize;
    const std::wstring prefix = std::wstring(KSSTRING_Pin) + L"\\";
    // Rounds the bytes up to whole units: with two-byte units, 121 parameter bytes take 61 units,
    // the last one half padding.
    std::vector<WCHAR> name(prefix.size() + (parameterBytes + sizeof(WCHAR) - 1) / sizeof(WCHAR), 0);
    std::memcpy(name.data(), prefix.data(), prefix.size() * sizeof(WCHAR));
    std::memcpy(name.data() + prefix.size(), Connect, parameterBytes);
    // The exact length, without the padding. It must be passed along because the binary part may
    // contain zero units, so no terminator could mark the end.
    const ULONG nameBytes = static_cast<ULONG>(prefix.size() * sizeof(WCHAR) + parameterBytes);
    NTSTATUS status =
        tessel::km::files::OpenRelated(FilterHandle, name.data(), nameBytes, DesiredAccess, ConnectionHandle);
    return Win32ErrorOf(status);
}
