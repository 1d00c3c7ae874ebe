/*
 * Keeps one pool per notification name and walks it from the end, calling the receivers directly.
 * Registering ties both sides together: the entry holds the receiver, and the distributor takes a
 * reference to itself in place of the plain pointer the client stores. These references are also
 * counted as internal, apart from those of outside holders. The first registration lists the
 * distributor process-wide and the last removal unlists it. Removals may happen inside a delivery,
 * so the pool's cursor moves along with its entries.
 */
#include "foundation/NotificationDistributor.h"

#include <algorithm>

namespace Vosk
{

namespace
{

// Receivers and distributors travel as pointers to const, but delivering and registering change
// them. Callers rule out null before they use the result.
template <class T> T* Writable(const ConstRCPtr<T>& pointer)
{
    return const_cast<T*>(pointer.Get());
}

} // namespace

VOSKRESULT LNotificationDistributor::Register(const ConstRCPtr<LNotificationReceiver>& receiver,
                                              const wchar_t* name, std::uint32_t flags)
{
    if (!receiver)
    {
        return VOSK_E_INVALIDARG;
    }
    const NotificationID id = InternNotificationID(name);
    if (id == nullptr)
    {
        return VOSK_S_FALSE;
    }
    MutexLocker locker(NotificationQueueLock);
    RCPtr<LNotificationClientPool> pool = FindClientPool(id);
    const std::int32_t existing = pool ? FindRegistration(*pool, receiver.Get()) : -1;
    // Each internal mark is set after its reference is taken and, in RemoveRegistration, undone
    // before that reference is released, so marks never outnumber references. Two registrations
    // give three marks: one each and one for the entry in the active list.
    if (existing < 0)
    {
        // The registration's reference to this distributor stands for the client's plain pointer.
        AddRef();
        AdjustInternalReferences(1);
        if (++m_registrationCount == 1)
        {
            ActiveNotificationDistributors.Insert(ActiveNotificationDistributors.GetCount(),
                                                  ConstRCPtr<LNotificationDistributor>(this));
            AdjustInternalReferences(1);
        }
    }
    if (!pool)
    {
        pool = RCPtr<LNotificationClientPool>(new LNotificationClientPool(id));
        m_pools.Add(pool);
    }
    if (existing >= 0)
    {
        LNotificationRegisteredClientInfo* info = pool->registrations.GetAt(existing).Get();
        if (info->flags != flags)
        {
            info->flags = flags;
            // Rebuilt from all entries, since OR-ing in the new flags could not clear a bit: with
            // flags 1 and 0, changing the 1 to 0 must bring the combination from 1 to 0.
            pool->combinedFlags = 0;
            for (std::int32_t i = 0; i < pool->registrations.GetCount(); ++i)
            {
                pool->combinedFlags |= pool->registrations.GetAt(i)->flags;
            }
        }
        return VOSK_S_FALSE;
    }
    // Appending puts the newest registration last, which is where Notify starts. One made during a
    // delivery lands above the cursor and is not reached by that walk.
    pool->registrations.Add(
        RCPtr<LNotificationRegisteredClientInfo>(new LNotificationRegisteredClientInfo(receiver, flags)));
    pool->combinedFlags |= flags;
    return VOSK_S_OK;
}

VOSKRESULT LNotificationDistributor::Unregister(const ConstRCPtr<LNotificationReceiver>& receiver,
                                                const wchar_t* name)
{
    const NotificationID id = InternNotificationID(name);
    if (!receiver || id == nullptr)
    {
        return VOSK_E_INVALIDARG;
    }
    // The search needs no lock because registrations change only on this thread;
    // RemoveRegistration locks for the change itself.
    RCPtr<LNotificationClientPool> pool = FindClientPool(id);
    const std::int32_t index = pool ? FindRegistration(*pool, receiver.Get()) : -1;
    if (index < 0)
    {
        return VOSK_S_FALSE;
    }
    // This may give up the distributor's last reference, so no member is used afterwards.
    RemoveRegistration(*pool, index);
    return VOSK_S_OK;
}

std::int32_t LNotificationDistributor::UnregisterClient(const ConstRCPtr<LNotificationReceiver>& receiver)
{
    if (!receiver)
    {
        return VOSK_E_INVALIDARG;
    }
    if (!IsClientRegistered(receiver))
    {
        return 0;
    }
    // The last removal gives up the registrations' references to this distributor.
    const ConstRCPtr<LNotificationDistributor> self(this);
    std::int32_t removed = 0;
    // Register refuses duplicates, so a receiver has at most one entry per pool and one search in
    // each is enough. Emptied pools stay in m_pools, which keeps p valid.
    for (std::int32_t p = m_pools.GetCount() - 1; p >= 0; --p)
    {
        RCPtr<LNotificationClientPool> pool = m_pools.GetAt(p);
        const std::int32_t index = FindRegistration(*pool, receiver.Get());
        if (index >= 0)
        {
            RemoveRegistration(*pool, index);
            ++removed;
        }
    }
    return removed;
}

bool LNotificationDistributor::IsClientRegistered(const ConstRCPtr<LNotificationReceiver>& receiver) const
{
    for (std::int32_t p = 0; p < m_pools.GetCount(); ++p)
    {
        if (FindRegistration(*m_pools.GetAt(p), receiver.Get()) >= 0)
        {
            return true;
        }
    }
    return false;
}

// On failure flags is left as the caller set it. A null receiver matches no entry and so gives
// VOSK_E_FAIL.
VOSKRESULT LNotificationDistributor::GetClientFlags(const ConstRCPtr<LNotificationReceiver>& receiver,
                                                    const wchar_t* name, std::uint32_t& flags) const
{
    const NotificationID id = InternNotificationID(name);
    if (id == nullptr)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LNotificationClientPool> pool = FindClientPool(id);
    const std::int32_t index = pool ? FindRegistration(*pool, receiver.Get()) : -1;
    if (index < 0)
    {
        return VOSK_E_FAIL;
    }
    flags = pool->registrations.GetAt(index)->flags;
    return VOSK_S_OK;
}

RCPtr<LNotificationDistributor::LNotificationClientPool> LNotificationDistributor::FindClientPool(
    NotificationID id) const
{
    for (std::int32_t p = m_pools.GetCount() - 1; p >= 0; --p)
    {
        RCPtr<LNotificationClientPool> pool = m_pools.GetAt(p);
        // Comparing pointers is enough for interned IDs; a text that was not interned would find
        // nothing here, even with equal characters.
        if (pool->id == id)
        {
            return pool;
        }
    }
    return RCPtr<LNotificationClientPool>();
}

VOSKRESULT LNotificationDistributor::Notify(const RCPtr<LNotification>& notification)
{
    if (!notification)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LNotificationClientPool> pool = FindClientPool(notification->GetID());
    if (!pool || pool->registrations.GetCount() == 0)
    {
        return VOSK_S_FALSE;
    }
    // The cursor belongs to the pool: removals during a delivery move it, and a nested delivery of the
    // same name through this distributor leaves it where that delivery ended.
    for (std::int32_t i = pool->registrations.GetCount() - 1; i >= 0;)
    {
        i = std::min(i, pool->registrations.GetCount() - 1);
        if (i < 0)
        {
            break;
        }
        // With three entries and i at 2, a receiver that removes entry 0 moves the cursor to 1, so
        // the walk goes on at 0, the former entry 1, and skips nobody. If the receiver removes
        // itself, the cursor stays at 2 and the walk goes on at 1. A skipped entry never set the
        // cursor, so there i itself is counted down.
        i = Deliver(*pool, i, notification) ? pool->cursor - 1 : i - 1;
    }
    return VOSK_S_OK;
}

std::int32_t LNotificationDistributor::LNotificationClientPool::DispatchAt(
    LNotificationDistributor& distributor, std::int32_t index, const RCPtr<LNotification>& notification)
{
    if (index < 0 || index >= registrations.GetCount() || !notification)
    {
        return index;
    }
    // In both cases the next registration to visit is at the result minus one.
    return distributor.Deliver(*this, index, notification) ? cursor : index;
}

bool LNotificationDistributor::Deliver(LNotificationClientPool& pool, std::int32_t index,
                                       const RCPtr<LNotification>& notification)
{
    // These two references keep the entry and its receiver alive if the receiver unregisters
    // itself inside Receive.
    const RCPtr<LNotificationRegisteredClientInfo> info = pool.registrations.GetAt(index);
    const ConstRCPtr<LNotificationReceiver> receiver = info->receiver;
    if ((info->flags & NotificationFlagLatestOnly) != 0)
    {
        RCPtr<LNotification> latest; // released after the lock
        MutexLocker locker(NotificationQueueLock);
        // If A and then B were posted under this name, the slot holds B: A is skipped here and B
        // passes. Clearing the slot under the same lock makes B pass once and cannot wipe out a
        // newer post.
        if (info->latest.Get() != notification.Get())
        {
            return false;
        }
        latest = info->latest;
        info->latest = RCPtr<LNotification>();
    }
    // Set just before the call, so that removals made by the receiver adjust the right position.
    pool.cursor = index;
    Writable(receiver)->Receive(ConstRCPtr<LNotificationDistributor>(this), notification);
    return true;
}

VOSKRESULT LNotificationDistributor::DetachAllClients()
{
    const ConstRCPtr<LNotificationDistributor> self(this);
    for (std::int32_t p = m_pools.GetCount() - 1; p >= 0; --p)
    {
        const RCPtr<LNotificationClientPool> pool = m_pools.GetAt(p);
        for (std::int32_t r = pool->registrations.GetCount() - 1; r >= 0; --r)
        {
            // A receiver may drop several registrations in one call, so r is brought back into
            // range. One that drops none is still passed, because r counts down regardless.
            r = std::min(r, pool->registrations.GetCount() - 1);
            if (r < 0)
            {
                break;
            }
            const ConstRCPtr<LNotificationReceiver> receiver = pool->registrations.GetAt(r)->receiver;
            Writable(receiver)->DistributorGone(self, pool->id);
        }
    }
    return VOSK_S_OK;
}

void LNotificationDistributor::RemoveRegistration(LNotificationClientPool& pool, std::int32_t index)
{
    // Released once the lock is given up: a receiver's or this distributor's last reference may go here.
    RCPtr<LNotificationRegisteredClientInfo> removed;
    ConstRCPtr<LNotificationDistributor> listed;
    {
        MutexLocker locker(NotificationQueueLock);
        pool.registrations.RemoveItem(index, removed);
        // Entries above the removed one slide down by one, and the cursor must follow the entry
        // being delivered.
        if (index < pool.cursor)
        {
            --pool.cursor;
        }
        if (--m_registrationCount == 0)
        {
            // This mark belongs to the reference in the active list; the one below the block
            // belongs to the registration.
            AdjustInternalReferences(-1);
            for (std::int32_t at = ActiveNotificationDistributors.GetCount() - 1; at >= 0; --at)
            {
                if (ActiveNotificationDistributors.GetAt(at).Get() == this)
                {
                    ActiveNotificationDistributors.RemoveItem(at, listed);
                    break;
                }
            }
        }
        AdjustInternalReferences(-1);
    }
    removed = RCPtr<LNotificationRegisteredClientInfo>();
    listed = ConstRCPtr<LNotificationDistributor>();
    // Comes last because it may destroy this distributor.
    Release();
}

std::int32_t LNotificationDistributor::FindRegistration(const LNotificationClientPool& pool,
                                                        const LNotificationReceiver* receiver)
{
    for (std::int32_t i = pool.registrations.GetCount() - 1; i >= 0; --i)
    {
        if (pool.registrations.GetAt(i)->receiver.Get() == receiver)
        {
            return i;
        }
    }
    return -1;
}

NotificationID LNotificationClient::Register(const ConstRCPtr<LNotificationDistributor>& distributor,
                                             const wchar_t* name, std::uint32_t flags)
{
    const NotificationID id = InternNotificationID(name);
    if (!distributor || id == nullptr)
    {
        return nullptr;
    }
    const VOSKRESULT result =
        Writable(distributor)->Register(ConstRCPtr<LNotificationReceiver>(this), id, flags);
    // VOSK_S_FALSE means the entry existed already, so no new reference to this client was taken
    // and nothing is counted.
    if (result == VOSK_S_OK)
    {
        // The registration's reference to this client is held on the client's own behalf.
        AdjustInternalReferences(1);
        ++m_registrationCount;
    }
    // A distributor is noted once however many names are used: two names on one distributor give a
    // count of 2 and a single entry here. The stored pointer holds no reference.
    if ((result == VOSK_S_OK || result == VOSK_S_FALSE) && m_distributors.IndexOf(Writable(distributor)) < 0)
    {
        m_distributors.Add(Writable(distributor));
    }
    return id;
}

VOSKRESULT LNotificationClient::Unregister(const ConstRCPtr<LNotificationDistributor>& distributor,
                                           NotificationID id)
{
    if (m_registrationCount == 0)
    {
        return VOSK_S_FALSE;
    }
    if (!distributor || id == nullptr)
    {
        return VOSK_E_INVALIDARG;
    }
    // Keeps the release of the registration's reference from starting this client's release protocol.
    const ConstRCPtr<LNotificationReceiver> self(this);
    const VOSKRESULT result = Writable(distributor)->Unregister(self, id);
    if (result == VOSK_S_OK)
    {
        AdjustInternalReferences(-1);
        --m_registrationCount;
        // The distributor stays noted while another name still ties it to this client; otherwise
        // UnregisterAll would miss that registration. The caller's reference keeps it alive for
        // this question.
        if (!distributor->IsClientRegistered(self))
        {
            const std::int32_t at = m_distributors.IndexOf(Writable(distributor));
            if (at >= 0)
            {
                m_distributors.RemoveAt(at, 1);
            }
        }
    }
    return result;
}

std::int32_t LNotificationClient::UnregisterAll()
{
    if (m_registrationCount < 1)
    {
        return 0;
    }
    // All marks go at once, before the distributors release the references they stand for.
    AdjustInternalReferences(-m_registrationCount);
    const ConstRCPtr<LNotificationReceiver> self(this);
    std::int32_t total = 0;
    for (std::int32_t i = m_distributors.GetCount() - 1; i >= 0; --i)
    {
        LNotificationDistributor* distributor = m_distributors.GetAt(i);
        // The plain pointer is dropped before the call, which may release the distributor's last
        // reference and leave it dangling.
        m_distributors.RemoveAt(i, 1);
        total += distributor->UnregisterClient(self);
    }
    m_registrationCount = 0;
    return total;
}

std::int32_t LNotificationClient::Receive(const ConstRCPtr<LNotificationDistributor>&,
                                          const RCPtr<LNotification>&)
{
    return 0;
}

std::int32_t LNotificationClient::DistributorGone(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                  NotificationID id)
{
    // Leads back into the distributor's Unregister, so the list that DetachAllClients is walking
    // shrinks during this call.
    return Unregister(distributor, id);
}

VOSKRESULT LNotificationClient::ReleaseInternalReferences()
{
    UnregisterAll();
    // Succeeds only if a single reference is left. A client with two registrations and one other
    // holder starts at three references, two of them internal, and ends at one and none; a further
    // holder makes it fail.
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

} // namespace Vosk
