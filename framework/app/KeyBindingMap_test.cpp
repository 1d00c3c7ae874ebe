/*
 * Checks loading from a string table and adding keys one at a time, mainly by which names the map
 * holds afterwards. The keys are made from parsed texts, so the results also rest on
 * KeyCode::Parse and on how key codes compare.
 */
#include "app/KeyBindingMap.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

ConstRCPtr<LStringTable> Table(const LStringTable::Map& texts)
{
    return ConstRCPtr<LStringTable>(LStringTable::Create(texts));
}

TEST(KeyBindingMap, LoadsTheEntriesOfItsPrefix)
{
    KeyBindingMap map;
    EXPECT_EQ(map.LoadFromStringTable(ConstRCPtr<LStringTable>(), WString(L"GHK")), VOSK_E_INVALIDARG);
    const ConstRCPtr<LStringTable> table = Table({
        {L"GHK.NID_REFRESH", L"Ctrl+VKEY_F5"},
        {L"GHK.menu.NID_SAVE", L"Ctrl+VKEY_S"},
        {L"GHK.NID_RELOAD", L"Ctrl+VKEY_F5"}, // sorts after NID_REFRESH: dropped
        {L"GHKX.NID_OTHER", L"VKEY_F6"},
        {L"X.GHK.NID_OTHER", L"VKEY_F7"},
        {L"GHK.NID_MISSING_A", L"VKEY_NOSUCH"},
        {L"GHK.NID_MISSING_B", L"VKEY_NOSUCHTOO"},
        {L"GHK.NID_CHAR", L"[65]"},
        {L"GHK.NID_CHAR_TOO", L"[65]"},
    });
    // The result is 0 although some entries were not bound: a dropped binding is no error of the
    // load.
    EXPECT_EQ(map.LoadFromStringTable(table, WString(L"GHK")), 0);

    const KeyCode f5 = KeyCode::Parse(WString(L"Ctrl+VKEY_F5"));
    EXPECT_EQ(map.FindNotification(f5), WString(L"NID_REFRESH"));
    EXPECT_FALSE(map.HasNotification(L"NID_RELOAD"));
    EXPECT_TRUE(map.HasNotification(L"NID_SAVE")) << "the part after the last dot";
    // Neither entry counts: one has GHKX before its dot, the other has "GHK." at position 2 rather
    // than 0.
    EXPECT_FALSE(map.HasNotification(L"NID_OTHER"));
    EXPECT_TRUE(map.HasNotification(L"NID_MISSING_A"));
    EXPECT_FALSE(map.HasNotification(L"NID_MISSING_B")) << "key down with virtual key 0 is bound once";
    // The second argument of FromChar takes part in the match: with the same 65, 0x1 finds the
    // binding and 0x40 does not.
    EXPECT_EQ(map.FindNotification(KeyCode::FromChar(65, 0x1)), WString(L"NID_CHAR"));
    EXPECT_TRUE(map.FindNotification(KeyCode::FromChar(65, 0x40)).IsEmpty());
    EXPECT_FALSE(map.HasNotification(L"NID_CHAR_TOO"));
    // A name without keys gives the empty key code, whose code is this value.
    EXPECT_EQ(map.GetFirstKeyCode(L"NID_NONE").code, 0x80000000u);
    EXPECT_FALSE(map.HasNotification(L""));
}

TEST(KeyBindingMap, BindsSeveralKeysToOneNameButNoKeyTwice)
{
    KeyBindingMap map;
    const KeyCode f1 = KeyCode::Parse(WString(L"VKEY_F1"));
    const KeyCode f2 = KeyCode::Parse(WString(L"VKEY_F2"));
    EXPECT_EQ(map.AddBinding(f1, L"NID_HELP"), 0);
    EXPECT_EQ(map.AddBinding(f2, L"NID_HELP"), 0);
    // NID_HELP holds f1 already, so a different name is refused and the list checked below keeps
    // its two keys.
    EXPECT_EQ(map.AddBinding(f1, L"NID_OTHER"), VOSK_E_INVALIDARG);
    EXPECT_EQ(map.AddBinding(KeyCode::Parse(WString(L"VKEY_F3")), L""), VOSK_E_INVALIDARG);
    const Array<KeyCode> keys = map.GetKeyCodes(L"NID_HELP");
    ASSERT_EQ(keys.GetCount(), 2);
    // The keys come back in the order they were added, which is what makes f1 the first key.
    EXPECT_EQ(keys.GetAt(0).code, f1.code);
    EXPECT_EQ(keys.GetAt(1).code, f2.code);
    EXPECT_EQ(map.GetFirstKeyCode(L"NID_HELP").code, f1.code);
    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
}

} // namespace
} // namespace Vosk
