#include "app/KeyCode.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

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
        EXPECT_EQ(KeyCode::Parse(WString(c.text)).code, c.code) << WString(c.text).ToUTF8().GetChars();
    }
    EXPECT_EQ(KeyCode::Parse(WString(L"Ctrl+VKEY_F5")).sides, 0u);
}

TEST(KeyCode, BuildsKeysWithTheirSides)
{
    const KeyCode leftShiftA = KeyCode::FromKey(65, true, 1, 0x18);
    EXPECT_EQ(leftShiftA.code, (65u << 16) | 0x20000000 | 0x2000000);
    EXPECT_EQ(leftShiftA.sides, 0x1u);
    EXPECT_EQ(leftShiftA.repeat, 1);
    EXPECT_EQ(KeyCode::FromKey(18, false, 0, 0x140).sides, 0x20u) << "right Alt";
    EXPECT_EQ(KeyCode::FromChar(97, 0x5).code, 97u | 0x1000000);
    EXPECT_EQ(KeyCode::FromChar(97, 0x5).sides, 0x8u) << "right Ctrl";
    EXPECT_TRUE(KeyCode::IsKeyDown(leftShiftA.code));
    EXPECT_FALSE(KeyCode::IsKeyDown(KeyCode::FromKey(65, false, 0, 0).code));
    EXPECT_FALSE(KeyCode::IsKeyDown(KeyCode::FromChar(65, 0).code));
}

TEST(KeyCode, ComparesCharactersLooselyAndVirtualKeysExactly)
{
    const KeyCode bound = KeyCode::Parse(WString(L"[65]"));
    EXPECT_TRUE(bound == KeyCode::FromChar(65, 0x1));
    EXPECT_TRUE(bound == KeyCode::FromChar(65, 0x8));
    EXPECT_FALSE(bound == KeyCode::FromChar(65, 0x40));
    const KeyCode f5 = KeyCode::Parse(WString(L"Ctrl+VKEY_F5"));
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
    EXPECT_EQ(KeyCode::ToDisplayString(KeyCode::FromChar(L'%', 0x40).code), WString(L"Alt+%"));
    EXPECT_EQ(KeyCode::ToDisplayString(200), WString());
    EXPECT_EQ(KeyCode::ToDisplayString(KeyCode().code), WString());
    EXPECT_EQ(KeyCode::DisplayNameOfKey(116), WString(L"F5"));
    EXPECT_EQ(KeyCode::DisplayNameOfKey(9), WString());
}

} // namespace
} // namespace Vosk
