#include "render/PurgableObjectCache.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

class Resource : public virtual LRefCountedObject
{
public:
    explicit Resource(int id) : id(id) {}
    int id;
};

struct Source
{
    std::uintptr_t handle;
};

std::uintptr_t HandleOf(const Source& source)
{
    return source.handle;
}

using Cache =
    PurgableObjectCache<Resource, Source, std::uintptr_t, &HandleOf, 8, &GetBits<8, 4, std::uintptr_t>>;

// Keys 16 apart land in different buckets; keys 4096 apart share one.
constexpr std::uintptr_t Key(int n)
{
    return static_cast<std::uintptr_t>(n) * 16;
}

// Looks the key up and fills its slot when empty; true when the object was there already.
bool Use(Cache& cache, std::uintptr_t key, bool invalidate = false)
{
    RCPtr<Resource>& slot = cache.Lookup(Source{key}, invalidate);
    if (slot)
    {
        EXPECT_EQ(slot->id, static_cast<int>(key));
        return true;
    }
    slot = RCPtr<Resource>(new Resource(static_cast<int>(key)));
    return false;
}

TEST(PurgableObjectCache, KeepsObjectsAndEvictsTheLeastRecentlyUsed)
{
    Cache cache(3);
    EXPECT_FALSE(Use(cache, Key(1)));
    EXPECT_FALSE(Use(cache, Key(2)));
    EXPECT_FALSE(Use(cache, Key(3)));
    EXPECT_TRUE(Use(cache, Key(1)));
    EXPECT_TRUE(Use(cache, Key(3)));
    EXPECT_EQ(cache.GetUseCount(), 5u);

    EXPECT_FALSE(Use(cache, Key(4))) << "a new key at a full cache";
    EXPECT_TRUE(Use(cache, Key(1)));
    EXPECT_TRUE(Use(cache, Key(3)));
    EXPECT_TRUE(Use(cache, Key(4)));
    EXPECT_FALSE(Use(cache, Key(2))) << "2 was the least recently used and went";
    EXPECT_FALSE(Use(cache, Key(1))) << "then 1 was the oldest";

    // Keys of one bucket are told apart by the whole key, also above 32 bits.
    Cache wide(4);
    const std::uintptr_t high = std::uintptr_t{1} << 40;
    EXPECT_FALSE(Use(wide, Key(1)));
    EXPECT_FALSE(Use(wide, Key(1) + 4096));
    EXPECT_FALSE(Use(wide, Key(1) + high));
    EXPECT_TRUE(Use(wide, Key(1)));
    EXPECT_TRUE(Use(wide, Key(1) + 4096));
    EXPECT_TRUE(Use(wide, Key(1) + high));
}

TEST(PurgableObjectCache, AFullCacheGivesAFreeEntryBeforeEvicting)
{
    Cache cache(3);
    Use(cache, Key(1));
    Use(cache, Key(2));
    Use(cache, Key(3));
    Use(cache, Key(2));
    ASSERT_EQ(cache.Purge(cache.GetUseCount() + 1), 3);
    // Lookups without filling the slot: entries stay free, so a new key takes the first free one.
    cache.Lookup(Source{Key(1)}, false);
    cache.Lookup(Source{Key(3)}, false);
    EXPECT_FALSE(Use(cache, Key(9))) << "entry 0 (key 1) is free and taken first";
    EXPECT_FALSE(Use(cache, Key(3)));
    EXPECT_FALSE(Use(cache, Key(2)));
    // All three full: key 9 was used before 3 and 2, so it is the oldest.
    EXPECT_FALSE(Use(cache, Key(10)));
    EXPECT_TRUE(Use(cache, Key(3)));
    EXPECT_TRUE(Use(cache, Key(2)));
    EXPECT_FALSE(Use(cache, Key(9)));
}

TEST(PurgableObjectCache, PurgeReleasesWhatWasNotUsedSinceTheMark)
{
    Cache cache(3);
    Use(cache, Key(1));
    Use(cache, Key(2));
    const std::uint32_t mark = cache.GetUseCount() + 1;
    Use(cache, Key(3));
    Use(cache, Key(1));
    EXPECT_EQ(cache.Purge(mark), 1) << "only 2 was last used before the mark";
    EXPECT_TRUE(Use(cache, Key(1)));
    EXPECT_TRUE(Use(cache, Key(3)));

    // The purged entry keeps its key and is the first one a new key takes at the full cache.
    EXPECT_FALSE(Use(cache, Key(4)));
    EXPECT_TRUE(Use(cache, Key(1)));
    EXPECT_TRUE(Use(cache, Key(3)));
    EXPECT_TRUE(Use(cache, Key(4)));

    // A mark of 0 purges nothing; a mark beyond the use count purges everything, reset entries included.
    EXPECT_EQ(cache.Purge(0), 0);
    EXPECT_EQ(cache.Purge(cache.GetUseCount() + 1), 3);
    EXPECT_EQ(cache.Purge(1), 3) << "reset entries count again";
    EXPECT_FALSE(Use(cache, Key(1)));
}

TEST(PurgableObjectCache, InvalidateAndDiscardEmptyOneEntry)
{
    Cache cache(2);
    Use(cache, Key(1));
    Use(cache, Key(1));
    RCPtr<Resource>& slot = cache.Lookup(Source{Key(1)}, true);
    EXPECT_FALSE(slot) << "an invalidating lookup returns the entry emptied";
    slot = RCPtr<Resource>(new Resource(static_cast<int>(Key(1))));
    EXPECT_TRUE(Use(cache, Key(1)));

    EXPECT_EQ(cache.Discard(Source{Key(1)}), 0);
    EXPECT_EQ(cache.Discard(Source{Key(7)}), 1) << "no entry for that key";
    EXPECT_FALSE(Use(cache, Key(1)));
}

TEST(PurgableObjectCache, ReleasesEveryObjectItHolds)
{
    RCPtr<Resource> held(new Resource(16));
    {
        Cache cache(2);
        cache.Lookup(Source{Key(1)}, false) = held;
        EXPECT_EQ(held->GetRefCount(), 2);
        cache.Lookup(Source{Key(2)}, false) = held;
        cache.Lookup(Source{Key(3)}, false); // evicts key 1
        EXPECT_EQ(held->GetRefCount(), 2);
    }
    EXPECT_EQ(held->GetRefCount(), 1);
}

} // namespace
} // namespace Vosk
