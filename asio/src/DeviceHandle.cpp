/*
 * Shares one driver handle by counting uses: Open holds one use, each request adds its own for the
 * duration of the call, and whoever drops the last one closes the handle.
 */
#include "DeviceHandle.h"

#include "DriverPropertyRecords.h"

namespace tessel::asio
{

bool DeviceHandle::Open(const char* path)
{
    Release();
    if (uses_.load(std::memory_order_acquire) != 0)
        return false;
    const HANDLE handle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    handle_.store(handle, std::memory_order_relaxed);
    // The handle is stored before the count is published, so a thread that sees a positive count
    // also sees the handle.
    uses_.store(1, std::memory_order_release);
    owned_.store(true, std::memory_order_release);
    return true;
}

void DeviceHandle::Release()
{
    // The exchange lets one caller alone give up Open's use, however often Release is called.
    if (owned_.exchange(false, std::memory_order_acq_rel))
        DropUse();
}

bool DeviceHandle::Acquire()
{
    LONG uses = uses_.load(std::memory_order_acquire);
    // Never raises the count from zero, as the handle is then closed or about to be.
    while (uses > 0)
    {
        if (uses_.compare_exchange_weak(uses, uses + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

bool DeviceHandle::DropUse()
{
    // fetch_sub answers the count before the subtraction, so 1 means this was the last use.
    if (uses_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    CloseHandle(handle_.exchange(INVALID_HANDLE_VALUE, std::memory_order_acq_rel));
    return true;
}

bool DeviceHandle::PropertyRequest(void* request, DWORD requestBytes, void* value, DWORD valueBytes)
{
    if (!Acquire())
        return false;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle_.load(std::memory_order_acquire), IOCTL_KS_PROPERTY, request,
                                    requestBytes, value, valueBytes, &returned, nullptr);
    // A handle released meanwhile closes now, and the answer no longer counts.
    if (DropUse())
        return false;
    return ok != FALSE;
}

} // namespace tessel::asio
