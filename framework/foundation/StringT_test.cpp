/*
 * Checks the wide and narrow strings, and at the end an array of wide strings, by feeding literal
 * inputs through their public calls and comparing with written-out results. Buffer sharing is
 * observed from outside: equal GetChars pointers mean one buffer, different pointers mean separate
 * ones. Wide texts are mostly compared as std::wstring copies, so a mismatch in length counts as
 * well as one in characters. Each test builds its own strings, so the tests need no order among
 * themselves.
 */
#include "foundation/StringT.h"

#include "foundation/StringArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;
using NString = StringT<char, wchar_t>;

std::wstring Text(const WString& s)
{
    return std::wstring(s.GetChars(), static_cast<std::size_t>(s.GetLength()));
}

TEST(StringT, EmptyStringsShareOneBuffer)
{
    const WString a;
    WString b(L"x");
    b.Empty();
    WString c(L"y");
    // A null text is accepted and leads back to the same shared empty buffer as Empty does.
    c.Assign(nullptr);
    EXPECT_EQ(a.GetChars(), b.GetChars());
    EXPECT_EQ(a.GetChars(), c.GetChars());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(0, a.GetLength());
    EXPECT_TRUE(a.IsEmpty());
}

TEST(StringT, CopiesShareUntilLocked)
{
    WString a(L"abc");
    WString b(a);
    EXPECT_EQ(a.GetChars(), b.GetChars());

    // Since b holds the same buffer, the lock must move a to another one. Capacity 8 leaves room
    // for the writes at 3 and 4, and the NUL at 4 has to be in place before GetLength scans for
    // it.
    wchar_t* chars = a.Lock(8);
    ASSERT_NE(nullptr, chars);
    EXPECT_NE(a.GetChars(), b.GetChars()); // the shared buffer was copied for the writer
    EXPECT_EQ(nullptr, a.Lock());          // already locked
    chars[3] = L'd';
    chars[4] = 0;
    EXPECT_EQ(4, a.GetLength());

    // The pointer chars still leads into a's private buffer, so the later write of z must show in
    // a but in neither copy nor b.
    const WString copy(a); // of a locked string: its own buffer of the text
    EXPECT_EQ(L"abcd", Text(copy));
    chars[0] = L'z';
    EXPECT_EQ(L"abcd", Text(copy));
    EXPECT_EQ(L"abc", Text(b));

    EXPECT_EQ(0, a.Unlock());
    EXPECT_EQ(L"zbcd", Text(a));
    EXPECT_EQ(1, a.Unlock());
}

TEST(StringT, LockCapacities)
{
    WString a(L"abc");
    EXPECT_NE(nullptr, a.Lock(0));
    EXPECT_EQ(3, a.GetLength()); // capacity 4: the text and its NUL
    a.Unlock();
    // Capacity 2 holds one character and the NUL, so locking itself already cuts abc to a.
    a.Lock(2);
    EXPECT_EQ(L"a", Text(a));
    a.Unlock();

    WString empty(L"q");
    // A NUL in the first cell makes the scanned length 0, and Unlock then swaps the private buffer
    // for the shared empty one.
    empty.Lock(5)[0] = 0;
    EXPECT_EQ(0, empty.Unlock());
    EXPECT_EQ(WString().GetChars(), empty.GetChars());
}

TEST(StringT, AssignIntoLockedStringIsCutToItsCapacity)
{
    WString a;
    wchar_t* chars = a.Lock(4);
    // Three characters and a NUL fill the capacity of 4. The unchanged pointer shows that the one
    // handed out by Lock stays usable across an Assign.
    a.Assign(L"abcdefgh");
    EXPECT_EQ(chars, a.GetChars());
    EXPECT_EQ(L"abc", Text(a));
    a = WString(L"xy");
    EXPECT_EQ(L"xy", Text(a));
    a.Unlock();
    EXPECT_EQ(L"xy", Text(a));
}

TEST(StringT, MidLeftRight)
{
    const WString hello(L"hello");
    struct Case
    {
        std::int32_t start;
        std::int32_t count;
        const wchar_t* expected;
    } cases[] = {{-2, 5, L"lo"}, {1, -1, L"ello"}, {7, 1, L""}, {0, 0, L""}, {-9, 6, L"he"}, {4, 9, L"o"}};
    // A negative start may fall before the text, and the count is used up from there: -9 on five
    // characters means position -4, so a count of 6 ends at 2 and gives he. With -2 the start is
    // 3, and the count of 5 is cut to the two characters left.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Text(hello.Mid(c.start, c.count))) << c.start << "," << c.count;
    }
    EXPECT_EQ(L"he", Text(hello.Left(2)));
    EXPECT_EQ(L"llo", Text(hello.Right(3)));
    EXPECT_EQ(L"hello", Text(hello.Right(9)));
    EXPECT_EQ(L"llo", Text(hello.Mid(2)));
}

