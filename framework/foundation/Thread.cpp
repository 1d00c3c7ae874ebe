/*
 * Wraps one Win32 thread from suspended creation to the closing of its handle; the routine does
 * not run until Resume is called, and both waits test for a null handle first and answer false.
 */
#include "foundation/Thread.h"

namespace Vosk
{

Thread::Thread(LPTHREAD_START_ROUTINE routine, void* parameter)
    : m_handle(CreateThread(nullptr, 0, routine, parameter, CREATE_SUSPENDED, &m_id))
{
}

Thread::~Thread()
{
    if (m_handle != nullptr)
    {
        CloseHandle(m_handle);
    }
}

DWORD Thread::Resume()
{
    return ResumeThread(m_handle);
}

bool Thread::IsFinished() const
{
    return m_handle != nullptr && WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0;
}

bool Thread::Wait(DWORD milliseconds) const
{
    return m_handle != nullptr && WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
}

bool Thread::SetPriority(std::int32_t priority)
{
    return SetThreadPriority(m_handle, priority) != FALSE;
}

bool Thread::SetPriorityBoost(bool enable)
{
    // The Win32 call takes a disable flag, so enable is inverted: true passes FALSE.
    return SetThreadPriorityBoost(m_handle, enable ? FALSE : TRUE) != FALSE;
}

} // namespace Vosk
