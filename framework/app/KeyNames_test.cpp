/*
 * Checks the lazy filling of the key-name tables and what they then hold. It is a single test
 * because the tables fill once per process and nothing empties them, so the state before the fill
 * can be seen only once. The order matters: display lookup first, then the first name lookup, then
 * the contents.
 */
#include "app/KeyNames.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

TEST(KeyNames, TheFirstNameLookupFillsBothTables)
{
    if (!KeyNameTable.empty())
    {
        // ctest runs each test in a process of its own; a whole-binary run may have looked names up already.
        GTEST_SKIP() << "the tables were filled by an earlier test in this process";
    }
    EXPECT_TRUE(GetKeyDisplayName(0x41).IsEmpty()) << "display names need a name lookup first";
    // The failed display lookup must neither fill the table nor leave an entry behind.
    EXPECT_TRUE(KeyDisplayNameTable.empty());

    EXPECT_EQ(GetKeyCodeFromName(WString(L"VKEY_BACK")), 8);
    EXPECT_FALSE(KeyDisplayNameTable.empty());

    // The rows take both ends of the built ranges, names that share a code, and keys without a
    // display name.
    const struct
    {
        const wchar_t* name;
        std::int32_t code;
        const wchar_t* display;
    } cases[] = {
        {L"VKEY_5", 0x35, L"5"},
        {L"VKEY_A", 0x41, L"A"},
        {L"VKEY_Z", 0x5A, L"Z"},
        {L"VKEY_NUMPAD9", 0x69, L"Numpad 9"},
        {L"VKEY_F1", 0x70, L"F1"},
        {L"VKEY_F24", 0x87, L"F24"},
        {L"VKEY_VOLUME_UP", 0xAF, L"Volume Up"},
        {L"VKEY_LAUNCH_APP2", 0xB7, L"Launch App 2"},
        {L"VKEY_HANGUL", 0x15, L"Kana"},
        {L"VKEY_HANGEUL", 0x15, L"Kana"},
        {L"VKEY_PAGEDN", 0x22, L"Page Down"},
        {L"VKEY_OEM_FJ_JISHO", 0x92, L"NEC Equal"},
        {L"VKEY_TAB", 0x09, L""},
        {L"VKEY_BACK", 0x08, L""},
        {L"VKEY_RETURN", 0x0D, L"Return"},
        {L"VKEY_CONTROL", 0x11, L"Control"},
        {L"VKEY_MENU", 0x12, L"Menu"},
        {L"VKEY_KANJI", 0x19, L"Hanja"},
        {L"VKEY_PAGEUP", 0x21, L"Page Up"},
        {L"VKEY_DELETE", 0x2E, L"Del"},
        {L"VKEY_NUMPAD0", 0x60, L"Numpad 0"},
        {L"VKEY_MULTIPLY", 0x6A, L"*"},
        {L"VKEY_RMENU", 0xA5, L"Right Menu"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetKeyCodeFromName(WString(c.name)), c.code) << WString(c.name).ToUTF8().GetChars();
        EXPECT_EQ(GetKeyDisplayName(c.code), WString(c.display)) << c.code;
    }

    EXPECT_EQ(GetKeyCodeFromName(WString(L"vkey_back")), 0) << "names match exactly";
    EXPECT_EQ(GetKeyCodeFromName(WString(L"VKEY_")), 0);
    EXPECT_EQ(GetKeyCodeFromName(WString()), 0);
    // 10 digits, 10 number-pad digits, 26 letters, 24 function keys and 79 listed names make 149.
    // The failed lookups above must not have added any.
    EXPECT_EQ(KeyNameTable.size(), 149u);
    // The same 70 built keys plus 73 listed display texts; names that share a code count once
    // here.
    EXPECT_EQ(KeyDisplayNameTable.size(), 143u) << "every named key but Back and Tab";
    EXPECT_EQ(GetKeyCodeFromName(WString(L"VKEY_PRIOR")), 0) << "page keys have names of their own";
    EXPECT_TRUE(GetKeyDisplayName(0).IsEmpty());
    EXPECT_TRUE(GetKeyDisplayName(-1).IsEmpty());
}

} // namespace
} // namespace Vosk
