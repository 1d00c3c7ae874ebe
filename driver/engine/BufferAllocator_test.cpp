/*
 * Exercises both allocators directly, then a ring that draws on pool memory. Each test takes a
 * pool mark before allocating and asks for leaks since that mark at the end, so memory still held
 * by then fails it. Forced failures for one tag drive the ring's out-of-memory path.
 */
#include "engine/BufferAllocator.h"
#include "engine/ChannelBufferManager.h"

#include <km/standin/Pool.h>

#include <gtest/gtest.h>

namespace
{

// A pool tag from its four characters in memory order.
constexpr ULONG Tag(const char (&text)[5])
{
    // The first character lands in the lowest byte, so "ASCC" gives 0x43435341.
    return ULONG(UCHAR(text[0])) | ULONG(UCHAR(text[1])) << 8 | ULONG(UCHAR(text[2])) << 16 |
           ULONG(UCHAR(text[3])) << 24;
}

} // namespace

TEST(BufferAllocatorTest, PoolAllocatorUsesItsTagAndFreesWithIt)
{
    namespace pool = tessel::km::pool;
    const ULONG tag = Tag("ASCC");
    const auto mark = pool::Mark();
    const auto before = pool::StatsForTag(tag).allocations;
    PoolAllocator allocator(NonPagedPool, tag);
    PVOID handle = nullptr;
    const PVOID memory = allocator.Allocate(100, &handle);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(handle, memory);
    EXPECT_EQ(pool::StatsForTag(tag).allocations, before + 1);
    allocator.Free(memory, handle);
    EXPECT_TRUE(pool::LeaksSince(mark).empty()) << pool::FormatLeaks(pool::LeaksSince(mark));
}

TEST(BufferAllocatorTest, ContiguousMemoryLiesBelowFourGigabytes)
{
    namespace pool = tessel::km::pool;
    const auto mark = pool::Mark();
    ContiguousAllocator allocator;
    PVOID handle = nullptr;
    const PVOID memory = allocator.Allocate(20480, &handle);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(handle, memory);
    EXPECT_LT(reinterpret_cast<ULONG_PTR>(memory) + 20480 - 1, 0x100000000ull);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(memory) % PAGE_SIZE, 0u);
    allocator.Free(memory, handle);
    EXPECT_TRUE(pool::LeaksSince(mark).empty());
}

TEST(BufferAllocatorTest, RingOverPoolLeavesNothingBehindAndSurvivesAFailure)
{
    namespace pool = tessel::km::pool;
    const ULONG tag = Tag("XiMw");
    const auto mark = pool::Mark();
    PoolAllocator allocator(NonPagedPool, tag);
    const ChannelGroup group = {SAMPLE_FORMAT_INT32_LE, 8, 0, 0};
    {
        // The inner scope destroys the ring before leaks are counted, while the allocator it frees
        // through still exists.
        ChannelBufferManager ring(&allocator, 1);
        ASSERT_EQ(ring.Configure(2112, 1, &group, 400), S_OK);
        pool::FailTag(tag, true);
        // 4096 frames need more than the 2112-frame buffer holds, so the ring frees that buffer
        // before the allocation that fails; hence the length of 0 afterwards.
        EXPECT_EQ(ring.Configure(4096, 1, &group, 400), E_OUTOFMEMORY);
        pool::FailTag(tag, false);
        EXPECT_EQ(ring.RingLength(), 0u);
        ASSERT_EQ(ring.Configure(2112, 1, &group, 400), S_OK);
    }
    EXPECT_TRUE(pool::LeaksSince(mark).empty()) << pool::FormatLeaks(pool::LeaksSince(mark));
}
