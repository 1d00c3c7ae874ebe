/*
 * Runs workers on a thread that each threader owns, woken by an event. Both constructors resume
 * the thread last, once the fields its loop reads are set, and both destructors set a stop flag,
 * signal the event and wait for the thread, so the fields outlive the loop. The gated loop keeps
 * one worker until destruction, while the retriggerable loop empties its slots after each task and
 * then clears the busy flag, which lets Trigger fill them again.
 */
#include "foundation/Threaders.h"

namespace Vosk
{

ConstRCPtr<LEventGatedThreader> LEventGatedThreader::Create(const ConstRCPtr<LEvent>& event,
                                                            const RCPtr<LThreadWorker>& worker,
                                                            const ConstRCPtr<LRefCountedObject>& argument,
                                                            std::int32_t priority)
{
    return ConstRCPtr<LEventGatedThreader>(new LEventGatedThreader(event, worker, argument, priority));
}

LEventGatedThreader::LEventGatedThreader(const ConstRCPtr<LEvent>& event, const RCPtr<LThreadWorker>& worker,
                                         const ConstRCPtr<LRefCountedObject>& argument, std::int32_t priority)
    : m_thread(&LEventGatedThreader::ThreadMain, this), m_event(event), m_worker(worker), m_argument(argument)
{
    m_thread.SetPriority(priority);
    m_thread.SetPriorityBoost(false);
    m_thread.Resume();
}

LEventGatedThreader::~LEventGatedThreader()
{
    // The flag must be set before the signal: otherwise the loop could use up the auto-reset
    // signal, see no stop and wait again, and the wait below would never return.
    m_stop.store(true);
    if (m_event)
    {
        m_event->Set();
    }
    m_thread.Wait(INFINITE);
    m_worker = RCPtr<LThreadWorker>();
}

DWORD WINAPI LEventGatedThreader::ThreadMain(void* parameter)
{
    static_cast<LEventGatedThreader*>(parameter)->Loop();
    return 0;
}

void LEventGatedThreader::Loop()
{
    while (!m_stop.load())
    {
        // The default timeout of -1 becomes 0xFFFFFFFF, which is INFINITE.
        m_lastWaitResult.store(m_event ? m_event->Wait(static_cast<std::uint32_t>(m_waitTimeout))
                                       : WAIT_FAILED);
        // The destructor's signal ends the wait as well; without this second test it would cause
        // one more run.
        if (m_stop.load())
        {
            break;
        }
        if (!m_event)
        {
            // No event to gate on: nothing would ever wake the loop again.
            break;
        }
        if (m_worker)
        {
            m_running.store(true);
            m_worker->Run(m_argument);
            m_running.store(false);
        }
    }
}

RetriggerableThreader::RetriggerableThreader(const StringT<wchar_t, char>& name)
    : m_thread(&RetriggerableThreader::ThreadMain, this), m_event(true), m_name(name)
{
    m_thread.SetPriorityBoost(false);
    m_thread.Resume();
}

RetriggerableThreader::~RetriggerableThreader()
{
    m_stopping.store(true);
    m_event.Set();
    m_thread.Wait(INFINITE);
}

VOSKRESULT RetriggerableThreader::Trigger(const RCPtr<LThreadWorker>& worker,
                                          const ConstRCPtr<LRefCountedObject>& argument,
                                          std::int32_t priority)
{
    if (m_stopping.load())
    {
        return VOSK_E_FAIL;
    }
    if (m_thread.GetHandle() == nullptr || m_thread.IsFinished())
    {
        // A busy flag left by a thread that has gone is stale; but a task handed over now would never run.
        m_busy.store(false);
        return VOSK_E_FAIL;
    }
    if (m_busy.load())
    {
        return VOSK_E_FAIL;
    }
    m_thread.SetPriority(priority);
    m_worker = worker;
    m_argument = argument;
    // Set before the signal: set afterwards, it could overwrite the loop's clearing of a quick
    // task and leave the threader busy for good.
    m_busy.store(true);
    if (!m_event.Set())
    {
        m_argument = ConstRCPtr<LRefCountedObject>();
        m_worker = RCPtr<LThreadWorker>();
        m_busy.store(false);
        return VOSK_E_FAIL;
    }
    return VOSK_S_OK;
}

DWORD WINAPI RetriggerableThreader::ThreadMain(void* parameter)
{
    static_cast<RetriggerableThreader*>(parameter)->Loop();
    return 0;
}

void RetriggerableThreader::Loop()
{
    while (!m_stopping.load())
    {
        if (m_event.Wait(INFINITE) != WAIT_OBJECT_0)
        {
            break;
        }
        // A task still waiting to start when the destructor sets m_stopping is dropped without
        // being run.
        if (!m_stopping.load() && m_worker)
        {
            m_lastResult.store(m_worker->Run(m_argument));
        }
        m_argument = ConstRCPtr<LRefCountedObject>();
        m_worker = RCPtr<LThreadWorker>();
        // Cleared last, since Trigger may write both slots as soon as it reads false.
        m_busy.store(false);
    }
}

} // namespace Vosk
