#include "foundation/Notification.h"

#include "foundation/StringArray.h"
#include "foundation/StringT.h"

#include <vector>

namespace Vosk
{

namespace
{

// Entries are only appended, so each entry's characters, whose address is the ID, never move. The table
// lives to the end of the process: IDs stay valid while the process-wide objects are destroyed at exit.
StringArrayT<wchar_t, char>& NotificationIDTable()
{
    static auto* const table = new StringArrayT<wchar_t, char>();
    return *table;
}

} // namespace

NotificationID InternNotificationID(const wchar_t* text)
{
    if (text == nullptr || text[0] == 0)
    {
        return nullptr;
    }
    MutexLocker locker(NotificationNameLock);
    StringArrayT<wchar_t, char>& table = NotificationIDTable();
    std::int32_t index = table.FindIdentical(text);
    if (index < 0)
    {
        const StringT<wchar_t, char> name(text);
        index = table.Find(name, true);
        if (index < 0)
        {
            index = table.Add(name);
        }
    }
    return table.GetAt(index).GetChars();
}

LNotification::LNotification(NotificationID id, const RCPtr<LRefCountedObject>& parameter)
    : m_id(id), m_parameter(parameter)
{
}

RCPtr<LNotification> LNotification::Create(const wchar_t* name, const RCPtr<LRefCountedObject>& parameter)
{
    MutexLocker locker(NotificationNameLock);
    const NotificationID id = InternNotificationID(name);
    if (id == nullptr)
    {
        return RCPtr<LNotification>();
    }
    RCPtrArray<LNotification>& pool = NotificationPool.GetEntries();
    if (!NotificationPool.IsPooling() || pool.GetCount() == 0)
    {
        return RCPtr<LNotification>(new LNotification(id, parameter));
    }
    RCPtr<LNotification> notification;
    pool.RemoveItem(pool.GetCount() - 1, notification);
    // A pooled notification is reused as if new, whatever state it was released in.
    notification->m_id = id;
    notification->m_parameter = parameter;
    notification->m_queued.store(false);
    return notification;
}

void LNotification::SetPoolingEnabled(bool enabled)
{
    if (enabled)
    {
        NotificationPool.SetPooling(true);
    }
    else
    {
        NotificationPool.Empty();
    }
}

std::int32_t LNotification::Release()
{
    if (!m_recycling.load() && GetRefCount() == 1)
    {
        m_recycling.store(true);
        ReturnToPool();
        m_recycling.store(false);
    }
    return LRefCountedObject::Release();
}

void LNotification::ReturnToPool()
{
    if (!m_queued.load())
    {
        m_parameter = RCPtr<LRefCountedObject>();
    }
    MutexLocker locker(NotificationNameLock);
    if (NotificationPool.IsPooling())
    {
        m_parameter = RCPtr<LRefCountedObject>();
        NotificationPool.GetEntries().Add(RCPtr<LNotification>(this));
    }
}

void NotificationFreeList::Empty()
{
    // The notifications are destroyed after the lock is given up: their parameters' destructors may take
    // other locks.
    std::vector<RCPtr<LNotification>> leaving;
    {
        MutexLocker locker(NotificationNameLock);
        m_pooling.store(false);
        leaving.resize(static_cast<std::size_t>(m_entries.GetCount()));
        for (auto& notification : leaving)
        {
            m_entries.RemoveLast(notification);
        }
    }
}

NotificationFreeList::~NotificationFreeList()
{
    Empty();
}

} // namespace Vosk
