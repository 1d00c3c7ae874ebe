/*
 * Checks how VariantEx writes values as text, parses texts in its conversions and keeps its
 * payload. Plain variants are turned into text by the Text helper, which copies them into a
 * VariantEx first. The later tests mix VariantEx with plain variants, lists and arrays, where
 * allocation and comparison pass through the Variant interface.
 */
#include "foundation/VariantEx.h"

#include "foundation/Array.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace Vosk
{
namespace
{

std::wstring Text(const Variant& v)
{
    // Kept in a local because GetChars points into it while the wstring is built.
    const StringT<wchar_t, char> text = VariantEx(v).ToString();
    return std::wstring(text.GetChars(), static_cast<std::size_t>(text.GetLength()));
}

TEST(VariantEx, TextOfEachType)
{
    Variant v;
    EXPECT_EQ(L"", Text(v));
    v.SetBool(true);
    EXPECT_EQ(L"true", Text(v));
    v.SetInt8(-5);
    EXPECT_EQ(L"-5", Text(v));
    v.SetUInt16(65535);
    EXPECT_EQ(L"65535", Text(v));
    v.SetUInt32(4294967295u);
    EXPECT_EQ(L"4294967295", Text(v));
    v.SetFloat(1.5f);
    EXPECT_EQ(L"1.500000", Text(v));
    v.SetDouble(-0.25);
    EXPECT_EQ(L"-0.250000", Text(v));
    v.SetInt64(-5000000000);
    EXPECT_EQ(L"-5000000000", Text(v));
    v.SetUInt64(255);
    EXPECT_EQ(L"FF", Text(v));
    v.SetUInt64(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(L"FFFFFFFFFFFFFFFF", Text(v));
    // Six UTF-8 bytes decode to four characters: each two-byte pair becomes one.
    v.SetNarrowString("gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(L"gr\x00FC\x00DF", Text(v));
}

TEST(VariantEx, TextIsParsedByEveryConversion)
{
    VariantEx v;
    v.SetNarrowString("123");
    EXPECT_EQ(123, v.ToInt32());
    EXPECT_EQ(3, v.Variant::ToInt32()); // a plain Variant gives the text's length
    EXPECT_EQ(123, v.ToInt8());
    EXPECT_EQ(123u, v.ToUInt16());
    EXPECT_DOUBLE_EQ(123.0, v.ToDouble());
    v.SetNarrowString("-9000000000");
    EXPECT_EQ(-9000000000, v.ToInt64());
    EXPECT_EQ(static_cast<std::uint32_t>(-9000000000), v.ToUInt32());
    // Leading blanks are skipped and parsing ends at the first character that is not part of the
    // number.
    v.SetNarrowString("  2.5xyz");
    EXPECT_FLOAT_EQ(2.5f, v.ToFloat());
    v.SetNarrowString("none");
    EXPECT_EQ(0, v.ToInt32());

    struct Case
    {
        const char* text;
        bool expected;
    } cases[] = {{"TRUE", true}, {"true", true}, {"True", true}, {"1", false}, {"yes", false}, {"", false}};
    for (const Case& c : cases)
    {
        v.SetNarrowString(c.text);
        EXPECT_EQ(c.expected, v.ToBool()) << c.text;
    }
    // Replacing the text with a scalar switches the conversions back to the plain Variant ones.
    v.SetInt32(7);
    EXPECT_EQ(7, v.ToInt32());
}

TEST(VariantEx, PayloadLivesInAReferenceCountedBuffer)
{
    VariantEx a;
    const unsigned char bytes[3] = {1, 2, 3};
    a.SetBytes(bytes, sizeof(bytes));
    VariantEx b(a);
    std::size_t la = 0;
    std::size_t lb = 0;
    EXPECT_NE(a.GetData(la), b.GetData(lb));
    EXPECT_TRUE(a.Equals(b));
    Variant plain;
    plain = a; // a plain target allocates its own block
    EXPECT_TRUE(plain.Equals(a));

    Variant items[2];
    items[0].SetInt32(1);
    items[1].SetNarrowString("x");
    VariantEx list;
    list.SetList(items, 2);
    VariantEx item;
    // The item is filled through a Variant reference, yet its text must land in the VariantEx's
    // own buffer.
    ASSERT_EQ(0, list.GetListItem(1, item));
    EXPECT_STREQ("x", item.GetString());
    std::int32_t id = 0;
    VariantEx value;
    // Item 0 is an Int32, not a list of two records, hence -7.
    EXPECT_EQ(-7, list.GetListItemPair(0, id, value));
}

TEST(VariantEx, ArraysOfVariantsCompareElementWise)
{
    Array<Variant> a;
    Array<Variant> b;
    a.SetCount(2);
    b.SetCount(2);
    a.GetAt(0).SetNarrowString("x");
    b.GetAt(0).SetNarrowString("x");
    EXPECT_TRUE(a.Equals(b));
    // Element 1 of a is still empty; an empty value and an Int32 of 0 differ by type.
    b.GetAt(1).SetInt32(0);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_EQ(1, b.IndexOf(b.GetAt(1)));
}

} // namespace
} // namespace Vosk
