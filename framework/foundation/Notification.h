// Notification names and notification objects.
//
// A notification ID is the address of the one process-wide copy of a name's text, so that names compare by
// pointer everywhere after interning. LNotification is the named, reference-counted object that carries an
// optional parameter; released notifications may be kept in a process-wide pool and handed out again.
#pragma once

#include "foundation/Mutex.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"

#include <atomic>
#include <cstdint>

namespace Vosk
{

using NotificationID = const wchar_t*;

// The ID of a text (which may be an ID already); null for a null or empty text. Any thread.
NotificationID InternNotificationID(const wchar_t* text);

class LNotification : public virtual LRefCountedObject
{
public:
    // A notification with that name and parameter, taken from the pool when pooling is on and the pool
    // has one; null when the name is empty. Any thread.
    static RCPtr<LNotification> Create(const wchar_t* name, const RCPtr<LRefCountedObject>& parameter);
    // Switching pooling off empties the pool, destroying the notifications in it.
    static void SetPoolingEnabled(bool enabled);

    // On the last release the notification drops its parameter and goes to the pool when pooling is on.
    std::int32_t Release() override;

    NotificationID GetID() const { return m_id; }
    const RCPtr<LRefCountedObject>& GetParameter() const { return m_parameter; }
    // Set while the notification sits in a notification queue.
    bool IsQueued() const { return m_queued.load(); }
    void SetQueued(bool queued) { m_queued.store(queued); }

private:
    LNotification(NotificationID id, const RCPtr<LRefCountedObject>& parameter);
    ~LNotification() override = default;

    void ReturnToPool();

    NotificationID m_id;
    RCPtr<LRefCountedObject> m_parameter;
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_recycling{false};
};

// The pool of free notifications and the pooling flag, guarded by the notification name lock. Destroying
// it switches pooling off first, so that the notifications it releases are destroyed, not pooled again.
class NotificationFreeList
{
public:
    NotificationFreeList() = default;
    NotificationFreeList(const NotificationFreeList&) = delete;
    NotificationFreeList& operator=(const NotificationFreeList&) = delete;
    ~NotificationFreeList();

    bool IsPooling() const { return m_pooling.load(); }
    void SetPooling(bool pooling) { m_pooling.store(pooling); }
    // Switches pooling off and destroys the pooled notifications.
    void Empty();
    RCPtrArray<LNotification>& GetEntries() { return m_entries; }

private:
    std::atomic<bool> m_pooling{false};
    RCPtrArray<LNotification> m_entries;
};

// The process-wide objects of the notification system, defined with the program's other start-up objects
// in creation order (StartupObjects.cpp).
extern Mutex NotificationNameLock; // the name table and the free list
extern NotificationFreeList NotificationPool;
extern Mutex NotificationQueueLock; // every queue's ring and every distributor's registrations

} // namespace Vosk
