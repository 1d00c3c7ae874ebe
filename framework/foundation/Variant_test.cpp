/*
 * Checks the plain Variant: storing and copying values, numeric conversions, equality, list access
 * and ordering. Most tests set a value, convert or compare it, and compare against fixed results,
 * with tables for the boundary cases. Int32, Text and ListOf build values in place, so nested
 * lists can be written as expressions. The ordering tests check both directions of each pair,
 * since a sort needs exactly one of them to hold.
 */
#include "foundation/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Vosk
{
namespace
{

TEST(Variant, SetDataChecksTheSizeOfEachScalarType)
{
    const unsigned char bytes[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    struct Case
    {
        std::int32_t type;
        std::size_t size;
        VariantTypeCode expected;
    } cases[] = {
        {VariantBool, 1, VariantBool},
        {VariantInt8, 1, VariantInt8},
        {VariantUInt16, 2, VariantUInt16},
        {VariantInt32, 4, VariantInt32},
        {VariantInt32, 2, VariantEmpty},
        {VariantFloat, 4, VariantFloat},
        {VariantDouble, 8, VariantDouble},
        {VariantUInt64, 4, VariantEmpty},
        {0, 0, VariantEmpty},
        {17, 8, VariantEmpty},
        {-1, 8, VariantEmpty},
    };
    for (const Case& c : cases)
    {
        Variant v;
        // The preset value shows that a refused SetData empties the variant and does not keep the
        // old content.
        v.SetInt32(99);
        EXPECT_EQ(c.expected, v.SetData(c.type, bytes, c.size)) << c.type << " size " << c.size;
        EXPECT_EQ(c.expected, v.GetType());
    }
}

TEST(Variant, SetDataOfBlocksMakesOwnedCopies)
{
    unsigned char source[24];
    for (int i = 0; i < 24; ++i)
    {
        source[i] = static_cast<unsigned char>(i);
    }
    Variant v;
    EXPECT_EQ(VariantOwnedBytes, v.SetData(VariantBorrowedBytes, source, sizeof(source)));
    // Changing the source after the call proves that the bytes were copied, although type 12 was
    // asked for.
    source[0] = 0xEE;
    std::size_t length = 0;
    const auto* data = static_cast<const unsigned char*>(v.GetData(length));
    ASSERT_EQ(24u, length);
    EXPECT_EQ(0, data[0]);

    // The size of 10 is only an upper limit: the literal has 4 bytes, and the copy must end at its
    // NUL.
    EXPECT_EQ(VariantNarrowString, v.SetData(VariantNarrowString, "abc", 10));
    EXPECT_EQ(4u, v.GetSize());
    EXPECT_STREQ("abc", v.GetString());
}

TEST(Variant, CopiesDuplicateOwnedPayloadsAndShareBorrowedOnes)
{
    unsigned char block[4] = {1, 2, 3, 4};
    Variant borrowed;
    borrowed.SetBorrowedBytes(block, sizeof(block));
    Variant borrowedCopy(borrowed);
    std::size_t length = 0;
    EXPECT_EQ(block, borrowedCopy.GetData(length));

    Variant owned;
    owned.SetBytes(block, sizeof(block));
    Variant ownedCopy(owned);
    std::size_t a = 0;
    std::size_t b = 0;
    EXPECT_NE(owned.GetData(a), ownedCopy.GetData(b));
    EXPECT_TRUE(owned.Equals(ownedCopy));
}

TEST(Variant, SelfAssignmentKeepsTheOwnedPayload)
{
    Variant v;
    v.SetNarrowString("kept");
    Variant& same = v;
    // If assignment released the old payload before looking at the source, it would then copy from
    // freed memory.
    v = same;
    EXPECT_EQ(VariantNarrowString, v.GetType());
    EXPECT_STREQ("kept", v.GetString());
}

TEST(Variant, IntegerConversionsExtendBySourceSignedness)
{
    Variant v;
    v.SetInt8(-1);
    EXPECT_EQ(-1, v.ToInt16());
    // Int8 to UInt16 does not extend the sign, while the conversion to UInt32 below does: 255
    // here, 4294967295 there.
    EXPECT_EQ(255, v.ToUInt16()); // the stored byte
    EXPECT_EQ(4294967295u, v.ToUInt32());
    EXPECT_EQ(-1, v.ToInt64());

    v.SetUInt8(200);
    EXPECT_EQ(200, v.ToInt32());
    v.SetUInt32(0xFFFFFFFFu);
    EXPECT_EQ(4294967295, v.ToInt64());
    EXPECT_EQ(-1, v.ToInt32());
    // Narrowing an integer keeps the low 32 bits; it does not saturate as a floating value does.
    v.SetInt64(0x123456789);
    EXPECT_EQ(0x23456789, v.ToInt32());
    v.SetBool(true);
    EXPECT_EQ(1, v.ToInt32());
}

TEST(Variant, FloatingToIntegerRoundsHalfAwayFromZeroAndSaturates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values outside the target range go to its nearest end and NaN gives 0. Negative values asked
    // for as unsigned are converted as signed first, so -3 becomes 2^64 - 3 and -1e30 becomes
    // 2^63. The entry built by division is 2^63 + 4096, which a double holds exactly: too large
    // for int64, yet still in range for uint64.
    struct Case
    {
        double value;
        std::int32_t int32;
        std::int64_t int64;
        std::uint64_t uint64;
    } cases[] = {
        {2.5, 3, 3, 3},
        {-2.5, -3, -3, static_cast<std::uint64_t>(-3)},
        {1.4999, 1, 1, 1},
        {1e12, std::numeric_limits<std::int32_t>::max(), 1000000000000, 1000000000000},
        {-1e12, std::numeric_limits<std::int32_t>::min(), -1000000000000,
         static_cast<std::uint64_t>(-1000000000000)},
        {1e30, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::uint64_t>::max()},
        {-1e30, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min(),
         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min())},
        {1.8446744073709552e19 / 2 + 4096, std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int64_t>::max(), 9223372036854779904ull},
        {nan, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Variant d;
        d.SetDouble(c.value);
        EXPECT_EQ(c.int32, d.ToInt32()) << c.value;
        EXPECT_EQ(c.int64, d.ToInt64()) << c.value;
        EXPECT_EQ(c.uint64, d.ToUInt64()) << c.value;
    }
    Variant f;
    f.SetFloat(2.5f);
    EXPECT_EQ(3, f.ToInt32());
    f.SetFloat(-2.5f);
    EXPECT_EQ(-3, f.ToInt16());
}

TEST(Variant, BlockConversionsReadAtMostThePayload)
{
    const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    Variant v;
    // Two bytes give 0x01 + 0x02 * 256 = 0x0201; the absent higher bytes count as 0 and are not
    // read from beyond the block.
    v.SetBytes(bytes, 2);
    EXPECT_EQ(0x0201, v.ToInt32());
    EXPECT_EQ(0x0201u, v.ToUInt64());
    v.SetBytes(bytes, 8);
    EXPECT_EQ(0x04030201, v.ToInt32());
    EXPECT_EQ(0x0807060504030201, v.ToInt64());
    // A null address gives 0 even though the recorded length is 8.
    v.SetBorrowedPointer(nullptr, 8);
    EXPECT_EQ(0, v.ToInt64());
    v.SetBytes(nullptr, 0);
    EXPECT_EQ(0, v.ToInt32());
    EXPECT_FALSE(v.ToBool());
}

TEST(Variant, TextConvertsToItsLength)
{
    Variant v;
    v.SetNarrowString("123");
    // The length leaves out the NUL that GetSize counts, so an empty text converts to 0 and false.
    EXPECT_EQ(3, v.ToInt32());
    EXPECT_DOUBLE_EQ(3.0, v.ToDouble());
    EXPECT_TRUE(v.ToBool());
    v.SetNarrowString("");
    EXPECT_FALSE(v.ToBool());
}

TEST(Variant, ToDoubleOfLargeUnsignedAndBool)
{
    Variant v;
    v.SetUInt64(std::numeric_limits<std::uint64_t>::max());
    // The largest 64-bit value has no exact double and rounds up to 2^64; read as signed it would
    // have been -1.
    EXPECT_EQ(18446744073709551616.0, v.ToDouble());
    v.SetFloat(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(v.ToBool());
}

TEST(Variant, Equality)
{
    Variant a;
    Variant b;
    EXPECT_TRUE(a.Equals(b));
    a.SetFloat(std::numeric_limits<float>::quiet_NaN());
    b.SetFloat(std::numeric_limits<float>::quiet_NaN());
    // Both hold the same kind of NaN, so the values must be compared as floats and not as bytes.
    EXPECT_FALSE(a.Equals(b));
    a.SetBytes(nullptr, 0);
    b.SetBytes(nullptr, 0);
    EXPECT_TRUE(a.Equals(b));
    a.SetInt32(5);
    b.SetUInt32(5);
    EXPECT_FALSE(a.Equals(b)); // different types
    b.SetInt32(5);
    EXPECT_TRUE(a.Equals(b));
}

TEST(Variant, EmptyListHasNoItems)
{
    Variant list;
    // A list without elements still has the list type, so a count of 0 here differs from not being
    // a list.
    EXPECT_EQ(VariantList, list.SetList(static_cast<const Variant*>(nullptr), 0));
    EXPECT_EQ(0u, list.GetSize());
    EXPECT_EQ(0, list.GetListCount());
    EXPECT_FALSE(list.ToBool());
    Variant out;
    EXPECT_EQ(-1, list.GetListItem(0, out));
}

Variant Int32(std::int32_t value)
{
    Variant v;
    v.SetInt32(value);
    return v;
}

Variant Text(const char* text)
{
    Variant v;
    v.SetNarrowString(text);
    return v;
}

Variant ListOf(std::initializer_list<Variant> items)
{
    Variant v;
    // An initializer_list keeps its elements in one array, so begin() can be passed as the element
    // pointer.
    v.SetList(items.begin(), items.size());
    return v;
}

TEST(Variant, ListItemReaders)
{
    // [[7, "x"], [1, 2], ["v", 9, "q"], [1]]
    const Variant list = ListOf({ListOf({Int32(7), Text("x")}), ListOf({Int32(1), Int32(2)}),
                                 ListOf({Text("v"), Int32(9), Text("q")}), ListOf({Int32(1)})});
    ASSERT_EQ(4, list.GetListCount());

    std::int32_t id = 0;
    Variant value;
    EXPECT_EQ(0, list.GetListItemPair(0, id, value));
    EXPECT_EQ(7, id);
    EXPECT_STREQ("x", value.GetString());
    // Item 2 has three records where a pair is expected.
    EXPECT_EQ(-7, list.GetListItemPair(2, id, value));
    EXPECT_EQ(-4, list.GetListItemPair(4, id, value));
    EXPECT_EQ(-1, id);

    std::int32_t a = 5;
    std::int32_t b = 5;
    EXPECT_EQ(0, list.GetListItemInt(1, a, b));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(-7, list.GetListItemInt(3, a, b));
    EXPECT_EQ(1, a); // left unchanged
    EXPECT_EQ(-4, list.GetListItemInt(9, a, b));
    // A bad index resets the outputs to -1 and 0, whereas an item of the wrong shape leaves them
    // as they were.
    EXPECT_EQ(-1, a);
    EXPECT_EQ(0, b);

    Variant first;
    Variant third;
    EXPECT_EQ(0, list.GetListItemTriple(2, first, id, third));
    EXPECT_STREQ("v", first.GetString());
    EXPECT_EQ(9, id);
    EXPECT_STREQ("q", third.GetString());
}

TEST(Variant, FindListItemMatchesIdAndThirdElement)
{
    const Variant list =
        ListOf({ListOf({Text("a"), Int32(1), Variant()}), ListOf({Text("b"), Int32(2), Text("q")}),
                ListOf({Text("c"), Int32(2), Variant()})});
    Variant first;
    // Two items have id 2. The one at index 1 is passed over because its third element is "q", not
    // empty, so "c" is found.
    EXPECT_EQ(0, list.FindListItem(2, Variant(), first));
    EXPECT_STREQ("c", first.GetString());
    EXPECT_EQ(1, list.FindListItem(3, Variant(), first));
    EXPECT_EQ(VariantEmpty, first.GetType());
    EXPECT_EQ(1, Int32(4).FindListItem(3, Variant(), first));

    // A two-element item cannot be read as a triple, and the search returns that error instead of
    // skipping the item.
    const Variant broken = ListOf({ListOf({Text("a"), Int32(1)})});
    EXPECT_EQ(-7, broken.FindListItem(1, Variant(), first));
}

TEST(Variant, OrderingWithinAType)
{
    struct Case
    {
        Variant less;
        Variant more;
    };
    Variant f;
    f.SetBool(false);
    Variant t;
    t.SetBool(true);
    Variant big;
    // Compared as signed, this value would be -1 and sort before 1.
    big.SetUInt64(0xFFFFFFFFFFFFFFFFull);
    Variant small;
    small.SetUInt64(1);
    Variant shortBytes;
    shortBytes.SetBytes("\xFF", 1);
    Variant longBytes;
    longBytes.SetBytes("\x00\x00", 2);
    Variant high;
    high.SetBytes("\x80", 1);
    Variant low;
    low.SetBytes("\x7F", 1);
    // Length decides before content for bytes and texts, so "b" precedes "aa". With equal lengths,
    // the text character 0x80 counts as -128 and precedes 0x7F, the reverse of the order for
    // bytes.
    const Case cases[] = {
        {f, t},
        {Int32(-5), Int32(3)},
        {small, big},
        {shortBytes, longBytes},      // shorter first
        {low, high},                  // bytes unsigned
        {Text("\x80"), Text("\x7F")}, // text characters signed
        {Text("b"), Text("aa")},
        {ListOf({Int32(1), Int32(2)}), ListOf({Int32(1), Int32(3)})},
        {ListOf({Int32(1)}), ListOf({Int32(1), Int32(0)})},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.less < c.more);
        EXPECT_FALSE(c.more < c.less);
    }
    // A value must not precede itself, or sorting would break.
    EXPECT_FALSE(Variant() < Variant());
}

TEST(Variant, OrderingAcrossTypes)
{
    Variant d;
    d.SetDouble(2.5);
    Variant i8;
    i8.SetInt8(3);
    Variant negative64;
    negative64.SetInt64(-1);
    Variant huge;
    huge.SetUInt64(0x8000000000000000ull);
    Variant beyond;
    beyond.SetDouble(1e20);
    Variant below;
    below.SetDouble(-1e20);
    Variant fraction;
    // Must fall between the integers 5 and 6; rounding it to an integer first would make it equal
    // to 6.
    fraction.SetDouble(5.5);
    Variant five;
    five.SetInt64(5);
    Variant six;
    six.SetUInt64(6);
    struct Case
    {
        Variant less;
        Variant more;
    };
    // In the last pair the text takes 10 bytes with its NUL, more than the 8 raw bytes of the
    // Int32, so it sorts after it.
    const Case cases[] = {
        {Variant(), Int32(-100)},
        {d, i8},         // numeric types below 10 compare as doubles
        {negative64, d}, // a negative value comes first
        {d, huge},
        {huge, beyond}, // doubles beyond the 64-bit range at the ends
        {below, negative64},
        {five, fraction},
        {fraction, six},
        {Text(""), Int32(7)}, // 1 byte of text against 8 raw bytes
        {Int32(7), Text("abcdefghi")},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.less < c.more);
        EXPECT_FALSE(c.more < c.less);
    }
}

} // namespace
} // namespace Vosk
