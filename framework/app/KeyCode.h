// KeyCode: one key stroke or key binding: a virtual key or a character with the modifier keys that were down,
// as a code word, a word of side bits and a repeat flag. Accelerator texts of the string tables
// ("Ctrl+VKEY_F5",
// "[13]", "Alt+S") parse into key codes, and key codes print as menu texts ("Ctrl+F5").
#pragma once

#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

struct KeyCode
{
    // Code word bits.
    static constexpr std::uint32_t CharacterMask = 0xFFFF;
    static constexpr std::uint32_t VirtualKeyMask = 0xFF0000;
    static constexpr std::uint32_t Ctrl = 0x1000000;
    static constexpr std::uint32_t Shift = 0x2000000;
    static constexpr std::uint32_t Alt = 0x4000000;
    static constexpr std::uint32_t Cmd = 0x8000000;
    static constexpr std::uint32_t KeyDown = 0x20000000;
    static constexpr std::uint32_t NoKey = 0x80000000;

    // Modifier flags, the input of FromKey and FromChar: a side flag always comes with its general flag.
    static constexpr std::uint32_t FlagCtrl = 0x1;
    static constexpr std::uint32_t FlagShift = 0x8;
    static constexpr std::uint32_t FlagAlt = 0x40;
    static constexpr std::uint32_t FlagCmd = 0x200;

    std::uint32_t code = NoKey;
    std::uint32_t sides = 0;
    std::uint8_t repeat = 0;

    static KeyCode FromKey(std::uint8_t virtualKey, bool down, std::uint8_t repeat, std::uint32_t modifiers);
    static KeyCode FromChar(std::uint16_t character, std::uint32_t modifiers);
    // Every text gives a key: a "VKEY_" name that is not a key's gives key down with virtual key 0.
    static KeyCode Parse(const StringT<wchar_t, char>& text);
    static StringT<wchar_t, char> ToDisplayString(std::uint32_t code);
    // A virtual key that is down and present.
    static bool IsKeyDown(std::uint32_t code)
    {
        return (code & VirtualKeyMask) != 0 && (code & NoKey) == 0 && (code & KeyDown) != 0;
    }
    static std::uint8_t VirtualKeyFromName(const StringT<wchar_t, char>& name);
    static StringT<wchar_t, char> DisplayNameOfKey(std::int32_t virtualKey);

    // Code words only. Character keys match whatever their Ctrl and Shift bits; virtual keys match exactly.
    bool operator==(const KeyCode& other) const;
    bool IsEmpty() const { return (code & NoKey) != 0; }
};

} // namespace Vosk
