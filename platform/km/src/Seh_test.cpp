/*
 * Runs the functions of SehKernelCode.h and tells from their return values which handler caught a
 * raise and with what code. The raising code sits in its own source because it is built without
 * C++ exceptions, while these tests are ordinary C++. The last test needs a process of its own,
 * since an uncaught raise ends it.
 */
#include "SehKernelCode.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{

TEST(StructuredExceptions, HandlerGetsTheRaisedCode)
{
    EXPECT_EQ(SehCatch(STATUS_ACCESS_VIOLATION), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(SehCatch(STATUS_INVALID_PARAMETER), STATUS_INVALID_PARAMETER);
}

TEST(StructuredExceptions, NestedFramesFilterAndPassOutward)
{
    EXPECT_EQ(SehFilterPassesOthersOutward(STATUS_ACCESS_VIOLATION), 1);
    EXPECT_EQ(SehFilterPassesOthersOutward(STATUS_INVALID_PARAMETER), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(SehRaiseFromHandler(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(SehLeftFramesDoNotCatch(), STATUS_DEVICE_NOT_READY);
}

TEST(StructuredExceptions, VolatileLocalsKeepChangesMadeInTheBody)
{
    EXPECT_EQ(SehVolatileLocalsKeepBodyChanges(5), 1005);
}

TEST(StructuredExceptions, EachThreadHasItsOwnHandlers)
{
    NTSTATUS results[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
    {
        threads[i] = std::thread(
            [&results, i]
            {
                for (int n = 0; n < 200; ++n)
                {
                    // Each thread raises a different code, so a handler stack shared between
                    // threads would show up as a neighbour's code or a wild jump.
                    results[i] = SehCatch(STATUS_ACCESS_VIOLATION + i);
                }
            });
    }
    for (int i = 0; i < 4; ++i)
    {
        threads[i].join();
        EXPECT_EQ(results[i], STATUS_ACCESS_VIOLATION + i);
    }
}

TEST(StructuredExceptionsDeathTest, UnhandledRaiseStopsTheSystem)
{
    // The status is widened as unsigned, so its upper half prints as zeros and not as a sign
    // extension.
    EXPECT_DEATH(SehRaiseUnhandled(STATUS_ACCESS_VIOLATION), "STOP: 0x0000001E \\(0x00000000C0000005");
}

} // namespace
