/*
 * Checks the string routines of ntstrsafe.h on three sides: the text each conversion yields, what
 * is left in a buffer that is too small, and the status for arguments that are refused. Successful
 * formatting is table-driven, with one test walking rows that pair a call with its expected text.
 * The other two tests reuse one buffer over several calls, so their statements depend on order: a
 * later check often relies on what the previous call left behind.
 */
#include <ntstrsafe.h>
#include <wdm.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

// The call sits behind a function pointer because every row has its own variadic argument list.
// Lambdas convert to this pointer type only while they capture nothing.
struct FormatCase
{
    const char* what;
    const wchar_t* expected;
    NTSTATUS (*format)(WCHAR* buffer, size_t cb);
};

// Length covers three of the six characters, so a formatter that ignored it and ran on to the
// terminator would print abcdef instead of abc.
const UNICODE_STRING kCounted = {3 * sizeof(WCHAR), 3 * sizeof(WCHAR), const_cast<PWSTR>(L"abcdef")};

// Expected texts must fit 128 WCHARs with the terminator. In these wide formats %s takes a wide
// string and %S a narrow one. Star arguments are consumed before the string: width 4 and precision
// 2 turn abc into two spaces and ab. %hu keeps the low 16 bits, so 0x1FFFF prints as 65535.
const FormatCase kFormatCases[] = {
    {"wide strings", L"Veltra Corvid Tessel Out 1-2",
     [](WCHAR* b, size_t cb)
     { return RtlStringCbPrintfW(b, cb, L"%s %ws Out %d-%d", L"Veltra", L"Corvid Tessel", 1, 2); }},
    {"narrow strings", L"[Tessel|abc]",
     [](WCHAR* b, size_t cb) { return RtlStringCbPrintfW(b, cb, L"[%S|%hs]", "Tessel", "abc"); }},
    {"port key name", L"\\Registry\\Machine\\X\\010203046D3E00001B5C0000DECAFBAD",
     [](WCHAR* b, size_t cb)
     {
         // The zero padding keeps two digits per byte: 0x6D, 0x3E, 0, 0 must give 6D3E0000, not
         // 6D3E00.
         return RtlStringCbPrintfW(b, cb, L"%ws\\01020304%02X%02X%02X%02X%02X%02X%02X%02XDECAFBAD",
                                   L"\\Registry\\Machine\\X", 0x6D, 0x3E, 0, 0, 0x1B, 0x5C, 0, 0);
     }},
    {"topology address", L"0.20.0.3.1.0.0.0.0",
     [](WCHAR* b, size_t cb)
     { return RtlStringCbPrintfW(b, cb, L"%d.%d.%d.%d.%d.%d.%d.%d.%d", 0, 20, 0, 3, 1, 0, 0, 0, 0); }},
    {"signed and unsigned", L"-42 4000000000 -2147483648",
     [](WCHAR* b, size_t cb) { return RtlStringCbPrintfW(b, cb, L"%d %u %d", -42, 4000000000u, INT32_MIN); }},
    {"hex", L"beef BEEF 0xbeef 000000ff",
     [](WCHAR* b, size_t cb)
     { return RtlStringCbPrintfW(b, cb, L"%x %X %#x %08x", 0xBEEF, 0xBEEF, 0xBEEF, 0xFF); }},
    {"widths and flags", L"[   42][42   ][+42][ 42][-0042][007]",
     [](WCHAR* b, size_t cb)
     { return RtlStringCbPrintfW(b, cb, L"[%5d][%-5d][%+d][% d][%05d][%.3d]", 42, 42, 42, 42, -42, 7); }},
    {"star width and precision", L"[  ab][xy   ]",
     [](WCHAR* b, size_t cb) { return RtlStringCbPrintfW(b, cb, L"[%*.*s][%-5ws]", 4, 2, L"abc", L"xy"); }},
    {"sizes", L"-9000000000 4294967296 65535 -1",
     [](WCHAR* b, size_t cb)
     { return RtlStringCbPrintfW(b, cb, L"%lld %I64u %hu %ld", -9000000000LL, 4294967296ULL, 0x1FFFF, -1); }},
    {"pointer-sized", L"18446744073709551615",
     [](WCHAR* b, size_t cb) { return RtlStringCbPrintfW(b, cb, L"%Iu", SIZE_MAX); }},
    {"pointer", L"00000000DEADBEEF",
     [](WCHAR* b, size_t cb)
     { return RtlStringCbPrintfW(b, cb, L"%p", reinterpret_cast<void*>(0xDEADBEEF)); }},
    {"characters and percent", L"a b 100%",
     [](WCHAR* b, size_t cb) { return RtlStringCbPrintfW(b, cb, L"%c %C 100%%", L'a', 'b'); }},
    {"counted string", L"<abc>",
     [](WCHAR* b, size_t cb) { return RtlStringCbPrintfW(b, cb, L"<%wZ>", &kCounted); }},
    {"null string", L"(null)",
     [](WCHAR* b, size_t cb)
     { return RtlStringCbPrintfW(b, cb, L"%ws", static_cast<const WCHAR*>(nullptr)); }},
    {"utf-16 units pass through", L"\xD83C\xDFB5!",
     [](WCHAR* b, size_t cb) { return RtlStringCbPrintfW(b, cb, L"%ws!", L"\xD83C\xDFB5"); }},
};

