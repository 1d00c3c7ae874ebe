// Event: an operating-system event owned by one object. LEvent: the same, reference counted, so that the
// producers that signal it and the threader that waits on it share it.
#pragma once

#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"

#include <windows.h>

#include <cstdint>

namespace Vosk
{

// The handle record of an event; a handle that could not be created stays null and every operation on it
// fails quietly.
class EventHandle
{
public:
    explicit EventHandle(bool autoReset);
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;
    ~EventHandle();

    bool Set() const;
    // The wait status unchanged (WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_FAILED); milliseconds -1 is infinite.
    DWORD Wait(std::uint32_t milliseconds) const;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

class Event
{
public:
    explicit Event(bool autoReset = true) : m_handle(autoReset) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    virtual ~Event() = default;

    bool Set() { return m_handle.Set(); }
    DWORD Wait(std::uint32_t milliseconds) { return m_handle.Wait(milliseconds); }
    HANDLE GetHandle() const { return m_handle.Get(); }

private:
    EventHandle m_handle;
};

// Always auto-reset and not signalled at creation.
class LEvent : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LEvent> Create() { return ConstRCPtr<LEvent>(new LEvent()); }

    bool Set() const { return m_handle.Set(); }
    DWORD Wait(std::uint32_t milliseconds) const { return m_handle.Wait(milliseconds); }
    HANDLE GetHandle() const { return m_handle.Get(); }

protected:
    LEvent() : m_handle(true) {}

private:
    EventHandle m_handle;
};

} // namespace Vosk
