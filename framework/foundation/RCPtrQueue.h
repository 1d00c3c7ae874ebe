// RCPtrQueue<T,N>: a ring of RCPtr<T> that grows instead of overflowing. One slot is always left free, so
// a full ring of capacity c holds c - 1 elements; the next Enqueue inserts one slot at the free place and
// keeps the order. The optional lock is the caller's (several queues may share one).
#pragma once

#include "foundation/Exception.h"
#include "foundation/Mutex.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"

#include <cstdint>
#include <string_view>
#include <typeinfo>

namespace Vosk
{

namespace SourcePath
{
inline constexpr std::string_view RCPtrQueue = "framework\\foundation\\RCPtrQueue";
}

template <class T, int N> class RCPtrQueue
{
public:
    // slotCount is 0 (two slots are made on first use) or at least 2; a ring of one slot would have no room
    // at all, so 1 is taken as 2.
    RCPtrQueue(Mutex* lock, std::int32_t slotCount) : m_slots(slotCount == 1 ? 2 : slotCount), m_lock(lock) {}
    RCPtrQueue(const RCPtrQueue&) = delete;
    RCPtrQueue& operator=(const RCPtrQueue&) = delete;
    ~RCPtrQueue() = default; // the slot array releases every element

    // Always appends (growing when full); returns 0.
    std::int32_t Enqueue(const RCPtr<T>& element)
    {
        OptionalMutexLocker locker(m_lock);
        if (m_slots.GetCount() == 0)
        {
            m_slots.SetCount(2);
            m_read = 0;
            m_write = 0;
        }
        if (GetCapacity() == static_cast<std::uint32_t>(GetCount()) + 1)
        {
            if (m_read < m_write)
            {
                ++m_write;
            }
            m_slots.InsertAt(static_cast<std::int32_t>(m_read), 1);
            m_read = (m_read + 1) % GetCapacity();
        }
        m_slots.GetData()[m_write] = element;
        m_write = (m_write + 1) % GetCapacity();
        return 0;
    }

    // The oldest element. Only one thread may dequeue from a queue: the count is tested before the lock is
    // taken for the removal. An empty queue raises a runtime error and is left unchanged.
    RCPtr<T> Dequeue()
    {
        if (GetCount() == 0)
        {
            ThrowError<std::runtime_error>(VOSK_RAISE_SITE(
                QualifiedClassName(typeid(RCPtrQueue)) + "::Dequeue", SourcePath::RCPtrQueue));
        }
        OptionalMutexLocker locker(m_lock);
        ConstRCPtr<T>& slot = m_slots.GetData()[m_read];
        RCPtr<T> element(const_cast<T*>(slot.Get()));
        slot = ConstRCPtr<T>::Null;
        m_read = (m_read + 1) % GetCapacity();
        return element;
    }

    std::int32_t GetCount() const
    {
        OptionalMutexLocker locker(m_lock);
        if (GetCapacity() == 0)
        {
            return 0;
        }
        std::int64_t count = std::int64_t{m_write} - std::int64_t{m_read};
        if (count < 0)
        {
            count += GetCapacity();
        }
        return static_cast<std::int32_t>(count);
    }

    std::uint32_t GetCapacity() const { return static_cast<std::uint32_t>(m_slots.GetCount()); }

private:
    RCPtrArray<T, N, N> m_slots;
    std::uint32_t m_write = 0;
    std::uint32_t m_read = 0;
    Mutex* m_lock;
};

} // namespace Vosk
