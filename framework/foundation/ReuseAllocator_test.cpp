/*
 * Checks through block addresses and counts that the pool hands back freed blocks in last-in,
 * first-out order, keeps requests of another size out of its counts, and grows as needed.
 */
#include "foundation/ReuseAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace Vosk
{
namespace
{

struct Block
{
    double value[3];
};

struct LargerBlock : Block
{
    // This member makes the size differ from Block's, which sends the request to malloc.
    int extra;
};

TEST(ReuseAllocator, ReusesTheBlockFreedLast)
{
    ReuseAllocator<Block, 4> pool(false);
    void* a = pool.Allocate(sizeof(Block));
    void* b = pool.Allocate(sizeof(Block));
    void* c = pool.Allocate(sizeof(Block));
    EXPECT_EQ(pool.GetBlockCount(), 3);
    pool.Free(a);
    pool.Free(c);
    // a was freed before c, so c comes back first, and no fourth block is made.
    EXPECT_EQ(pool.Allocate(sizeof(Block)), c);
    EXPECT_EQ(pool.Allocate(sizeof(Block)), a);
    EXPECT_EQ(pool.GetBlockCount(), 3);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::max_align_t), 0u);
    pool.Free(b);
}

TEST(ReuseAllocator, OtherSizesGoToTheHeapAndBack)
{
    ReuseAllocator<Block, 4> pool(true);
    void* pooled = pool.Allocate(sizeof(Block));
    void* larger = pool.Allocate(sizeof(LargerBlock));
    EXPECT_EQ(pool.GetBlockCount(), 1);
    pool.Free(larger); // an address sanitizer run checks that it goes back to the heap whole
    EXPECT_EQ(pool.GetFreeCount(), 0);
    pool.Free(pooled);
    EXPECT_EQ(pool.GetFreeCount(), 1);
}

TEST(ReuseAllocator, GrowsWithoutBoundBeyondItsStep)
{
    ReuseAllocator<Block, 4> pool(false);
    std::vector<void*> blocks;
    // Nine blocks go past twice the growth step of 4, so the bookkeeping arrays must grow.
    for (int i = 0; i < 9; ++i)
    {
        blocks.push_back(pool.Allocate(sizeof(Block)));
    }
    EXPECT_EQ(pool.GetBlockCount(), 9);
    for (void* block : blocks)
    {
        pool.Free(block);
    }
    EXPECT_EQ(pool.GetFreeCount(), 9);
}

} // namespace
} // namespace Vosk
