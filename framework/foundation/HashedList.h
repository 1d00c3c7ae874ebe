// HashedList: a hash table of reference-counted (key, value) pairs in 2^Bits buckets; RCPtrMap: the map
// from reference-counted key objects, by identity, to reference-counted values built on it.
#pragma once

#include "foundation/Holders.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/StringT.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Vosk
{

// The bucket of a key: the key shifted right by Shift, masked to Bits bits.
template <int Bits, int Shift, class Key> std::uint32_t GetBits(const Key& key)
{
    std::uint64_t value;
    if constexpr (std::is_pointer_v<Key>)
    {
        value = reinterpret_cast<std::uintptr_t>(key);
    }
    else
    {
        value = static_cast<std::uint64_t>(key);
    }
    return static_cast<std::uint32_t>((value >> Shift) & ((std::uint64_t{1} << Bits) - 1));
}

template <class Key> StringT<wchar_t, char> KeyToString(const Key& key)
{
    if constexpr (std::is_pointer_v<Key>)
    {
        return StringT<wchar_t, char>::Format(L"%p", static_cast<const void*>(key));
    }
    else
    {
        return StringT<wchar_t, char>::Format(L"%I64u", static_cast<std::uint64_t>(key));
    }
}

template <class T, class Key, Key (*GetKey)(const T&), int Bits, std::uint32_t (*GetBucket)(const Key&)>
class HashedList
{
public:
    using Pair = LPair<Key, T, &KeyToString<Key>>;

    HashedList() = default;
    HashedList(const HashedList&) = delete;
    HashedList& operator=(const HashedList&) = delete;

    virtual std::uint32_t GetCount() const { return m_count; }

    virtual void Clear()
    {
        for (auto& bucket : m_buckets)
        {
            bucket.SetCount(0);
        }
        m_count = 0;
    }

    // Replaces the value of an entry with the same key (false), or appends a new entry (true).
    virtual bool Add(const T& value)
    {
        const Key key = GetKey(value);
        if (Pair* pair = FindPair(key))
        {
            pair->second = value;
            return false;
        }
        Bucket(key).Add(RCPtr<Pair>(new Pair(key, value)));
        ++m_count;
        return true;
    }

    // The stored value of the entry with that key, or fallback.
    virtual const T* Find(const Key& key, const T* fallback) const
    {
        const Pair* pair = const_cast<HashedList*>(this)->FindPair(key);
        return pair != nullptr ? &pair->second : fallback;
    }

    virtual bool Remove(const Key& key)
    {
        auto& bucket = Bucket(key);
        for (std::int32_t i = bucket.GetCount() - 1; i >= 0; --i)
        {
            if (bucket.GetAt(i)->first == key)
            {
                RCPtr<Pair> removed;
                bucket.RemoveItem(i, removed);
                --m_count;
                return true;
            }
        }
        return false;
    }

    virtual ~HashedList() = default;

protected:
    // The last pair of the key's bucket whose key equals key.
    Pair* FindPair(const Key& key)
    {
        auto& bucket = Bucket(key);
        for (std::int32_t i = bucket.GetCount() - 1; i >= 0; --i)
        {
            Pair* pair = bucket.GetAt(i).Get();
            if (pair->first == key)
            {
                return pair;
            }
        }
        return nullptr;
    }

private:
    RCPtrArray<Pair>& Bucket(const Key& key) { return m_buckets[GetBucket(key) & ((1u << Bits) - 1)]; }

    std::uint32_t m_count = 0;
    std::array<RCPtrArray<Pair>, std::size_t{1} << Bits> m_buckets;
};

template <class K, class V> StringT<wchar_t, char> KeyObjectToString(const ConstRCPtr<K>& key)
{
    return KeyToString<const void*>(key.Get());
}

template <class K, class V> struct RCPtrHalfMapHelper
{
    using Entry = LPair<ConstRCPtr<K>, RCPtr<V>, &KeyObjectToString<K, V>>;
    using Value = RCPtr<Entry>;

    // The address of the entry's key object.
    static const void* GetKey(const Value& entry) { return entry->first.Get(); }
};

template <class K, class V, int Bits>
using RCPtrHalfMap = HashedList<typename RCPtrHalfMapHelper<K, V>::Value, const void*,
                                &RCPtrHalfMapHelper<K, V>::GetKey, Bits, &GetBits<Bits, 4, const void*>>;

// Keys are told apart by the identity of the key object; bits 4 and up of its address choose the bucket.
template <class K, class V, int Bits> class RCPtrMap : public RCPtrHalfMap<K, V, Bits>
{
    using Helper = RCPtrHalfMapHelper<K, V>;
    using Base = RCPtrHalfMap<K, V, Bits>;

public:
    using Entry = typename Helper::Entry;
    using Base::Remove;

    // The stored entry of the key object, or a shared null pointer.
    virtual const RCPtr<Entry>& FindEntry(const ConstRCPtr<K>& key) const
    {
        static const RCPtr<Entry> none;
        return *this->Find(key.Get(), &none);
    }

    virtual bool Remove(const ConstRCPtr<K>& key) { return Base::Remove(key.Get()); }

    // The value stored for the key object, or a shared null value.
    virtual const RCPtr<V>& Get(const ConstRCPtr<K>& key) const
    {
        static const RCPtr<V> none;
        const RCPtr<Entry>& entry = FindEntry(key);
        return entry ? entry->second : none;
    }

    // True when the key was new. An existing entry keeps its pair and has its value replaced.
    virtual bool Set(const ConstRCPtr<K>& key, const RCPtr<V>& value)
    {
        if (typename Base::Pair* pair = this->FindPair(key.Get()))
        {
            pair->second->second = value;
            return false;
        }
        return Base::Add(RCPtr<Entry>(new Entry(key, value)));
    }
};

} // namespace Vosk
