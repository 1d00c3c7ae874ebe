// Deferred delivery: any thread posts into a notification queue, and the UI thread delivers the queued
// notifications in order through the queue's distributor during idle processing, followed by the queue's
// idle notification. LNotificationCenter is a named distributor that is its own queue's distributor; the
// LNotificationCenterManager owns the centers and processes their queues.
#pragma once

#include "foundation/NotificationDistributor.h"
#include "foundation/RCPtrQueue.h"
#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

class LNotificationQueue : public virtual LRefCountedObject
{
public:
    // Re-posts every notification it receives into its queue, so that a queue can listen to a distributor.
    class LPostingReceiver : public LNotificationReceiver
    {
    public:
        std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                             const RCPtr<LNotification>& notification) override;
        // Does nothing: E_FAIL.
        std::int32_t DistributorGone(const ConstRCPtr<LNotificationDistributor>& distributor,
                                     NotificationID id) override;

    private:
        friend class LNotificationQueue;
        explicit LPostingReceiver(LNotificationQueue* queue) : m_queue(queue) {}

        ConstRCPtr<LNotificationQueue> m_queue;
    };

    static ConstRCPtr<LNotificationQueue> Create()
    {
        return ConstRCPtr<LNotificationQueue>(new LNotificationQueue());
    }

    // E_FAIL when a distributor is set already or the queue is detached; else 0.
    VOSKRESULT SetDistributor(const RCPtr<LNotificationDistributor>& distributor);
    // Any thread. 0 when queued; E_INVALIDARG for a null notification or one that is queued already;
    // E_FAIL when the queue has no distributor.
    VOSKRESULT Post(const RCPtr<LNotification>& notification);
    // UI thread. Delivers the notifications queued when it starts (a nested call delivers none), then the
    // idle notification when idle is true; true when notifications are queued afterwards.
    bool ProcessNotifications(bool idle);
    // Drops the queued notifications without delivering them; true when the ring still holds some.
    bool Clear();
    // Cuts the queue loose for good: clears it, drops the distributor and the posting receiver.
    void Detach();
    ConstRCPtr<LNotificationReceiver> GetPostingReceiver() const;

    std::int32_t GetQueuedCount() const { return m_ring.GetCount(); }

    // A queue that is let go detaches, which breaks its link with its posting receiver.
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    LNotificationQueue();
    ~LNotificationQueue() override;

    bool HasDistributor() const;

private:
    bool m_processing = false;
    RCPtrQueue<LNotification, 256> m_ring;
    RCPtr<LNotificationDistributor> m_distributor; // changed and read under the queue lock
    RCPtr<LPostingReceiver> m_postingReceiver;
    RCPtr<LNotification> m_idle;
};

using LPostingReceiver = LNotificationQueue::LPostingReceiver;

class LNotificationCenter : public LNotificationDistributor, public LNotificationQueue
{
public:
    static RCPtr<LNotificationCenter> Create(const StringT<wchar_t, char>& name);

    const StringT<wchar_t, char>& GetName() const { return m_name; }

    VOSKRESULT ReleaseInternalReferences() override;

protected:
    explicit LNotificationCenter(const StringT<wchar_t, char>& name) : m_name(name) {}
    ~LNotificationCenter() override = default;

private:
    StringT<wchar_t, char> m_name;
};

class LNotificationCenterManager : public virtual LRefCountedObject
{
public:
    // The process-wide manager, created on the first call (on the UI thread).
    static const RCPtr<LNotificationCenterManager>& GetInstance();

    // The center of that name (letter case included), created on first request; null for an empty name.
    RCPtr<LNotificationCenter> GetCenter(const StringT<wchar_t, char>& name);
    // Processes every center's queue, the last created first; true when any still has notifications.
    bool ProcessNotifications(bool idle);

private:
    RCPtrArray<LNotificationCenter> m_centers;
};

// The process-wide manager (defined with the start-up objects); the framework application releases it.
extern RCPtr<LNotificationCenterManager> NotificationCenterManagerInstance;

} // namespace Vosk
