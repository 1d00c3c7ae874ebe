// One open handle of a Tessel's control filter, as the library holds it for a connected device: it makes the
// library a control client of the driver, with DeviceChangeEvent enabled and a removal event set, so that
// the library hears of changes and of the device leaving. Closing it (destruction) withdraws both, so that a
// removal can complete and the driver can unload.
#pragma once

#include <windows.h>

#include <ks.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel::devicecontrol
{

class ControlFilterHandle
{
public:
    // Opens the control filter at the interface path; IsOpen tells whether that worked. With `watch` the
    // handle also enables DeviceChangeEvent and sets the removal event.
    ControlFilterHandle(const std::string& path, bool watch);
    ~ControlFilterHandle();
    ControlFilterHandle(const ControlFilterHandle&) = delete;
    ControlFilterHandle& operator=(const ControlFilterHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Each answers whether it fired since the last call (and resets it).
    bool TakeChange();
    bool TakeRemoval();

    // Property requests: true when the driver succeeded. `returned` gets the bytes the driver wrote.
    bool Get(const GUID& set, ULONG id, void* value, DWORD length, DWORD* returned = nullptr);
    bool GetIndexed(const GUID& set, ULONG id, ULONG index, void* value, DWORD length);
    bool Set(const GUID& set, ULONG id, const void* value, DWORD length);

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // The driver's change events the handle hears: the device's settings and its hardware opening.
    static constexpr std::size_t kChangeSets = 2;

    HANDLE changeEvent_ = nullptr;
    HANDLE removalEvent_ = nullptr;
    bool changeEnabled_[kChangeSets] = {};
    bool removalSet_ = false;
    // Kernel streaming names an enabled event by the address of its enable data: it must stay put until the
    // event is disabled.
    KSEVENTDATA changeData_[kChangeSets] = {};
};

} // namespace tessel::devicecontrol
