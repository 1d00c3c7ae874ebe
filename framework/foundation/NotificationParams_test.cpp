/*
 * Checks block reuse by comparing addresses and pool counts, and checks that a parameter's class
 * can be told by casting. The pools outlast each test, so counts are compared with values read
 * beforehand.
 */
#include "foundation/NotificationParams.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vosk
{
namespace
{

TEST(NotificationParams, PooledParametersReuseTheirBlocks)
{
    ReuseAllocator<LValueParam, 4>& pool = ValueParamPool();
    const std::int32_t blocksBefore = pool.GetBlockCount();
    const void* first = nullptr;
    for (int i = 0; i < 1000; ++i)
    {
        // The value is released at the end of each pass, so the next Create gets the same block
        // back and the address stays the same.
        const ConstRCPtr<LValueParam> value = LValueParam::Create(0.5, i);
        EXPECT_EQ(value->mapped, i);
        if (first == nullptr)
        {
            first = value.Get();
        }
        EXPECT_EQ(value.Get(), first);
    }
    // An untouched pool may grow from 0 to 1 block; one that already had blocks must not grow.
    EXPECT_LE(pool.GetBlockCount(), std::max(blocksBefore, 1));

    // Five values held together need five blocks: a pool with 1 grows to 5, while one with 8 stays
    // at 8.
    std::vector<ConstRCPtr<LValueParam>> held;
    for (int i = 0; i < 5; ++i)
    {
        held.push_back(LValueParam::Create(0, 0));
    }
    EXPECT_EQ(pool.GetBlockCount(), std::max(blocksBefore, 5));
    held.clear();
    EXPECT_EQ(pool.GetFreeCount(), pool.GetBlockCount());
}

TEST(NotificationParams, ItemConditionsBypassTheConditionsPool)
{
    ReuseAllocator<LConditionsParam, 4>& pool = ConditionsParamPool();
    const std::int32_t blocks = pool.GetBlockCount();
    const std::int32_t free = pool.GetFreeCount();
    {
        const ConstRCPtr<LItemConditionsParam> item =
            LItemConditionsParam::Create(3, 7, 1, 0x1, 0x3, ConditionsValue{0.25, 0.75});
        EXPECT_EQ(item->itemIndex, 3u);
        EXPECT_EQ(item->current, 3u);
        EXPECT_EQ(item->value.second, 0.75);
    }
    // The free count matters as well: had the larger object's memory been put on the free list at
    // release, it would have risen.
    EXPECT_EQ(pool.GetBlockCount(), blocks);
    EXPECT_EQ(pool.GetFreeCount(), free);
}

TEST(NotificationParams, HandlersTellClassesApartByCasting)
{
    // Held through the root class, so the casts depend on the object's real class. Both point
    // classes are its bases; the wheel class is a sibling and gives null.
    const ConstRCPtr<LRefCountedObject> parameter =
        LMouseButtonParam::Create(MouseButtonLeft, LongPoint{4, -2}, 0, true, MouseButtonLeft, 0);
    const auto asPoint = ConstRCPtr<LPointParam>::CastFrom(parameter);
    ASSERT_TRUE(asPoint);
    EXPECT_EQ(asPoint->point.x, 4);
    EXPECT_TRUE(ConstRCPtr<LPointWithModifiersParam>::CastFrom(parameter));
    EXPECT_FALSE(ConstRCPtr<LMouseWheelParam>::CastFrom(parameter));
    EXPECT_EQ(ConstRCPtr<LMouseButtonParam>::CastFrom(parameter)->doubleClick, 1);

    ConstRCPtr<LRefCountedObject> copy;
    EXPECT_THROW(parameter->CreateCopy(copy), std::logic_error);
    EXPECT_THROW(LCancelArgs::Create()->CreateCopy(copy), std::logic_error);
}

} // namespace
} // namespace Vosk