TEST(StringT, InsertDeleteAppend)
{
    WString ab(L"ab");
    // Index 3 lies beyond the length of 2 and is refused, while index 2, the length itself, is
    // valid and appends.
    EXPECT_EQ(VOSK_E_INVALIDARG, ab.Insert(3, WString(L"x")));
    EXPECT_EQ(L"ab", Text(ab));
    WString end(ab);
    EXPECT_EQ(0, end.Insert(2, WString(L"x")));
    EXPECT_EQ(L"abx", Text(end));
    WString front(ab);
    front.Insert(0, WString(L"x"));
    EXPECT_EQ(L"xab", Text(front));
    WString middle(ab);
    middle.Insert(1, L"xyz", 2);
    EXPECT_EQ(L"axyb", Text(middle));
    // For narrow text the count is in bytes: the two taken here form the single character U+00E9,
    // and the exclamation mark is left out.
    middle.Insert(0, "\xC3\xA9!", 2);
    // The literal is split because a hex escape takes in every hex digit after it, and the a would
    // otherwise become part of the number.
    EXPECT_EQ(L"\x00E9"
              L"axyb",
              Text(middle));

    // The text has five characters. A range that runs past the end, such as 3 + 3, is refused
    // whole and not clipped as Mid would do.
    EXPECT_FALSE(middle.Delete(5, 1));
    EXPECT_FALSE(middle.Delete(3, 3));
    EXPECT_TRUE(middle.Delete(1, 2));
    EXPECT_EQ(L"\x00E9yb", Text(middle));

    WString s(L"a");
    s.AppendChar(L'b').AppendChar('c').AppendChar('\xC3');
    EXPECT_EQ(L"abc", Text(s));
    // Source and target are the same string here, so the old text must stay readable until the
    // doubled one is built.
    s.Append(s);
    EXPECT_EQ(L"abcabc", Text(s));
    EXPECT_EQ(L"abcabcd", Text(s + WString(L"d")));
}

TEST(StringT, SearchAndCompare)
{
    const WString s(L"one,two");
    EXPECT_EQ(4, s.Find(WString(L"two")));
    EXPECT_EQ(0, s.Find(WString()));
    EXPECT_EQ(-1, s.Find(WString(L"three")));
    EXPECT_EQ(3, s.FindOneOf(WString(L",w"), 0));
    // The search starts after the comma at 3, yet the result still counts from the beginning of
    // the text.
    EXPECT_EQ(5, s.FindOneOf(WString(L",w"), 4));
    EXPECT_EQ(5, s.ReverseFind('w'));
    EXPECT_EQ(-1, s.ReverseFind('z'));

    EXPECT_TRUE(s == "one,two");
    EXPECT_TRUE(s != "one");
    EXPECT_TRUE(WString().Equals(nullptr));
    EXPECT_FALSE(s.Equals(L"one,tw"));
    EXPECT_TRUE(WString(L"ab") < WString(L"abc"));
    EXPECT_TRUE(WString(L"Z") < WString(L"a"));
    // Order goes by unit and not by code point: 0xD83D introduces characters above U+FFFF but
    // still sorts below 0xFFFD.
    const wchar_t high[] = {0xD83D, 0}; // units compare as unsigned 16-bit numbers
    EXPECT_TRUE(WString(high) < WString(L"\xFFFD"));
    EXPECT_FALSE(s < s);
    EXPECT_EQ(L"ONE,TWO", Text(s.ToUpper()));
    EXPECT_EQ(L"one,two", Text(WString(L"OnE,TwO").ToLower()));
}

TEST(StringT, TrimAndReplace)
{
    // TrimLeft leaves a text of blanks alone, but Trim reduces the same text to nothing.
    EXPECT_EQ(L"   ", Text(WString(L"   ").TrimLeft()));
    EXPECT_EQ(L"", Text(WString(L"   ").Trim()));
    EXPECT_EQ(L"a", Text(WString(L"a \t").TrimRight()));
    EXPECT_EQ(L"a b", Text(WString(L"\r\n a b \n").Trim()));
    WString s(L"a-b_c");
    WString shared(s);
    // The buffer is shared with the second string at this point, so the replacement must not write
    // into it directly.
    s.ReplaceChars(L"-_", L' ');
    EXPECT_EQ(L"a b c", Text(s));
    EXPECT_EQ(L"a-b_c", Text(shared));
    // A replacement of 0 doesn't delete the matched characters; the blanks stay.
    s.ReplaceChars(L" ", 0);
    EXPECT_EQ(L"a b c", Text(s));
}

