/*
 * Checks that BufferEventsFor places the two handles back to back, the first in the record's first
 * eight bytes.
 */
#include "DriverPropertyRecords.h"

#include <gtest/gtest.h>

namespace tessel::asio
{
namespace
{

TEST(DriverPropertyRecords, BufferEventsCarryBothHandlesAtTheirPlaces)
{
    // All sixteen bytes of the two values differ, so a swapped, shifted or shortened handle would
    // show.
    const auto half0 = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1122334455667788ull));
    const auto half1 = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x99AABBCCDDEEFF00ull));
    const BufferEventsRecord record = BufferEventsFor(half0, half1);
    std::uint64_t words[2];
    std::memcpy(words, &record, sizeof words);
    EXPECT_EQ(words[0], 0x1122334455667788ull);
    EXPECT_EQ(words[1], 0x99AABBCCDDEEFF00ull);
}

} // namespace
} // namespace tessel::asio
