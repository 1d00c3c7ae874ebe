// Arrays of reference-counted objects: ConstRCPtrArray<T> holds them through ConstRCPtr<T>, RCPtrArray<T>
// hands them out writable. Every non-null slot owns one reference.
//
// The slots are ConstRCPtr<T> objects in a raw buffer that grows by Grow slots and keeps up to Slack
// unused ones. A ConstRCPtr is one pointer with no link to its own address, so slots are moved as bytes
// when the buffer reallocates or elements shift.
#pragma once

#include "foundation/Array.h"
#include "foundation/Buffer.h"
#include "foundation/Exception.h"
#include "foundation/RCPtr.h"

#include <cstring>
#include <new>
#include <string_view>
#include <typeinfo>

namespace Vosk
{

namespace SourcePath
{
inline constexpr std::string_view RCPtrArray = "framework\\foundation\\RCPtrArray";
}

template <class T, int Grow = 1, int Slack = 0> class ConstRCPtrArray : public IArray<ConstRCPtr<T>>
{
    static_assert(sizeof(ConstRCPtr<T>) == sizeof(T*));

public:
    using Slot = ConstRCPtr<T>;

    // count null slots, with room reserved for reserve slots.
    explicit ConstRCPtrArray(std::int32_t count = 0, std::int32_t reserve = 0)
        : m_buffer(Bytes(count), Bytes(reserve), true)
    {
        for (std::int32_t i = 0; i < count; ++i)
        {
            new (SlotAt(i)) Slot();
        }
    }
    ConstRCPtrArray(const ConstRCPtrArray&) = delete;
    ConstRCPtrArray& operator=(const ConstRCPtrArray&) = delete;
    virtual ~ConstRCPtrArray() { SetCount(0); }

    std::int32_t GetCount() const override
    {
        return static_cast<std::int32_t>(m_buffer.GetSize() / sizeof(Slot));
    }

    std::int32_t SetCount(std::int32_t count) override
    {
        const std::int32_t current = GetCount();
        if (count < 0)
        {
            return VOSK_E_INVALIDARG;
        }
        if (count < current)
        {
            return RemoveAt(count, current - count);
        }
        if (count > current)
        {
            m_buffer.SetSize(Bytes(count));
            for (std::int32_t i = current; i < count; ++i)
            {
                new (SlotAt(i)) Slot();
            }
        }
        return count;
    }

    std::int32_t InsertAt(std::int32_t index, std::int32_t count) override
    {
        return InsertByOpeningGap(*this, index, count,
                                  [&](std::int32_t current)
                                  {
                                      m_buffer.SetSize(Bytes(current + count));
                                      std::memmove(static_cast<void*>(SlotAt(index + count)), SlotAt(index),
                                                   Bytes(current - index));
                                      for (std::int32_t i = index; i < index + count; ++i)
                                      {
                                          new (SlotAt(i)) Slot();
                                      }
                                      return current + count;
                                  });
    }

    // Removes one element at a time; a range that passes the end raises RemoveItem's out-of-range error
    // after the elements up to the end are gone.
    std::int32_t RemoveAt(std::int32_t index, std::int32_t count) override
    {
        Slot removed;
        for (std::int32_t i = 0; i < count; ++i)
        {
            RemoveItem(index, removed);
        }
        return GetCount();
    }

    // Answers the index.
    std::int32_t Insert(std::int32_t index, const Slot& value) override
    {
        const std::int32_t result = InsertAt(index, 1);
        if (result < 0)
        {
            return result;
        }
        *SlotAt(index) = value;
        return index;
    }

    // out takes over the element's reference.
    std::int32_t RemoveItem(std::int32_t index, Slot& out) override
    {
        if (index < 0 || index >= GetCount())
        {
            ThrowError<std::out_of_range>(VOSK_RAISE_SITE(
                QualifiedClassName(typeid(ConstRCPtrArray)) + "::RemoveItem", SourcePath::RCPtrArray));
        }
        return Take(index, out);
    }

    std::int32_t RemoveLast(Slot& out) override
    {
        out = Slot::Null;
        const std::int32_t count = GetCount();
        if (count == 0)
        {
            return VOSK_E_FAIL;
        }
        return Take(count - 1, out);
    }

    std::int32_t Swap(std::int32_t a, std::int32_t b) override
    {
        const std::int32_t count = GetCount();
        if (a < 0 || b < 0 || a >= count || b >= count)
        {
            return VOSK_E_INVALIDARG;
        }
        std::swap(SlotAt(a)->m_object, SlotAt(b)->m_object);
        return 0;
    }

    using IArray<Slot>::GetData;
    Slot* GetData() override { return SlotAt(0); }

protected:
    // Moves the element's reference into out (releasing what out held) and closes the gap.
    std::int32_t Take(std::int32_t index, ConstRCPtr<T>& out)
    {
        T* previous = out.m_object;
        out.m_object = SlotAt(index)->m_object;
        const std::int32_t count = GetCount();
        std::memmove(static_cast<void*>(SlotAt(index)), SlotAt(index + 1), Bytes(count - index - 1));
        m_buffer.SetSize(Bytes(count - 1));
        if (previous != nullptr)
        {
            previous->Release();
        }
        return count - 1;
    }

    Slot* SlotAt(std::int32_t index) const { return m_buffer.GetPointer() + index; }

private:
    static std::uint32_t Bytes(std::int32_t count)
    {
        return static_cast<std::uint32_t>(count) * sizeof(Slot);
    }

    BufferT<Grow * sizeof(Slot), Slack * sizeof(Slot), 8, Slot*, &GetSystemAllocator> m_buffer;
};

template <class T, int Grow = 1, int Slack = 0> class RCPtrArray : public ConstRCPtrArray<T, Grow, Slack>
{
    using Base = ConstRCPtrArray<T, Grow, Slack>;

public:
    using Base::Add;
    using Base::Base;
    using Base::Insert;
    using Base::RemoveItem;
    using Base::Swap;

    // A read outside the elements answers the empty reference.
    RCPtr<T> GetAt(std::int32_t index) const
    {
        if (index < 0 || index >= this->GetCount())
        {
            return RCPtr<T>();
        }
        return RCPtr<T>(const_cast<T*>(this->SlotAt(index)->Get()));
    }
    std::int32_t Insert(std::int32_t index, const RCPtr<T>& value) { return Base::Insert(index, value); }
    std::int32_t Add(const RCPtr<T>& value) { return Base::Insert(this->GetCount(), value); }
    std::int32_t RemoveItem(std::int32_t index, RCPtr<T>& out)
    {
        if (index < 0 || index >= this->GetCount())
        {
            ThrowError<std::out_of_range>(VOSK_RAISE_SITE(
                QualifiedClassName(typeid(RCPtrArray)) + "::RemoveItem", SourcePath::RCPtrArray));
        }
        return this->Take(index, out);
    }
};

} // namespace Vosk
