/*
 * Creates an unnamed, initially unsignalled Win32 event, signals it, waits on it and closes it
 * with its owner.
 */
#include "foundation/Event.h"

namespace Vosk
{

// CreateEventW takes a manual-reset flag, hence the inverted autoReset.
EventHandle::EventHandle(bool autoReset)
    : m_handle(CreateEventW(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr))
{
}

EventHandle::~EventHandle()
{
    if (m_handle != nullptr)
    {
        CloseHandle(m_handle);
    }
}

bool EventHandle::Set() const
{
    return m_handle != nullptr && SetEvent(m_handle) != FALSE;
}

DWORD EventHandle::Wait(std::uint32_t milliseconds) const
{
    return WaitForSingleObject(m_handle, milliseconds);
}

} // namespace Vosk
