#include <core/Dispatcher.h>
#include <core/FatalStop.h>

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tessel::core
{

const ObjectType EventObjectType{"Event", true};
const ObjectType MutexObjectType{"Mutant", true};
const ObjectType ThreadObjectType{"Thread", true};

namespace
{

// How long an infinite wait on the driving thread may let virtual time run before it is judged
// to be one that nothing satisfies (a periodic timer keeps the scheduler busy forever).
constexpr Time kVirtualWaitLimit = 10 * 60 * kTimePerSecond;

std::mutex& DispatcherLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

void InitializeList(ListLink* head)
{
    head->next = head;
    head->prev = head;
}

void InsertTail(ListLink* head, ListLink* entry)
{
    entry->next = head;
    entry->prev = head->prev;
    head->prev->next = entry;
    head->prev = entry;
}

void RemoveEntry(ListLink* entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = entry->prev = entry;
}

struct Waiter;

// One per object of a wait, linked into the object's waiter list. `link` comes first so that the
// list entry converts back to its block.
struct WaitBlock
{
    ListLink link;
    Waiter* waiter;
};

struct Waiter
{
    ThreadBody* thread = nullptr;
    bool waitAll = false;
    std::vector<DispatcherHeader*> objects;
    std::vector<WaitBlock> blocks;
    std::condition_variable wake;
    bool done = false;
    NTSTATUS status = STATUS_TIMEOUT;
};

bool IsSignalledFor(const DispatcherHeader* object, const ThreadBody* thread)
{
    if (object->type == MutantType)
        return object->signalState > 0 || reinterpret_cast<const MutexBody*>(object)->owner == thread;
    return object->signalState > 0;
}

// The side effect of a satisfied wait on one object.
void Acquire(DispatcherHeader* object, ThreadBody* thread)
{
    switch (object->type)
    {
    case SynchronizationEventType:
    case SynchronizationTimerType:
        object->signalState = 0;
        break;
    case MutantType:
    {
        auto* mutex = reinterpret_cast<MutexBody*>(object);
        if (object->signalState == INT32_MIN + 1)
            FatalStop("mutex %p acquired recursively too often", static_cast<void*>(mutex));
        if (object->signalState == 1)
            mutex->owner = thread;
        object->signalState--;
        break;
    }
    default:
        break;
    }
}

// Acquires and returns the wait status when the wait can be satisfied now.
std::optional<NTSTATUS> TryAcquire(DispatcherHeader* const* objects, size_t count, bool waitAll,
                                   ThreadBody* thread)
{
    if (count == 0)
        return std::nullopt;
    if (waitAll)
    {
        for (size_t i = 0; i < count; ++i)
            if (!IsSignalledFor(objects[i], thread))
                return std::nullopt;
        for (size_t i = 0; i < count; ++i)
            Acquire(objects[i], thread);
        return STATUS_WAIT_0;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (IsSignalledFor(objects[i], thread))
        {
            Acquire(objects[i], thread);
            return static_cast<NTSTATUS>(STATUS_WAIT_0 + i);
        }
    }
    return std::nullopt;
}

void Complete(Waiter& waiter, NTSTATUS status)
{
    for (WaitBlock& block : waiter.blocks)
        RemoveEntry(&block.link);
    waiter.done = true;
    waiter.status = status;
    waiter.wake.notify_all();
}

// Called with the dispatcher lock held after `object` became signalled: satisfies, in the order
// they started waiting, every waiter that can now be satisfied.
void SatisfyWaiters(DispatcherHeader* object)
{
    bool progress = true;
    while (progress)
    {
        progress = false;
        for (ListLink* link = object->waitList.next; link != &object->waitList; link = link->next)
        {
            Waiter& waiter = *reinterpret_cast<WaitBlock*>(link)->waiter;
            if (auto status =
                    TryAcquire(waiter.objects.data(), waiter.objects.size(), waiter.waitAll, waiter.thread))
            {
                Complete(waiter, *status);
                progress = true;
                break;
            }
        }
    }
}

// The driving thread in virtual time runs the scheduler until its own wait ends.
void DriveUntilDone(std::unique_lock<std::mutex>& lock, Waiter& waiter, Deadline deadline)
{
    Clock& clock = Clock::Get();
    const Time start = clock.Now();
    while (!waiter.done)
    {
        const uint64_t scheduled = clock.ScheduleCount();
        lock.unlock();
        const bool ran = clock.RunNext(deadline.at);
        if (!ran && !deadline.IsInfinite())
            clock.AdvanceTo(deadline.at);
        lock.lock();
        if (waiter.done)
            return;
        if (!deadline.IsInfinite())
        {
            if (!ran)
                Complete(waiter, STATUS_TIMEOUT);
            continue;
        }
        if (ran)
        {
            if (clock.Now() - start > kVirtualWaitLimit)
                FatalStop("virtual time: an infinite wait on the driving thread let ten virtual minutes pass "
                          "without being satisfied");
            continue;
        }
        // Nothing is scheduled: only another real thread can still end this wait.
        const auto giveUp = std::chrono::steady_clock::now() + clock.VirtualWaitGrace();
        while (!waiter.done && clock.ScheduleCount() == scheduled)
        {
            if (std::chrono::steady_clock::now() >= giveUp)
                FatalStop(
                    "virtual time: an infinite wait on the driving thread can never be satisfied: nothing is "
                    "scheduled and no other thread acted within %lld ms",
                    static_cast<long long>(clock.VirtualWaitGrace().count()));
            waiter.wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
}

void EndThread(ThreadBody* thread, uint32_t exitCode)
{
    std::lock_guard lock(DispatcherLock());
    thread->exitCode.store(exitCode);
    thread->ended.store(true);
    thread->header.signalState = 1;
    SatisfyWaiters(&thread->header);
}

std::atomic<uint64_t> nextThreadId{1};

ObjectRef<ThreadBody> NewThreadBody()
{
    auto thread = CreateObject<ThreadBody>(ThreadObjectType);
    thread->header.type = ThreadType;
    thread->header.size = sizeof(ThreadBody) / sizeof(int32_t);
    thread->header.signalState = 0;
    InitializeList(&thread->header.waitList);
    thread->id = nextThreadId.fetch_add(1);
    return thread;
}

// Holds the calling thread's object; ends it when the thread exits. The main thread's slot goes before the
// program's static objects, whose destructors may still ask for the current thread (a critical section's
// owner): the slot is emptied, so such a late call gets a new object instead of the freed one.
struct CurrentThreadSlot
{
    ThreadBody* body = nullptr;
    uint32_t exitCode = 0;
    ~CurrentThreadSlot()
    {
        if (body != nullptr)
        {
            EndThread(body, exitCode);
            DereferenceObject(body);
            // An atomic store, which the compiler keeps although the slot's lifetime ends here.
            __atomic_store_n(&body, nullptr, __ATOMIC_RELAXED);
        }
    }
};
thread_local CurrentThreadSlot currentThread;

} // namespace

void InitializeEvent(DispatcherHeader* event, bool synchronization, bool signalled)
{
    event->type = synchronization ? SynchronizationEventType : NotificationEventType;
    event->signalling = 0;
    event->size = sizeof(EventBody) / sizeof(int32_t);
    event->reserved = 0;
    event->signalState = signalled ? 1 : 0;
    InitializeList(&event->waitList);
}

void InitializeTimerHeader(DispatcherHeader* timer, bool synchronization)
{
    timer->type = synchronization ? SynchronizationTimerType : NotificationTimerType;
    timer->signalling = 0;
    timer->size = 0;
    timer->reserved = 0;
    timer->signalState = 0;
    InitializeList(&timer->waitList);
}

int32_t SignalObject(DispatcherHeader* object)
{
    std::lock_guard lock(DispatcherLock());
    int32_t previous = object->signalState;
    if (previous <= 0)
    {
        object->signalState = 1;
        SatisfyWaiters(object);
    }
    return previous;
}

int32_t UnsignalObject(DispatcherHeader* object)
{
    std::lock_guard lock(DispatcherLock());
    return std::exchange(object->signalState, 0);
}

int32_t ReadSignalState(const DispatcherHeader* object)
{
    std::lock_guard lock(DispatcherLock());
    return object->signalState;
}

void InitializeMutex(MutexBody* mutex)
{
    mutex->header.type = MutantType;
    mutex->header.signalling = 0;
    mutex->header.size = sizeof(MutexBody) / sizeof(int32_t);
    mutex->header.reserved = 0;
    mutex->header.signalState = 1;
    InitializeList(&mutex->header.waitList);
    InitializeList(&mutex->mutantListEntry);
    mutex->owner = nullptr;
    mutex->abandoned = 0;
    mutex->apcDisable = 1;
}

MutexRelease ReleaseMutex(MutexBody* mutex, int32_t* previousState)
{
    ThreadBody* self = CurrentThread();
    std::lock_guard lock(DispatcherLock());
    if (mutex->owner != self || mutex->header.signalState > 0)
        return MutexRelease::NotOwner;
    if (previousState != nullptr)
        *previousState = mutex->header.signalState;
    if (++mutex->header.signalState == 1)
    {
        mutex->owner = nullptr;
        SatisfyWaiters(&mutex->header);
    }
    return MutexRelease::Released;
}

ThreadBody* MutexOwner(const MutexBody* mutex)
{
    std::lock_guard lock(DispatcherLock());
    return mutex->owner;
}

NTSTATUS WaitForObjects(DispatcherHeader* const* objects, size_t count, bool waitAll, Deadline deadline)
{
    ThreadBody* self = CurrentThread();
    Clock& clock = Clock::Get();
    const bool driving = clock.IsDrivingThread();
    const bool isVirtual = clock.IsVirtual();
    const auto steadyDeadline = deadline.IsInfinite() || deadline.poll
                                    ? std::chrono::steady_clock::time_point{}
                                    : clock.ToSteady(deadline.at);

    std::unique_lock lock(DispatcherLock());
    if (auto status = TryAcquire(objects, count, waitAll, self))
        return *status;
    if (deadline.poll)
        return STATUS_TIMEOUT;

    auto waiter = std::make_shared<Waiter>();
    waiter->thread = self;
    waiter->waitAll = waitAll;
    waiter->objects.assign(objects, objects + count);
    waiter->blocks.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        waiter->blocks[i].waiter = waiter.get();
        InsertTail(&objects[i]->waitList, &waiter->blocks[i].link);
    }

    if (driving)
    {
        DriveUntilDone(lock, *waiter, deadline);
    }
    else if (isVirtual && !deadline.IsInfinite())
    {
        // The time-out is virtual: it expires when the driving thread moves time past it.
        ScheduleId timeout = clock.Schedule(deadline.at,
                                            [waiter]
                                            {
                                                std::lock_guard lock(DispatcherLock());
                                                if (!waiter->done)
                                                    Complete(*waiter, STATUS_TIMEOUT);
                                            });
        waiter->wake.wait(lock, [&] { return waiter->done; });
        lock.unlock();
        clock.Cancel(timeout);
        return waiter->status;
    }
    else if (deadline.IsInfinite())
    {
        waiter->wake.wait(lock, [&] { return waiter->done; });
    }
    else if (!waiter->wake.wait_until(lock, steadyDeadline, [&] { return waiter->done; }))
    {
        Complete(*waiter, STATUS_TIMEOUT);
    }
    return waiter->status;
}

ThreadBody* CurrentThread()
{
    if (currentThread.body == nullptr)
        currentThread.body = NewThreadBody().release();
    return currentThread.body;
}

ObjectRef<ThreadBody> StartThread(std::function<uint32_t()> routine)
{
    ObjectRef<ThreadBody> thread = NewThreadBody();
    ReferenceObject(thread.get()); // the running thread's own reference, dropped when it ends
    std::thread(
        [body = thread.get(), routine = std::move(routine)]
        {
            currentThread.body = body;
            currentThread.exitCode = routine();
        })
        .detach();
    return thread;
}

} // namespace tessel::core
