// A user-mode auto-reset event and its handle, as a host hands the driver for its buffer halves.
#pragma once

#include <core/Dispatcher.h>
#include <core/HandleTable.h>

namespace tessel::driver_test
{

class UserEvent
{
public:
    UserEvent()
    {
        auto event = core::CreateObject<core::EventBody>(core::EventObjectType);
        core::InitializeEvent(&event->header, true, false);
        header_ = &event->header;
        handle_ = core::InsertHandle(event.get(), EVENT_ALL_ACCESS);
    }
    ~UserEvent() { core::CloseHandle(handle_); }
    UserEvent(const UserEvent&) = delete;
    UserEvent& operator=(const UserEvent&) = delete;

    HANDLE Handle() const { return handle_; }
    // Whether it was signalled since the last look (consumes the signal).
    bool Take() { return core::WaitForObject(header_, core::Deadline::Poll()) == STATUS_WAIT_0; }

private:
    core::DispatcherHeader* header_ = nullptr;
    HANDLE handle_ = nullptr;
};

} // namespace tessel::driver_test
