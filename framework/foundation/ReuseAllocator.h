// ReuseAllocator<T,N>: a pool of blocks for objects of class T, for classes created and destroyed at a high
// rate. The most recently freed block is reused first; blocks are never given back before the allocator
// goes. Requests of another size (a class derived from T) are served by the heap.
//
// Every block handed out, pooled or not, is preceded by a header holding its index in the block list (an
// invalid index for heap blocks), so Free always reads a header this allocator wrote.
#pragma once

#include "foundation/Array.h"
#include "foundation/Exception.h"
#include "foundation/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace Vosk
{

template <class T, int N> class ReuseAllocator
{
    static_assert(N > 0, "N is the growth step of the bookkeeping");

public:
    // threadSafe: the allocator gets a lock of its own; without one it is for one thread only.
    explicit ReuseAllocator(bool threadSafe) : m_lock(threadSafe ? std::make_unique<Mutex>() : nullptr)
    {
        // Puts the first storage step of both arrays in place.
        m_blocks.SetCount(1);
        m_blocks.SetCount(0);
        m_free.SetCount(1);
        m_free.SetCount(0);
    }
    ReuseAllocator(const ReuseAllocator&) = delete;
    ReuseAllocator& operator=(const ReuseAllocator&) = delete;
    // Deletes every block, also blocks still in use: objects from this pool must be gone by then.
    ~ReuseAllocator()
    {
        for (std::int32_t i = 0; i < m_blocks.GetCount(); ++i)
        {
            ::operator delete(m_blocks.GetAt(i));
        }
        m_blocks.SetCount(0);
        m_free.SetCount(0);
    }

    void* Allocate(std::size_t size)
    {
        if (size != sizeof(T))
        {
            void* block = std::malloc(sizeof(Header) + size);
            if (block == nullptr)
            {
                ThrowBadAllocation();
            }
            return Storage(new (block) Header{HeapIndex});
        }
        OptionalMutexLocker locker(m_lock.get());
        std::uint32_t index = 0;
        if (m_free.GetCount() != 0)
        {
            m_free.RemoveLast(index);
            return Storage(m_blocks.GetAt(static_cast<std::int32_t>(index)));
        }
        index = static_cast<std::uint32_t>(m_blocks.GetCount());
        Header* header = new (::operator new(sizeof(Header) + sizeof(T))) Header{index};
        if (m_blocks.Add(header) < 0)
        {
            ::operator delete(header);
            ThrowBadAllocation();
        }
        return Storage(header);
    }

    void Free(void* storage)
    {
        if (storage == nullptr)
        {
            return;
        }
        Header* header = reinterpret_cast<Header*>(static_cast<unsigned char*>(storage) - sizeof(Header));
        {
            OptionalMutexLocker locker(m_lock.get());
            const std::uint32_t index = header->index;
            if (index < static_cast<std::uint32_t>(m_blocks.GetCount()) &&
                m_blocks.GetAt(static_cast<std::int32_t>(index)) == header)
            {
                m_free.Add(index);
                return;
            }
        }
        std::free(header);
    }

    // Blocks created so far, and how many of them are free.
    std::int32_t GetBlockCount() const { return m_blocks.GetCount(); }
    std::int32_t GetFreeCount() const { return m_free.GetCount(); }

private:
    static constexpr std::uint32_t HeapIndex = 0xFFFFFFFF;

    // The header keeps the storage after it aligned as the heap aligns its blocks.
    struct alignas(alignof(std::max_align_t)) Header
    {
        std::uint32_t index;
    };
    static_assert(alignof(T) <= alignof(Header));

    static void* Storage(Header* header) { return reinterpret_cast<unsigned char*>(header) + sizeof(Header); }

    ArrayBuffer<Header*, N, 100, 1, 8, &GetSystemAllocator> m_blocks;
    ArrayBuffer<std::uint32_t, N, 100, 1, 8, &GetSystemAllocator> m_free;
    std::unique_ptr<Mutex> m_lock;
};

// Class-specific allocation of a pooled class: the allocator is reached through a function so that the
// pool outlives every object (see the pools' definitions).
#define VOSK_POOLED_ALLOCATION(Pool)                                                                         \
    static void* operator new(std::size_t size)                                                              \
    {                                                                                                        \
        return Pool().Allocate(size);                                                                        \
    }                                                                                                        \
    static void operator delete(void* block)                                                                 \
    {                                                                                                        \
        Pool().Free(block);                                                                                  \
    }

} // namespace Vosk
