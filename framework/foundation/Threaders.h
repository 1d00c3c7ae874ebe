// The two threader patterns of the framework: LEventGatedThreader runs its worker each time its event is
// signalled; RetriggerableThreader runs one task at a time, handed over by Trigger, and refuses a new task
// while one runs.
#pragma once

#include "foundation/Event.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"
#include "foundation/Thread.h"
#include "foundation/VoskResult.h"

#include <atomic>
#include <cstdint>

namespace Vosk
{

// The event is auto-reset, so signals that arrive while the worker runs cause one further run: each run
// takes all the work that is pending. The worker also runs after a wait that timed out.
class LEventGatedThreader : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LEventGatedThreader> Create(const ConstRCPtr<LEvent>& event,
                                                  const RCPtr<LThreadWorker>& worker,
                                                  const ConstRCPtr<LRefCountedObject>& argument,
                                                  std::int32_t priority);

    LEventGatedThreader(const ConstRCPtr<LEvent>& event, const RCPtr<LThreadWorker>& worker,
                        const ConstRCPtr<LRefCountedObject>& argument, std::int32_t priority);
    // Stops the loop and waits for the thread to end, without a time limit: the thread uses this
    // object's fields until it has left its worker.
    ~LEventGatedThreader() override;

    bool IsRunning() const { return m_running.load(); }
    DWORD GetLastWaitResult() const { return m_lastWaitResult.load(); }
    const Thread& GetThread() const { return m_thread; }

private:
    static DWORD WINAPI ThreadMain(void* parameter);
    void Loop();

    Thread m_thread;
    ConstRCPtr<LEvent> m_event;
    std::atomic<bool> m_stop{false};
    RCPtr<LThreadWorker> m_worker;
    ConstRCPtr<LRefCountedObject> m_argument;
    std::int32_t m_waitTimeout = -1;
    std::atomic<DWORD> m_lastWaitResult{0};
    std::atomic<bool> m_running{false};
};

// Trigger is meant for one calling thread at a time. The worker and argument slots are written only while
// busy is clear (the thread is waiting); the event's signal publishes them to the thread.
class RetriggerableThreader : public IStringable
{
public:
    explicit RetriggerableThreader(const StringT<wchar_t, char>& name);
    RetriggerableThreader(const RetriggerableThreader&) = delete;
    RetriggerableThreader& operator=(const RetriggerableThreader&) = delete;
    // Stops the loop and waits for the thread without a time limit (a running task finishes first).
    virtual ~RetriggerableThreader();

    StringT<wchar_t, char> ToString() const override { return m_name; }

    // 0 when the task was handed over; E_FAIL when it was refused: the threader is stopping, a task is
    // running, or its thread is not running (it could not be created or has ended), in which case no one
    // would run the task.
    VOSKRESULT Trigger(const RCPtr<LThreadWorker>& worker, const ConstRCPtr<LRefCountedObject>& argument,
                       std::int32_t priority);

    // True from a successful Trigger until the task has run and been dropped.
    bool IsBusy() const { return m_busy.load(); }
    const Thread& GetThread() const { return m_thread; }
    std::int32_t GetLastResult() const { return m_lastResult.load(); }

private:
    static DWORD WINAPI ThreadMain(void* parameter);
    void Loop();

    Thread m_thread;
    Event m_event;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stopping{false};
    RCPtr<LThreadWorker> m_worker;
    ConstRCPtr<LRefCountedObject> m_argument;
    std::atomic<std::int32_t> m_lastResult{0};
    StringT<wchar_t, char> m_name;
};

} // namespace Vosk
