/*
 * Checks the counted-string, memory-compare and version routines that wdm.h declares. The string
 * test builds on one eight-character buffer throughout, so each step depends on what the step
 * before left in it. The version test changes a setting that other code reads and puts it back at
 * the end.
 */
#include <wdm.h>

#include <km/standin/OsVersion.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

// Length counts bytes and the buffer need not end in a terminator, so the size comes from Length
// alone.
std::wstring Text(const UNICODE_STRING& s)
{
    return std::wstring(s.Buffer, s.Length / sizeof(WCHAR));
}

TEST(RtlUnicodeString, InitCopyAppendAndCompare)
{
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, L"Line 1/2");
    EXPECT_EQ(source.Length, 8 * sizeof(WCHAR));
    // MaximumLength also counts the terminator: 8 characters give 16 and 18 bytes.
    EXPECT_EQ(source.MaximumLength, 9 * sizeof(WCHAR));
    RtlInitUnicodeString(&source, nullptr);
    EXPECT_EQ(source.Length, 0);
    EXPECT_EQ(source.Buffer, nullptr);

    WCHAR storage[8];
    UNICODE_STRING dest = {0, sizeof(storage), storage};
    RtlInitUnicodeString(&source, L"Capture\\Render");
    RtlCopyUnicodeString(&dest, &source); // cut to MaximumLength, no room for a terminator
    EXPECT_EQ(Text(dest), L"Capture\\");

    // Only the length is reset. The storage still holds the old text, so the zero found at index 3
    // must have been written by the append.
    dest.Length = 0;
    EXPECT_EQ(RtlAppendUnicodeToString(&dest, L"Mic"), STATUS_SUCCESS);
    EXPECT_EQ(storage[3], L'\0');
    UNICODE_STRING suffix;
    RtlInitUnicodeString(&suffix, L" In");
    EXPECT_EQ(RtlAppendUnicodeStringToString(&dest, &suffix), STATUS_SUCCESS);
    EXPECT_EQ(Text(dest), L"Mic In");
    // Six of the eight characters are in use, so three more do not fit and the append must change
    // nothing.
    EXPECT_EQ(RtlAppendUnicodeToString(&dest, L"put"), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(Text(dest), L"Mic In");

    UNICODE_STRING upper;
    RtlInitUnicodeString(&upper, L"MIC IN");
    EXPECT_TRUE(RtlEqualUnicodeString(&dest, &upper, TRUE));
    EXPECT_FALSE(RtlEqualUnicodeString(&dest, &upper, FALSE));
    // The first difference is 'i' against 'I', and the lower-case letter has the higher code.
    EXPECT_GT(RtlCompareUnicodeString(&dest, &upper, FALSE), 0);
    UNICODE_STRING prefix;
    RtlInitUnicodeString(&prefix, L"mic");
    EXPECT_GT(RtlCompareUnicodeString(&dest, &prefix, TRUE), 0);
}

TEST(RtlMemory, CompareCountsEqualLeadingBytes)
{
    const char a[] = "abcdef";
    const char b[] = "abcXef";
    // The result is the index of the first difference, not a sign as from memcmp.
    EXPECT_EQ(RtlCompareMemory(a, b, 6), 3u);
    EXPECT_EQ(RtlCompareMemory(a, a, 6), 6u);
}

TEST(RtlVersion, AnswersFromTheConfiguredVersion)
{
    uint32_t saved = tessel::km::OsVersion();
    tessel::km::SetOsVersion(NTDDI_WIN7);
    EXPECT_TRUE(RtlIsNtDdiVersionAvailable(NTDDI_VISTASP1));
    EXPECT_TRUE(RtlIsNtDdiVersionAvailable(NTDDI_WIN7));
    EXPECT_FALSE(RtlIsNtDdiVersionAvailable(NTDDI_WIN8));
    tessel::km::SetOsVersion(saved);
}

} // namespace
