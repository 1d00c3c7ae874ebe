/*
 * Pins the byte layout of records and the way lists and ReadRecord treat malformed ones. Record
 * builds single records whose header fields may contradict their payload, and ListFromBytes
 * installs such bytes as a list without checking them. The tests then compare exact bytes,
 * round-trip values through lists, and check return codes together with what is left in the
 * target. Targets are often preset to a number, so that a stale value cannot pass for a result.
 */
#include "foundation/VariantRecord.h"

#include "foundation/Variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Vosk
{
namespace
{

// Copies the payload so it can be compared by value; a null address gives an empty vector.
std::vector<unsigned char> PayloadOf(const Variant& v)
{
    std::size_t length = 0;
    const auto* data = static_cast<const unsigned char*>(v.GetData(length));
    return data != nullptr ? std::vector<unsigned char>(data, data + length) : std::vector<unsigned char>();
}

std::vector<unsigned char> Record(std::uint32_t size, std::uint32_t version, std::int32_t type,
                                  std::vector<unsigned char> payload = {})
{
    std::vector<unsigned char> r(VariantRecord::HeaderSize);
    VariantRecord::Write(r.data(), type, nullptr, 0);
    // Overwrites the size and version that Write stored, byte by byte from the lowest, so that a
    // test can claim any size whatever the payload's real length.
    for (int i = 0; i < 4; ++i)
    {
        r[i] = static_cast<unsigned char>(size >> (8 * i));
        r[4 + i] = static_cast<unsigned char>(version >> (8 * i));
    }
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

Variant ListFromBytes(const std::vector<unsigned char>& bytes)
{
    Variant v;
    v.SetData(VariantList, bytes.data(), bytes.size());
    return v;
}

TEST(VariantRecord, GoldenListOfBoolInt32AndText)
{
    Variant items[3];
    items[0].SetBool(true);
    items[1].SetInt32(7);
    items[2].SetNarrowString("ab");
    Variant list;
    ASSERT_EQ(VariantList, list.SetList(items, 3));
    // Sizes are 12 plus the payload: 13 for the bool, 16 for the int32 and 15 for the text with
    // its NUL, 44 bytes in all.
    const std::vector<unsigned char> expected = {
        13, 0, 0, 0, 1, 0, 0, 0, 1,  0, 0, 0, 1,              // bool true
        16, 0, 0, 0, 1, 0, 0, 0, 6,  0, 0, 0, 7,   0,   0, 0, // int32 7
        15, 0, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0, 'a', 'b', 0,    // "ab"
    };
    EXPECT_EQ(expected, PayloadOf(list));
    EXPECT_EQ(3, list.GetListCount());
}

TEST(VariantRecord, EveryTypeRoundTripsThroughAList)
{
    const unsigned char bytes[5] = {9, 8, 7, 6, 5};
    // Element 0 stays empty and is still written as a bare header, which is why the list counts 16
    // items.
    Variant items[16];
    items[1].SetBool(true);
    items[2].SetInt8(-3);
    items[3].SetUInt8(250);
    items[4].SetInt16(-300);
    items[5].SetUInt16(60000);
    items[6].SetInt32(-70000);
    items[7].SetUInt32(4000000000u);
    items[8].SetFloat(1.25f);
    items[9].SetDouble(-2.75);
    items[10].SetInt64(-5000000000);
    items[11].SetUInt64(0xFEDCBA9876543210ull);
    items[12].SetBytes(bytes, sizeof(bytes));
    items[13].SetNarrowString("text");
    items[14].SetList(&items[1], 3); // a nested list
    items[15].SetList(static_cast<const Variant*>(nullptr), 0);

    Variant list;
    list.SetList(items, 16);
    ASSERT_EQ(16, list.GetListCount());
    for (int i = 0; i < 16; ++i)
    {
        Variant out;
        out.SetInt32(123);
        ASSERT_EQ(0, list.GetListItem(i, out));
        EXPECT_EQ(items[i].GetType(), out.GetType()) << i;
        EXPECT_TRUE(items[i].Equals(out)) << i;
    }
    Variant nested;
    list.GetListItem(14, nested);
    EXPECT_EQ(3, nested.GetListCount());
    Variant inner;
    // Index 2 of the nested list is items[3], the UInt8 of 250; reading it as signed would give
    // -6.
    nested.GetListItem(2, inner);
    EXPECT_EQ(250, inner.ToInt32());
}

TEST(VariantRecord, BorrowedElementsAreWrittenOwnedAndEmptyOnesLeftOut)
{
    unsigned char block[24] = {};
    Variant items[4];
    items[0].SetInt32(1);
    // A null borrowed pointer of length 0 gets no record, so the count drops to 3 and the block
    // moves to index 1.
    items[1].SetBorrowedPointer(nullptr, 0);
    items[2].SetBorrowedBytes(block, sizeof(block));
    items[3].SetInt32(2);
    Variant list;
    list.SetList(items, 4);
    ASSERT_EQ(3, list.GetListCount());
    EXPECT_EQ(16u + 36u + 16u, list.GetSize());
    Variant out;
    EXPECT_EQ(0, list.GetListItem(1, out)); // the 36-byte type-12 record is refused on reading
    EXPECT_EQ(VariantEmpty, out.GetType());

    Variant pointers[2] = {};
    // An array of pointers selects the other SetList overload, which lets elements that are not
    // adjacent form a list.
    const Variant* table[] = {&items[0], &items[3]};
    pointers[0].SetList(table, 2);
    EXPECT_EQ(2, pointers[0].GetListCount());
}

TEST(VariantRecord, ReaderRefusesMalformedRecordsAndKeepsTheTarget)
{
    // The available length is given apart from the bytes, so a complete 12-byte record can be
    // offered as 11.
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        std::size_t available;
    } cases[] = {
        {"short header", Record(12, 1, 0), 11},
        {"size past the end", Record(20, 1, 6, {1, 2, 3, 4}), 16},
        {"size below the header", Record(11, 1, 0), 12},
        {"version 0", Record(16, 0, 6, {1, 0, 0, 0}), 16},
        {"version 2", Record(16, 2, 6, {1, 0, 0, 0}), 16},
        {"type 17", Record(12, 1, 17), 12},
        {"type -1", Record(12, 1, -1), 12},
        {"empty with payload", Record(13, 1, 0, {0}), 13},
        {"int32 without payload", Record(12, 1, 6), 12},
    };
    for (const Case& c : cases)
    {
        Variant target;
        target.SetInt32(42);
        EXPECT_EQ(VOSK_E_FAIL, target.ReadRecord(c.bytes.data(), c.available)) << c.what;
        EXPECT_EQ(42, target.ToInt32()) << c.what;
    }
    Variant target;
    target.SetInt32(42);
    // The header is consistent here, 12 plus 2 bytes, so only the width check in SetData can
    // refuse it.
    const auto wrongWidth = Record(14, 1, 6, {1, 2});
    EXPECT_EQ(VOSK_E_FAIL, target.ReadRecord(wrongWidth.data(), wrongWidth.size()));
    EXPECT_EQ(VariantEmpty, target.GetType()); // refused by SetData: emptied
}

TEST(VariantRecord, TextWithoutNulIsBoundedByItsPayload)
{
    // The size of 15 covers three letters and no NUL. The reader must stop before the 'd' and add
    // the NUL itself, which makes the stored size 4.
    auto bytes = Record(15, 1, 15, {'a', 'b', 'c'});
    bytes.push_back('d'); // beyond the record
    Variant v;
    ASSERT_EQ(VOSK_S_OK, v.ReadRecord(bytes.data(), bytes.size()));
    EXPECT_STREQ("abc", v.GetString());
    EXPECT_EQ(4u, v.GetSize());

    const auto early = Record(16, 1, 15, {'a', 0, 'c', 0});
    ASSERT_EQ(VOSK_S_OK, v.ReadRecord(early.data(), early.size()));
    EXPECT_STREQ("a", v.GetString());
}

TEST(VariantRecord, HostileListsEndTheWalk)
{
    // The walk visits a record while more than its 4 size bytes remain. In the last case 17 bytes
    // are present: the record at offset 12 has 5 left, so it is visited and counted, giving 2;
    // with 4 left it would not be.
    struct Case
    {
        const char* what;
        std::vector<unsigned char> payload;
        std::int32_t count;
    } cases[] = {
        {"size 0", Record(0, 1, 0), 0},
        {"size 0 after a record",
         []
         {
             auto r = Record(12, 1, 0);
             auto z = Record(0, 1, 0);
             r.insert(r.end(), z.begin(), z.end());
             return r;
         }(),
         1},
        {"size below the header", Record(5, 1, 0), 0},
        {"size past the end", Record(0xFFFFFFF0u, 1, 14, {1, 2, 3}), 1},
        {"header cut short",
         []
         {
             auto r = Record(12, 1, 0);
             r.insert(r.end(), {20, 0, 0, 0, 1});
             return r;
         }(),
         2},
    };
    for (const Case& c : cases)
    {
        const Variant list = ListFromBytes(c.payload);
        EXPECT_EQ(c.count, list.GetListCount()) << c.what;
        // Goes up to the count itself, the first index that must give -1.
        for (std::int32_t i = 0; i <= c.count; ++i)
        {
            Variant out;
            out.SetInt32(5);
            list.GetListItem(i, out);
            if (i == c.count)
            {
                EXPECT_EQ(-1, list.GetListItem(i, out)) << c.what;
            }
        }
    }
    // A cut-short last record is counted but cannot be read.
    const Variant cut = ListFromBytes(cases[4].payload);
    // Relies on the cut-short header being the fifth entry of the table, so keep the order of the
    // cases.
    Variant out;
    EXPECT_EQ(-1, cut.GetListItem(1, out));
}

TEST(VariantRecord, UnreadableItemShowsAsEmpty)
{
    auto payload = Record(16, 1, 6, {1, 0, 0, 0});
    // Version 2 makes the second record unreadable, but its size is valid, so the walk still finds
    // it. The item therefore counts as found, with 0 returned and the preset 9 cleared.
    const auto second = Record(16, 2, 6, {2, 0, 0, 0});
    payload.insert(payload.end(), second.begin(), second.end());
    const Variant list = ListFromBytes(payload);
    Variant out;
    out.SetInt32(9);
    EXPECT_EQ(0, list.GetListItem(1, out));
    EXPECT_EQ(VariantEmpty, out.GetType());
}

TEST(VariantRecord, NestedEmptyListIsOneHeader)
{
    Variant empty;
    empty.SetList(static_cast<const Variant*>(nullptr), 0);
    Variant list;
    list.SetList(&empty, 1);
    // An empty list inside a list keeps its type through the header alone, so it reads back as a
    // list of size 0 and not as an empty variant.
    EXPECT_EQ((std::vector<unsigned char>{12, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0}), PayloadOf(list));
    Variant out;
    ASSERT_EQ(0, list.GetListItem(0, out));
    EXPECT_EQ(VariantList, out.GetType());
    EXPECT_EQ(0u, out.GetSize());
}

} // namespace
} // namespace Vosk
