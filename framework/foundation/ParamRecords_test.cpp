/*
 * Checks lists of parameter values, descriptors and ranges that are held in Variants. Each test
 * fills a list through its public calls and reads it back item by item, which pins down the
 * element layout, the sort order and the answer codes. The helpers turn a list into plain vectors,
 * of ids or of raw bytes, that can be compared whole. From SetOrInsert and Find, 0 means stored or
 * found, and 1 means already equal or not found.
 */
#include "foundation/ParamRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vosk
{
namespace
{

Variant Double(double value)
{
    Variant v;
    v.SetDouble(value);
    return v;
}

// Copies the storage out, so the result still shows the earlier state after the list is written to
// again.
std::vector<unsigned char> Bytes(const Variant& v)
{
    std::size_t length = 0;
    const auto* data = static_cast<const unsigned char*>(v.GetData(length));
    return std::vector<unsigned char>(data, data + length);
}

std::vector<std::int32_t> Ids(const ParamValues& values)
{
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < values.GetListCount(); ++i)
    {
        Variant value;
        Variant qualifier;
        std::int32_t id = 0;
        EXPECT_EQ(0, values.GetItem(i, value, id, qualifier));
        ids.push_back(id);
    }
    return ids;
}

TEST(ParamRecords, ValuesTravelAsValueIdQualifierTriples)
{
    ParamValue records[2];
    records[0].id = 4;
    records[0].value.SetDouble(48000.0);
    records[1].id = -2;
    records[1].value.SetBool(true);
    ParamValues values;
    // An array of no records is refused, and the list stays an empty Variant.
    EXPECT_EQ(ParamListInvalid, values.SetFromArray(records, 0));
    EXPECT_EQ(VariantEmpty, values.GetType());
    ASSERT_EQ(0, values.SetFromArray(records, 2));

    Variant value;
    Variant qualifier;
    std::int32_t id = 0;
    ASSERT_EQ(0, values.GetItem(1, value, id, qualifier));
    EXPECT_EQ(-2, id);
    EXPECT_TRUE(value.ToBool());
    EXPECT_EQ(VariantEmpty, qualifier.GetType());
    // With two records, index 2 is one past the end. The failing call also sets id to -1, so the
    // -2 read before does not linger.
    EXPECT_EQ(ParamListInvalid, values.GetItem(2, value, id, qualifier));
    EXPECT_EQ(-1, id);

    ParamDescriptor descriptor;
    descriptor.id = 4;
    EXPECT_EQ(0, values.Find(descriptor, value));
    EXPECT_EQ(48000.0, value.ToDouble());
    descriptor.id = 5;
    // A miss clears value, which still held 48000.0 from the hit before.
    EXPECT_EQ(1, values.Find(descriptor, value));
    EXPECT_EQ(VariantEmpty, value.GetType());
}

TEST(ParamRecords, ElementWithTwoPartsIsMalformed)
{
    ParamDescriptor descriptor;
    descriptor.id = 3;
    const Variant element = descriptor.ToVariant(); // [id, qualifier]: two parts
    ParamValues values;
    values.SetList(&element, 1);
    Variant value;
    Variant qualifier;
    std::int32_t id = 0;
    EXPECT_EQ(ParamElementMalformed, values.GetItem(0, value, id, qualifier));
    // An index past the single element is an error of the list, not of the element, hence the
    // different code.
    EXPECT_EQ(ParamListInvalid, values.GetItem(3, value, id, qualifier));
}

TEST(ParamRecords, SetOrInsertKeepsOrderAndLeavesEqualValuesAlone)
{
    ParamValues values;
    ParamDescriptor d;
    // Each step works on the list the steps before it left, so their order matters. Id -3 goes in
    // front of 2 because ids compare as signed numbers, 7 lands between 5 and 9, and the second 5
    // replaces a value without adding an element.
    struct Step
    {
        std::int32_t id;
        double value;
        std::int32_t answer;
        std::vector<std::int32_t> ids;
    } steps[] = {
        {5, 1.0, 0, {5}},           {2, 1.0, 0, {2, 5}},
        {9, 1.0, 0, {2, 5, 9}},     {-3, 1.0, 0, {-3, 2, 5, 9}},
        {5, 2.0, 0, {-3, 2, 5, 9}}, {7, 1.0, 0, {-3, 2, 5, 7, 9}},
    };
    for (const Step& s : steps)
    {
        d.id = s.id;
        EXPECT_EQ(s.answer, values.SetOrInsert(d, Double(s.value)));
        EXPECT_EQ(s.ids, Ids(values));
    }
    d.id = 5;
    Variant value;
    values.Find(d, value);
    EXPECT_EQ(2.0, value.ToDouble());

    const std::vector<unsigned char> before = Bytes(values);
    // Id 5 has held 2.0 since the fifth step, so this write must change nothing, down to the
    // stored bytes.
    EXPECT_EQ(1, values.SetOrInsert(d, Double(2.0)));
    EXPECT_EQ(before, Bytes(values));
}

// The three entries share id 1 and go in with qualifier 20, then 10, then none. Reading back 3, 2,
// 1 shows that an empty qualifier sorts first and integer qualifiers ascend.
TEST(ParamRecords, QualifiersOrderWithinAnId)
{
    ParamValues values;
    ParamDescriptor d;
    d.id = 1;
    d.qualifier.SetInt32(20);
    values.SetOrInsert(d, Double(1));
    d.qualifier.SetInt32(10);
    values.SetOrInsert(d, Double(2));
    d.qualifier.Clear();
    values.SetOrInsert(d, Double(3));
    std::vector<double> order;
    for (std::int32_t i = 0; i < values.GetListCount(); ++i)
    {
        Variant value;
        Variant qualifier;
        std::int32_t id = 0;
        values.GetItem(i, value, id, qualifier);
        order.push_back(value.ToDouble());
    }
    EXPECT_EQ((std::vector<double>{3, 2, 1}), order);
}

TEST(ParamRecords, DescriptorsFromRanges)
{
    // A range is a first id and a count: {10, 2} gives 10 and 11, {-2, 1} gives -2, and {7, 0}
    // adds nothing. The ids follow the order of the ranges and are not sorted.
    const ParamRange ranges[] = {{10, 2}, {-2, 1}, {7, 0}};
    ParamDescriptors descriptors;
    descriptors.SetFromRanges(ranges, 3);
    ASSERT_EQ(3, descriptors.GetListCount());
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < 3; ++i)
    {
        std::int32_t id = 0;
        Variant qualifier;
        EXPECT_EQ(0, descriptors.GetListItemPair(i, id, qualifier));
        ids.push_back(id);
    }
    EXPECT_EQ((std::vector<std::int32_t>{10, 11, -2}), ids);
    EXPECT_EQ(2, ParamDescriptors(ParamRange{0, 2}).GetListCount());

    ParamRanges list;
    ASSERT_EQ(0, list.SetFromArray(ranges, 2));
    std::int32_t first = 0;
    std::int32_t count = 0;
    EXPECT_EQ(0, list.GetListItemInt(1, first, count));
    EXPECT_EQ(-2, first);
    EXPECT_EQ(1, count);
}

} // namespace
} // namespace Vosk