TEST(StringT, Split)
{
    struct Case
    {
        const wchar_t* text;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a,,b", {L"a", L"", L"b"}}, {L"a,", {L"a"}}, {L",a", {L"", L"a"}}, {L"abc", {L"abc"}}, {L"", {L""}},
    };
    for (const Case& c : cases)
    {
        Array<WString> pieces;
        // The leftover piece proves that Split clears the array first; otherwise every count would
        // be one too high.
        pieces.Add(WString(L"stale"));
        EXPECT_EQ(static_cast<std::int32_t>(c.pieces.size()), WString(c.text).Split(L",", pieces)) << c.text;
        std::vector<std::wstring> texts;
        for (std::int32_t i = 0; i < pieces.GetCount(); ++i)
        {
            texts.push_back(Text(pieces.GetAt(i)));
        }
        EXPECT_EQ(c.pieces, texts) << c.text;
    }
}

TEST(StringT, Utf8Conversions)
{
    // U+1F600 takes two UTF-16 units but four UTF-8 bytes, hence 5 bytes with the x.
    const WString smile(std::wstring{L'x', 0xD83D, 0xDE00}.c_str());
    const NString utf8 = smile.ToUTF8();
    EXPECT_STREQ("x\xF0\x9F\x98\x80", utf8.GetChars());
    EXPECT_EQ(5, utf8.GetLength());
    EXPECT_EQ(std::wstring(L"x\xD83D\xDE00"), Text(WString(utf8)));

    // A high surrogate without its partner is no error: it is written as a three-byte sequence,
    // which strict UTF-8 decoders reject.
    const wchar_t loneHigh[] = {L'a', 0xD800, L'b', 0};
    NString lenient;
    EXPECT_EQ(VOSK_S_OK, lenient.AssignUTF16(loneHigh, -1));
    EXPECT_STREQ("a\xED\xA0\x80"
                 "b",
                 lenient.GetChars());

    WString bad;
    // The bytes C0 80 are an overlong form of NUL and not valid UTF-8. Conversion stops there,
    // keeping ok and dropping the rest.
    EXPECT_EQ(VOSK_E_FAIL, bad.AssignUTF8("ok\xC0\x80rest", -1));
    EXPECT_EQ(L"ok", Text(bad));

    WString run;
    const std::uint8_t bytes[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(VOSK_S_OK, run.AssignUTF8(bytes, 4));
    EXPECT_EQ(L"ab", Text(run));
    run.AssignUTF8(bytes, 0);
    EXPECT_TRUE(run.IsEmpty());

    EXPECT_TRUE(NString(WString(L"abc")) == L"abc");
    EXPECT_TRUE(NString() == L"");
    EXPECT_TRUE(NString(WString(L"abc")).Mid(1, 1).Equals("b"));
}

TEST(StringT, NarrowStringFromABuffer)
{
    RCPtr<LIBuffer> buffer = LNarrowStringBuffer::Create(8);
    // Of the eight bytes only abc and its NUL belong to the text, so the string needs a buffer of
    // 4 while this one keeps its size.
    std::memcpy(buffer->GetData(), "abc\0zzzz", 8);
    const NString text{ConstRCPtr<LIBuffer>(buffer)};
    EXPECT_STREQ("abc", text.GetChars());
    EXPECT_EQ(3, text.GetLength());
    EXPECT_EQ(8u, buffer->GetSize()); // shared with this holder: copied, not trimmed in place

    // With no NUL in the buffer, the string has to supply the terminator that the comparison below
    // relies on.
    RCPtr<LIBuffer> noNul = LNarrowStringBuffer::Create(2);
    std::memcpy(noNul->GetData(), "hi", 2);
    const NString whole{ConstRCPtr<LIBuffer>(noNul)};
    EXPECT_STREQ("hi", whole.GetChars());
}

// Nothing is read of a text assigned with no units to take: an empty block's pointer may point past its end.
TEST(StringT, AssigningNoUnitsReadsNothing)
{
    // The pointer one past the only cell may be formed but not read. The expectations alone would
    // not reveal a stray read; a memory checker such as AddressSanitizer would.
    const auto wide = std::make_unique<wchar_t[]>(1);
    WString fromWide{L"x"};
    EXPECT_EQ(fromWide.Assign(wide.get() + 1, 0), 0);
    EXPECT_EQ(fromWide.GetLength(), 0);

    const auto narrow = std::make_unique<char[]>(1);
    NString fromNarrow{"x"};
    EXPECT_EQ(fromNarrow.Assign(narrow.get() + 1, 0), 0);
    EXPECT_EQ(fromNarrow.GetLength(), 0);
}

TEST(StringT, FormatWithWindowsConventions)
{
    // Argument types must match the Windows widths: l stays at 32 bits even where long is wider,
    // and I64 needs a 64-bit argument.
    struct Case
    {
        WString text;
        const wchar_t* expected;
    } cases[] = {
        {WString::Format(L"%s=%d", L"x", -5), L"x=-5"},
        {WString::Format(L"%S|%hs|%ls", "n\xC3\xA9", "h", L"w"), L"n\x00E9|h|w"},
        {WString::Format(L"%I32d %I32u", -1, 4294967295u), L"-1 4294967295"},
        {WString::Format(L"%I64X %I64d", 255ull, -5000000000ll), L"FF -5000000000"},
        {WString::Format(L"%ld %lu %lx", 7, 4294967295u, 255u), L"7 4294967295 ff"},
        {WString::Format(L"%5.2f|%-4d|%04d|%lf", 3.14159, 7, 42, 1.5), L" 3.14|7   |0042|1.500000"},
        {WString::Format(L"%c%C%%", L'\x00E9', 'A'), L"\x00E9"
                                                     L"A%"},
        {WString::Format(L"%.2s|%3s", L"abcdef", L"x"), L"ab|  x"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Text(c.text));
    }
}

TEST(StringT, FormatBeyondItsBufferIsCut)
{
    const std::wstring longText(20000, L'q');
    const WString text = WString::Format(L"%s!", longText.c_str());
    EXPECT_EQ(16383, text.GetLength());
}

TEST(StringT, NumbersFromText)
{
    EXPECT_EQ(123, WString(L"  +123abc").ToInt32());
    EXPECT_EQ(-42, WString(L"-42").ToInt32());
    // Text without a leading number gives 0, which a caller can't tell from a real zero.
    EXPECT_EQ(0, WString(L"x1").ToInt32());
    // Too large a value stops at the 32-bit maximum and does not wrap.
    EXPECT_EQ(2147483647, WString(L"99999999999").ToInt32());
    // The exponent e0 still belongs to the number; parsing ends at the x.
    EXPECT_DOUBLE_EQ(2.5, WString(L" 2.5e0x").ToDouble());
    EXPECT_DOUBLE_EQ(0.0, WString(L"abc").ToDouble());
}

TEST(StringT, NumberTexts)
{
    // Short values are padded with zeros after the point but get none before it, so 5 with 2
    // digits is .05. The smallest 32-bit value is included because its negation does not fit the
    // type.
    struct Case
    {
        WString text;
        const wchar_t* expected;
    } cases[] = {
        {IntToDecimalString(12345, 2), L"123.45"},
        {IntToDecimalString(5, 2), L".05"},
        {IntToDecimalString(7, 0), L"7"},
        {IntToDecimalString(-5, 2), L"-.05"},
        {IntToDecimalString(-12345, 2), L"-123.45"},
        {IntToDecimalString(-2147483647 - 1, 3), L"-2147483.648"},
        {IntToDecimalString(-7, 0), L"-7"},
        {UIntToDecimalString(4294967295u, 4), L"429496.7295"},
        {DoubleToString(1.5, 2), L"1.50"},
        {DoubleToString(1.5, -1), L"1.500000"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Text(c.text));
    }
}

} // namespace
} // namespace Vosk

