/*
 * Checks key codes through parsing, building, comparing and printing. The first two tests run
 * tables of inputs against expected code words, written as sums of their bits so that each part
 * can be seen. The other two build keys by both routes, from text and from flags, and check that
 * they compare and print as intended. Printing names needs the process-wide name tables, so that
 * test looks a name up first.
 */
#include "app/KeyCode.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Covers the three routes through Parse: a named key, a bracketed number and a last character. The
// rows also fix the fallbacks: unknown names, empty texts and an unclosed bracket give KeyDown
// alone, while empty brackets give character 0.
TEST(KeyCode, ParsesAcceleratorTexts)
{
    const struct
    {
        const wchar_t* text;
        std::uint32_t code;
    } cases[] = {
        {L"Ctrl+Shift+VKEY_F5", (116u << 16) + 0x20000000 + 0x1000000 + 0x2000000},
        {L"alt+command+vkey_f5", (116u << 16) + 0x20000000 + 0x4000000 + 0x8000000},
        {L"VKEY_NOSUCHKEY", 0x20000000},
        {L"VKEY_F5 Ctrl", 0x20000000 + 0x1000000}, // the name must end the text
        {L"Ctrl+S", 83},                           // a character keeps only Alt
        {L"[13]", 13},
        {L"Alt+[65]", 65 + 0x4000000},
        {L"[70000]", 70000 & 0xFFFF}, // truncated to 16 bits
        {L"[ -1 ]", 0xFFFF},          // read as _wtoi reads: blanks, a sign, digits
        {L"[12abc]", 12},
        {L"[99999999999]", 0xFFFF}, // saturates at the 32-bit range first
        {L"[]", 0},
        {L"]9[", 0},          // nothing between the first "[" and the first "]"
        {L"[13", 0x20000000}, // no closing bracket: the default code
        {L"", 0x20000000},
    };
    for (const auto& c : cases)
    {
        // The text is printed on failure, since the rows share this one check.
        EXPECT_EQ(KeyCode::Parse(WString(c.text)).code, c.code) << WString(c.text).ToUTF8().GetChars();
    }
    // Ctrl in a text sets only the general flag, 0x1, which completes neither Ctrl side pair.
    EXPECT_EQ(KeyCode::Parse(WString(L"Ctrl+VKEY_F5")).sides, 0u);
}

// Runs each flag set through a key press, a release and a character, so that all three must agree
// on modifier bits. The rows take each modifier without a side, then with either side; the last
// one sets every flag at once.
TEST(KeyCode, BuildsKeysWithTheirModifiersAndSides)
{
    const struct
    {
        std::uint32_t flags;
        std::uint32_t modifierBits;
        std::uint32_t sides;
    } cases[] = {
        {0x1, 0x1000000, 0},
        {0x3, 0x1000000, 0x4},
        {0x5, 0x1000000, 0x8}, // Ctrl
        {0x8, 0x2000000, 0},
        {0x18, 0x2000000, 0x1},
        {0x28, 0x2000000, 0x2}, // Shift
        {0x40, 0x4000000, 0},
        {0xC0, 0x4000000, 0x10},
        {0x140, 0x4000000, 0x20}, // Alt
        {0x200, 0x8000000, 0},
        {0x600, 0x8000000, 0x40},
        {0xA00, 0x8000000, 0x80}, // Cmd
        {0x2, 0, 0},              // a side alone
        {0xFFF, 0xF000000, 0xFF},
    };
    for (const auto& c : cases)
    {
        const KeyCode down = KeyCode::FromKey(65, true, 1, c.flags);
        EXPECT_EQ(down.code, (65u << 16) | 0x20000000 | c.modifierBits) << std::hex << c.flags;
        EXPECT_EQ(down.sides, c.sides) << std::hex << c.flags;
        EXPECT_EQ(down.repeat, 1);
        // A release differs from the press only by the missing KeyDown bit.
        EXPECT_EQ(KeyCode::FromKey(65, false, 1, c.flags).code, (65u << 16) | c.modifierBits);
        const KeyCode character = KeyCode::FromChar(97, c.flags);
        EXPECT_EQ(character.code, 97u | c.modifierBits) << std::hex << c.flags;
        EXPECT_EQ(character.sides, c.sides);
        EXPECT_EQ(character.repeat, 0);
    }
    EXPECT_TRUE(KeyCode::IsKeyDown(KeyCode::FromKey(65, true, 0, 0).code));
    EXPECT_FALSE(KeyCode::IsKeyDown(KeyCode::FromKey(65, false, 0, 0).code));
    // 65 lies in the character field here, so the virtual-key field is 0 and the test for a held
    // key fails.
    EXPECT_FALSE(KeyCode::IsKeyDown(KeyCode::FromChar(65, 0).code));
    EXPECT_FALSE(KeyCode::IsKeyDown(KeyCode().code)) << "the empty key";
    EXPECT_EQ(KeyCode().code, 0x80000000u);
}

// The bound keys come from text and the others from flags, as when a binding is matched against a
// stroke.
TEST(KeyCode, ComparesCharactersLooselyAndVirtualKeysExactly)
{
    const KeyCode bound = KeyCode::Parse(WString(L"[65]"));
    EXPECT_TRUE(bound == KeyCode::FromChar(65, 0x1));
    EXPECT_TRUE(bound == KeyCode::FromChar(65, 0x8));
    // Alt stays in the loose comparison: 65 and 65 + 0x4000000 differ.
    EXPECT_FALSE(bound == KeyCode::FromChar(65, 0x40));
    const KeyCode f5 = KeyCode::Parse(WString(L"Ctrl+VKEY_F5"));
    // Flags 0x3 also set a side bit, which the comparison leaves out.
    EXPECT_TRUE(f5 == KeyCode::FromKey(116, true, 0, 0x3));
    EXPECT_FALSE(f5 == KeyCode::FromKey(116, false, 1, 0x1)) << "a release never matches";
    EXPECT_FALSE(f5 == KeyCode::FromKey(116, true, 0, 0));
}

TEST(KeyCode, PrintsMenuTexts)
{
    KeyCode::VirtualKeyFromName(WString(L"VKEY_F5")); // fills the tables, as the start-up's exit key does
    EXPECT_EQ(KeyCode::ToDisplayString(KeyCode::Parse(WString(L"Ctrl+Shift+VKEY_F5")).code),
              WString(L"Ctrl+Shift+F5"));
    EXPECT_EQ(KeyCode::ToDisplayString(KeyCode::FromKey(9, true, 0, 0x1).code), WString(L"Ctrl+"))
        << "Tab has no display name";
    EXPECT_EQ(KeyCode::ToDisplayString(19), WString(L"Ctrl+S"));
    EXPECT_EQ(KeyCode::ToDisplayString(19 | KeyCode::Ctrl), WString(L"Ctrl+Ctrl+S"));
    // 37 lies within the printable range 33 to 126, so the sign is appended as it is.
    EXPECT_EQ(KeyCode::ToDisplayString(KeyCode::FromChar(L'%', 0x40).code), WString(L"Alt+%"));
    // 200 is above 126 and has no modifier bits, so nothing is appended.
    EXPECT_EQ(KeyCode::ToDisplayString(200), WString());
    EXPECT_EQ(KeyCode::ToDisplayString(KeyCode().code), WString());
    EXPECT_EQ(KeyCode::DisplayNameOfKey(116), WString(L"F5"));
    EXPECT_EQ(KeyCode::DisplayNameOfKey(9), WString());
}

} // namespace
} // namespace Vosk
