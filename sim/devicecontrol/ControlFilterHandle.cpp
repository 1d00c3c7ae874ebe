/*
 * Holds a control filter open and turns the driver's notices into two Win32 events that a polling
 * thread can test without blocking. The constructor opens the path and, when asked to watch,
 * registers the events through that same handle; TakeChange and TakeRemoval then look at them.
 * Property reads and writes share one request form and go straight to the driver. The destructor
 * undoes the registrations before it closes anything they refer to.
 */
#include "ControlFilterHandle.h"

#include <ControlPropertyRecords.h>
#include <ControlPropertySets.h>

#include <cstring>

namespace tessel::devicecontrol
{

namespace
{
constexpr DWORD kIoctlKsProperty = 0x2F0003;
} // namespace

ControlFilterHandle::ControlFilterHandle(const std::string& path, bool watch)
{
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A failed open, or a handle that does not watch, keeps both events null and all the flags
    // false, so the Take calls answer false and the destructor has no registration to withdraw.
    if (handle_ == INVALID_HANDLE_VALUE || !watch)
        return;

    // Both events reset themselves when a wait succeeds, so several changes between two looks are
    // answered as one.
    changeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    removalEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The device's values change with its settings, and all at once when its hardware opens (shortly after
    // the device arrives): both events set the one change event.
    const GUID* changeSets[kChangeSets] = {&DevicePropertySetGuid, &UsbRequestPropertySetGuid};
    for (std::size_t i = 0; i < kChangeSets && changeEvent_ != nullptr; ++i)
    {
        KSEVENT request{};
        request.Set = *changeSets[i];
        request.Id = 0;
        request.Flags = KSEVENT_TYPE_ENABLE;
        changeData_[i].NotificationType = KSEVENTF_EVENT_HANDLE;
        changeData_[i].EventHandle.Event = changeEvent_;
        DWORD bytes = 0;
        // Only an enable that succeeded is disabled later; one that fails leaves the other event
        // set working.
        changeEnabled_[i] = DeviceIoControl(handle_, IOCTL_KS_ENABLE_EVENT, &request, sizeof request,
                                            &changeData_[i], sizeof changeData_[i], &bytes, nullptr) != FALSE;
    }
    if (removalEvent_ != nullptr)
    {
        // A 32-bit caller's driver reads the low half.
        const std::uint64_t handle = reinterpret_cast<std::uintptr_t>(removalEvent_);
        removalSet_ = Set(DevicePropertySetGuid, static_cast<ULONG>(DeviceProperty::RemovalEvent), &handle,
                          sizeof handle);
    }
}

ControlFilterHandle::~ControlFilterHandle()
{
    if (handle_ != INVALID_HANDLE_VALUE)
    {
        // The withdrawals travel through handle_, so they have to come before it is closed, and
        // the events the driver was given are closed last.
        for (std::size_t i = 0; i < kChangeSets; ++i)
        {
            DWORD bytes = 0;
            if (changeEnabled_[i])
                DeviceIoControl(handle_, IOCTL_KS_DISABLE_EVENT, &changeData_[i], sizeof changeData_[i],
                                nullptr, 0, &bytes, nullptr);
        }
        if (removalSet_)
        {
            const ULONG ignored = 0;
            Set(DevicePropertySetGuid, static_cast<ULONG>(DeviceProperty::ReleaseRemovalEvent), &ignored,
                sizeof ignored);
        }
        CloseHandle(handle_);
    }
    if (changeEvent_ != nullptr)
        CloseHandle(changeEvent_);
    if (removalEvent_ != nullptr)
        CloseHandle(removalEvent_);
}

bool ControlFilterHandle::TakeChange()
{
    // A timeout of 0 makes the wait a mere look, and a successful look consumes the signal.
    return changeEvent_ != nullptr && WaitForSingleObject(changeEvent_, 0) == WAIT_OBJECT_0;
}

bool ControlFilterHandle::TakeRemoval()
{
    return removalEvent_ != nullptr && WaitForSingleObject(removalEvent_, 0) == WAIT_OBJECT_0;
}

bool ControlFilterHandle::Get(const GUID& set, ULONG id, void* value, DWORD length, DWORD* returned)
{
    PrivatePropertyRequest request{set, id, KSPROPERTY_TYPE_GET};
    DWORD bytes = 0;
    const bool done = DeviceIoControl(handle_, kIoctlKsProperty, &request, sizeof request, value, length,
                                      &bytes, nullptr) != FALSE;
    // The byte count is handed over on failure too, so the result has to be checked first.
    if (returned != nullptr)
        *returned = bytes;
    return done;
}

bool ControlFilterHandle::GetIndexed(const GUID& set, ULONG id, ULONG index, void* value, DWORD length)
{
    IndexedPropertyRequest request{};
    request.Property = PrivatePropertyRequest{set, id, KSPROPERTY_TYPE_GET};
    request.Index = index;
    DWORD bytes = 0;
    return DeviceIoControl(handle_, kIoctlKsProperty, &request, sizeof request, value, length, &bytes,
                           nullptr) != FALSE;
}

bool ControlFilterHandle::Set(const GUID& set, ULONG id, const void* value, DWORD length)
{
    PrivatePropertyRequest request{set, id, KSPROPERTY_TYPE_SET};
    DWORD bytes = 0;
    // A property's value travels in the output buffer even when it is being set, hence the cast;
    // the driver is only meant to read it.
    return DeviceIoControl(handle_, kIoctlKsProperty, &request, sizeof request, const_cast<void*>(value),
                           length, &bytes, nullptr) != FALSE;
}

} // namespace tessel::devicecontrol
