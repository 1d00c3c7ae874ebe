/*
 * Maps key names to virtual-key codes and codes to display names, using two maps that live as long
 * as the process. Regular families of keys are built in loops, and the rest come from two constant
 * arrays. The first name lookup fills both maps, whatever name it asks for; later ones only read.
 * Display lookups never fill anything, so a name lookup has to come before them. There is no
 * locking, so the calls must stay on one thread.
 */
#include "app/KeyNames.h"

namespace Vosk
{
namespace
{

// One row of the name list. The names are literals, so the pointers stay valid and the array can
// be a compile-time constant.
struct NamedKey
{
    const wchar_t* name;
    std::int32_t code;
};

// Keys that are not letters, digits, function keys or number-pad digits. Several names may share a code.
constexpr NamedKey NamedKeys[] = {
    {L"VKEY_BACK", 8},
    {L"VKEY_TAB", 9},
    {L"VKEY_CLEAR", 12},
    {L"VKEY_RETURN", 13},
    {L"VKEY_SHIFT", 16},
    {L"VKEY_CONTROL", 17},
    {L"VKEY_MENU", 18},
    {L"VKEY_PAUSE", 19},
    {L"VKEY_CAPITAL", 20},
    {L"VKEY_KANA", 21},
    {L"VKEY_HANGEUL", 21},
    {L"VKEY_HANGUL", 21},
    {L"VKEY_JUNJA", 23},
    {L"VKEY_FINAL", 24},
    {L"VKEY_HANJA", 25},
    {L"VKEY_KANJI", 25},
    {L"VKEY_ESCAPE", 27},
    {L"VKEY_CONVERT", 28},
    {L"VKEY_NONCONVERT", 29},
    {L"VKEY_ACCEPT", 30},
    {L"VKEY_MODECHANGE", 31},
    {L"VKEY_SPACE", 32},
    {L"VKEY_PAGEUP", 33},
    {L"VKEY_PAGEDN", 34},
    {L"VKEY_END", 35},
    {L"VKEY_HOME", 36},
    {L"VKEY_LEFT", 37},
    {L"VKEY_UP", 38},
    {L"VKEY_RIGHT", 39},
    {L"VKEY_DOWN", 40},
    {L"VKEY_SELECT", 41},
    {L"VKEY_PRINT", 42},
    {L"VKEY_EXECUTE", 43},
    {L"VKEY_SNAPSHOT", 44},
    {L"VKEY_INSERT", 45},
    {L"VKEY_DELETE", 46},
    {L"VKEY_HELP", 47},
    {L"VKEY_LWIN", 91},
    {L"VKEY_RWIN", 92},
    {L"VKEY_APPS", 93},
    {L"VKEY_SLEEP", 95},
    {L"VKEY_MULTIPLY", 106},
    {L"VKEY_ADD", 107},
    {L"VKEY_SEPARATOR", 108},
    {L"VKEY_SUBTRACT", 109},
    {L"VKEY_DECIMAL", 110},
    {L"VKEY_DIVIDE", 111},
    {L"VKEY_NUMLOCK", 144},
    {L"VKEY_SCROLL", 145},
    {L"VKEY_OEM_NEC_EQUAL", 146},
    {L"VKEY_OEM_FJ_JISHO", 146},
    {L"VKEY_OEM_FJ_MASSHOU", 147},
    {L"VKEY_OEM_FJ_TOUROKU", 148},
    {L"VKEY_OEM_FJ_LOYA", 149},
    {L"VKEY_OEM_FJ_ROYA", 150},
    {L"VKEY_LSHIFT", 160},
    {L"VKEY_RSHIFT", 161},
    {L"VKEY_LCONTROL", 162},
    {L"VKEY_RCONTROL", 163},
    {L"VKEY_LMENU", 164},
    {L"VKEY_RMENU", 165},
    {L"VKEY_BROWSER_BACK", 166},
    {L"VKEY_BROWSER_FORWARD", 167},
    {L"VKEY_BROWSER_REFRESH", 168},
    {L"VKEY_BROWSER_STOP", 169},
    {L"VKEY_BROWSER_SEARCH", 170},
    {L"VKEY_BROWSER_FAVORITES", 171},
    {L"VKEY_BROWSER_HOME", 172},
    {L"VKEY_VOLUME_MUTE", 173},
    {L"VKEY_VOLUME_DOWN", 174},
    {L"VKEY_VOLUME_UP", 175},
    {L"VKEY_MEDIA_NEXT_TRACK", 176},
    {L"VKEY_MEDIA_PREV_TRACK", 177},
    {L"VKEY_MEDIA_STOP", 178},
    {L"VKEY_MEDIA_PLAY_PAUSE", 179},
    {L"VKEY_LAUNCH_MAIL", 180},
    {L"VKEY_LAUNCH_MEDIA_SELECT", 181},
    {L"VKEY_LAUNCH_APP1", 182},
    {L"VKEY_LAUNCH_APP2", 183},
};

// One row of the display list, kept apart from the names because the two don't pair up: code 21
// has three names but one display text, and codes 8 and 9 have names but no text.
struct KeyDisplayName
{
    std::int32_t code;
    const wchar_t* text;
};

// Display names of the named keys (letters, digits, function keys and number-pad digits are built). Back
// and Tab have none.
constexpr KeyDisplayName DisplayNames[] = {
    {12, L"Clear"},
    {13, L"Return"},
    {16, L"Shift"},
    {17, L"Control"},
    {18, L"Menu"},
    {19, L"Pause"},
    {20, L"Capital"},
    {21, L"Kana"},
    {23, L"Junja"},
    {24, L"Final"},
    {25, L"Hanja"},
    {27, L"Escape"},
    {28, L"Convert"},
    {29, L"Non-convert"},
    {30, L"Accept"},
    {31, L"Mode Change"},
    {32, L"Space"},
    {33, L"Page Up"},
    {34, L"Page Down"},
    {35, L"End"},
    {36, L"Home"},
    {37, L"Left Arrow"},
    {38, L"Up Arrow"},
    {39, L"Right Arrow"},
    {40, L"Down Arrow"},
    {41, L"Select"},
    {42, L"Print"},
    {43, L"Execute"},
    {44, L"Snapshot"},
    {45, L"Insert"},
    {46, L"Del"},
    {47, L"Help"},
    {91, L"Left Win"},
    {92, L"Right Win"},
    {93, L"Apps"},
    {95, L"Sleep"},
    {106, L"*"},
    {107, L"+"},
    {108, L"Separator"},
    {109, L"-"},
    {110, L"."},
    {111, L"/"},
    {144, L"Numlock"},
    {145, L"Scroll"},
    {146, L"NEC Equal"},
    {147, L"Masshou"},
    {148, L"Touroku"},
    {149, L"Loya"},
    {150, L"Roya"},
    {160, L"Left Shift"},
    {161, L"Right Shift"},
    {162, L"Left Control"},
    {163, L"Right Control"},
    {164, L"Left Menu"},
    {165, L"Right Menu"},
    {166, L"Browser Back"},
    {167, L"Browser Forward"},
    {168, L"Browser Refresh"},
    {169, L"Browser Stop"},
    {170, L"Browser Search"},
    {171, L"Browser Favorites"},
    {172, L"Browser Home"},
    {173, L"Volume Mute"},
    {174, L"Volume Down"},
    {175, L"Volume Up"},
    {176, L"Media Next Track"},
    {177, L"Media Prev Track"},
    {178, L"Media Stop"},
    {179, L"Media Play Pause"},
    {180, L"Launch Mail"},
    {181, L"Launch Media Select"},
    {182, L"Launch App 1"},
    {183, L"Launch App 2"},
};

using WString = StringT<wchar_t, char>;

// Enters a key in both tables, for keys with exactly one name and one display text. emplace keeps
// an existing entry, so a repeated name or code would leave the first one in place.
void AddKey(const WString& name, std::int32_t code, const WString& display)
{
    KeyNameTable.emplace(name, code);
    KeyDisplayNameTable.emplace(code, display);
}

// Fills both tables in one go. The built codes (48 to 57, 65 to 90, 96 to 105 and 112 to 135)
// don't overlap those in the arrays, so the order of the loops doesn't matter. A new key must keep
// clear of these ranges, or one of the two entries is silently dropped.
void FillKeyTables()
{
    for (wchar_t digit = L'0'; digit <= L'9'; ++digit)
    {
        // The virtual-key code of a digit or a capital letter equals its character code, so "5" is
        // 0x35 and "A" is 0x41.
        const std::int32_t code = static_cast<std::int32_t>(digit);
        AddKey(WString::Format(L"VKEY_%lc", digit), code, WString::Format(L"%lc", digit));
        // Number-pad digits count up from 0x60: for "9", 0x60 + (0x39 - 0x30) is 0x69.
        AddKey(WString::Format(L"VKEY_NUMPAD%lc", digit), 0x60 + (code - L'0'),
               WString::Format(L"Numpad %lc", digit));
    }
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
    {
        AddKey(WString::Format(L"VKEY_%lc", letter), static_cast<std::int32_t>(letter),
               WString::Format(L"%lc", letter));
    }
    for (std::int32_t number = 1; number <= 24; ++number)
    {
        // Numbers start at 1, so the base is one below F1: 0x6F + 1 is 0x70, and F24 is 0x87.
        AddKey(WString::Format(L"VKEY_F%d", number), 0x6F + number, WString::Format(L"F%d", number));
    }
    // Only names are entered here. Names that share a code are different map keys, so none of them
    // is lost.
    for (const NamedKey& key : NamedKeys)
    {
        KeyNameTable.emplace(WString(key.name), key.code);
    }
    // A code needs one row at most here; a second row for the same code would be ignored. A named
    // key without a row simply has an empty display name.
    for (const KeyDisplayName& display : DisplayNames)
    {
        KeyDisplayNameTable.emplace(display.code, WString(display.text));
    }
}

} // namespace

std::int32_t GetKeyCodeFromName(const StringT<wchar_t, char>& name)
{
    // The empty name table serves as the "not filled yet" mark. Anything that put a single entry
    // in it earlier would stop the fill for good.
    if (KeyNameTable.empty())
    {
        FillKeyTables();
    }
    const auto it = KeyNameTable.find(name);
    // find is used rather than operator[], which would insert a 0 entry for each unknown name. 0
    // can mean "no such key" because no entry has that code.
    return it == KeyNameTable.end() ? 0 : it->second;
}

StringT<wchar_t, char> GetKeyDisplayName(std::int32_t code)
{
    // A missing code and an unfilled table look the same to the caller: both give an empty text.
    // The result is returned by value, so changing it leaves the table alone.
    const auto it = KeyDisplayNameTable.find(code);
    return it == KeyDisplayNameTable.end() ? StringT<wchar_t, char>() : it->second;
}

} // namespace Vosk
