/*
 * Exercises the pageable-code check and the assertion macros with passing and failing conditions.
 * The failing cases run in death-test child processes, where both the explanation and the stop
 * code that follows it are matched.
 */
#include <wdm.h>

#include <gtest/gtest.h>

namespace
{

void PageableRoutine()
{
    PAGED_CODE();
}

TEST(PagedCodeTest, RunsAtPassiveAndApcLevel)
{
    PageableRoutine();
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    PageableRoutine();
    KeLowerIrql(old);
}

TEST(PagedCodeTest, AtDispatchLevelStopsWithDriverIrqlNotLessOrEqual)
{
    // The IRQL is raised inside the death statement, so only the child process is left at
    // DISPATCH_LEVEL.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            PageableRoutine();
        },
        "pageable code \\(PageableRoutine\\) called at IRQL 2(.|\n)*STOP: 0x000000D1 \\(0x[0-9A-F]+, "
        "0x0000000000000002, 0x0000000000000008");
}

TEST(AssertTest, HoldsOrStopsWithTheAssertionFailure)
{
    const int value = 3;
    EXPECT_TRUE(NT_ASSERT(value == 3));
    // The digits allowed before C0000420 take in the sign extension of the status.
    EXPECT_DEATH(NT_ASSERT(value == 4),
                 "Assertion failed: value == 4(.|\n)*STOP: 0x0000008E \\(0x[0-9A-F]*C0000420");
    EXPECT_DEATH(NT_ASSERTMSG("the value", value == 4), "Assertion failed: the value: value == 4");
}

} // namespace
