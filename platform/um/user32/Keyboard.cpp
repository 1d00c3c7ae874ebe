// The keyboard: key state bookkeeping (left and right keys folded into the generic Shift, Ctrl and Alt) and
// the US English layout that TranslateMessage uses to turn keys into characters.
#include "Desktop.h"

namespace tessel::user32
{

namespace
{
// Works on key tables of 256 bytes, indexed by virtual key, where bit 0x80 means down and bit 0x01
// is flipped by a press. ApplyKey is the one entry point that changes a table; CharacterOfKey
// reads a table to find the character for a key, and ScanCodeOf and IsExtendedKey supply the
// hardware details for a key message's lParam. There is no global state and no locking, so a
// caller with a shared table must guard it.
bool Down(const std::array<BYTE, 256>& state, BYTE key)
{
    return (state[key] & 0x80) != 0;
}

// The toggle bit flips on the change from up to down, so a held key that repeats does not flip it
// again. From 0x00, a press gives 0x81, a repeat leaves 0x81, the release gives 0x01 and the next
// press 0x80.
void Set(std::array<BYTE, 256>& state, BYTE key, bool down)
{
    if (down)
    {
        if ((state[key] & 0x80) == 0)
            state[key] ^= 0x01; // toggled on each press
        state[key] |= 0x80;
    }
    else
        state[key] &= 0x7F;
}

// The generic key is down while either side is. The toggle bit is left to the caller, which knows
// whether the key was down before.
void Fold(std::array<BYTE, 256>& state, BYTE generic, BYTE left, BYTE right)
{
    const bool down = Down(state, left) || Down(state, right);
    if (down)
        state[generic] |= 0x80;
    else
        state[generic] &= 0x7F;
}
} // namespace

// Applies one press or release. A generic modifier is first booked on its left or right key, then
// the generic entry is recomputed from the two sides, so releasing one side while the other is
// held keeps the generic key down.
void ApplyKey(std::array<BYTE, 256>& state, BYTE virtualKey, bool down, bool extended)
{
    switch (virtualKey)
    {
    case VK_SHIFT:
        // Generic Shift counts as the left key whatever the extended flag says; Ctrl and Alt use
        // the flag to choose the side.
        Set(state, VK_LSHIFT, down);
        break;
    case VK_CONTROL:
        Set(state, extended ? VK_RCONTROL : VK_LCONTROL, down);
        break;
    case VK_MENU:
        Set(state, extended ? VK_RMENU : VK_LMENU, down);
        break;
    default:
        Set(state, virtualKey, down);
        break;
    }
    if (virtualKey == VK_SHIFT || virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT)
    {
        // Has to be read before Fold changes it. The generic toggle flips when the first side goes
        // down; pressing the right key while the left is held does not flip it. Ctrl and Alt below
        // follow the same rule.
        const bool wasDown = Down(state, VK_SHIFT);
        Fold(state, VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
        if (!wasDown && Down(state, VK_SHIFT))
            state[VK_SHIFT] ^= 0x01;
    }
    if (virtualKey == VK_CONTROL || virtualKey == VK_LCONTROL || virtualKey == VK_RCONTROL)
    {
        const bool wasDown = Down(state, VK_CONTROL);
        Fold(state, VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
        if (!wasDown && Down(state, VK_CONTROL))
            state[VK_CONTROL] ^= 0x01;
    }
    if (virtualKey == VK_MENU || virtualKey == VK_LMENU || virtualKey == VK_RMENU)
    {
        const bool wasDown = Down(state, VK_MENU);
        Fold(state, VK_MENU, VK_LMENU, VK_RMENU);
        if (!wasDown && Down(state, VK_MENU))
            state[VK_MENU] ^= 0x01;
    }
}

// Returns the character for a key under the given modifiers, or 0 if the key makes none.
WCHAR CharacterOfKey(BYTE key, const std::array<BYTE, 256>& state)
{
    const bool shift = Down(state, VK_SHIFT);
    const bool control = Down(state, VK_CONTROL);
    const bool alt = Down(state, VK_MENU);
    const bool capsLock = (state[VK_CAPITAL] & 0x01) != 0;
    if (control && alt)
        return 0; // the US layout has no AltGr characters
    if (key >= 'A' && key <= 'Z')
    {
        // Ctrl with a letter gives its control code: Ctrl+A is 1 and Ctrl+Z is 26, whatever Shift
        // and Caps Lock are.
        if (control)
            return static_cast<WCHAR>(key - 'A' + 1);
        // Shift and Caps Lock cancel each other out. Letter key codes are the capitals, so adding
        // 32 gives the small letter: 65 becomes 97.
        return static_cast<WCHAR>(shift != capsLock ? key : key + 32);
    }
    // Must come before the digits and the table, because Ctrl with a key not listed here makes no
    // character.
    if (control)
    {
        switch (key)
        {
        case VK_RETURN:
            // Ctrl+Enter gives a line feed, while Enter alone gives a carriage return from the
            // table below.
            return L'\n';
        case VK_BACK:
            return 0x7F;
        case VK_ESCAPE:
            return 0x1B;
        case VK_OEM_4:
            return 0x1B;
        case VK_OEM_5:
            return 0x1C;
        case VK_OEM_6:
            return 0x1D;
        case VK_SPACE:
            return L' ';
        default:
            return 0;
        }
    }
    // The string is indexed by digit: Shift+2 picks index 2, '@'. Caps Lock has no effect outside
    // the letters.
    if (key >= '0' && key <= '9')
        return shift ? L")!@#$%^&*("[key - '0'] : static_cast<WCHAR>(key);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return static_cast<WCHAR>(L'0' + key - VK_NUMPAD0);
    struct Pair
    {
        BYTE key;
        WCHAR plain;
        WCHAR shifted;
    };
    static constexpr Pair kKeys[] = {
        {VK_SPACE, L' ', L' '},      {VK_RETURN, L'\r', L'\r'},  {VK_BACK, L'\b', L'\b'},
        {VK_TAB, L'\t', L'\t'},      {VK_ESCAPE, 0x1B, 0x1B},    {VK_OEM_1, L';', L':'},
        {VK_OEM_PLUS, L'=', L'+'},   {VK_OEM_COMMA, L',', L'<'}, {VK_OEM_MINUS, L'-', L'_'},
        {VK_OEM_PERIOD, L'.', L'>'}, {VK_OEM_2, L'/', L'?'},     {VK_OEM_3, L'`', L'~'},
        {VK_OEM_4, L'[', L'{'},      {VK_OEM_5, L'\\', L'|'},    {VK_OEM_6, L']', L'}'},
        {VK_OEM_7, L'\'', L'"'},     {VK_MULTIPLY, L'*', L'*'},  {VK_ADD, L'+', L'+'},
        {VK_SUBTRACT, L'-', L'-'},   {VK_DECIMAL, L'.', L'.'},   {VK_DIVIDE, L'/', L'/'},
    };
    // Rows with the same character twice are keys that Shift does not change.
    for (const Pair& pair : kKeys)
    {
        if (pair.key == key)
            return shift ? pair.shifted : pair.plain;
    }
    return 0;
}

BYTE ScanCodeOf(BYTE key)
{
    // Set 1 make codes of the US keyboard.
    static constexpr BYTE kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (key >= 'A' && key <= 'Z')
        return kLetters[key - 'A'];
    // The digit row runs from 0x02 for '1' to 0x0A for '9'. Zero follows nine on the keyboard, so
    // it has its own case below.
    if (key >= '1' && key <= '9')
        return static_cast<BYTE>(0x02 + key - '1');
    // F1 to F10 are consecutive, 0x3B to 0x44; F11 and F12 lie apart and are handled in the
    // switch.
    if (key >= VK_F1 && key <= VK_F10)
        return static_cast<BYTE>(0x3B + key - VK_F1);
    switch (key)
    {
    case '0':
        return 0x0B;
    case VK_ESCAPE:
        return 0x01;
    case VK_BACK:
        return 0x0E;
    case VK_TAB:
        return 0x0F;
    case VK_RETURN:
        return 0x1C;
    // Both Ctrl keys share a code, as do both Alt keys, and the extended flag tells the sides
    // apart. The Shift keys have different codes instead.
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
        return 0x1D;
    case VK_SHIFT:
    case VK_LSHIFT:
        return 0x2A;
    case VK_RSHIFT:
        return 0x36;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
        return 0x38;
    case VK_SPACE:
        return 0x39;
    case VK_F11:
        return 0x57;
    case VK_F12:
        return 0x58;
    case VK_HOME:
        return 0x47;
    case VK_UP:
        return 0x48;
    case VK_PRIOR:
        return 0x49;
    case VK_LEFT:
        return 0x4B;
    case VK_RIGHT:
        return 0x4D;
    case VK_END:
        return 0x4F;
    case VK_DOWN:
        return 0x50;
    case VK_NEXT:
        return 0x51;
    case VK_INSERT:
        return 0x52;
    case VK_DELETE:
        return 0x53;
    default:
        return 0;
    }
}

// Lets InjectKeyMessage set the extended flag even if its caller did not. Generic Ctrl and Alt are
// absent because the key code alone does not tell their side.
bool IsExtendedKey(BYTE key)
{
    switch (key)
    {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_DIVIDE:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
        return true;
    default:
        return false;
    }
}

} // namespace tessel::user32
