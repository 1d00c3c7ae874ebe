/*
 * Packs a virtual key or a character with its modifiers into one code word, and converts between
 * such keys and text. Parse finds the modifiers in a text and ends in FromKey for a named key or
 * FromChar for a character, and both take their bits from the same two helpers. Printing works
 * from the code word alone. Key names come from the shared name tables, so a virtual key prints
 * its name only after some name lookup has filled them.
 */
#include "app/KeyCode.h"

#include "app/KeyNames.h"
#include "foundation/WideText.h"

namespace Vosk
{
namespace
{

// Moves the general flags to bits above the key fields, so the result can be ORed with either kind
// of key: 0x9 gives 0x3000000. Side flags change nothing here.
std::uint32_t ModifierBits(std::uint32_t modifiers)
{
    std::uint32_t bits = 0;
    bits |= (modifiers & KeyCode::FlagCtrl) != 0 ? KeyCode::Ctrl : 0;
    bits |= (modifiers & KeyCode::FlagShift) != 0 ? KeyCode::Shift : 0;
    bits |= (modifiers & KeyCode::FlagAlt) != 0 ? KeyCode::Alt : 0;
    bits |= (modifiers & KeyCode::FlagCmd) != 0 ? KeyCode::Cmd : 0;
    return bits;
}

std::uint32_t SideBits(std::uint32_t modifiers)
{
    struct Side
    {
        std::uint32_t flags;
        std::uint32_t bit;
    };
    static constexpr Side sides[] = {{0x18, 0x1},  {0x28, 0x2},   {0x3, 0x4},    {0x5, 0x8},
                                     {0xC0, 0x10}, {0x140, 0x20}, {0x600, 0x40}, {0xA00, 0x80}};
    std::uint32_t bits = 0;
    for (const Side& side : sides)
    {
        // Comparing with the whole mask demands both flags of a pair: 0x3 gives 0x4, while 0x1 or
        // 0x2 alone gives 0.
        bits |= (modifiers & side.flags) == side.flags ? side.bit : 0;
    }
    return bits;
}

bool Contains(const StringT<wchar_t, char>& text, const wchar_t* part)
{
    return text.Find(StringT<wchar_t, char>(part)) >= 0;
}

} // namespace

KeyCode KeyCode::FromKey(std::uint8_t virtualKey, bool down, std::uint8_t repeat, std::uint32_t modifiers)
{
    KeyCode key;
    key.code =
        (static_cast<std::uint32_t>(virtualKey) << 16) | (down ? KeyDown : 0) | ModifierBits(modifiers);
    key.sides = SideBits(modifiers);
    key.repeat = repeat;
    return key;
}

KeyCode KeyCode::FromChar(std::uint16_t character, std::uint32_t modifiers)
{
    KeyCode key;
    // No KeyDown bit is set, so IsKeyDown is false for a character. Assigning the word also clears
    // the default NoKey, even for character 0.
    key.code = character | ModifierBits(modifiers);
    key.sides = SideBits(modifiers);
    return key;
}

KeyCode KeyCode::Parse(const StringT<wchar_t, char>& text)
{
    KeyCode key;
    key.code = KeyDown;
    const std::int32_t length = text.GetLength();
    if (length == 0)
    {
        return key;
    }
    const StringT<wchar_t, char> upper = text.ToUpper();
    const bool ctrl = Contains(upper, L"CTRL");
    const bool alt = Contains(upper, L"ALT");
    const bool shift = Contains(upper, L"SHIFT");
    const bool command = Contains(upper, L"COMMAND");
    // The name may start anywhere, but it runs to the end of the text, so modifiers must stand
    // before it.
    const std::int32_t name = upper.Find(StringT<wchar_t, char>(L"VKEY_"));
    if (name >= 0)
    {
        const std::uint8_t virtualKey = VirtualKeyFromName(upper.Mid(name));
        // A text names no side, so only general flags are passed and the side word stays 0.
        const std::uint32_t flags =
            (ctrl ? FlagCtrl : 0) | (alt ? FlagAlt : 0) | (shift ? FlagShift : 0) | (command ? FlagCmd : 0);
        return FromKey(virtualKey, true, 0, flags);
    }
    // Ctrl and Shift are dropped for characters; the comparison ignores them there anyway.
    const std::uint32_t charFlags = alt ? FlagAlt : 0;
    const std::int32_t open = upper.Find(StringT<wchar_t, char>(L"["));
    if (open < 0)
    {
        // The character is taken from the original text, not the upper-case copy, so "Alt+s" gives
        // 115 and "Alt+S" gives 83.
        return FromChar(static_cast<std::uint16_t>(text.GetChars()[length - 1]), charFlags);
    }
    const std::int32_t close = upper.Find(StringT<wchar_t, char>(L"]"));
    if (close < 0)
    {
        return key;
    }
    // A "]" before the "[" leaves nothing between them, which reads as 0.
    const StringT<wchar_t, char> number =
        close > open ? text.Mid(open + 1, close - open - 1) : StringT<wchar_t, char>();
    return FromChar(static_cast<std::uint16_t>(WideToInt32(number.GetChars())), charFlags);
}

StringT<wchar_t, char> KeyCode::ToDisplayString(std::uint32_t code)
{
    StringT<wchar_t, char> text;
    text.Append((code & Ctrl) != 0 ? L"Ctrl+" : L"");
    text.Append((code & Alt) != 0 ? L"Alt+" : L"");
    text.Append((code & Shift) != 0 ? L"Shift+" : L"");
    text.Append((code & Cmd) != 0 ? L"Cmd+" : L"");
    if ((code & NoKey) != 0)
    {
        return text;
    }
    if ((code & VirtualKeyMask) != 0)
    {
        text.Append(DisplayNameOfKey(static_cast<std::int32_t>((code & VirtualKeyMask) >> 16)));
        return text;
    }
    const std::uint32_t character = code & CharacterMask;
    // Control characters print as their letter: 19 + 64 is 83, "S". Their "Ctrl+" is added even
    // when the Ctrl bit has already printed one.
    if (character >= 1 && character <= 26)
    {
        text.Append(L"Ctrl+");
        text.AppendChar(static_cast<wchar_t>(character + 64));
    }
    else if (character >= 33 && character <= 126)
    {
        text.AppendChar(static_cast<wchar_t>(character));
    }
    return text;
}

std::uint8_t KeyCode::VirtualKeyFromName(const StringT<wchar_t, char>& name)
{
    return static_cast<std::uint8_t>(GetKeyCodeFromName(name));
}

StringT<wchar_t, char> KeyCode::DisplayNameOfKey(std::int32_t virtualKey)
{
    return GetKeyDisplayName(virtualKey);
}

bool KeyCode::operator==(const KeyCode& other) const
{
    constexpr std::uint32_t keyOrEmpty = NoKey | VirtualKeyMask;
    // The loose comparison needs a character key on both sides; an empty or virtual key on either
    // side makes it exact, KeyDown included.
    if ((code & keyOrEmpty) == 0 && (other.code & keyOrEmpty) == 0)
    {
        constexpr std::uint32_t withoutCtrlShift = ~(Ctrl | Shift);
        return (code & withoutCtrlShift) == (other.code & withoutCtrlShift);
    }
    return code == other.code;
}

} // namespace Vosk