namespace Vosk
{
namespace
{

TEST(StringArray, FindByTextOrIdentity)
{
    StringArrayT<wchar_t, char> names;
    const StringT<wchar_t, char> idle(L"NID_IDLE");
    names.Add(StringT<wchar_t, char>(L"NID_QUIT"));
    names.Add(idle);
    names.Add(StringT<wchar_t, char>(L"nid_idle"));

    EXPECT_EQ(1, names.Find(StringT<wchar_t, char>(L"NID_IDLE"), true));
    // Starting at 2 skips the match at 1, and the lower-case entry at 2 fails the case-sensitive
    // comparison.
    EXPECT_EQ(-1, names.Find(StringT<wchar_t, char>(L"NID_IDLE"), true, 2));
    EXPECT_EQ(2, names.Find(StringT<wchar_t, char>(L"Nid_Idle"), false, 2));
    EXPECT_EQ(-1, names.Find(idle, true, 3));
    const StringArrayT<wchar_t, char> none;
    EXPECT_EQ(-1, none.Find(idle, true));

    // Identity means the same buffer: the array's element shares that of idle, whereas equalText
    // has the same letters in a buffer of its own.
    EXPECT_EQ(1, names.FindIdentical(idle.GetChars()));
    const StringT<wchar_t, char> equalText(L"NID_IDLE");
    EXPECT_EQ(-1, names.FindIdentical(equalText.GetChars()));
}

} // namespace
} // namespace Vosk
