/*
 * Stores posted notifications in a ring and delivers them later through a distributor when
 * ProcessNotifications is called. NotificationQueueLock guards the distributor and the posting
 * receiver, and is let go before receivers run. The posting receiver turns an ordinary delivery
 * into a post. A center is a queue and a distributor in one and serves as its own distributor, so
 * it refers to itself until Detach breaks the cycle. The manager hands out centers by name and
 * processes them together.
 */
#include "foundation/NotificationQueue.h"

namespace Vosk
{

std::int32_t LNotificationQueue::LPostingReceiver::Receive(const ConstRCPtr<LNotificationDistributor>&,
                                                           const RCPtr<LNotification>& notification)
{
    // Detach clears m_queue, so a receiver that is still registered somewhere quietly drops what
    // it gets.
    if (!m_queue || !notification)
    {
        return VOSK_S_OK;
    }
    // A new notification with the same ID and parameter is posted because the received one may
    // itself be in delivery from a queue. It would still be marked as queued, and Post would
    // refuse it.
    return const_cast<LNotificationQueue*>(m_queue.Get())
        ->Post(LNotification::Create(notification->GetID(), notification->GetParameter()));
}

std::int32_t LNotificationQueue::LPostingReceiver::DistributorGone(
    const ConstRCPtr<LNotificationDistributor>&, NotificationID)
{
    return VOSK_E_FAIL;
}

// The idle notification is made once and sent again on each idle pass; it goes straight to Notify
// and not through the ring. The internal reference added below is given back in Detach.
LNotificationQueue::LNotificationQueue()
    : m_ring(&NotificationQueueLock, 256), m_postingReceiver(new LPostingReceiver(this)),
      m_idle(LNotification::Create(L"NID_IDLE", RCPtr<LRefCountedObject>()))
{
    // The receiver's reference to this queue is held on the queue's own behalf.
    AdjustInternalReferences(1);
}

LNotificationQueue::~LNotificationQueue()
{
    // Notifications may outlive the queue; one left marked as queued could not be posted anywhere
    // else.
    Clear();
}

VOSKRESULT LNotificationQueue::SetDistributor(const RCPtr<LNotificationDistributor>& distributor)
{
    MutexLocker locker(NotificationQueueLock);
    // A distributor can be set once. After Detach the posting receiver is gone too, so a detached
    // queue cannot be bound again.
    if (m_distributor || !m_postingReceiver)
    {
        return VOSK_E_FAIL;
    }
    m_distributor = distributor;
    return VOSK_S_OK;
}

VOSKRESULT LNotificationQueue::Post(const RCPtr<LNotification>& notification)
{
    if (!notification)
    {
        return VOSK_E_INVALIDARG;
    }
    MutexLocker locker(NotificationQueueLock);
    // The mark is tested and set under one lock, so a notification cannot be in a ring twice.
    if (notification->IsQueued())
    {
        return VOSK_E_INVALIDARG;
    }
    if (!m_distributor)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LNotificationDistributor::LNotificationClientPool> pool =
        m_distributor->FindClientPool(notification->GetID());
    // The combined flags save the walk when no registration wants the latest alone; the flags of
    // each registration decide which ones record it.
    if (pool && (pool->combinedFlags & NotificationFlagLatestOnly) != 0)
    {
        for (std::int32_t i = pool->registrations.GetCount() - 1; i >= 0; --i)
        {
            LNotificationDistributor::LNotificationRegisteredClientInfo* info =
                pool->registrations.GetAt(i).Get();
            if ((info->flags & NotificationFlagLatestOnly) != 0)
            {
                // A later post overwrites this. With A then B posted before processing, both enter
                // the ring for the other receivers, but a latest-only registration remembers B and
                // is passed over for A.
                info->latest = notification;
            }
        }
    }
    notification->SetQueued(true);
    m_ring.Enqueue(notification);
    return VOSK_S_OK;
}

bool LNotificationQueue::ProcessNotifications(bool idle)
{
    // The local reference keeps the distributor alive through the deliveries, even if a receiver
    // calls Detach.
    RCPtr<LNotificationDistributor> distributor;
    {
        MutexLocker locker(NotificationQueueLock);
        distributor = m_distributor;
    }
    if (!distributor)
    {
        return m_ring.GetCount() != 0;
    }
    // A receiver may call back into this function; the nested call skips the ring but can still
    // send the idle notification. The loop's count is fixed at the start: with 3 queued and a
    // receiver posting 1 more, 3 are delivered, the new one waits and the result is true.
    if (!m_processing)
    {
        m_processing = true;
        // A receiver may clear the queue meanwhile: stop when the ring runs dry.
        for (std::int32_t n = m_ring.GetCount(); n > 0 && m_ring.GetCount() > 0; --n)
        {
            const RCPtr<LNotification> notification = m_ring.Dequeue();
            distributor->Notify(notification);
            // Cleared after delivery, so a receiver cannot post the very notification it is
            // handling.
            notification->SetQueued(false);
        }
        m_processing = false;
    }
    if (idle && m_idle)
    {
        distributor->Notify(m_idle);
    }
    return m_ring.GetCount() != 0;
}

bool LNotificationQueue::Clear()
{
    // The starting count bounds the loop, so posts arriving meanwhile cannot keep it running; the
    // result tells whether any remain.
    for (std::int32_t n = m_ring.GetCount(); n > 0 && m_ring.GetCount() > 0; --n)
    {
        m_ring.Dequeue()->SetQueued(false);
    }
    return m_ring.GetCount() != 0;
}

void LNotificationQueue::Detach()
{
    Clear();
    // The references move into locals so that their release, which may destroy objects, happens
    // after the lock is let go.
    RCPtr<LNotificationDistributor> distributor;
    RCPtr<LPostingReceiver> receiver;
    {
        MutexLocker locker(NotificationQueueLock);
        distributor = m_distributor;
        m_distributor = RCPtr<LNotificationDistributor>();
        receiver = m_postingReceiver;
        m_postingReceiver = RCPtr<LPostingReceiver>();
    }
    // A second Detach finds no receiver, so the internal count is lowered once, matching the
    // constructor.
    if (receiver)
    {
        AdjustInternalReferences(-1);
        receiver->m_queue = ConstRCPtr<LNotificationQueue>();
    }
}

bool LNotificationQueue::HasDistributor() const
{
    MutexLocker locker(NotificationQueueLock);
    return static_cast<bool>(m_distributor);
}

ConstRCPtr<LNotificationReceiver> LNotificationQueue::GetPostingReceiver() const
{
    return m_postingReceiver;
}

VOSKRESULT LNotificationQueue::ReleaseInternalReferences()
{
    // Detach has to come first, as it drops the posting receiver's reference to this queue.
    Detach();
    return LRefCountedObject::ReleaseInternalReferences();
}

RCPtr<LNotificationCenter> LNotificationCenter::Create(const StringT<wchar_t, char>& name)
{
    RCPtr<LNotificationCenter> center(new LNotificationCenter(name));
    // The center becomes its own queue's distributor. That self-reference is counted as internal
    // so that it can be told from outside ones.
    if (center->SetDistributor(center) == VOSK_S_OK)
    {
        // The queue's reference to its own center.
        center->AdjustInternalReferences(1);
    }
    return center;
}

VOSKRESULT LNotificationCenter::ReleaseInternalReferences()
{
    DetachAllClients();
    // Read before Detach, which clears the distributor; afterwards there would be no telling
    // whether Create's internal reference has to be given back.
    const bool bound = HasDistributor();
    Detach();
    if (bound)
    {
        AdjustInternalReferences(-1);
    }
    // Success means no internal references are left and a single reference, the caller's, remains.
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

const RCPtr<LNotificationCenterManager>& LNotificationCenterManager::GetInstance()
{
    if (!NotificationCenterManagerInstance)
    {
        NotificationCenterManagerInstance =
            RCPtr<LNotificationCenterManager>(new LNotificationCenterManager());
    }
    return NotificationCenterManagerInstance;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::GetCenter(const StringT<wchar_t, char>& name)
{
    if (name.IsEmpty())
    {
        return RCPtr<LNotificationCenter>();
    }
    for (std::int32_t i = 0; i < m_centers.GetCount(); ++i)
    {
        RCPtr<LNotificationCenter> center = m_centers.GetAt(i);
        if (center->GetName() == name)
        {
            return center;
        }
    }
    // A center is made on the first request for its name and kept, so later requests for that name
    // get the same one.
    RCPtr<LNotificationCenter> center = LNotificationCenter::Create(name);
    m_centers.Add(center);
    return center;
}

bool LNotificationCenterManager::ProcessNotifications(bool idle)
{
    bool pending = false;
    for (std::int32_t i = m_centers.GetCount() - 1; i >= 0; --i)
    {
        // A pending center does not end the loop: the others still get their turn and the idle
        // flag, and one with work left is enough for true.
        if (m_centers.GetAt(i)->ProcessNotifications(idle))
        {
            pending = true;
        }
    }
    return pending;
}

} // namespace Vosk
