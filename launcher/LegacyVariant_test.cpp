/*
 * Checks the record format byte for byte and the value's conversions, setters and accessors, using
 * GoogleTest. Expected records are built by hand from header fields and payload, independently of
 * the writer, so that an error shared by writer and reader still shows. Malformed records go
 * through a table in which a refused record must leave the earlier value in place.
 */
#include "LegacyVariant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// The total is taken as given and not computed from the payload, which lets a test state a length
// that contradicts the data.
std::vector<uint8_t> Record(uint32_t total, uint32_t version, uint32_t type,
                            std::vector<uint8_t> payload = {})
{
    std::vector<uint8_t> record;
    for (uint32_t field : {total, version, type})
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<uint8_t>(field >> (8 * i)));
    for (uint8_t byte : payload)
        record.push_back(byte);
    return record;
}

// Returns the record cut to its reported length, or an empty vector on failure. The buffer takes
// records of up to 64 bytes, that is 52 bytes of payload.
std::vector<uint8_t> Write(const LegacyVariant& value)
{
    // The filler is not zero, so a byte the writer leaves out shows up in the comparison.
    std::vector<uint8_t> buffer(64, 0xCC);
    const HRESULT length = WriteVariantRecord(value, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (length < 0)
        return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

TEST(LegacyVariantRecord, WritesAndReadsTheRecordForms)
{
    LegacyVariant empty;
    EXPECT_EQ(Write(empty), Record(12, 0, 0));

    LegacyVariant text;
    text.SetString("abc");
    // Three letters and the terminator make 4 bytes of payload, and with the 12-byte header a
    // total of 16.
    EXPECT_EQ(Write(text), Record(16, 0, 9, {'a', 'b', 'c', 0}));
    LegacyVariant readText;
    const auto textRecord = Write(text);
    ASSERT_EQ(ReadVariantRecord(readText, textRecord.data(), static_cast<uint32_t>(textRecord.size())), 0);
    EXPECT_STREQ(readText.GetString(), "abc");
    EXPECT_EQ(readText.Size(), 4u);

    LegacyVariant number;
    const int64_t value = -5;
    number.SetTyped(LegacyVariant::TypeInt64, &value, 8);
    // -5 in two's complement is FB followed by seven FF bytes, lowest byte first.
    EXPECT_EQ(Write(number), Record(20, 0, 3, {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A buffer one byte short of the record is refused.
    std::vector<uint8_t> shortBuffer(19);
    EXPECT_EQ(WriteVariantRecord(number, shortBuffer.data(), 19), E_FAIL);
    EXPECT_EQ(WriteVariantRecord(number, nullptr, 64), E_FAIL);
}

TEST(LegacyVariantRecord, ReadsRecordsAsTheFormDefines)
{
    // One record and the expected outcome. For refused records type is -1 and size 0, and neither
    // is looked at.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> record;
        HRESULT result;
        int32_t type;
        uint32_t size;
    };
    const Case cases[] = {
        {"the empty value", Record(12, 0, 0), 0, LegacyVariant::TypeEmpty, 0},
        {"a 64-bit integer with a 4-byte payload: success, empty", Record(16, 0, 3, {1, 2, 3, 4}), 0,
         LegacyVariant::TypeEmpty, 0},
        {"type 6 reads as type 8", Record(15, 0, 6, {7, 8, 9}), 0, LegacyVariant::TypeBytes, 3},
        {"type 7 reads as type 8", Record(13, 0, 7, {7}), 0, LegacyVariant::TypeBytes, 1},
        {"the control panel's version 1", Record(16, 1, 2, {1, 0, 0, 0}), E_FAIL, -1, 0},
        {"a 12-byte type 5", Record(12, 0, 5), E_FAIL, -1, 0},
        {"a 12-byte type 10", Record(12, 0, 10), 0, LegacyVariant::TypeOpaque, 0},
        {"type 0 with a payload", Record(13, 0, 0, {1}), E_FAIL, -1, 0},
        {"a type past 10", Record(16, 0, 11, {1, 0, 0, 0}), E_FAIL, -1, 0},
        {"a negative type", Record(16, 0, 0xFFFFFFFF, {1, 0, 0, 0}), E_FAIL, -1, 0},
        {"a total past the buffer", Record(17, 0, 2, {1, 0, 0, 0}), E_FAIL, -1, 0},
        {"a total below the header", Record(11, 0, 0), E_FAIL, -1, 0},
        {"a block shorter than the header", {12, 0, 0, 0, 0, 0, 0, 0}, E_FAIL, -1, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh value for each case, given a text first so that both replacing it and leaving it
        // alone can be observed.
        LegacyVariant value;
        value.SetString("before");
        EXPECT_EQ(ReadVariantRecord(value, c.record.data(), static_cast<uint32_t>(c.record.size())), c.result)
            << c.what;
        if (c.result == 0)
        {
            EXPECT_EQ(value.Type(), c.type) << c.what;
            EXPECT_EQ(value.Size(), c.size) << c.what;
        }
        else
        {
            EXPECT_STREQ(value.GetString(), "before") << c.what; // a refused record changes nothing
        }
    }
    // A payload-free type 10 has its own tag but no bytes, and ToBool goes by the size.
    LegacyVariant opaque;
    const auto record = Record(12, 0, 10);
    ASSERT_EQ(ReadVariantRecord(opaque, record.data(), 12), 0);
    EXPECT_FALSE(opaque.ToBool());
}

TEST(LegacyVariant, ConvertsEachType)
{
    LegacyVariant value;
    // 200 does not fit a signed byte; reading it as one would give -56.
    const uint8_t byte = 200;
    value.SetTyped(LegacyVariant::TypeByte, &byte, 1);
    EXPECT_TRUE(value.ToBool());
    EXPECT_EQ(value.ToInt32(), 200);
    EXPECT_EQ(value.ToInt64(), 200);

    const int32_t negative = -7;
    value.SetTyped(LegacyVariant::TypeInt32, &negative, 4);
    EXPECT_EQ(value.ToInt64(), -7);
    EXPECT_DOUBLE_EQ(value.ToDouble(), -7.0);

    const int64_t wide = 0x1'0000'0005;
    value.SetTyped(LegacyVariant::TypeInt64, &wide, 8);
    EXPECT_EQ(value.ToInt32(), 5); // the low 32 bits

    // The inputs are doubles, so SetTyped gets their address and a width of 8. For -0.5,
    // subtracting 0.5 gives exactly -1.
    for (const auto& [input, rounded] : {std::pair{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}})
    {
        value.SetTyped(LegacyVariant::TypeDouble, &input, 8);
        EXPECT_EQ(value.ToInt32(), rounded) << input;
        EXPECT_EQ(value.ToInt64(), rounded) << input;
    }
    const double huge = 1e300;
    value.SetTyped(LegacyVariant::TypeDouble, &huge, 8);
    EXPECT_EQ(value.ToInt32(), INT32_MAX); // saturates rather than overflow
    // NaN differs from zero and so counts as true, although its integer conversion is 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    value.SetTyped(LegacyVariant::TypeFloat, &nan, 4);
    EXPECT_TRUE(value.ToBool());
    EXPECT_EQ(value.ToInt32(), 0);

    value.SetString("hello");
    EXPECT_TRUE(value.ToBool());
    // A string converts to its length without the terminator: size 6, result 5.
    EXPECT_EQ(value.ToInt32(), 5);
    EXPECT_FLOAT_EQ(value.ToFloat(), 5.0f);
    value.SetString("");
    EXPECT_FALSE(value.ToBool());

    // Blocks shorter than the integer read what is there, zero-extended.
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    value.SetBytes(bytes, 3);
    EXPECT_EQ(value.ToInt32(), 0x030201);
    EXPECT_EQ(value.ToInt64(), 0x030201);
    // The ninth byte lies beyond the eight that ToInt64 reads, so FF must not change the result.
    const uint8_t nine[] = {1, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    value.SetBytes(nine, 9);
    EXPECT_EQ(value.ToInt64(), 1);

    // Type 10 answers ToBool by its size but has no number, so the integer is 0 even with three
    // bytes stored.
    value.SetTyped(LegacyVariant::TypeOpaque, bytes, 3);
    EXPECT_TRUE(value.ToBool());
    EXPECT_EQ(value.ToInt32(), 0);
    // Starts at a value no accessor would return here, which proves that GetData sets the count
    // even when it answers null.
    uint32_t count = 99;
    EXPECT_EQ(value.GetData(count), nullptr);
    EXPECT_EQ(count, 0u);
    // GetSize still hands out the block, because the record writer needs its bytes.
    EXPECT_NE(value.GetSize(count), nullptr);
    EXPECT_EQ(count, 3u);
}

TEST(LegacyVariant, SetTypedKeepsToTheGivenLength)
{
    LegacyVariant value;
    // Text without a terminator within the data: only the given bytes, and our NUL.
    const char unterminated[] = {'a', 'b', 'c', 'd'};
    // Only two of the four letters are offered, so the size is 2 plus the terminator.
    EXPECT_EQ(value.SetTyped(LegacyVariant::TypeString, unterminated, 2), LegacyVariant::TypeString);
    EXPECT_STREQ(value.GetString(), "ab");
    EXPECT_EQ(value.Size(), 3u);
    // The NUL inside the data ends the text, and 'y' is dropped.
    const char early[] = {'x', 0, 'y'};
    value.SetTyped(LegacyVariant::TypeString, early, 3);
    EXPECT_STREQ(value.GetString(), "x");

    const int32_t four = 4;
    // Each call below starts with a clear, so a refused one yields type 0 whatever the value held
    // before.
    EXPECT_EQ(value.SetTyped(LegacyVariant::TypeInt32, &four, 3), LegacyVariant::TypeEmpty);
    EXPECT_EQ(value.SetTyped(LegacyVariant::TypeByte, &four, 4), LegacyVariant::TypeEmpty);
    EXPECT_EQ(value.SetTyped(11, &four, 4), LegacyVariant::TypeEmpty);
    EXPECT_EQ(value.SetTyped(LegacyVariant::TypeBlockA, &four, 4), LegacyVariant::TypeBytes);
    // The bytes 04 00 00 00 are read lowest first.
    EXPECT_EQ(value.ToInt32(), 4);
    EXPECT_EQ(value.AssignString("z"), LegacyVariant::TypeString);
    value.Clear();
    EXPECT_EQ(value.Type(), LegacyVariant::TypeEmpty);
    EXPECT_EQ(value.GetString(), nullptr);
}

} // namespace
