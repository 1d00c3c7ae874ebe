/*
 * Checks the UTF-16 and UTF-8 converters in both directions, including how they stop on bad, cut
 * or oversized input. Two helpers hide the pointer interface: each offers a target of a chosen
 * capacity, runs the conversion and trims the target to what was written. The tests can therefore
 * compare the result code and the text produced before the stop. ToUtf8 takes the conversion flags
 * from the test, while ToUtf16 is fixed to lenient conversion.
 */
#include "foundation/Utf.h"

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{
namespace
{

struct Utf16ToUtf8Result
{
    ConversionResult result;
    std::string text;
};

Utf16ToUtf8Result ToUtf8(const std::wstring& source, ConversionFlags flags, std::size_t capacity = 64)
{
    std::string target(capacity, '\0');
    const wchar_t* from = source.data();
    char* to = target.data();
    const ConversionResult result =
        ConvertUTF16toUTF8(&from, source.data() + source.size(), &to, target.data() + target.size(), flags);
    // The converter moves the target pointer past the last unit written, so the distance from the
    // start is the output length, also after an error.
    target.resize(static_cast<std::size_t>(to - target.data()));
    return {result, target};
}

struct Utf8ToUtf16Result
{
    ConversionResult result;
    std::wstring text;
};

Utf8ToUtf16Result ToUtf16(const std::string& source, std::size_t capacity = 64)
{
    std::wstring target(capacity, L'\0');
    const char* from = source.data();
    wchar_t* to = target.data();
    const ConversionResult result = ConvertUTF8toUTF16(&from, source.data() + source.size(), &to,
                                                       target.data() + target.size(), lenientConversion);
    target.resize(static_cast<std::size_t>(to - target.data()));
    return {result, target};
}

TEST(Utf, RoundTripsIncludingSurrogatePairs)
{
    const std::wstring texts[] = {
        L"plain", {0x00E9, 0x0416, 0x20AC}, {L'a', 0xD83D, 0xDE00, L'b'}, {0xDBFF, 0xDFFF}, {0xFFFF}, {},
    };
    for (const std::wstring& text : texts)
    {
        const auto utf8 = ToUtf8(text, strictConversion);
        ASSERT_EQ(conversionOK, utf8.result);
        const auto back = ToUtf16(utf8.text);
        EXPECT_EQ(conversionOK, back.result);
        EXPECT_EQ(text, back.text);
    }
    // 0xD83D and 0xDE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four
    // UTF-8 bytes.
    EXPECT_EQ("\xF0\x9F\x98\x80", ToUtf8(std::wstring{0xD83D, 0xDE00}, strictConversion).text);
}

TEST(Utf, UnpairedSurrogates)
{
    const std::wstring loneHigh{L'a', 0xD800, L'b'};
    const auto lenient = ToUtf8(loneHigh, lenientConversion);
    EXPECT_EQ(conversionOK, lenient.result);
    // The literal is split because a following b would be read as another hex digit of the escape.
    EXPECT_EQ("a\xED\xA0\x80"
              "b",
              lenient.text);
    const auto strict = ToUtf8(loneHigh, strictConversion);
    EXPECT_EQ(sourceIllegal, strict.result);
    EXPECT_EQ("a", strict.text);
    // A high surrogate at the very end may still get its partner, so it counts as cut input even
    // in lenient mode.
    EXPECT_EQ(sourceExhausted, ToUtf8(std::wstring{L'a', 0xD800}, lenientConversion).result);
    // Needs a wchar_t wider than 16 bits; a narrower one would turn the value into 0.
    EXPECT_EQ(sourceIllegal, ToUtf8(std::wstring{static_cast<wchar_t>(0x10000)}, lenientConversion).result);
}

TEST(Utf, InvalidUtf8StopsWithTheTextBefore)
{
    struct Case
    {
        std::string input;
        ConversionResult result;
        // Text that must already be converted when the bad sequence is met.
        std::wstring prefix;
    } cases[] = {
        {"ab\xC0\x80", sourceIllegal, L"ab"},     // overlong NUL
        {"\xC1\xBF", sourceIllegal, L""},         // overlong
        {"x\xE0\x80\x80", sourceIllegal, L"x"},   // overlong 3-byte
        {"\xED\xA0\x80", sourceIllegal, L""},     // encoded surrogate
        {"\xF4\x90\x80\x80", sourceIllegal, L""}, // above 0x10FFFF
        {"\xF5\x80\x80\x80", sourceIllegal, L""}, // lead byte F5
        {"a\x80", sourceIllegal, L"a"},           // lone trailing byte
        {"a\xC3(", sourceIllegal, L"a"},          // bad trailing byte
        {"a\xE2\x82", sourceExhausted, L"a"},     // cut by the end
    };
    for (const Case& c : cases)
    {
        const auto out = ToUtf16(c.input);
        EXPECT_EQ(c.result, out.result) << c.input;
        EXPECT_EQ(c.prefix, out.text) << c.input;
    }
}

TEST(Utf, TargetExhaustedKeepsWholeCharacters)
{
    // After the one byte for a, two of the three bytes remain, but 0x20AC needs three, so nothing
    // of it is written.
    const auto utf8 = ToUtf8(std::wstring{L'a', 0x20AC}, lenientConversion, 3);
    EXPECT_EQ(targetExhausted, utf8.result);
    EXPECT_EQ("a", utf8.text);
    // One of two units is left, too few for a surrogate pair.
    const auto utf16 = ToUtf16("a\xF0\x9F\x98\x80", 2);
    EXPECT_EQ(targetExhausted, utf16.result);
    EXPECT_EQ(L"a", utf16.text);
}

} // namespace
} // namespace Vosk
