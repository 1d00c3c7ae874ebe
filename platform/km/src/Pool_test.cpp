/*
 * Drives the pool and contiguous memory calls as kernel code would, then reads the outcome back
 * through the tracker's own functions. The tracker is shared by the whole process, so the fixture
 * takes a mark for each test and clears armed failures afterwards, and expectations are relative
 * to earlier state. Death tests run the offending call in a child process, so the parent's blocks
 * and interrupt level are unaffected.
 */
#include <wdm.h>

#include <km/standin/Pool.h>

#include <gtest/gtest.h>

namespace pool = tessel::km::pool;

namespace
{

// Packs the first character into the lowest byte, the order TagText reads back: PcNw gives
// 0x774E6350. The array type admits only literals of four characters plus terminator.
constexpr ULONG Tag(const char (&text)[5])
{
    return static_cast<ULONG>(text[0]) | static_cast<ULONG>(text[1]) << 8 |
           static_cast<ULONG>(text[2]) << 16 | static_cast<ULONG>(text[3]) << 24;
}

class PoolTest : public ::testing::Test
{
protected:
    // Without this, a countdown or tag rule left armed would make allocations in a later test
    // fail.
    void TearDown() override { pool::ClearFailures(); }
    // Set anew for each test, as GoogleTest constructs a fresh fixture object, so blocks from
    // earlier tests are not reported.
    uint64_t mark = pool::Mark();
};

TEST_F(PoolTest, LeakReportListsWhatIsStillAllocated)
{
    void* context = ExAllocatePoolWithTag(NonPagedPoolNx, 100, Tag("PcNw"));
    void* work = ExAllocatePoolWithTag(NonPagedPool, 24, Tag("Queu"));
    ASSERT_NE(context, nullptr);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context) % 16, 0u);
    ExFreePoolWithTag(work, Tag("Queu"));

    auto leaks = pool::LeaksSince(mark);
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_EQ(leaks[0].tag, Tag("PcNw"));
    // The requested 100 bytes, although the block itself was rounded up to 112.
    EXPECT_EQ(leaks[0].size, 100u);
    EXPECT_EQ(pool::FormatLeaks(leaks), "'PcNw' 100 bytes (NonPagedPoolNx)\n");
    auto stats = pool::StatsForTag(Tag("PcNw"));
    // A lower bound, since the statistics are not reset between tests and could include other
    // blocks with this tag.
    EXPECT_GE(stats.bytesInUse, 100u);

    // Frees without naming a tag, which must work for a tagged block too.
    ExFreePool(context);
    EXPECT_TRUE(pool::LeaksSince(mark).empty());
}

TEST_F(PoolTest, FailsTheNthAllocation)
{
    // The count starts here, so the second call fails; the third succeeds because the countdown
    // has then disarmed itself.
    pool::FailNthAllocation(2);
    void* first = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("AdPw"));
    void* second = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("AdPw"));
    void* third = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("AdPw"));
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    ExFreePoolWithTag(first, Tag("AdPw"));
    ExFreePoolWithTag(third, Tag("AdPw"));
}

TEST_F(PoolTest, FailsEveryAllocationOfATag)
{
    // Failure totals persist for the whole process, so the test compares against this starting
    // value.
    auto failuresBefore = pool::StatsForTag(Tag("KoTu")).failures;
    pool::FailTag(Tag("KoTu"), true);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("KoTu")), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("KoTu")), nullptr);
    void* other = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("PTwk"));
    EXPECT_NE(other, nullptr);
    ExFreePoolWithTag(other, Tag("PTwk"));
    EXPECT_EQ(pool::StatsForTag(Tag("KoTu")).failures, failuresBefore + 2);
    pool::FailTag(Tag("KoTu"), false);
    void* again = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("KoTu"));
    EXPECT_NE(again, nullptr);
    ExFreePoolWithTag(again, Tag("KoTu"));
}

TEST_F(PoolTest, FailsOnlyTheNextAllocationsOfATag)
{
    pool::FailNextOfTag(Tag("KoTu"), 2);
    // Sits between arming and the first KoTu request to show that another tag does not use up the
    // two failures.
    void* other = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("PTwk"));
    EXPECT_NE(other, nullptr) << "other tags do not count";
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("KoTu")), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("KoTu")), nullptr);
    void* third = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("KoTu"));
    EXPECT_NE(third, nullptr);
    ExFreePoolWithTag(third, Tag("KoTu"));
    ExFreePoolWithTag(other, Tag("PTwk"));
}

TEST_F(PoolTest, ContiguousMemoryIsPageAlignedBelowTheLimitAndTracked)
{
    PHYSICAL_ADDRESS below4G;
    below4G.QuadPart = 0xFFFFFFFF;
    auto* buffer = static_cast<unsigned char*>(MmAllocateContiguousMemory(3 * 1000, below4G));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % PAGE_SIZE, 0u);
    EXPECT_LE(reinterpret_cast<uintptr_t>(buffer) + 3 * 1000, 0xFFFFFFFFu);
    // Touches the last requested byte to show that the whole range is writable.
    buffer[2999] = 1;
    auto leaks = pool::LeaksSince(mark);
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_TRUE(leaks[0].contiguous);
    EXPECT_EQ(leaks[0].size, static_cast<size_t>(PAGE_SIZE)); // 3000 bytes take one page
    MmFreeContiguousMemory(buffer);
    EXPECT_TRUE(pool::LeaksSince(mark).empty());

    // Shows that the countdown also covers contiguous requests, which carry no tag.
    pool::FailNthAllocation(1);
    EXPECT_EQ(MmAllocateContiguousMemory(100, below4G), nullptr);
}

using PoolDeathTest = PoolTest;

TEST_F(PoolDeathTest, FreeingWithAnotherTagStops)
{
    void* block = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("PcNw"));
    // The pattern covers the stop code and its first parameter, 0xA for a wrong tag. The free
    // below works because the parent's block is still live.
    EXPECT_DEATH(ExFreePoolWithTag(block, Tag("Queu")), "STOP: 0x000000C2 \\(0x000000000000000A");
    ExFreePoolWithTag(block, Tag("PcNw"));
}

TEST_F(PoolDeathTest, FreeingContiguousMemoryAbovePassiveLevelStops)
{
    PHYSICAL_ADDRESS anywhere;
    // All bits set, which lifts the upper limit once the value is read as unsigned.
    anywhere.QuadPart = -1;
    void* buffer = MmAllocateContiguousMemory(PAGE_SIZE, anywhere);
    // The level is raised inside the statement, so only the child runs at DISPATCH_LEVEL and the
    // parent can still free the buffer.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            MmFreeContiguousMemory(buffer);
        },
        "MmFreeContiguousMemory");
    MmFreeContiguousMemory(buffer);
}

TEST_F(PoolDeathTest, FreeingTwiceStops)
{
    void* block = ExAllocatePoolWithTag(NonPagedPoolNx, 8, Tag("PcNw"));
    ExFreePoolWithTag(block, Tag("PcNw"));
    // The first free removed the tracker entry, so the second finds no block and stops with
    // parameter 7.
    EXPECT_DEATH(ExFreePoolWithTag(block, Tag("PcNw")), "STOP: 0x000000C2 \\(0x0000000000000007");
}

} // namespace