TEST(NtStrSafe, FormatsAsWindowsDoes)
{
    for (const auto& c : kFormatCases)
    {
        WCHAR buffer[128];
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and c.what names
        // the row that failed.
        EXPECT_EQ(c.format(buffer, sizeof(buffer)), STATUS_SUCCESS) << c.what;
        EXPECT_EQ(std::wstring(buffer), c.expected) << c.what;
    }
}

TEST(NtStrSafe, CutsToFitAndReportsOverflow)
{
    WCHAR name[32]; // 31 characters and the terminator, as the endpoint name field
    EXPECT_EQ(
        RtlStringCbPrintfW(name, sizeof(name), L"%s %s Stereo Out %d-%d", L"Veltra", L"Corvid Tessel", 1, 2),
        STATUS_BUFFER_OVERFLOW);
    // The full text has 35 characters, so the final four, " 1-2", are dropped and the 31 that fit
    // stay terminated.
    EXPECT_EQ(std::wstring(name), L"Veltra Corvid Tessel Stereo Out");
    EXPECT_EQ(RtlStringCbPrintfW(name, sizeof(name), L"%s %s Out %d-%d", L"Veltra", L"Corvid Tessel", 1, 2),
              STATUS_SUCCESS);

    WCHAR small[4];
    EXPECT_EQ(RtlStringCchCopyW(small, 4, L"abcdef"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::wstring(small), L"abc");
    EXPECT_EQ(RtlStringCchCopyW(small, 4, L"ab"), STATUS_SUCCESS);
    // The buffer already holds ab, which leaves room for one character before the terminator: c is
    // appended and d is lost.
    EXPECT_EQ(RtlStringCchCatW(small, 4, L"cd"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::wstring(small), L"abc");
    EXPECT_EQ(RtlStringCbCatW(small, sizeof(small), L""), STATUS_SUCCESS);
}

TEST(NtStrSafe, RejectsInvalidBuffersAndFormats)
{
    // Filled without a terminator on purpose: the x values reveal unwanted writes, and the
    // concatenation below needs an unterminated destination.
    WCHAR buffer[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', L'x'};
    EXPECT_EQ(RtlStringCbPrintfW(buffer, 0, L"a"), STATUS_INVALID_PARAMETER);
    // One byte is less than a WCHAR, so there is not even room for a terminator.
    EXPECT_EQ(RtlStringCbPrintfW(buffer, sizeof(WCHAR) - 1, L"a"), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer[0], L'x');
    EXPECT_EQ(RtlStringCchCatW(buffer, 8, L"a"), STATUS_INVALID_PARAMETER) << "no terminator in the buffer";
    EXPECT_EQ(RtlStringCchPrintfW(buffer, 8, L"%f", 1.0), STATUS_INVALID_PARAMETER);
    // Unlike a bad size, a refused conversion leaves an empty string in the buffer, so the
    // unterminated case has to be checked before this point.
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(RtlStringCchPrintfW(buffer, 8, L"%n", nullptr), STATUS_INVALID_PARAMETER);

    // Starts at a value no call here yields, so the checks prove that the length was written.
    size_t length = 99;
    EXPECT_EQ(RtlStringCbLengthW(L"abc", 4 * sizeof(WCHAR), &length), STATUS_SUCCESS);
    EXPECT_EQ(length, 3 * sizeof(WCHAR));
    // The limit includes the terminator: abc needs 4, and with 3 no terminator is found within
    // range.
    EXPECT_EQ(RtlStringCchLengthW(L"abc", 3, &length), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(length, 0u);
}

} // namespace
