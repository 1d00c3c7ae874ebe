/*
 * Checks regions mostly by area and disjointness, which do not depend on how a rectangle was cut
 * or in which order the pieces are listed. Exact rectangles or counts are compared after
 * coalescing, where the pieces should have been joined again. The last test watches the counters
 * of the shared pool, measured against the live count at its start, through heap overflow and use
 * from several threads.
 */
#include "render/RectRegion.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vosk
{
namespace
{

// Overlapping rectangles would be counted twice here, so a matching area means the right pixels
// only together with Disjoint.
std::int64_t Area(const RectRegion& region)
{
    std::int64_t area = 0;
    for (const RegionNode* a = region.GetHead(); a != nullptr; a = a->next)
    {
        area += std::int64_t{a->right - a->left} * (a->bottom - a->top);
    }
    return area;
}

// The strict comparisons let rectangles share an edge, as the pieces of a cut rectangle do.
bool Disjoint(const RectRegion& region)
{
    for (const RegionNode* a = region.GetHead(); a != nullptr; a = a->next)
    {
        for (const RegionNode* b = a->next; b != nullptr; b = b->next)
        {
            if (a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom)
            {
                return false;
            }
        }
    }
    return true;
}

std::vector<LongRect> Rects(const RectRegion& region)
{
    Array<LongRect> rects;
    region.CopyTo(rects);
    return std::vector<LongRect>(rects.GetData(), rects.GetData() + rects.GetCount());
}

TEST(RectRegion, AddsWithoutOverlapAndSubtracts)
{
    RectRegion region;
    region.AddRect(5, 5, 5, 10);
    region.AddRect(10, 0, 0, 10);
    EXPECT_TRUE(region.IsEmpty());
    // Starts at 1 so that the zeros below show GetBounds wrote all four values.
    std::int32_t l = 1, t = 1, r = 1, b = 1;
    EXPECT_FALSE(region.GetBounds(l, t, r, b));
    EXPECT_EQ(l | t | r | b, 0);

    region.AddRect(0, 0, 10, 10);
    region.AddRect(5, 5, 15, 15);
    // Two squares of 100 pixels less the shared 25.
    EXPECT_EQ(Area(region), 175);
    EXPECT_TRUE(Disjoint(region));
    EXPECT_TRUE(region.GetBounds(l, t, r, b));
    EXPECT_EQ((std::vector<std::int32_t>{l, t, r, b}), (std::vector<std::int32_t>{0, 0, 15, 15}));

    RectRegion removed;
    // The 12 pixels outside are two corners of 6 each: x 10 to 12 with y 2 to 5, and x 2 to 5 with
    // y 10 to 12.
    region.SubtractRect(2, 2, 12, 12, &removed);
    // The square covers 100 pixels, 12 of which lie outside the region.
    EXPECT_EQ(Area(region), 175 - 88);
    EXPECT_EQ(Area(removed), 88);
    EXPECT_TRUE(Disjoint(region));

    // Becomes 20, 21, 23, 22: the position rounds to 20 and 21, the width 2.5 to 3 and the height
    // 1.4 to 1.
    region.AddRect(DoubleRect{20.4, 20.6, 2.5, 1.4});
    EXPECT_TRUE(region.IntersectsRect(20, 21, 23, 22));
    EXPECT_FALSE(region.IntersectsRect(20, 20, 23, 21));
    // The new rectangle moves to 0, 0, 3, 1 and all others to negative coordinates, so the hit
    // below can come from it alone.
    region.Offset(-20, -21);
    EXPECT_TRUE(region.IntersectsRect(0, 0, 1, 1));
}

TEST(RectRegion, IntersectsAndTestsDoubleRectangles)
{
    RectRegion a;
    a.AddRect(0, 0, 10, 10);
    RectRegion b;
    b.AddRect(20, 20, 30, 30);
    a.Intersect(b);
    EXPECT_TRUE(a.IsEmpty());

    RectRegion c;
    c.AddRect(0, 0, 10, 10);
    c.AddRect(5, 5, 15, 15);
    RectRegion same;
    // A separate copy is needed, since Intersect cannot walk the region it is cutting.
    same.AppendCopy(c);
    c.Intersect(same);
    EXPECT_EQ(Area(c), 175);

    EXPECT_FALSE(c.IntersectsRect(DoubleRect{1, 1, 1e-17, 5}, DoublePoint{}));
    EXPECT_TRUE(c.IntersectsRect(DoubleRect{-5, -5, 6, 6}, DoublePoint{}));
    EXPECT_TRUE(c.IntersectsRect(DoubleRect{-5, -5, 1, 1}, DoublePoint{6, 6}));
    EXPECT_FALSE(c.IntersectsRect(DoubleRect{-5, -5, 4, 4}, DoublePoint{}));

    // Edges are rounded by adding one half and truncating, and stay within 32 bits.
    RectRegion d;
    // The width 2.2 rounds to 2 and is added to the left edge 1, giving 3; rounding the sum 3.6
    // would give 4.
    d.AddRect(DoubleRect{1.4, -0.7, 2.2, 3.5});
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    ASSERT_TRUE(d.GetBounds(left, top, right, bottom));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(top, 0) << "-0.2 truncates to 0";
    EXPECT_EQ(right, 3);
    EXPECT_EQ(bottom, 4);
    RectRegion huge;
    // The top and right edges are clamped to the 32-bit limits, and the height of 5 is then added
    // to the clamped top.
    huge.AddRect(DoubleRect{2147483000.0, -1e300, 1e300, 5});
    ASSERT_TRUE(huge.GetBounds(left, top, right, bottom));
    EXPECT_EQ(left, 2147483000);
    EXPECT_EQ(top, INT32_MIN);
    EXPECT_EQ(right, INT32_MAX);
    EXPECT_EQ(bottom, INT32_MIN + 5);
}

TEST(RectRegion, CoalescesIntoBands)
{
    RectRegion side;
    side.AddRect(0, 0, 10, 10);
    side.AddRect(10, 0, 20, 10);
    side.Coalesce();
    EXPECT_EQ(Rects(side).size(), 1u);
    EXPECT_EQ(Rects(side)[0].width, 20);

    RectRegion stacked;
    stacked.AddRect(0, 0, 10, 10);
    stacked.AddRect(0, 10, 10, 20);
    stacked.Coalesce();
    ASSERT_EQ(Rects(stacked).size(), 1u);
    EXPECT_EQ(Rects(stacked)[0].height, 20);

    // A cross and a bar: the area is kept and the bar's pieces are joined again.
    RectRegion cross;
    cross.AddRect(10, 0, 20, 30);
    cross.AddRect(0, 10, 30, 20);
    // Its top and bottom fall inside the cross's arms, so splitting cuts the arms at 5 and 25 and
    // the bar at 10 and 20. The vertical merge has to undo all of these cuts.
    cross.AddRect(40, 5, 50, 25);
    const std::int64_t area = Area(cross);
    cross.Coalesce();
    EXPECT_EQ(Area(cross), area);
    EXPECT_TRUE(Disjoint(cross));
    EXPECT_EQ(cross.GetCount(), 4) << "the cross's top arm, middle band and bottom arm, and the bar";
}

TEST(RectRegion, NodesComeFromTheSharedPoolThenTheHeap)
{
    const std::int32_t before = RegionNodePool.GetLiveCount();
    {
        RectRegion region;
        for (std::int32_t i = 0; i < 600; ++i)
        {
            // One-pixel gaps keep the rectangles apart, so each add takes exactly one node, and
            // 600 exceed the 512 slots.
            region.AddRect(i * 2, 0, i * 2 + 1, 1);
        }
        EXPECT_EQ(RegionNodePool.GetLiveCount(), before + 600);
        EXPECT_EQ(RegionNodePool.GetFreeCount(), 0u);
        EXPECT_GE(RegionNodePool.GetPeakCount(), 600);
    }
    EXPECT_EQ(RegionNodePool.GetLiveCount(), before);
    EXPECT_EQ(RegionNodePool.GetFreeCount(),
              RectRegionNodePool::SlotCount - static_cast<std::uint32_t>(before));

    // Regions on several threads share the pool.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t]
            {
                for (int round = 0; round < 200; ++round)
                {
                    // Each round has its own region, so the pool is all the threads share.
                    RectRegion region;
                    region.AddRect(0, 0, 100, 100);
                    region.SubtractRect(t, t, 50 + t, 50 + t);
                    region.Coalesce();
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // Read after the joins, when every thread's regions have returned their nodes.
    EXPECT_EQ(RegionNodePool.GetLiveCount(), before);
}

} // namespace
} // namespace Vosk
