// The framework's array interface, IArray<T>, and its implementations over a standard vector (Array<T>)
// and over a raw buffer of plain values (ArrayBuffer).
#pragma once

#include "foundation/Allocator.h"
#include "foundation/Buffer.h"
#include "foundation/VoskResult.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vosk
{

template <class T> class IIterable;

// A position in a collection; advancing goes through the collection, which keeps it in range.
template <class T> struct ArrayIterator
{
    const IIterable<T>* collection;
    T* position;

    T& operator*() const { return *position; }
    ArrayIterator& operator++()
    {
        position = collection->Advance(position, 1);
        return *this;
    }
    bool operator==(const ArrayIterator& other) const { return position == other.position; }
};

template <class T> class IIterable
{
public:
    virtual ArrayIterator<T> Begin() const = 0;
    virtual ArrayIterator<T> Begin() = 0;
    virtual ArrayIterator<T> End() const = 0;
    virtual ArrayIterator<T> End() = 0;
    virtual const T& Dereference(const ArrayIterator<T>& iterator) const = 0;
    virtual T& Dereference(ArrayIterator<T>& iterator) = 0;
    // position plus n elements, kept between the first and the end position.
    virtual T* Advance(T* position, std::int32_t n) const = 0;

protected:
    ~IIterable() = default;
};

// Counts and indexes are 32-bit; operations answer a count or index (0 or more) on success, E_INVALIDARG
// for a bad index or range, E_FAIL when a resize did not give the expected count.
template <class T> class IArray : public IIterable<T>
{
public:
    virtual std::int32_t GetCount() const = 0;
    virtual std::int32_t GetMaxCount() const { return 2147483647; }
    ArrayIterator<T> Begin() const override { return {this, GetFirstPointer()}; }
    ArrayIterator<T> Begin() override { return {this, GetFirstPointer()}; }
    ArrayIterator<T> End() const override { return {this, GetEndPointer()}; }
    ArrayIterator<T> End() override { return {this, GetEndPointer()}; }
    const T& Dereference(const ArrayIterator<T>& iterator) const override { return *iterator.position; }
    T& Dereference(ArrayIterator<T>& iterator) override { return *iterator.position; }
    // Unchecked: the caller passes an index below the count.
    virtual T* GetPointerAt(std::int32_t index) { return GetData() + index; }
    virtual const T* GetPointerAt(std::int32_t index) const { return GetData() + index; }
    T* Advance(T* position, std::int32_t n) const override
    {
        T* first = GetFirstPointer();
        T* end = GetEndPointer();
        const std::ptrdiff_t offset = position - first + n;
        if (offset <= 0)
        {
            return first;
        }
        return offset >= end - first ? end : first + offset;
    }
    virtual T* GetFirstPointer() const
    {
        return GetCount() == 0 ? nullptr : const_cast<IArray*>(this)->GetData();
    }
    virtual T* GetEndPointer() const
    {
        return GetCount() == 0 ? nullptr : const_cast<IArray*>(this)->GetData() + GetCount();
    }
    virtual std::int32_t SetCount(std::int32_t count) = 0;
    // Inserts count empty elements at index; answers the new count.
    virtual std::int32_t InsertAt(std::int32_t index, std::int32_t count) = 0;
    // Removes count elements from index; answers the new count.
    virtual std::int32_t RemoveAt(std::int32_t index, std::int32_t count) = 0;
    virtual std::int32_t Clear() { return SetCount(0) == 0 ? 0 : VOSK_E_FAIL; }
    virtual std::int32_t Insert(std::int32_t index, const T& value)
    {
        const std::int32_t result = InsertAt(index, 1);
        if (result >= 0)
        {
            *GetPointerAt(index) = value;
        }
        return result;
    }
    virtual std::int32_t RemoveItem(std::int32_t index, T& value)
    {
        if (index < 0 || index >= GetCount())
        {
            return VOSK_E_INVALIDARG;
        }
        value = *GetPointerAt(index);
        return RemoveAt(index, 1);
    }
    virtual std::int32_t AppendItems(const IArray& source)
    {
        const std::int32_t base = GetCount();
        const std::int32_t count = source.GetCount();
        if (count == 0)
        {
            return base;
        }
        if (SetCount(base + count) != base + count)
        {
            return VOSK_E_FAIL;
        }
        // By index, so that appending an array to itself reads only the elements it had.
        for (std::int32_t i = 0; i < count; ++i)
        {
            *GetPointerAt(base + i) = *source.GetPointerAt(i);
        }
        return base + count;
    }
    virtual std::int32_t Add(const T& value) { return Insert(GetCount(), value); }
    virtual std::int32_t RemoveLast(T& value) { return RemoveItem(GetCount() - 1, value); }
    virtual std::int32_t Assign(const IArray& source)
    {
        if (&source == this)
        {
            return GetCount();
        }
        SetCount(0);
        return AppendItems(source);
    }
    virtual std::int32_t Swap(std::int32_t a, std::int32_t b)
    {
        const std::int32_t count = GetCount();
        if (a < 0 || b < 0 || a >= count || b >= count)
        {
            return VOSK_E_INVALIDARG;
        }
        using std::swap;
        swap(*GetPointerAt(a), *GetPointerAt(b));
        return 0;
    }
    virtual const T* GetData() const { return const_cast<IArray*>(this)->GetData(); }
    virtual T* GetData() = 0;

    // The element at index (unchecked unless the implementation checks, as Array<T> does).
    T& GetAt(std::int32_t index) { return *GetPointerAt(index); }
    const T& GetAt(std::int32_t index) const { return *GetPointerAt(index); }

    bool Equals(const IArray& other) const
    {
        if (GetCount() != other.GetCount())
        {
            return false;
        }
        for (std::int32_t i = 0; i < GetCount(); ++i)
        {
            if (!(*GetPointerAt(i) == *other.GetPointerAt(i)))
            {
                return false;
            }
        }
        return true;
    }
    std::int32_t IndexOf(const T& value) const
    {
        for (std::int32_t i = 0; i < GetCount(); ++i)
        {
            if (*GetPointerAt(i) == value)
            {
                return i;
            }
        }
        return -1;
    }

protected:
    ~IArray() = default;
};

// Values in a standard vector. Element access is checked: a bad index throws std::out_of_range.
template <class T> class Array : public IArray<T>
{
public:
    Array() = default;
    Array(const Array&) = default;
    Array& operator=(const Array&) = default;
    virtual ~Array() = default;

    std::int32_t GetCount() const override { return static_cast<std::int32_t>(m_items.size()); }
    T* GetPointerAt(std::int32_t index) override { return &m_items.at(static_cast<std::size_t>(index)); }
    const T* GetPointerAt(std::int32_t index) const override
    {
        return &m_items.at(static_cast<std::size_t>(index));
    }
    std::int32_t SetCount(std::int32_t count) override
    {
        if (count < 0)
        {
            return VOSK_E_INVALIDARG;
        }
        m_items.resize(static_cast<std::size_t>(count));
        return GetCount();
    }
    std::int32_t InsertAt(std::int32_t index, std::int32_t count) override
    {
        if (index < 0 || index > GetCount() || count < 0)
        {
            return VOSK_E_INVALIDARG;
        }
        m_items.insert(m_items.begin() + index, static_cast<std::size_t>(count), T());
        return GetCount();
    }
    std::int32_t RemoveAt(std::int32_t index, std::int32_t count) override
    {
        if (index < 0 || index >= GetCount() || count < 0 || count > GetCount() - index)
        {
            return VOSK_E_INVALIDARG;
        }
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
        return GetCount();
    }
    // Answers the index.
    std::int32_t Insert(std::int32_t index, const T& value) override
    {
        if (index < 0 || index > GetCount())
        {
            return VOSK_E_INVALIDARG;
        }
        m_items.insert(m_items.begin() + index, value);
        return index;
    }
    std::int32_t RemoveItem(std::int32_t index, T& value) override
    {
        value = m_items.at(static_cast<std::size_t>(index));
        return RemoveAt(index, 1);
    }
    std::int32_t Swap(std::int32_t a, std::int32_t b) override
    {
        const std::int32_t count = GetCount();
        if (a < 0 || b < 0 || a >= count || b >= count)
        {
            return VOSK_E_INVALIDARG;
        }
        T temporary = m_items[static_cast<std::size_t>(a)];
        m_items[static_cast<std::size_t>(a)] = m_items[static_cast<std::size_t>(b)];
        m_items[static_cast<std::size_t>(b)] = temporary;
        return 0;
    }
    using IArray<T>::GetData;
    T* GetData() override { return m_items.empty() ? nullptr : m_items.data(); }

private:
    std::vector<T> m_items;
};

// InsertAt of an array that keeps its elements in one block: inserting none answers the count, a bad index
// or a negative count E_INVALIDARG, and an insert at the end is SetCount; any other insert calls
// openGap(current count), which moves the elements from index on up by count and answers the new count.
template <class T, class OpenGap>
std::int32_t InsertByOpeningGap(IArray<T>& array, std::int32_t index, std::int32_t count, OpenGap openGap)
{
    const std::int32_t current = array.GetCount();
    if (count == 0)
    {
        return current;
    }
    if (index < 0 || index > current || count < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    if (index == current)
    {
        return array.SetCount(current + count);
    }
    return openGap(current);
}

// Plain values (copied as bytes) in a raw buffer that grows by Grow elements and keeps up to Slack
// unused ones.
template <class T, std::uint32_t Grow, std::uint32_t Slack, int Flag = 1, std::uint32_t Alignment = 8,
          IAllocator& (*Allocator)() = &GetSystemAllocator>
class ArrayBuffer : public IArray<T>
{
    static_assert(std::is_trivially_copyable_v<T>, "ArrayBuffer holds plain values");

public:
    ArrayBuffer() = default;
    virtual ~ArrayBuffer() = default;

    std::int32_t GetCount() const override
    {
        return static_cast<std::int32_t>(m_buffer.GetSize() / sizeof(T));
    }
    // Sets the count without clearing new elements.
    virtual std::int32_t Resize(std::int32_t count)
    {
        if (count < 0 || static_cast<std::uint64_t>(count) * sizeof(T) > UINT32_MAX)
        {
            return VOSK_E_INVALIDARG;
        }
        m_buffer.SetSize(static_cast<std::uint32_t>(count * sizeof(T)));
        return GetCount();
    }
    std::int32_t SetCount(std::int32_t count) override
    {
        const std::int32_t previous = GetCount();
        const std::int32_t result = Resize(count);
        if (result > previous)
        {
            m_buffer.FillBytes(0, static_cast<std::uint32_t>(previous * sizeof(T)), -1);
        }
        return result;
    }
    std::int32_t InsertAt(std::int32_t index, std::int32_t count) override
    {
        return InsertByOpeningGap(*this, index, count,
                                  [&](std::int32_t current)
                                  {
                                      const std::int32_t result = Resize(current + count);
                                      if (result < 0)
                                      {
                                          return result;
                                      }
                                      T* data = m_buffer.GetPointer();
                                      std::memmove(data + index + count, data + index,
                                                   (current - index) * sizeof(T));
                                      std::memset(static_cast<void*>(data + index), 0, count * sizeof(T));
                                      return result;
                                  });
    }
    std::int32_t RemoveAt(std::int32_t index, std::int32_t count) override
    {
        const std::int32_t current = GetCount();
        if (count == 0)
        {
            return current;
        }
        if (index < 0 || count < 0 || count > current - index)
        {
            return VOSK_E_INVALIDARG;
        }
        T* data = m_buffer.GetPointer();
        std::memmove(data + index, data + index + count, (current - index - count) * sizeof(T));
        return Resize(current - count);
    }
    using IArray<T>::GetData;
    T* GetData() override { return m_buffer.GetPointer(); }

private:
    BufferT<Grow * sizeof(T), Slack * sizeof(T), Alignment, T*, Allocator> m_buffer;
};

} // namespace Vosk
