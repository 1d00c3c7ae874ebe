#include "app/KeyNames.h"

namespace Vosk
{
namespace
{

struct NamedKey
{
    const wchar_t* name;
    std::int32_t code;
};

// Keys that are not letters, digits, function keys or number-pad digits. Several names may share a code.
constexpr NamedKey NamedKeys[] = {
    {L"VKEY_BACK", 0x08},
    {L"VKEY_TAB", 0x09},
    {L"VKEY_CLEAR", 0x0C},
    {L"VKEY_RETURN", 0x0D},
    {L"VKEY_SHIFT", 0x10},
    {L"VKEY_CONTROL", 0x11},
    {L"VKEY_MENU", 0x12},
    {L"VKEY_PAUSE", 0x13},
    {L"VKEY_CAPITAL", 0x14},
    {L"VKEY_KANA", 0x15},
    {L"VKEY_HANGUL", 0x15},
    {L"VKEY_JUNJA", 0x17},
    {L"VKEY_FINAL", 0x18},
    {L"VKEY_HANJA", 0x19},
    {L"VKEY_KANJI", 0x19},
    {L"VKEY_ESCAPE", 0x1B},
    {L"VKEY_CONVERT", 0x1C},
    {L"VKEY_NONCONVERT", 0x1D},
    {L"VKEY_ACCEPT", 0x1E},
    {L"VKEY_MODECHANGE", 0x1F},
    {L"VKEY_SPACE", 0x20},
    {L"VKEY_PRIOR", 0x21},
    {L"VKEY_NEXT", 0x22},
    {L"VKEY_END", 0x23},
    {L"VKEY_HOME", 0x24},
    {L"VKEY_LEFT", 0x25},
    {L"VKEY_UP", 0x26},
    {L"VKEY_RIGHT", 0x27},
    {L"VKEY_DOWN", 0x28},
    {L"VKEY_SELECT", 0x29},
    {L"VKEY_PRINT", 0x2A},
    {L"VKEY_EXECUTE", 0x2B},
    {L"VKEY_SNAPSHOT", 0x2C},
    {L"VKEY_INSERT", 0x2D},
    {L"VKEY_DELETE", 0x2E},
    {L"VKEY_HELP", 0x2F},
    {L"VKEY_LWIN", 0x5B},
    {L"VKEY_RWIN", 0x5C},
    {L"VKEY_APPS", 0x5D},
    {L"VKEY_SLEEP", 0x5F},
    {L"VKEY_MULTIPLY", 0x6A},
    {L"VKEY_ADD", 0x6B},
    {L"VKEY_SEPARATOR", 0x6C},
    {L"VKEY_SUBTRACT", 0x6D},
    {L"VKEY_DECIMAL", 0x6E},
    {L"VKEY_DIVIDE", 0x6F},
    {L"VKEY_NUMLOCK", 0x90},
    {L"VKEY_SCROLL", 0x91},
    {L"VKEY_LSHIFT", 0xA0},
    {L"VKEY_RSHIFT", 0xA1},
    {L"VKEY_LCONTROL", 0xA2},
    {L"VKEY_RCONTROL", 0xA3},
    {L"VKEY_LMENU", 0xA4},
    {L"VKEY_RMENU", 0xA5},
    {L"VKEY_BROWSER_BACK", 0xA6},
    {L"VKEY_BROWSER_FORWARD", 0xA7},
    {L"VKEY_BROWSER_REFRESH", 0xA8},
    {L"VKEY_BROWSER_STOP", 0xA9},
    {L"VKEY_BROWSER_SEARCH", 0xAA},
    {L"VKEY_BROWSER_FAVORITES", 0xAB},
    {L"VKEY_BROWSER_HOME", 0xAC},
    {L"VKEY_VOLUME_MUTE", 0xAD},
    {L"VKEY_VOLUME_DOWN", 0xAE},
    {L"VKEY_VOLUME_UP", 0xAF},
    {L"VKEY_MEDIA_NEXT_TRACK", 0xB0},
    {L"VKEY_MEDIA_PREV_TRACK", 0xB1},
    {L"VKEY_MEDIA_STOP", 0xB2},
    {L"VKEY_MEDIA_PLAY_PAUSE", 0xB3},
    {L"VKEY_LAUNCH_MAIL", 0xB4},
    {L"VKEY_LAUNCH_MEDIA_SELECT", 0xB5},
    {L"VKEY_LAUNCH_APP1", 0xB6},
    {L"VKEY_LAUNCH_APP2", 0xB7},
    {L"VKEY_OEM_1", 0xBA},
    {L"VKEY_OEM_PLUS", 0xBB},
    {L"VKEY_OEM_COMMA", 0xBC},
    {L"VKEY_OEM_MINUS", 0xBD},
    {L"VKEY_OEM_PERIOD", 0xBE},
    {L"VKEY_OEM_2", 0xBF},
    {L"VKEY_OEM_3", 0xC0},
    {L"VKEY_OEM_4", 0xDB},
    {L"VKEY_OEM_5", 0xDC},
    {L"VKEY_OEM_6", 0xDD},
    {L"VKEY_OEM_7", 0xDE},
};

struct KeyDisplayName
{
    std::int32_t code;
    const wchar_t* text;
};

// Display names of the named keys (letters, digits, function keys and number-pad digits are built).
constexpr KeyDisplayName DisplayNames[] = {
    {0x08, L"Backspace"},
    {0x09, L"Tab"},
    {0x0C, L"Clear"},
    {0x0D, L"Enter"},
    {0x10, L"Shift"},
    {0x11, L"Ctrl"},
    {0x12, L"Alt"},
    {0x13, L"Pause"},
    {0x14, L"Caps Lock"},
    {0x1B, L"Esc"},
    {0x20, L"Space"},
    {0x21, L"Page Up"},
    {0x22, L"Page Down"},
    {0x23, L"End"},
    {0x24, L"Home"},
    {0x25, L"Left"},
    {0x26, L"Up"},
    {0x27, L"Right"},
    {0x28, L"Down"},
    {0x29, L"Select"},
    {0x2A, L"Print"},
    {0x2B, L"Execute"},
    {0x2C, L"Print Screen"},
    {0x2D, L"Insert"},
    {0x2E, L"Delete"},
    {0x2F, L"Help"},
    {0x5B, L"Left Windows"},
    {0x5C, L"Right Windows"},
    {0x5D, L"Applications"},
    {0x5F, L"Sleep"},
    {0x6A, L"Num *"},
    {0x6B, L"Num +"},
    {0x6C, L"Separator"},
    {0x6D, L"Num -"},
    {0x6E, L"Num ."},
    {0x6F, L"Num /"},
    {0x90, L"Num Lock"},
    {0x91, L"Scroll Lock"},
    {0xA0, L"Left Shift"},
    {0xA1, L"Right Shift"},
    {0xA2, L"Left Ctrl"},
    {0xA3, L"Right Ctrl"},
    {0xA4, L"Left Alt"},
    {0xA5, L"Right Alt"},
    {0xA6, L"Browser Back"},
    {0xA7, L"Browser Forward"},
    {0xA8, L"Browser Refresh"},
    {0xA9, L"Browser Stop"},
    {0xAA, L"Browser Search"},
    {0xAB, L"Browser Favorites"},
    {0xAC, L"Browser Home"},
    {0xAD, L"Volume Mute"},
    {0xAE, L"Volume Down"},
    {0xAF, L"Volume Up"},
    {0xB0, L"Next Track"},
    {0xB1, L"Previous Track"},
    {0xB2, L"Stop Media"},
    {0xB3, L"Play/Pause Media"},
    {0xB4, L"Launch Mail"},
    {0xB5, L"Select Media"},
    {0xB6, L"Launch App 1"},
    {0xB7, L"Launch App 2"},
    {0xBA, L";"},
    {0xBB, L"="},
    {0xBC, L","},
    {0xBD, L"-"},
    {0xBE, L"."},
    {0xBF, L"/"},
    {0xC0, L"`"},
    {0xDB, L"["},
    {0xDC, L"\\"},
    {0xDD, L"]"},
    {0xDE, L"'"},
};

using WString = StringT<wchar_t, char>;

void AddKey(const WString& name, std::int32_t code, const WString& display)
{
    KeyNameTable.emplace(name, code);
    KeyDisplayNameTable.emplace(code, display);
}

void FillKeyTables()
{
    for (wchar_t digit = L'0'; digit <= L'9'; ++digit)
    {
        const std::int32_t code = static_cast<std::int32_t>(digit);
        AddKey(WString::Format(L"VKEY_%lc", digit), code, WString::Format(L"%lc", digit));
        AddKey(WString::Format(L"VKEY_NUMPAD%lc", digit), 0x60 + (code - L'0'),
               WString::Format(L"Num %lc", digit));
    }
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
    {
        AddKey(WString::Format(L"VKEY_%lc", letter), static_cast<std::int32_t>(letter),
               WString::Format(L"%lc", letter));
    }
    for (std::int32_t number = 1; number <= 24; ++number)
    {
        AddKey(WString::Format(L"VKEY_F%d", number), 0x6F + number, WString::Format(L"F%d", number));
    }
    for (const NamedKey& key : NamedKeys)
    {
        KeyNameTable.emplace(WString(key.name), key.code);
    }
    for (const KeyDisplayName& display : DisplayNames)
    {
        KeyDisplayNameTable.emplace(display.code, WString(display.text));
    }
}

} // namespace

std::int32_t GetKeyCodeFromName(const StringT<wchar_t, char>& name)
{
    if (KeyNameTable.empty())
    {
        FillKeyTables();
    }
    const auto it = KeyNameTable.find(name);
    return it == KeyNameTable.end() ? 0 : it->second;
}

StringT<wchar_t, char> GetKeyDisplayName(std::int32_t code)
{
    const auto it = KeyDisplayNameTable.find(code);
    return it == KeyDisplayNameTable.end() ? StringT<wchar_t, char>() : it->second;
}

} // namespace Vosk
