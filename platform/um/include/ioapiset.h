// Device I/O control requests.
#pragma once

#include <minwinbase.h>
#include <windef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // Synchronous: returns when the driver has completed the request (it blocks while the driver holds it
    // pending). A warning such as STATUS_BUFFER_OVERFLOW answers FALSE with ERROR_MORE_DATA and the bytes
    // the driver reported. Overlapped requests are not supported (ERROR_INVALID_PARAMETER).
    BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                LPOVERLAPPED lpOverlapped);

#ifdef __cplusplus
}
#endif
