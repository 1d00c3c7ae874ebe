// Dispatcher objects and the wait engine, shared by the kernel-mode services (KEVENT, KMUTEX,
// KTIMER, threads) and by kernel32's waits.
//
// Every waitable object begins with a DispatcherHeader laid out as Windows' DISPATCHER_HEADER
// (type, signal state, list of waiters), so a KEVENT embedded in driver memory and the body of an
// event object created by CreateEvent are waited on by the same code. The object must be
// initialised (Initialize* below) before use and must not be freed while a thread waits on it.
//
// Semantics, as on Windows:
//   - Notification (manual-reset) events and timers stay signalled and release every waiter.
//   - Synchronization (auto-reset) events and timers release one waiter; the wait that is satisfied
//     resets them, and so does a successful zero-timeout test.
//   - A mutex is signalled when free or when owned by the asking thread; acquiring it recursively
//     counts down SignalState, each release counts it up, and it is free again at 1.
//   - A thread object is signalled once its thread has ended.
//   - Wait-any is satisfied by the lowest-indexed signalled object, and only that object is
//     acquired (reset, owned); wait-all acquires all objects at once, only when all are signalled.
// One lock (the dispatcher lock) guards every header, as on a uniprocessor Windows.
#pragma once

#include <core/Clock.h>
#include <core/Object.h>

#include <ntstatus.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tessel::core
{

// Windows' dispatcher object type numbers.
enum DispatcherType : uint8_t
{
    NotificationEventType = 0,
    SynchronizationEventType = 1,
    MutantType = 2,
    ThreadType = 6,
    NotificationTimerType = 8,
    SynchronizationTimerType = 9,
};

// Layout of LIST_ENTRY.
struct ListLink
{
    ListLink* next;
    ListLink* prev;
};

// Layout of DISPATCHER_HEADER (24 bytes).
struct DispatcherHeader
{
    uint8_t type;
    uint8_t signalling;
    uint8_t size;
    uint8_t reserved;
    int32_t signalState;
    ListLink waitList;
};
static_assert(sizeof(DispatcherHeader) == 24 && offsetof(DispatcherHeader, signalState) == 4 &&
                  offsetof(DispatcherHeader, waitList) == 8,
              "DISPATCHER_HEADER layout");

struct ThreadBody;

// Layout of KEVENT.
struct EventBody
{
    DispatcherHeader header;
};

// Layout of KMUTEX (56 bytes).
struct MutexBody
{
    DispatcherHeader header;
    ListLink mutantListEntry;
    ThreadBody* owner;
    uint8_t abandoned;
    uint8_t apcDisable;
};
static_assert(sizeof(MutexBody) == 56 && offsetof(MutexBody, owner) == 40, "KMUTEX layout");

// The object manager types of the dispatcher objects (ExEventObjectType is EventObjectType).
extern const ObjectType EventObjectType;
extern const ObjectType MutexObjectType;
extern const ObjectType ThreadObjectType;

void InitializeEvent(DispatcherHeader* event, bool synchronization, bool signalled);
// Timers share the event operations below; Signal/Unsignal are what expiry and setting do to them.
void InitializeTimerHeader(DispatcherHeader* timer, bool synchronization);
// Sets the signal state to 1 and releases waiters; returns the previous state.
int32_t SignalObject(DispatcherHeader* object);
// Sets the signal state to 0; returns the previous state.
int32_t UnsignalObject(DispatcherHeader* object);
int32_t ReadSignalState(const DispatcherHeader* object);

void InitializeMutex(MutexBody* mutex);
enum class MutexRelease
{
    Released, // released (perhaps only one level of a recursive acquisition)
    NotOwner, // the calling thread does not own it; nothing changed
};
// `previousState` receives SignalState before the release.
MutexRelease ReleaseMutex(MutexBody* mutex, int32_t* previousState = nullptr);
ThreadBody* MutexOwner(const MutexBody* mutex);

// When a wait gives up. Poll() is a zero time-out: test and acquire, never block.
struct Deadline
{
    Time at = kInfiniteTime; // absolute interrupt time
    bool poll = false;

    static Deadline Infinite() { return {}; }
    static Deadline Poll() { return {0, true}; }
    static Deadline At(Time interruptTime) { return {interruptTime, false}; }
    static Deadline After(Time relative) { return At(Clock::Get().Now() + relative); }
    bool IsInfinite() const { return !poll && at == kInfiniteTime; }
};

// Waits for `count` objects (any or all). Returns STATUS_WAIT_0 + index of the object that
// satisfied a wait-any, STATUS_WAIT_0 for wait-all, or STATUS_TIMEOUT. `count` may be 0 (a plain
// delay, which always ends with STATUS_TIMEOUT). Behaviour in virtual time: see Clock.h.
NTSTATUS WaitForObjects(DispatcherHeader* const* objects, size_t count, bool waitAll, Deadline deadline);
inline NTSTATUS WaitForObject(DispatcherHeader* object, Deadline deadline)
{
    return WaitForObjects(&object, 1, false, deadline);
}

// Thread objects. KeGetCurrentThread's KTHREAD is a ThreadBody.
struct ThreadBody
{
    DispatcherHeader header;
    uint64_t id = 0;                     // a process-unique thread id, starting at 1
    std::atomic<uint32_t> exitCode{259}; // STILL_ACTIVE until the thread ends
    std::atomic<bool> ended{false};
};

// The calling thread's object. Threads the stand-in did not start get one on first use; it is
// signalled when the thread ends. The pointer stays valid while the thread runs.
ThreadBody* CurrentThread();

// Starts a thread that runs `routine`; its result becomes the exit code. The thread holds its own
// reference until it ends; the returned reference is the caller's.
ObjectRef<ThreadBody> StartThread(std::function<uint32_t()> routine);

} // namespace tessel::core
