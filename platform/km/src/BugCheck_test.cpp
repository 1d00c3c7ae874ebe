/*
 * Runs the bug check in a death-test child process and matches the report on its stderr, zero
 * padding included.
 */
#include <wdm.h>

#include <gtest/gtest.h>

TEST(BugCheckDeathTest, StopsWithCodeAndParameters)
{
    EXPECT_DEATH(KeBugCheckEx(0xDEADDEAD, 1, 2, 3, 0xABCD1234),
                 "STOP: 0xDEADDEAD \\(0x0000000000000001, 0x0000000000000002, 0x0000000000000003, "
                 "0x00000000ABCD1234\\)");
}
