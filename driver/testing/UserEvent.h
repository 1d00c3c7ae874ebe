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
        m_header = &event->header;
        m_handle = core::InsertHandle(event.get(), EVENT_ALL_ACCESS);
    }
    ~UserEvent() { core::CloseHandle(m_handle); }
    UserEvent(const UserEvent&) = delete;
    UserEvent& operator=(const UserEvent&) = delete;

    HANDLE Handle() const { return m_handle; }
    // Whether it was signalled since the last look (consumes the signal).
    bool Take() { return core::WaitForObject(m_header, core::Deadline::Poll()) == STATUS_WAIT_0; }

private:
    core::DispatcherHeader* m_header = nullptr;
    HANDLE m_handle = nullptr;
};

} // namespace tessel::driver_test
