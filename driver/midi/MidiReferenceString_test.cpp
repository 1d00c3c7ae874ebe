/*
 * Checks how BuildMidiReferenceString turns a port name into a string: letters come out in upper
 * case, a no-break space becomes an underscore, and blanks, hyphens and parentheses are dropped.
 */
#include "midi/MidiFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::wstring ReferenceOf(const WCHAR* name)
{
    // Holds 32 characters and the terminating null.
    WCHAR buffer[33];
    BuildMidiReferenceString(name, buffer);
    return buffer;
}

TEST(MidiReferenceString, KeepsUpperCaseLettersDigitsAndUnderscores)
{
    EXPECT_EQ(ReferenceOf(L"Corvid Tessel"), L"CORVIDTESSEL");
    EXPECT_EQ(ReferenceOf(L"midi-port 2 (a)"), L"MIDIPORT2A");
    EXPECT_EQ(ReferenceOf(L"Port\u00A0One_2"), L"PORT_ONE_2");
    EXPECT_EQ(ReferenceOf(L""), L"");
    // Only the first 32 characters are looked at.
    EXPECT_EQ(ReferenceOf(L"abcdefghijklmnopqrstuvwxyz0123456789"), L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

} // namespace
