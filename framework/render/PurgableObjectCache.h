// PurgableObjectCache: the bounded cache of render resources that are expensive to build and cheap to rebuild
// (cached bitmaps, paths, display lists, textures, glyph fonts). A fixed number of entries exists from the
// start; each holds a key and at most one object. A lookup hands out the entry's object slot and the caller
// builds the object when the slot is empty. A new key at a full cache takes a free entry first, else the one
// looked up longest ago (ties: the one looked up least often). A purge releases in bulk what was not used
// since a mark. The cache never builds objects itself and never throws once constructed.
#pragma once

#include "foundation/HashedList.h"
#include "foundation/RCPtr.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace Vosk
{

template <class T, class K> class PurgableCacheEntry
{
public:
    PurgableCacheEntry() = default;
    PurgableCacheEntry(const PurgableCacheEntry&) = delete;
    PurgableCacheEntry& operator=(const PurgableCacheEntry&) = delete;
    virtual ~PurgableCacheEntry() = default;

    virtual bool IsFree() const { return !object; }

    // Back to empty; the key stays.
    void Reset()
    {
        hits = 0;
        lastUse = 0;
        object = RCPtr<T>();
    }
    void Assign(const K& newKey)
    {
        Reset();
        key = newKey;
    }

    K key{};
    RCPtr<T> object;
    // The cache's use count at the latest lookup; 0 for never or reset.
    std::uint32_t lastUse = 0;
    // Lookups since the key was assigned, saturating.
    std::uint32_t hits = 0;
};

template <class T, class S, class K, K (*GetKey)(const S&), int HashBits, std::uint32_t (*Hash)(const K&)>
class PurgableObjectCache
{
public:
    using Entry = PurgableCacheEntry<T, K>;

    // capacity is at least 1.
    explicit PurgableObjectCache(std::int32_t capacity)
        : m_capacity(capacity > 0 ? capacity : 1), m_entries(std::make_unique<Entry[]>(m_capacity))
    {
    }
    PurgableObjectCache(const PurgableObjectCache&) = delete;
    PurgableObjectCache& operator=(const PurgableObjectCache&) = delete;
    ~PurgableObjectCache() = default;

    // The object slot of the entry now assigned to the source's key; invalidate empties an entry found. The
    // slot stays the key's until a later lookup of another key reassigns the entry: test it and fill it at
    // once.
    RCPtr<T>& Lookup(const S& source, bool invalidate)
    {
        const K key = GetKey(source);
        Entry* entry = *m_index.Find(key, &NoEntry);
        if (entry != nullptr)
        {
            if (invalidate)
            {
                entry->Reset();
            }
        }
        else if (m_index.GetCount() < static_cast<std::uint32_t>(m_capacity))
        {
            entry = &m_entries[m_index.GetCount()];
            entry->Assign(key);
            m_index.Add(entry);
        }
        else
        {
            entry = TakeEntryFor(key);
        }
        if (entry->hits != std::numeric_limits<std::uint32_t>::max())
        {
            ++entry->hits;
        }
        entry->lastUse = ++m_useCount;
        return entry->object;
    }

    // Releases the objects of the entries last used before the mark; their keys stay. The number reset.
    std::int32_t Purge(std::uint32_t mark)
    {
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < m_capacity; ++i)
        {
            Entry& entry = m_entries[i];
            // Signed, so that the comparison survives the use count wrapping around.
            if (static_cast<std::int32_t>(entry.lastUse - mark) < 0)
            {
                entry.Reset();
                ++count;
            }
        }
        return count;
    }

    // Empties the source's entry: 0, or 1 when the key has none.
    std::int32_t Discard(const S& source)
    {
        Entry* entry = *m_index.Find(GetKey(source), &NoEntry);
        if (entry == nullptr)
        {
            return 1;
        }
        entry->Reset();
        return 0;
    }

    std::int32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetUseCount() const { return m_useCount; }
    // Kept for the owner between purges.
    std::uint32_t GetPurgeMark() const { return m_purgeMark; }
    void SetPurgeMark(std::uint32_t mark) { m_purgeMark = mark; }

private:
    static K GetEntryID(Entry* const& entry) { return entry->key; }

    // A new key at a full cache: the first free entry, else the oldest (then least hit) one.
    Entry* TakeEntryFor(const K& key)
    {
        Entry* chosen = nullptr;
        Entry* victim = &m_entries[0];
        std::uint32_t victimAge = 0;
        std::uint32_t victimHits = std::numeric_limits<std::uint32_t>::max();
        for (std::int32_t i = 0; i < m_capacity; ++i)
        {
            Entry& entry = m_entries[i];
            if (entry.IsFree())
            {
                chosen = &entry;
                break;
            }
            const std::uint32_t age = m_useCount - entry.lastUse;
            if (age > victimAge || (age == victimAge && entry.hits < victimHits))
            {
                victim = &entry;
                victimAge = age;
                victimHits = entry.hits;
            }
        }
        if (chosen == nullptr)
        {
            chosen = victim;
        }
        m_index.Remove(chosen->key);
        chosen->Assign(key);
        m_index.Add(chosen);
        return chosen;
    }

    static inline Entry* const NoEntry = nullptr;

    std::int32_t m_capacity;
    std::uint32_t m_useCount = 0;
    std::uint32_t m_purgeMark = 0;
    std::unique_ptr<Entry[]> m_entries;
    HashedList<Entry*, K, &GetEntryID, HashBits, Hash> m_index;
};

// A cache keyed by its sources' identity handles, hashed by bits 4 to 11 of the handle.
template <class T, class S, std::uintptr_t (*GetHandle)(const S&)>
using HandleKeyedCache =
    PurgableObjectCache<T, S, std::uintptr_t, GetHandle, 8, &GetBits<8, 4, std::uintptr_t>>;

} // namespace Vosk
