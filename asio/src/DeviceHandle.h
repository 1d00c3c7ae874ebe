// A device's control-filter handle shared between the host's threads, the buffer-switch thread and the
// removal watch: a use count keeps the handle open while a property request is inside the driver, and the
// last use closes it, exactly once.
#pragma once

#include <windows.h>

#include <atomic>

namespace tessel::asio
{

class DeviceHandle
{
public:
    DeviceHandle() = default;
    ~DeviceHandle() { Release(); }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // Opens the interface path for reading and writing, unshared. False when it does not open, or while an
    // earlier handle is still in use by a request.
    bool Open(const char* path);
    // True from a successful Open until Release.
    bool IsOpen() const { return owned_.load(std::memory_order_acquire); }
    // Gives up the use that Open took; the handle closes now, or when the request in progress ends.
    void Release();
    // IOCTL_KS_PROPERTY with the request and value buffers. False when the handle is closed, when the driver
    // fails the request, or when the handle was released during the request.
    bool PropertyRequest(void* request, DWORD requestBytes, void* value, DWORD valueBytes);

private:
    bool Acquire();
    // Takes one use away; true when that closed the handle.
    bool DropUse();

    std::atomic<HANDLE> handle_{INVALID_HANDLE_VALUE};
    std::atomic<LONG> uses_{0};
    std::atomic<bool> owned_{false};
};

} // namespace tessel::asio
